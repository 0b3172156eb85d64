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
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/core/math.h"
#include "platform/scene/scene_object.h"

namespace engine {
class SceneObject;
class Transform;
}  // namespace engine

struct NoPayload {};
// The number a grid keeps beside each centre (a size or reach), for looks that pass over entries on it.
inline float CompactValue(const NoPayload&) {
  return 0.f;
}
inline float CompactValue(float value) {
  return value;
}

template <class Payload = NoPayload>
class CentreGrid {
 public:
  struct Entry {
    uint64_t id = 0;
    engine::Vec3 centre{0.f};
    Payload payload{};
  };

  void Clear() {
    cells_.clear();
    outside_ = Cell{};
    count_ = 0;
    dims_[0] = dims_[1] = dims_[2] = 0;
    built_ = false;
  }
  // Lays cells of about `cellSize` over `entries`, and over the box [lo, hi]
  // when given (where entries are still to come).
  void Build(std::vector<Entry> entries, float cellSize, const engine::Vec3* lo = nullptr,
             const engine::Vec3* hi = nullptr);
  void Insert(uint64_t id, const engine::Vec3& centre, const Payload& payload = {});
  // False when no entry of that id sits at that centre.
  bool Remove(uint64_t id, const engine::Vec3& centre);
  size_t size() const { return count_; }
  bool built() const { return built_; }

  // Calls `fn(const Entry&)` for every entry whose centre lies in the box
  // [lo, hi], and for some around it.
  template <class F>
  void ForEachNear(const engine::Vec3& lo, const engine::Vec3& hi, F&& fn) const {
    ForEachNearIf(
        lo, hi, [](const engine::Vec4&) { return true; }, fn);
  }
  // The same for the entries that pass `keep(const Vec4&)` (their centre,
  // and CompactValue(payload) as w), in the same order; the others are
  // passed over on those alone.
  template <class K, class F>
  void ForEachNearIf(const engine::Vec3& lo, const engine::Vec3& hi, K&& keep, F&& fn) const {
    auto visit = [&](const Cell& cell) {
      const size_t n = cell.centres.size();
      for (size_t i = 0; i < n; ++i) {
        if (keep(cell.centres[i])) fn(cell.entries[i]);
      }
    };
    visit(outside_);
    if (cells_.empty()) return;
    int a[3], b[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = CellOf(lo[k], k);
      b[k] = CellOf(hi[k], k);
      if (a[k] > b[k] || b[k] < 0 || a[k] >= dims_[k]) return;
      a[k] = std::max(a[k], 0);
      b[k] = std::min(b[k], dims_[k] - 1);
    }
    for (int z = a[2]; z <= b[2]; ++z)
      for (int y = a[1]; y <= b[1]; ++y)
        for (int x = a[0]; x <= b[0]; ++x) visit(cells_[Index(x, y, z)]);
  }

 private:
  static constexpr size_t kMaxCells = size_t(1) << 20;
  // The cell along one axis; outside the grid it is below 0 or past the last.
  int CellOf(float v, int axis) const {
    const float f = std::floor((v - origin_[axis]) / cell_);
    if (!(f > -1e9f)) return -1;
    if (f > 1e9f) return dims_[axis];
    return int(f);
  }
  size_t Index(int x, int y, int z) const {
    return (size_t(z) * size_t(dims_[1]) + size_t(y)) * size_t(dims_[0]) + size_t(x);
  }
  // The cell of a centre, or -1 outside the grid.
  long CellIndex(const engine::Vec3& centre) const {
    if (cells_.empty()) return -1;
    int c[3];
    for (int k = 0; k < 3; ++k) {
      c[k] = CellOf(centre[k], k);
      if (c[k] < 0 || c[k] >= dims_[k]) return -1;
    }
    return long(Index(c[0], c[1], c[2]));
  }
  // Lays the cells anew over everything.
  void Relay() {
    std::vector<Entry> all;
    all.reserve(count_);
    for (const auto& cell : cells_) all.insert(all.end(), cell.entries.begin(), cell.entries.end());
    all.insert(all.end(), outside_.entries.begin(), outside_.entries.end());
    Build(std::move(all), cell_);
  }

  // The entries and, alongside, their centres and values alone: a look passes over far ones reading little.
  struct Cell {
    std::vector<engine::Vec4> centres;
    std::vector<Entry> entries;
    void Add(const Entry& e) {
      centres.push_back(engine::Vec4(e.centre, CompactValue(e.payload)));
      entries.push_back(e);
    }
  };
  std::vector<Cell> cells_;
  Cell outside_;
  engine::Vec3 origin_{0.f};
  float cell_ = 1.f;
  int dims_[3] = {0, 0, 0};
  size_t count_ = 0;
  bool built_ = false;
};

template <class Payload>
void CentreGrid<Payload>::Build(std::vector<Entry> entries, float cellSize, const engine::Vec3* regionLo,
                                const engine::Vec3* regionHi) {
  Clear();
  built_ = true;
  cell_ = std::isfinite(cellSize) && cellSize > 1e-4f ? cellSize : 1.f;
  engine::Vec3 lo(0.f), hi(0.f);
  bool any = false;
  auto take = [&](const engine::Vec3& p) {
    if (!engine::IsFinite(p)) return;
    lo = any ? glm::min(lo, p) : p;
    hi = any ? glm::max(hi, p) : p;
    any = true;
  };
  for (const Entry& e : entries) take(e.centre);
  if (regionLo && regionHi) {
    take(*regionLo);
    take(*regionHi);
  }
  if (any) {
    // Room for a cell more on every side; cells grow until there are not too many.
    for (;;) {
      size_t total = 1;
      for (int k = 0; k < 3; ++k) {
        dims_[k] = int(std::floor((hi[k] - lo[k]) / cell_)) + 3;
        total *= size_t(dims_[k]);
      }
      if (total <= kMaxCells) {
        cells_.resize(total);
        break;
      }
      cell_ *= 2.f;
    }
    origin_ = lo - engine::Vec3(cell_);
  }
  for (const Entry& e : entries) Insert(e.id, e.centre, e.payload);
}

template <class Payload>
void CentreGrid<Payload>::Insert(uint64_t id, const engine::Vec3& centre, const Payload& payload) {
  ++count_;
  const long c = CellIndex(centre);
  if (c >= 0) {
    cells_[size_t(c)].Add({id, centre, payload});
    return;
  }
  outside_.Add({id, centre, payload});
  // Too many outside the cells: lay them anew over everything.
  if (outside_.entries.size() > 16 + count_ / 64) Relay();
}

template <class Payload>
bool CentreGrid<Payload>::Remove(uint64_t id, const engine::Vec3& centre) {
  const long c = CellIndex(centre);
  Cell& cell = c >= 0 ? cells_[size_t(c)] : outside_;
  std::vector<Entry>& list = cell.entries;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].id != id || !(list[i].centre == centre)) continue;
    list[i] = list.back();
    list.pop_back();
    cell.centres[i] = cell.centres.back();
    cell.centres.pop_back();
    --count_;
    return true;
  }
  return false;
}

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

  // Appends the plates of `structure` (its children tagged `plateTag`) that
  // damage at `point` with reach `radius` reaches (PlateInReach), in child order.
  void Collect(engine::Transform& structure, engine::TagId plateTag, const engine::Vec3& point, float radius,
               std::vector<engine::SceneObject*>& out);

 private:
  void Rebuild(engine::Transform& structure, engine::TagId plateTag);
  // A plate's size (the smaller of its local y and z scales), noted as the largest when it is.
  float NoteSize(const engine::Transform& plate);

  // Each plate's size beside its centre: a look passes over small plates out of reach by their own size.
  CentreGrid<float> grid_;
  uint64_t version_ = 0;  // the structure's children as the grid knows them
  bool stale_ = true;
  float maxSize_ = 0.f;  // the largest plate, by the smaller of its local y and z scales
  std::vector<std::pair<uint32_t, engine::SceneObject*>> found_;
  // What Collect derives from the structure's matrix, kept while the matrix stays.
  struct Space {
    engine::Mat4 matrix{0.f};
    engine::Mat4 inverse{1.f};
    double stretch = 0.0, shrink = 0.0;
    bool valid = false;
  };
  Space space_;
};
