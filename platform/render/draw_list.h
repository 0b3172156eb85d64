#pragma once
// DrawList: textured, coloured triangles gathered on the CPU (by the user
// interface, for instance) and drawn by the renderer in one go. Positions are
// in the list's space: screen pixels (y up) for overlays.
#include <cstdint>
#include <vector>

#include "platform/core/math.h"

namespace engine::render {

class Texture;

struct DrawVertex {
  Vec3 position;
  Vec2 uv;
  uint32_t color;  // RGBA8, red in the lowest byte
};

struct DrawCommand {
  const Texture* texture;
  uint32_t firstIndex;
  uint32_t indexCount;
};

class DrawList {
 public:
  static uint32_t PackColor(const Color& c);

  void Clear();
  bool empty() const { return commands_.empty(); }
  // A quad given by its four corners (counter-clockwise from the bottom-left)
  // and the texture coordinates of the bottom-left and top-right corners.
  void AddQuad(const Texture* texture, const Vec3 corners[4], Vec2 uvMin, Vec2 uvMax, const Color& color);
  // An axis-aligned quad in the z = 0 plane.
  void AddRect(const Texture* texture, Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax, const Color& color);

  const std::vector<DrawVertex>& vertices() const { return vertices_; }
  const std::vector<uint32_t>& indices() const { return indices_; }
  const std::vector<DrawCommand>& commands() const { return commands_; }

 private:
  std::vector<DrawVertex> vertices_;
  std::vector<uint32_t> indices_;
  std::vector<DrawCommand> commands_;
};

}  // namespace engine::render
