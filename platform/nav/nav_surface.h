#pragma once
// NavSurface: a source of walkable geometry for the peer's navigation mesh:
// the physics colliders (never triggers) on its layers, taken from a volume
// around it, from its own object and children, or from the whole world.
// Baking asks for the tiles under its bounds; rebuilding asks for those under
// its old and its new bounds. Disabling or destroying a baked surface
// rebuilds its tiles without it.
#include <unordered_set>
#include <vector>

#include "platform/core/math.h"
#include "platform/nav/nav_geometry.h"
#include "platform/scene/component.h"

namespace engine::physics {
class Collider;
}

namespace engine::nav {

enum class CollectObjects { All = 0, Volume = 1, Children = 2 };

class NavSurface final : public Component {
 public:
  CollectObjects collectObjects = CollectObjects::All;
  // The volume, in the object's space (its position and rotation; never its scale).
  Vec3 center{0.f, 2.f, 0.f};
  Vec3 size{10.f, 4.f, 10.f};
  // Bit n takes colliders on layer n.
  int layerMask = ~0;
  // Bakes when the surface starts.
  bool bakeOnStart = false;

  void Bake();
  void Rebuild();
  bool baked() const { return baked_; }
  // What the last bake covered; none when it found no collider.
  bool hasBounds() const { return hasBounds_; }
  const Bounds& bounds() const { return bounds_; }

  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnRemoved() override;

  // Engine side: appends the surface's triangles that reach into `box`,
  // skipping colliders already taken.
  void CollectGeometry(const Bounds& box, std::unordered_set<const physics::Collider*>& taken, NavGeometry& out) const;

 private:
  bool ComputeBounds(Bounds& out) const;
  Bounds VolumeBounds() const;
  void Leave();

  bool baked_ = false;
  bool registered_ = false;
  bool hasBounds_ = false;
  Bounds bounds_;
};

}  // namespace engine::nav
