#pragma once
// ScrollRect: a scroll view. `content` moves inside `viewport` (this object's
// rectangle when none; give the viewport a RectMask to clip) by dragging and
// by the mouse wheel, and never leaves it: content smaller than the viewport
// stays at its top (or left). Normalised positions run from 0 (bottom, left)
// to 1 (top, right).
#include "platform/core/event.h"
#include "platform/core/math.h"
#include "platform/scene/component.h"
#include "platform/ui/pointer_event.h"
#include "platform/ui/ui_rect.h"

namespace engine::ui {

class ScrollRect : public Component,
                   public BeginDragHandler,
                   public DragHandler,
                   public EndDragHandler,
                   public ScrollHandler {
 public:
  Ref<UiRect> content;
  Ref<UiRect> viewport;
  bool horizontal = false;
  bool vertical = true;
  float scrollSensitivity = 30.f;  // canvas units per wheel step
  Event<Vec2> onValueChanged;

  Vec2 normalizedPosition() const;
  void SetNormalizedPosition(Vec2 position);
  float verticalNormalizedPosition() const { return normalizedPosition().y; }
  void SetVerticalNormalizedPosition(float v);
  float horizontalNormalizedPosition() const { return normalizedPosition().x; }
  void SetHorizontalNormalizedPosition(float v);

  void OnBeginDrag(const PointerEventData& e) override;
  void OnDrag(const PointerEventData& e) override;
  void OnEndDrag(const PointerEventData& e) override;
  void OnScroll(const PointerEventData& e) override;
  void LateUpdate() override;

 private:
  // Content and viewport rectangles in canvas units; false when unset.
  bool Bounds(Rect& view, Rect& content, float& scale) const;
  // Moves the content by `delta` canvas units, kept inside the viewport.
  void MoveContent(Vec2 delta);
  Vec2 dragStartPointer_{0.f};
  Vec2 dragStartContent_{0.f};
  bool dragging_ = false;
};

}  // namespace engine::ui
