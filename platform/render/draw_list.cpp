/*
 * Gathers quads in one shared vertex and index array and splits the indices into commands, each a
 * run with one texture. AddRect goes through AddQuad, which extends the last command or opens a
 * new one, so quads are drawn in the order they were added.
 */
#include "platform/render/draw_list.h"

namespace engine::render {

uint32_t DrawList::PackColor(const Color& c) {
  // Adding 0.5 rounds to the nearest step: 0.5 becomes 128.
  auto ch = [](float v) { return uint32_t(Clamp01(v) * 255.f + 0.5f); };
  return ch(c.r) | (ch(c.g) << 8) | (ch(c.b) << 16) | (ch(c.a) << 24);
}

void DrawList::Clear() {
  vertices_.clear();
  indices_.clear();
  commands_.clear();
}

void DrawList::AddQuad(const Texture* texture, const Vec3 corners[4], Vec2 uvMin, Vec2 uvMax, const Color& color) {
  if (color.a <= 0.f) return;
  const uint32_t base = uint32_t(vertices_.size());
  const uint32_t rgba = PackColor(color);
  vertices_.push_back({corners[0], uvMin, rgba});
  vertices_.push_back({corners[1], Vec2(uvMax.x, uvMin.y), rgba});
  vertices_.push_back({corners[2], uvMax, rgba});
  vertices_.push_back({corners[3], Vec2(uvMin.x, uvMax.y), rgba});
  // Only the last command is compared: textures A, B, A make three commands, which keeps
  // overlapping quads in order.
  if (commands_.empty() || commands_.back().texture != texture)
    commands_.push_back({texture, uint32_t(indices_.size()), 0});
  for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices_.push_back(base + i);
  commands_.back().indexCount += 6;
}

void DrawList::AddRect(const Texture* texture, Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax, const Color& color) {
  const Vec3 corners[4] = {Vec3(min.x, min.y, 0.f), Vec3(max.x, min.y, 0.f), Vec3(max.x, max.y, 0.f),
                           Vec3(min.x, max.y, 0.f)};
  AddQuad(texture, corners, uvMin, uvMax, color);
}

}  // namespace engine::render
