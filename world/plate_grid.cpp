#include "world/plate_grid.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"
#include "platform/scene/transform.h"
#include "world/structure_data.h"

using namespace engine;

namespace {
constexpr size_t kMaxCells = size_t(1) << 20;

// An upper bound of the largest stretch of a linear map: the square root of
// the largest eigenvalue of m^T m (closed form, in double), with a margin.
double LargestStretch(const glm::mat3& a) {
  const glm::dmat3 m = glm::transpose(glm::dmat3(a)) * glm::dmat3(a);
  const double off = m[0][1] * m[0][1] + m[0][2] * m[0][2] + m[1][2] * m[1][2];
  double top;
  if (off == 0.0) {
    top = std::max(m[0][0], std::max(m[1][1], m[2][2]));
  } else {
    const double q = (m[0][0] + m[1][1] + m[2][2]) / 3.0;
    const double p2 =
        (m[0][0] - q) * (m[0][0] - q) + (m[1][1] - q) * (m[1][1] - q) + (m[2][2] - q) * (m[2][2] - q) + 2.0 * off;
    const double p = std::sqrt(p2 / 6.0);
    const glm::dmat3 b = (m - q * glm::dmat3(1.0)) * (1.0 / p);
    const double r = std::clamp(glm::determinant(b) / 2.0, -1.0, 1.0);
    top = q + 2.0 * p * std::cos(std::acos(r) / 3.0);
  }
  return std::sqrt(std::max(top, 0.0)) * (1.0 + 1e-6) + 1e-12;
}
}  // namespace

// ---- CentreGrid ----

void CentreGrid::Clear() {
  cells_.clear();
  outside_.clear();
  count_ = 0;
  dims_[0] = dims_[1] = dims_[2] = 0;
  built_ = false;
}

int CentreGrid::CellOf(float v, int axis, bool clamp) const {
  const float f = std::floor((v - origin_[axis]) / cell_);
  if (!(f > -1e9f)) return clamp ? 0 : -1;
  if (f > 1e9f) return clamp ? dims_[axis] - 1 : dims_[axis];
  int c = int(f);
  if (clamp) c = std::clamp(c, 0, dims_[axis] - 1);
  return c;
}

long CentreGrid::CellIndex(const Vec3& centre) const {
  if (cells_.empty()) return -1;
  int c[3];
  for (int k = 0; k < 3; ++k) {
    c[k] = CellOf(centre[k], k, false);
    if (c[k] < 0 || c[k] >= dims_[k]) return -1;
  }
  return long(Index(c[0], c[1], c[2]));
}

void CentreGrid::Build(std::vector<Entry> entries, float cellSize) {
  Clear();
  built_ = true;
  cell_ = std::isfinite(cellSize) && cellSize > 1e-4f ? cellSize : 1.f;
  if (entries.empty()) {
    outside_ = {};
    return;
  }
  Vec3 lo(0.f), hi(0.f);
  bool any = false;
  for (const Entry& e : entries) {
    if (!IsFinite(e.centre)) continue;
    lo = any ? glm::min(lo, e.centre) : e.centre;
    hi = any ? glm::max(hi, e.centre) : e.centre;
    any = true;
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
    origin_ = lo - Vec3(cell_);
  }
  for (const Entry& e : entries) Insert(e.id, e.centre);
}

void CentreGrid::Insert(uint64_t id, const Vec3& centre) {
  ++count_;
  const long c = CellIndex(centre);
  if (c >= 0) {
    cells_[size_t(c)].push_back({id, centre});
    return;
  }
  outside_.push_back({id, centre});
  // Too many outside the cells: lay them anew over everything.
  if (outside_.size() > 64 + count_ / 8) Relay();
}

bool CentreGrid::Remove(uint64_t id, const Vec3& centre) {
  const long c = CellIndex(centre);
  std::vector<Entry>& list = c >= 0 ? cells_[size_t(c)] : outside_;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].id != id || !(list[i].centre == centre)) continue;
    list[i] = list.back();
    list.pop_back();
    --count_;
    return true;
  }
  return false;
}

void CentreGrid::Relay() {
  std::vector<Entry> all;
  all.reserve(count_);
  for (const auto& cell : cells_) all.insert(all.end(), cell.begin(), cell.end());
  all.insert(all.end(), outside_.begin(), outside_.end());
  Build(std::move(all), cell_);
}

// ---- PlateGrid ----

bool PlateInReach(Transform& plate, const Vec3& point, float radius) {
  // A plate's size is at most the length of its y and z axes in the world:
  // plates clearly out of reach by that are passed over before the exact test.
  const Mat4& m = plate.localToWorldMatrix();
  const float axes = std::sqrt(std::min(glm::dot(Vec3(m[1]), Vec3(m[1])), glm::dot(Vec3(m[2]), Vec3(m[2]))));
  const Vec3 d = point - Vec3(m[3]);
  const float bound = (axes + radius) * 1.001f + 1e-6f;
  if (glm::dot(d, d) > bound * bound) return false;
  const Vec3 s = plate.lossyScale();
  return Distance(point, plate.position()) < std::min(s.y, s.z) + radius;
}

void PlateGrid::NoteSize(const Transform& plate) {
  const Vec3 s = plate.localScale();
  const float size = std::min(std::fabs(s.y), std::fabs(s.z));
  if (std::isfinite(size)) maxSize_ = std::max(maxSize_, size);
}

void PlateGrid::Added(const Transform& structure, SceneObject* const* plates, size_t count) {
  if (stale_ || structure.childrenVersion() != version_ + count) {
    stale_ = true;
    return;
  }
  version_ += count;
  for (size_t i = 0; i < count; ++i) {
    const Transform& t = plates[i]->transform();
    grid_.Insert(plates[i]->handleKey(), t.localPosition());
    NoteSize(t);
  }
}

void PlateGrid::Removed(const Transform& structure, const SceneObject& plate, const Vec3& localPosition) {
  if (stale_ || structure.childrenVersion() != version_ + 1 || !grid_.Remove(plate.handleKey(), localPosition)) {
    stale_ = true;
    return;
  }
  ++version_;
}

void PlateGrid::Rebuild(Transform& structure) {
  const TagId plateTag = InternTag(structureData::kPlateTag);
  std::vector<CentreGrid::Entry> entries;
  maxSize_ = 0.f;
  for (Transform* child : structure.children()) {
    if (!child->gameObject().CompareTag(plateTag)) continue;
    entries.push_back({child->gameObject().handleKey(), child->localPosition()});
    NoteSize(*child);
  }
  // Cells about as large as the largest plate: a plate's neighbours lie in the cells around it.
  grid_.Build(std::move(entries), std::max(maxSize_, 0.05f));
  version_ = structure.childrenVersion();
  stale_ = false;
}

void PlateGrid::Collect(Transform& structure, const Vec3& point, float radius, std::vector<SceneObject*>& out) {
  if (stale_ || !grid_.built() || structure.childrenVersion() != version_) Rebuild(structure);
  if (grid_.size() == 0) return;
  // The sphere in the structure's space, grown by the largest plate: every
  // plate in reach has its centre within it.
  const Mat4& m = structure.localToWorldMatrix();
  const glm::mat3 linear(m);
  const float det = glm::determinant(linear);
  if (!std::isfinite(det) || det == 0.f) return;
  const double stretch = LargestStretch(linear);
  const double shrink = LargestStretch(glm::inverse(linear));
  const double reach = (stretch * double(maxSize_) + double(radius)) * shrink * 1.01 + 1e-3;
  if (!std::isfinite(reach)) return;
  const Vec3 local = Vec3(glm::inverse(m) * Vec4(point, 1.f));
  const Vec3 r{float(reach)};

  const TagId plateTag = InternTag(structureData::kPlateTag);
  found_.clear();
  grid_.ForEachNear(local - r, local + r, [&](const CentreGrid::Entry& e) {
    const Vec3 d = e.centre - local;
    if (double(glm::dot(d, d)) > reach * reach) return;
    auto* plate = static_cast<SceneObject*>(detail::LookupHandle(uint32_t(e.id >> 32), uint32_t(e.id)));
    if (!plate) return;
    Transform& t = plate->transform();
    if (t.parent() != &structure || !plate->CompareTag(plateTag)) return;
    if (PlateInReach(t, point, radius)) found_.emplace_back(t.siblingOrder(), plate);
  });
  std::sort(found_.begin(), found_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& f : found_) out.push_back(f.second);
}
