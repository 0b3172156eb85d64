#pragma once
// RawImage: a texture (a render target, a downloaded picture) drawn over its
// rectangle through a chosen part of it (`uvRect`).
#include <memory>

#include "platform/ui/graphic.h"

namespace engine::ui {

class RawImage : public Graphic {
 public:
  std::shared_ptr<render::Texture> texture;
  Rect uvRect{Vec2(0.f), Vec2(1.f)};

  std::unique_ptr<Component> Clone() const override { return std::make_unique<RawImage>(*this); }
  void Populate(GraphicBatch& batch, const Rect& rect) const override;
};

}  // namespace engine::ui
