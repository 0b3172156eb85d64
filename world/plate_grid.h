#pragma once
// Grids of plate centres in a structure's own space, so that what is near a
// point costs what lies near it, not the structure's size.
//
// CentreGrid: a uniform grid of points under 64-bit ids; points outside the
// cells it was laid over wait in a list until it is laid anew.
//
// PlateGrid: a structure's plates by centre, for finding the plates a hit
// reaches. It follows the structure's children as the damage paths report
// them (a split's quarters, a removed plate); any other change to the
// children has it rebuilt at the next look. It is made from the plates
// alone, and hands them out in child order, so it finds what a scan of the
// children would find, in the same order, on every peer.
#include <cstdint>
#include <vector>

#include "platform/core/math.h"

namespace engine {
class SceneObject;
class Transform;
}  // namespace engine

class CentreGrid {
 public:
  struct Entry {
    uint64_t id = 0;
    engine::Vec3 centre{0.f};
  };

  void Clear();
  // Lays cells of about `cellSize` over `entries`.
  void Build(std::vector<Entry> entries, float cellSize);
  void Insert(uint64_t id, const engine::Vec3& centre);
  // False when no entry of that id sits at that centre.
  bool Remove(uint64_t id, const engine::Vec3& centre);
  size_t size() const { return count_; }
  bool built() const { return built_; }

  // Calls `fn(const Entry&)` for every entry whose centre lies in the box
  // [lo, hi], and for some around it.
  template <class F>
  void ForEachNear(const engine::Vec3& lo, const engine::Vec3& hi, F&& fn) const {
    for (const Entry& e : outside_) fn(e);
    if (cells_.empty()) return;
    int a[3], b[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = CellOf(lo[k], k, false);
      b[k] = CellOf(hi[k], k, false);
      if (a[k] > b[k] || b[k] < 0 || a[k] >= dims_[k]) return;
      a[k] = std::max(a[k], 0);
      b[k] = std::min(b[k], dims_[k] - 1);
    }
    for (int z = a[2]; z <= b[2]; ++z)
      for (int y = a[1]; y <= b[1]; ++y)
        for (int x = a[0]; x <= b[0]; ++x)
          for (const Entry& e : cells_[Index(x, y, z)]) fn(e);
  }

 private:
  int CellOf(float v, int axis, bool clamp) const;
  size_t Index(int x, int y, int z) const {
    return (size_t(z) * size_t(dims_[1]) + size_t(y)) * size_t(dims_[0]) + size_t(x);
  }
  // The cell of a centre, or -1 outside the grid.
  long CellIndex(const engine::Vec3& centre) const;
  void Relay();

  std::vector<std::vector<Entry>> cells_;
  std::vector<Entry> outside_;
  engine::Vec3 origin_{0.f};
  float cell_ = 1.f;
  int dims_[3] = {0, 0, 0};
  size_t count_ = 0;
  bool built_ = false;
};

// Whether damage at `point` with reach `radius` reaches a plate: the
// distance to its centre is below its size (the smaller of its world scale's
// y and z) plus the reach.
bool PlateInReach(engine::Transform& plate, const engine::Vec3& point, float radius);

class PlateGrid {
 public:
  // Plates that just joined `structure` (a split's quarters, made one after the other).
  void Added(const engine::Transform& structure, engine::SceneObject* const* plates, size_t count);
  // A plate that just left it; `localPosition` is where it was.
  void Removed(const engine::Transform& structure, const engine::SceneObject& plate, const engine::Vec3& localPosition);
  // Plates may have moved: rebuilt at the next look.
  void Invalidate() { stale_ = true; }

  // Appends the plates of `structure` that damage at `point` with reach
  // `radius` reaches (PlateInReach), in child order.
  void Collect(engine::Transform& structure, const engine::Vec3& point, float radius,
               std::vector<engine::SceneObject*>& out);

 private:
  void Rebuild(engine::Transform& structure);
  void NoteSize(const engine::Transform& plate);

  CentreGrid grid_;
  uint64_t version_ = 0;  // the structure's children as the grid knows them
  bool stale_ = true;
  float maxSize_ = 0.f;  // the largest plate, by the smaller of its local y and z scales
  std::vector<std::pair<uint32_t, engine::SceneObject*>> found_;
};
