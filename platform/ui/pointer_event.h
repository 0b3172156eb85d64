#pragma once
// Pointer events. A pointer is a finger (or the left mouse button, which acts
// as one); its id is the finger id. A pointer going down is routed to the
// topmost raycast target under it; from there each event goes to the nearest
// object, upward through the parents, with an active component that handles
// it, and to every such component of that object. While the pointer is held,
// its drag and up events go to the objects found when it went down, wherever
// it moves (capture).
#include "platform/core/math.h"
#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"

namespace engine::ui {

struct PointerEventData {
  int pointerId = -1;
  Vec2 position{0.f};                    // screen pixels, y up
  Vec2 delta{0.f};                       // since the previous event of this pointer
  Vec2 pressPosition{0.f};               // where it went down
  Ref<SceneObject> pointerEnter;         // the topmost raycast target under it now
  Ref<SceneObject> pointerPressRaycast;  // the topmost raycast target where it went down
  Ref<SceneObject> pointerPress;         // the object that took the press
  Ref<SceneObject> pointerDrag;          // the object that takes drags
  bool dragging = false;
  bool eligibleForClick = false;
};

class PointerDownHandler {
 public:
  virtual ~PointerDownHandler() = default;
  virtual void OnPointerDown(const PointerEventData& e) = 0;
};
class PointerUpHandler {
 public:
  virtual ~PointerUpHandler() = default;
  virtual void OnPointerUp(const PointerEventData& e) = 0;
};
// A click: down and up on the same object, without a drag taken by another object in between.
class PointerClickHandler {
 public:
  virtual ~PointerClickHandler() = default;
  virtual void OnPointerClick(const PointerEventData& e) = 0;
};
// Drags begin once the pointer has moved the drag threshold from where it
// went down, unless the handler asks to follow every movement at once.
class DragHandler {
 public:
  virtual ~DragHandler() = default;
  virtual void OnDrag(const PointerEventData& e) = 0;
  virtual bool UseDragThreshold() const { return true; }
};
class BeginDragHandler {
 public:
  virtual ~BeginDragHandler() = default;
  virtual void OnBeginDrag(const PointerEventData& e) = 0;
};
class EndDragHandler {
 public:
  virtual ~EndDragHandler() = default;
  virtual void OnEndDrag(const PointerEventData& e) = 0;
};
// The mouse wheel over an object; `delta` is the wheel movement.
class ScrollHandler {
 public:
  virtual ~ScrollHandler() = default;
  virtual void OnScroll(const PointerEventData& e) = 0;
};
// Selection (focus) follows pointer presses: the selectable pressed is selected.
class SelectHandler {
 public:
  virtual ~SelectHandler() = default;
  virtual void OnSelect() {}
  virtual void OnDeselect() {}
};

}  // namespace engine::ui
