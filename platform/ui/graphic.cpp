/*
 * Carries a graphic's rectangles through its frame into canvas units, clips them there, and emits
 * them either scaled to screen pixels or transformed onto the canvas's world plane. The presence
 * of a world matrix makes that choice for AddRect, Snap and the pixel density alike.
 */
#include "platform/ui/graphic.h"

#include <cmath>

namespace engine::ui {
namespace {
// World-space text is rasterised at this many pixels per canvas unit.
constexpr float kWorldPixelsPerUnit = 4.f;
}  // namespace

GraphicBatch::GraphicBatch(render::DrawList& list, const RectFrame& frame, const Rect& clip, float scaleFactor,
                           const Mat4* world)
    : list_(list), frame_(frame), clip_(clip), scaleFactor_(scaleFactor), world_(world) {
  // A mirrored frame has a negative scale, but the density must stay positive.
  pixelsPerUnit_ = (world ? kWorldPixelsPerUnit : scaleFactor) * std::fabs(frame.scale.y);
}

void GraphicBatch::AddRect(const render::Texture* texture, const Rect& local, Vec2 uvMin, Vec2 uvMax,
                           const Color& color) {
  Rect c = frame_.Apply(local);
  // Mirrored scales give negative sizes; keep the rectangle upright and swap its texture coordinates.
  if (c.size.x < 0.f) {
    c.min.x += c.size.x;
    c.size.x = -c.size.x;
    std::swap(uvMin.x, uvMax.x);
  }
  if (c.size.y < 0.f) {
    c.min.y += c.size.y;
    c.size.y = -c.size.y;
    std::swap(uvMin.y, uvMax.y);
  }
  // Leaving on an empty rectangle also protects the divisions by c.size below.
  if (c.size.x <= 0.f || c.size.y <= 0.f) return;
  Rect in = c.Intersect(clip_);
  if (in.size.x <= 0.f || in.size.y <= 0.f) return;
  // Clipping trims the texture in proportion: a rectangle 100 wide cut to its left 25 has t1.x =
  // 0.25, so coordinates 0 to 1 become 0 to 0.25.
  const Vec2 t0 = (in.min - c.min) / c.size, t1 = (in.max() - c.min) / c.size;
  const Vec2 uv0 = uvMin + (uvMax - uvMin) * t0, uv1 = uvMin + (uvMax - uvMin) * t1;
  if (!world_) {
    list_.AddRect(texture, in.min * scaleFactor_, in.max() * scaleFactor_, uv0, uv1, color);
    return;
  }
  const Vec2 lo = in.min, hi = in.max();
  const Vec3 corners[4] = {Vec3(*world_ * Vec4(lo.x, lo.y, 0.f, 1.f)), Vec3(*world_ * Vec4(hi.x, lo.y, 0.f, 1.f)),
                           Vec3(*world_ * Vec4(hi.x, hi.y, 0.f, 1.f)), Vec3(*world_ * Vec4(lo.x, hi.y, 0.f, 1.f))};
  list_.AddQuad(texture, corners, uv0, uv1, color);
}

Vec2 GraphicBatch::Snap(Vec2 local) const {
  if (world_) return local;
  Vec2 px = frame_.Apply(local) * scaleFactor_;
  // Halves round upward on both sides of zero: 2.5 becomes 3 and -2.5 becomes -2.
  px = Vec2(std::floor(px.x + 0.5f), std::floor(px.y + 0.5f));
  return frame_.Inverse(px / scaleFactor_);
}

Color Graphic::drawColor() const {
  return Color(color.r * tint_.r, color.g * tint_.g, color.b * tint_.b, color.a * tint_.a);
}

}  // namespace engine::ui
