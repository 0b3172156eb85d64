#pragma once
// Layout groups place the active children (with a UiRect) of their object in
// sibling order, from the top-left corner inside the padding. They run when
// the canvases are laid out: before input is routed, before drawing, and on
// Canvas::ForceUpdateCanvases.
#include "platform/core/math.h"
#include "platform/scene/component.h"

namespace engine::ui {

class UiRect;

struct Padding {
  float left = 0.f, right = 0.f, top = 0.f, bottom = 0.f;
};

class LayoutGroup : public Component {
 public:
  Padding padding;
  // Grow or shrink this object's height to what the children need (a scroll view's content).
  bool fitHeight = false;

  virtual void Arrange() = 0;

 protected:
  // Sets this object's height to `height` in its own units.
  void FitHeight(float height);
};

// Rows under each other; each keeps its own height. With childControlWidth,
// rows take the inner width; otherwise their own width.
class VerticalLayoutGroup : public LayoutGroup {
 public:
  float spacing = 0.f;
  bool childControlWidth = true;

  std::unique_ptr<Component> Clone() const override { return std::make_unique<VerticalLayoutGroup>(*this); }
  void Arrange() override;
};

// Cells of one size, left to right and then down, in `constraintCount`
// columns (0: as many as fit the inner width, at least one).
class GridLayoutGroup : public LayoutGroup {
 public:
  Vec2 cellSize{100.f};
  Vec2 spacing{0.f};
  int constraintCount = 0;

  int columns() const;
  std::unique_ptr<Component> Clone() const override { return std::make_unique<GridLayoutGroup>(*this); }
  void Arrange() override;
};

}  // namespace engine::ui
