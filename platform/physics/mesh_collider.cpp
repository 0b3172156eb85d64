/*
 * Turns a shared triangle mesh into a Bullet shape: a convex hull when asked for or when the body
 * is dynamic, otherwise a triangle tree. The setters only store and request a rebuild; checking
 * the mesh is left to BuildShape.
 */
#include "platform/physics/mesh_collider.h"

#include "platform/core/log.h"
#include "platform/physics/bullet_shapes.h"
#include "platform/scene/scene_object.h"

namespace engine::physics {

using namespace detail;

namespace {
// Hulls get a thin margin: Bullet adds it outside the hull, and small debris would float.
constexpr float kHullMargin = 0.01f;

// Bullet keeps raw pointers to vertices and indices, so this holds the scaled copy and keeps the
// source mesh, whose indices are used in place, alive with the bundle.
struct ScaledMesh {
  std::shared_ptr<const CollisionMesh> mesh;
  std::vector<Vec3> vertices;
};

// An upper estimate from the axis-aligned bounds: a right tetrahedron with unit legs counts as
// about 1, not 1/6.
float BoundsVolume(const btCollisionShape& shape) {
  btVector3 mn, mx;
  shape.getAabb(btTransform::getIdentity(), mn, mx);
  btVector3 d = mx - mn;
  return d.x() * d.y() * d.z();
}
}  // namespace

void MeshCollider::SetMesh(std::shared_ptr<const CollisionMesh> mesh) {
  mesh_ = std::move(mesh);
  ShapeChanged();
}

void MeshCollider::SetConvex(bool convex) {
  if (convex_ == convex) return;
  convex_ = convex;
  ShapeChanged();
}

std::unique_ptr<ShapeBundle> MeshCollider::BuildShape(const Vec3& scale, bool dynamic) {
  if (!mesh_ || mesh_->indices.size() < 3 || mesh_->vertices.empty()) return nullptr;
  const auto& vertices = mesh_->vertices;
  const auto& indices = mesh_->indices;
  // Bullet would read vertices through these indices unchecked, so one bad index rejects the whole
  // mesh.
  for (uint32_t i : indices) {
    if (i >= vertices.size()) {
      Log::Error(Str("MeshCollider on \"", name(), "\": index ", i, " is past the mesh's ", vertices.size(),
                     " vertices; the collider stays empty"));
      return nullptr;
    }
  }
  auto bundle = std::make_unique<ShapeBundle>();
  if (convex_ || dynamic) {
    if (!convex_ && !warnedConcave_) {
      warnedConcave_ = true;
      Log::Warning(Str("MeshCollider on \"", name(),
                       "\" is concave but moves with a non-kinematic body; it collides as its convex hull"));
    }
    auto hull = std::make_unique<btConvexHullShape>();
    // Passing false puts off the bounds update, which then runs once after the loop instead of per
    // point.
    for (const Vec3& v : vertices) hull->addPoint(ToBt(v * scale), false);
    hull->recalcLocalAabb();
    hull->optimizeConvexHull();
    hull->setMargin(kHullMargin);
    bundle->shape = std::move(hull);
  } else {
    auto data = std::make_shared<ScaledMesh>();
    data->mesh = mesh_;
    data->vertices.reserve(vertices.size());
    for (const Vec3& v : vertices) data->vertices.push_back(v * scale);
    btIndexedMesh part;
    // Seven indices make two triangles; the leftover one is not used.
    part.m_numTriangles = int(indices.size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices.data());
    part.m_triangleIndexStride = 3 * sizeof(uint32_t);
    part.m_numVertices = int(data->vertices.size());
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(data->vertices.data());
    part.m_vertexStride = sizeof(Vec3);
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    auto array = std::make_unique<btTriangleIndexVertexArray>();
    array->addIndexedMesh(part, PHY_INTEGER);
    // The shape does not own the array, so the bundle takes it below.
    bundle->shape = std::make_unique<btBvhTriangleMeshShape>(array.get(), true, true);
    bundle->meshInterface = std::move(array);
    bundle->data = std::move(data);
  }
  bundle->volume = BoundsVolume(*bundle->shape);
  return bundle;
}

}  // namespace engine::physics
