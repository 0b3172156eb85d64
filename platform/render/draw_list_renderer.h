#pragma once
// Draws DrawLists with alpha blending and no depth test (overlays and
// world-space panels drawn after the scene).
#include "platform/core/math.h"
#include "platform/render/shader.h"

namespace engine::render {

class DrawList;

class DrawListRenderer {
 public:
  DrawListRenderer() = default;
  ~DrawListRenderer();
  DrawListRenderer(const DrawListRenderer&) = delete;
  DrawListRenderer& operator=(const DrawListRenderer&) = delete;

  bool Init(std::string* error);
  // `transform` takes the list's positions to clip space.
  void Draw(const DrawList& list, const Mat4& transform, bool depthTest = false);

 private:
  Shader shader_;
  int transformUniform_ = -1;
  uint32_t vao_ = 0, vbo_ = 0, ebo_ = 0;
  uint64_t context_ = 0;
};

}  // namespace engine::render
