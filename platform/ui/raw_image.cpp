/*
 * Draws the texture as one rectangle tinted by drawColor(), or the plain white texture when none
 * is set.
 */
#include "platform/ui/raw_image.h"

#include "platform/render/texture.h"

namespace engine::ui {

void RawImage::Populate(GraphicBatch& batch, const Rect& rect) const {
  batch.AddRect(texture ? texture.get() : render::Texture::White().get(), rect, uvRect.min, uvRect.max(), drawColor());
}

}  // namespace engine::ui
