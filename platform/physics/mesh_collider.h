#pragma once
// MeshCollider: a triangle mesh (static or kinematic) or, when convex, the
// convex hull of the mesh's vertices (any body). A concave mesh cannot move
// with a non-kinematic body; there it stands in with its convex hull and says so once.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/physics/collider.h"

namespace engine::physics {

// Triangles as vertex positions in the object's local space and three indices each.
struct CollisionMesh {
  std::vector<Vec3> vertices;
  std::vector<uint32_t> indices;
};

class MeshCollider final : public Collider {
 public:
  MeshCollider() = default;
  explicit MeshCollider(std::shared_ptr<const CollisionMesh> mesh, bool convex = false)
      : mesh_(std::move(mesh)), convex_(convex) {}

  const std::shared_ptr<const CollisionMesh>& mesh() const { return mesh_; }
  // A mesh without triangles collides with nothing; one with an index out of
  // range is refused with an error.
  void SetMesh(std::shared_ptr<const CollisionMesh> mesh);
  bool convex() const { return convex_; }
  void SetConvex(bool convex);

  std::unique_ptr<Component> Clone() const override { return std::make_unique<MeshCollider>(*this); }
  std::unique_ptr<detail::ShapeBundle> BuildShape(const Vec3& scale, bool dynamic) override;
  bool ShapeDependsOnBodyType() const override { return !convex_; }

 private:
  std::shared_ptr<const CollisionMesh> mesh_;
  bool convex_ = false;
  bool warnedConcave_ = false;
};

}  // namespace engine::physics
