#pragma once
// Image: a picture (or a plain colour without one) filling its rectangle;
// a filled image shows only `fillAmount` of it, from the left or bottom
// (fill origin 0) or from the right or top (1).
#include <memory>

#include "platform/ui/graphic.h"

namespace engine::ui {

enum class ImageType { Simple, Filled };
enum class FillMethod { Horizontal, Vertical };

class Image : public Graphic {
 public:
  std::shared_ptr<render::Texture> sprite;
  ImageType type = ImageType::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  int fillOrigin = 0;
  float fillAmount = 1.f;

  std::unique_ptr<Component> Clone() const override { return std::make_unique<Image>(*this); }
  void Populate(GraphicBatch& batch, const Rect& rect) const override;
};

}  // namespace engine::ui
