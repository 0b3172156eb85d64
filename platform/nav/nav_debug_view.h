#pragma once
// NavDebugView: draws the peer's navigation mesh (Recast's debug drawing
// into a mesh of its own object), redrawn whenever tiles are swapped.
#include <cstdint>
#include <memory>

#include "platform/core/math.h"
#include "platform/scene/component.h"

namespace engine::render {
class Mesh;
}

namespace engine::nav {

class NavDebugView final : public Component {
 public:
  // Walkable polygons take this colour; the mesh floats this far above them.
  Color color{0.1f, 0.55f, 1.f, 1.f};
  float lift = 0.05f;

  void Awake() override;
  void LateUpdate() override;

  int triangleCount() const { return triangles_; }

 private:
  void Redraw();
  std::shared_ptr<render::Mesh> mesh_;
  uint64_t drawn_ = ~0ull;
  int triangles_ = 0;
};

}  // namespace engine::nav
