#pragma once
// RenderTexture: a target a camera draws into (colour and depth), read back
// to the CPU after the frame (map icons) or shown like any texture (a raw
// image). Headless nothing is drawn: it reads back transparent black.
#include <cstdint>

#include "platform/render/texture.h"
#include "platform/storage/png.h"

namespace engine::render {

class RenderTexture : public Texture {
 public:
  RenderTexture(int width, int height, int depthBits = 16);
  ~RenderTexture() override;

  int depthBits() const { return depthBits_; }
  // Whether a camera has drawn into it.
  bool rendered() const { return rendered_; }
  // What was last drawn, rows top to bottom.
  storage::Image ReadPixels() const;

  // Renderer side (context current): binds it as the draw target, made on first use.
  void BeginRendering();
  void EndRendering() { rendered_ = true; }
  uint32_t Bind(int unit) const override;

 private:
  bool Ensure() const;
  int depthBits_;
  bool rendered_ = false;
  mutable uint64_t context_ = 0;
  mutable uint32_t fbo_ = 0, color_ = 0, depth_ = 0;
};

}  // namespace engine::render
