/*
 * Holds a link's two ends in world space and its membership in the NavMesh. Enabling or updating
 * only marks it pending; the mesh calls Place later and packs the affected tiles again.
 */
#include "platform/nav/nav_link.h"

#include <algorithm>

#include "platform/nav/nav_mesh.h"
#include "platform/nav/nav_tile_builder.h"
#include "platform/scene/scene_object.h"

namespace engine::nav {

float NavLink::snapRadius() const {
  return std::max(width * 0.5f, detail::kAgentRadius);
}

void NavLink::Place() {
  const Transform& t = transform();
  start_ = t.position() + t.rotation() * startPoint;
  end_ = t.position() + t.rotation() * endPoint;
  // A pose gone bad, or one beyond the tile grid, keeps the link off the mesh.
  auto onGrid = [](const Vec3& p) {
    return IsFinite(p) && glm::all(glm::lessThanEqual(glm::abs(p), Vec3(detail::kMaxCoordinate)));
  };
  placed_ = onGrid(start_) && onGrid(end_);
  pending_ = false;
}

void NavLink::OnEnable() {
  NavMesh& mesh = NavMesh::Get();
  if (!mesh.active() || registered_) return;
  registered_ = true;
  pending_ = true;
  mesh.AddLink(*this);
}

void NavLink::UpdateLink() {
  if (!registered_) {
    // An enabled link that found the mesh inactive gets another chance to register here.
    if (isActiveAndEnabled()) OnEnable();
    return;
  }
  pending_ = true;
}

void NavLink::OnDisable() {
  if (!registered_) return;
  registered_ = false;
  pending_ = false;
  // Must come before placed_ is cleared: RemoveLink reads it to decide whether the start's tile
  // needs packing again.
  if (NavMesh* mesh = NavMesh::Find()) mesh->RemoveLink(*this);
  placed_ = false;
}

void NavLink::OnRemoved() {
  OnDisable();
}

}  // namespace engine::nav
