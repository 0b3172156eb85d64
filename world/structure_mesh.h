#pragma once
// StructureMesh: one plate structure's combined mesh and compound collider,
// kept in step with its plates. Each plate is one copy of the cube mesh and
// one box of the compound, placed by the plate's local pose (the structure's
// own space, so the structure itself is never moved). A re-mesh touches only
// the plates added, removed or moved since the last one: the mesh keeps one
// slot of vertices per plate (a removed plate's slot takes the last one's),
// the compound adds and removes single boxes.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/core/math.h"
#include "platform/physics/compound_collider.h"
#include "platform/scene/object.h"

namespace engine {
class SceneObject;
class Transform;
namespace render {
class Mesh;
}
}  // namespace engine

class StructureMesh {
 public:
  struct Change {
    int added = 0;
    int removed = 0;
    int moved = 0;
    int kept = 0;
  };

  // Brings `mesh` and `collider` in line with `plates` (the structure's plates,
  // in child order), drawing each plate as `cube`.
  Change Sync(const std::vector<engine::SceneObject*>& plates, const engine::render::Mesh& cube,
              engine::render::Mesh& mesh, engine::physics::CompoundCollider& collider);

  int plateCount() const { return int(slots_.size()); }
  // Whether a sphere touches the space the plates have taken since the first
  // sync (a box in the structure's own space that only grows). Damage finds
  // a structure by it, so what a hit reaches does not depend on how earlier
  // hits were batched into jobs.
  bool Reaches(const engine::Transform& structure, const engine::Vec3& point, float radius) const;
  // That space, in the structure's own space; none before the first sync.
  // Its bits depend on every sync so far, so a copy rebuilt elsewhere from the
  // same plates takes it over whole to reach what the original reaches.
  std::optional<engine::Bounds> TakenSpace() const;
  void SetTakenSpace(const engine::Bounds& space);

 private:
  struct Pose {
    engine::Vec3 position{0.f};
    engine::Quat rotation{1.f, 0.f, 0.f, 0.f};
    engine::Vec3 scale{1.f};
    bool operator==(const Pose&) const = default;
  };
  struct Slot {
    uint64_t key = 0;  // the plate's handle
    Pose pose;
    engine::physics::CompoundCollider::ChildId child = engine::physics::CompoundCollider::kNoChild;
  };
  struct Cube {
    std::vector<engine::Vec3> vertices, normals;
    std::vector<engine::Vec2> uv;
    std::vector<uint32_t> indices;
    engine::Vec3 boxCenter{0.f}, boxSize{1.f};
    uint64_t version = 0;
    const engine::render::Mesh* source = nullptr;
  };

  void ReadCube(const engine::render::Mesh& cube);
  void WriteVertices(size_t slot, std::vector<engine::Vec3>& v, std::vector<engine::Vec3>& n) const;
  void NoteExtent(const Pose& p);
  engine::physics::CompoundCollider::ChildId AddBox(engine::physics::CompoundCollider& c, const Pose& p) const;

  std::vector<Slot> slots_;
  std::unordered_map<uint64_t, uint32_t> slotOf_;
  std::vector<uint32_t> seen_;
  uint32_t stamp_ = 0;
  Cube cube_;
  engine::Ref<engine::physics::CompoundCollider> collider_;
  engine::Bounds extent_;
  bool hasExtent_ = false;
};
