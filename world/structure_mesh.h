#pragma once
// StructureMesh: one plate structure's combined mesh and compound collider,
// kept in step with its plates. Each plate is one copy of the cube mesh and
// one box of the compound, placed by the plate's local pose (the structure's
// own space, so the structure itself is never moved).
//
// A re-mesh costs what changed, not the structure's size. The mesh is made
// of face slots, each one face of one plate (a fixed count of vertices and
// indices), so the triangles only ever grow at the end and a removed face's
// slot takes the last one's; only the slots written go to the GPU. A face
// that lies flush against a face of a neighbouring plate covering it is not
// drawn (a wall shows its plates' fronts, backs and outer rim only); a change
// looks again at the faces of the plates it touched and of their neighbours.
// The damage paths note the plates they add and remove, and the re-mesh
// after a job follows those notes alone; any other change to the plates is
// found by a look at all of them (Sync).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/core/math.h"
#include "platform/physics/compound_collider.h"
#include "platform/scene/object.h"
#include "world/plate_grid.h"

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

  // Faces hidden against a neighbour are left out (off: every face of every plate is drawn).
  bool cullHiddenFaces = true;

  // Brings `mesh` and `collider` in line with `plates` (the structure's plates,
  // in child order), drawing each plate as `cube`. Looks at every plate.
  Change Sync(const std::vector<engine::SceneObject*>& plates, const engine::render::Mesh& cube,
              engine::render::Mesh& mesh, engine::physics::CompoundCollider& collider);
  // The same from the notes alone, after the structure's plates changed only
  // as noted since the last sync. False, with nothing done, when the notes do
  // not account for every change to `structure`'s children (or the mesh,
  // cube or collider are not those of the last sync): Sync must look.
  bool SyncNoted(engine::Transform& structure, const engine::render::Mesh& cube, engine::render::Mesh& mesh,
                 engine::physics::CompoundCollider& collider, Change* change = nullptr);
  // Plates that just joined `structure` (made one after the other), and one that just left it.
  void NoteAdded(const engine::Transform& structure, engine::SceneObject* const* plates, size_t count);
  void NoteRemoved(const engine::Transform& structure, const engine::SceneObject& plate);

  int plateCount() const { return int(slots_.size()); }
  // Faces drawn.
  int faceCount() const { return int(faces_.size()); }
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
  static constexpr uint32_t kNone = 0xffffffffu;
  struct Pose {
    engine::Vec3 position{0.f};
    engine::Quat rotation{1.f, 0.f, 0.f, 0.f};
    engine::Vec3 scale{1.f};
    bool operator==(const Pose&) const = default;
  };
  // A plate's box in the structure's space: centre, unit axes, half lengths.
  struct Box {
    engine::Vec3 centre{0.f};
    engine::Vec3 axis[3];
    engine::Vec3 half{0.f};
    uint32_t frame = 0;  // boxes with the same axes share a number (0: none given)
  };
  struct Slot {
    uint64_t key = 0;  // the plate's handle
    Pose pose;
    Box box;
    engine::physics::CompoundCollider::ChildId child = engine::physics::CompoundCollider::kNoChild;
    std::array<uint32_t, 6> face{kNone, kNone, kNone, kNone, kNone, kNone};  // face slot per part
  };
  struct Face {
    uint32_t slot = 0;
    uint8_t part = 0;
  };
  // The cube cut into parts: its six sides when it is a box of six like
  // faces, else one part of everything (then nothing is culled).
  struct Cube {
    std::vector<engine::Vec3> vertices, normals;
    std::vector<engine::Vec2> uv;
    struct Part {
      std::vector<uint32_t> vertices;  // into the cube's
      std::vector<uint32_t> indices;   // into the part's vertices
      int axis = -1;                   // the box side it lies on (-1: none)
      float sign = 0.f;
    };
    std::vector<Part> parts;
    size_t perFace = 0, indicesPerFace = 0;
    engine::Vec3 boxCenter{0.f}, boxSize{1.f};
    uint64_t version = 0;
    const engine::render::Mesh* source = nullptr;
  };
  // Handle index to slot + 1, in pages: flat, and small for plates made together.
  class SlotTable {
   public:
    uint32_t Get(uint32_t index) const;
    void Set(uint32_t index, uint32_t value);
    void Clear() { pages_.clear(); }

   private:
    static constexpr uint32_t kPage = 1024;
    std::vector<std::unique_ptr<uint32_t[]>> pages_;
  };
  struct Pending {
    std::vector<engine::Ref<engine::SceneObject>> added;
    std::vector<uint64_t> removed;
    uint64_t version = 0;  // the structure's children as the notes account for them
    bool valid = false;
  };
  struct Edit;

  void ReadCube(const engine::render::Mesh& cube);
  uint32_t SlotOf(uint64_t key) const;
  Box BoxOf(const Pose& p);
  void NoteExtent(const Pose& p);
  engine::physics::CompoundCollider::ChildId AddBox(engine::physics::CompoundCollider& c, const Pose& p) const;
  bool Prepared(const engine::render::Mesh& cube, const engine::render::Mesh& mesh,
                const engine::physics::CompoundCollider& collider) const;
  static bool SameAxes(const Box& a, const Box& b);
  // Calls fn(key, its box) for the plates whose boxes may touch `box` (their bounding spheres do).
  template <class F>
  void ForEachNeighbour(const Box& box, F&& fn) const;
  // Calls fn(key, its box) for the plates centred in [lo, hi] whose bounding spheres touch the sphere given.
  template <class F>
  void ForEachInBox(const engine::Vec3& lo, const engine::Vec3& hi, const engine::Vec3& centre, float radius,
                    F&& fn) const;
  // The plates that share some of a side with `box`, each with the side (a
  // bit of 6, by axis and sign; all when it is turned otherwise) that faces it.
  void Neighbours(const Box& box, std::vector<std::pair<uint64_t, uint8_t>>& out) const;
  // Which of the sides asked about (bits by axis and sign) are hidden against the plate's neighbours.
  uint32_t HiddenSides(uint32_t slot, uint32_t sides) const;
  void Apply(Edit& e);

  std::vector<Slot> slots_;
  std::vector<std::array<engine::Vec3, 3>> frames_;  // the axes of each frame number, from 1
  std::vector<Face> faces_;
  SlotTable table_;
  // Plate centres by key, each with its box: a plate's neighbours lie together in memory.
  struct Near {
    Box box;
    float radius = 0.f;  // half the box's diagonal
    friend float CompactValue(const Near& n) { return n.radius; }
  };
  CentreGrid<Near> adjacency_;
  float maxHalfDiagonal_ = 0.f;
  std::vector<uint32_t> seen_, marks_;
  std::vector<uint8_t> sides_;
  uint32_t stamp_ = 0, mark_ = 0;
  Cube cube_;
  bool sided_ = false;  // the cube's parts are its six sides
  engine::Ref<engine::physics::CompoundCollider> collider_;
  const engine::render::Mesh* mesh_ = nullptr;
  uint64_t meshVersion_ = 0;
  Pending pending_;
  engine::Bounds extent_;
  bool hasExtent_ = false;
};
