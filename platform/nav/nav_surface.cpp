/*
 * Gathers the colliders a surface stands for and asks the mesh to build the tiles under them. A
 * bake works out world bounds, asks for the tiles there and registers the surface; triangles are
 * handed over later, one tile box at a time, through CollectGeometry. The remembered bounds let a
 * later bake or a departure ask again for the tiles covered before. Leaving keeps the baked flag,
 * so enabling the surface again bakes it afresh.
 */
#include "platform/nav/nav_surface.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/nav/nav_mesh.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_triangles.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"

namespace engine::nav {

namespace {

// Layers outside 0 to 31 are refused before the shift, which would be undefined for them. Mask 5
// takes layers 0 and 2.
bool InMask(const physics::Collider& c, int mask) {
  const int layer = c.gameObject().layer;
  return layer >= 0 && layer < 32 && ((uint32_t(mask) >> layer) & 1u);
}

// Indices and solid ranges count from the set's own start, so both are shifted by what `out` held
// before. With 8 vertices and 12 triangles already there, index 0 becomes 8 and the solid range 0
// to 12 becomes 12 to 24.
void Append(const physics::TriangleSet& set, NavGeometry& out) {
  const int base = int(out.vertices.size() / 3);
  const int firstTriangle = int(out.triangles.size() / 3);
  for (const Vec3& v : set.vertices) out.vertices.insert(out.vertices.end(), {v.x, v.y, v.z});
  out.triangles.reserve(out.triangles.size() + set.indices.size());
  for (uint32_t i : set.indices) out.triangles.push_back(base + int(i));
  for (auto [begin, end] : set.solids)
    out.solids.insert(out.solids.end(), {firstTriangle + int(begin), firstTriangle + int(end)});
}

}  // namespace

Bounds NavSurface::VolumeBounds() const {
  const Transform& t = transform();
  // A negative size would otherwise turn the box inside out.
  const Vec3 half = glm::abs(size) * 0.5f;
  const Vec3 c = t.position() + t.rotation() * center;
  const glm::mat3 r = glm::mat3_cast(t.rotation());
  // The turned box's axis-aligned bounds.
  const Vec3 extents = glm::abs(r[0]) * half.x + glm::abs(r[1]) * half.y + glm::abs(r[2]) * half.z;
  Bounds b;
  b.SetMinMax(c - extents, c + extents);
  return b;
}

// A volume counts even when it holds no collider. When this returns false, `out` is left
// untouched.
bool NavSurface::ComputeBounds(Bounds& out) const {
  if (collectObjects == CollectObjects::Volume) {
    out = VolumeBounds();
    return true;
  }
  std::vector<physics::Collider*> colliders = collectObjects == CollectObjects::Children
                                                  ? GetComponentsInChildren<physics::Collider>()
                                                  : FindObjectsOfType<physics::Collider>(false);
  bool any = false;
  for (const physics::Collider* c : colliders) {
    Vec3 mn, mx;
    if (!InMask(*c, layerMask) || !physics::ColliderWorldBounds(*c, mn, mx)) continue;
    Bounds b;
    b.SetMinMax(mn, mx);
    if (any)
      out.Encapsulate(b);
    else
      out = b;
    any = true;
  }
  return any;
}

void NavSurface::Bake() {
  NavMesh& mesh = NavMesh::Get();
  if (!mesh.active() || !isActiveAndEnabled()) return;
  Bounds next;
  const bool has = ComputeBounds(next);
  // The new bounds first: a refused volume leaves the surface as it was.
  if (has && !mesh.RequestTiles(next)) {
    Log::Error(Str("NavSurface on \"", gameObject().name, "\": its volume is refused"));
    return;
  }
  // The old tiles are asked for too, so those the surface has moved away from lose its triangles.
  if (hasBounds_) mesh.RequestTiles(bounds_);
  bounds_ = next;
  hasBounds_ = has;
  baked_ = true;
  if (!registered_) {
    mesh.AddSurface(*this);
    registered_ = true;
  }
}

void NavSurface::Rebuild() {
  Bake();
}

void NavSurface::Start() {
  if (bakeOnStart) Bake();
}

void NavSurface::OnEnable() {
  // Back after being switched off: take its place in the mesh again.
  if (baked_ && !registered_) Bake();
}

// Clearing the flag first makes a disable followed by a removal leave only once. Find is used so
// that leaving never creates a mesh.
void NavSurface::Leave() {
  if (!registered_) return;
  registered_ = false;
  NavMesh* mesh = NavMesh::Find();
  if (!mesh) return;
  mesh->RemoveSurface(*this);
  if (hasBounds_) mesh->RequestTiles(bounds_);
}

void NavSurface::OnDisable() {
  Leave();
}

void NavSurface::OnRemoved() {
  Leave();
}

// `taken` is shared between calls, so a collider reached by several surfaces adds its triangles
// once.
void NavSurface::CollectGeometry(const Bounds& box, std::unordered_set<const physics::Collider*>& taken,
                                 NavGeometry& out) const {
  Vec3 mn = box.min(), mx = box.max();
  if (collectObjects == CollectObjects::Children) {
    physics::TriangleSet set;
    for (physics::Collider* c : GetComponentsInChildren<physics::Collider>()) {
      if (!InMask(*c, layerMask) || taken.count(c)) continue;
      set.Clear();
      if (!physics::ColliderTrianglesInBox(*c, mn, mx, set)) continue;
      taken.insert(c);
      Append(set, out);
    }
    return;
  }
  if (collectObjects == CollectObjects::Volume) {
    const Bounds v = VolumeBounds();
    // Only the overlap counts: a tile from 0 to 12.8 and a volume from 10 to 20 leave 10 to 12.8.
    // Crossed limits mean they do not meet.
    mn = glm::max(mn, v.min());
    mx = glm::min(mx, v.max());
    if (mn.x > mx.x || mn.y > mx.y || mn.z > mx.z) return;
  }
  for (const physics::ColliderTriangles& item : physics::OverlapBoxTriangles(mn, mx, layerMask)) {
    if (!taken.insert(item.collider).second) continue;
    Append(item.triangles, out);
  }
}

}  // namespace engine::nav
