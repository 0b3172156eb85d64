/*
 * Draws one quad, shrinking a filled image's rectangle and texture coordinates together so the
 * picture is cut off rather than squeezed.
 */
#include "platform/ui/image.h"

#include "platform/render/texture.h"

namespace engine::ui {

void Image::Populate(GraphicBatch& batch, const Rect& rect) const {
  Rect r = rect;
  Vec2 uv0(0.f), uv1(1.f);
  if (type == ImageType::Filled) {
    const float f = Clamp01(fillAmount);
    if (f <= 0.f) return;
    const int axis = fillMethod == FillMethod::Horizontal ? 0 : 1;
    // At width 200, fill 0.25 and origin 1, cut is 150: the left edge moves by 150 and uv0 starts
    // at 0.75.
    const float cut = r.size[axis] * (1.f - f);
    r.size[axis] -= cut;
    if (fillOrigin == 1) {
      r.min[axis] += cut;
      uv0[axis] = 1.f - f;
    } else {
      uv1[axis] = f;
    }
  }
  batch.AddRect(sprite ? sprite.get() : render::Texture::White().get(), r, uv0, uv1, drawColor());
}

}  // namespace engine::ui
