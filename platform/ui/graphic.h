#pragma once
// Graphic: something a canvas draws (image, raw image, text) and, when it is
// a raycast target, something pointers hit.
#include "platform/core/math.h"
#include "platform/render/draw_list.h"
#include "platform/scene/component.h"
#include "platform/ui/ui_rect.h"

namespace engine::render {
class Texture;
}

namespace engine::ui {

// Collects a graphic's quads: takes them from the graphic's own coordinates
// to the output (screen pixels, or the canvas's world plane), clipped by the
// masks above.
class GraphicBatch {
 public:
  GraphicBatch(render::DrawList& list, const RectFrame& frame, const Rect& clip, float scaleFactor, const Mat4* world);

  void AddRect(const render::Texture* texture, const Rect& local, Vec2 uvMin, Vec2 uvMax, const Color& color);
  // Screen pixels per unit of the graphic's own coordinates.
  float pixelsPerUnit() const { return pixelsPerUnit_; }
  // Rounds a point of the graphic's coordinates to whole screen pixels (overlays only).
  Vec2 Snap(Vec2 local) const;

 private:
  render::DrawList& list_;
  RectFrame frame_;
  Rect clip_;
  float scaleFactor_;
  const Mat4* world_;
  float pixelsPerUnit_;
};

class Graphic : public Component {
 public:
  Color color = Color::White();
  bool raycastTarget = true;

  // The colour drawn: `color` times the tint a selectable gives it.
  Color drawColor() const;
  void SetTint(const Color& tint) { tint_ = tint; }

  // Adds this graphic's quads for its rectangle (own coordinates).
  virtual void Populate(GraphicBatch& batch, const Rect& rect) const = 0;

 private:
  Color tint_ = Color::White();
};

}  // namespace engine::ui
