/*
 * Builds hit records from a ray cast's hit, or from a bare point with defaults elsewhere.
 */
#include "common/damage_data.h"

HitInfo::HitInfo(const engine::physics::RaycastHit& hit)
    : point(hit.point), normal(hit.normal), distance(hit.distance), collider(hit.collider), child(hit.child) {}

HitInfo HitInfo::At(const engine::Vec3& point) {
  HitInfo h;
  h.point = point;
  return h;
}
