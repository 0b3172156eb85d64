#pragma once
// Canvas: the root of a user-interface tree. A screen overlay covers the
// screen and is drawn over the scene, ordered by `sortingOrder` (higher on
// top; equal orders by creation); with a reference resolution it scales so
// that the reference fits, matching width (0) or height (1) or between. A
// world-space canvas is a rectangle (its UiRect's size, in its own units) in
// the plane of its transform, drawn with the scene and not hit by pointers.
//
// A Canvas below another Canvas is part of the outer one.
#include <functional>

#include "platform/core/math.h"
#include "platform/scene/component.h"
#include "platform/ui/ui_rect.h"

namespace engine::ui {

enum class RenderMode { ScreenSpaceOverlay, WorldSpace };

class Canvas : public CloneableComponent<Canvas> {
 public:
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  int sortingOrder = 0;
  // Zero: constant pixel size with `constantScaleFactor`.
  Vec2 referenceResolution{0.f};
  float matchWidthOrHeight = 0.f;
  float constantScaleFactor = 1.f;

  // Screen pixels per canvas unit (1 for world space).
  float scaleFactor() const;
  bool isRootCanvas() const;
  // The canvas's own rectangle (canvas units; overlay: the screen over the scale factor).
  Rect RootRect() const;

  // Lays every canvas out now (layout groups), as the frame does before
  // routing input and before drawing.
  static void ForceUpdateCanvases();

  // Visits every active object of this canvas depth first in sibling order
  // (the drawing order), with its rectangle, its frame and the clip rectangle
  // in canvas units of the masks above it (infinite when none).
  using Visitor = std::function<void(SceneObject& object, const Rect& rect, const RectFrame& frame, const Rect& clip)>;
  void Walk(const Visitor& visit);

  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace engine::ui
