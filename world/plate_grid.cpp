#include "world/plate_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"
#include "platform/scene/transform.h"

using namespace engine;

namespace {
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

float PlateGrid::NoteSize(const Transform& plate) {
  const Vec3 s = plate.localScale();
  const float size = std::min(std::fabs(s.y), std::fabs(s.z));
  if (std::isfinite(size)) maxSize_ = std::max(maxSize_, size);
  return size;
}

void PlateGrid::Added(const Transform& structure, SceneObject* const* plates, size_t count) {
  if (stale_ || structure.childrenVersion() != version_ + count) {
    stale_ = true;
    return;
  }
  version_ += count;
  for (size_t i = 0; i < count; ++i) {
    const Transform& t = plates[i]->transform();
    grid_.Insert(plates[i]->handleKey(), t.localPosition(), NoteSize(t));
  }
}

void PlateGrid::Removed(const Transform& structure, const SceneObject& plate, const Vec3& localPosition) {
  if (stale_ || structure.childrenVersion() != version_ + 1 || !grid_.Remove(plate.handleKey(), localPosition)) {
    stale_ = true;
    return;
  }
  ++version_;
}

void PlateGrid::Rebuild(Transform& structure, TagId plateTag) {
  std::vector<CentreGrid<float>::Entry> entries;
  maxSize_ = 0.f;
  for (Transform* child : structure.children()) {
    if (!child->gameObject().CompareTag(plateTag)) continue;
    entries.push_back({child->gameObject().handleKey(), child->localPosition(), NoteSize(*child)});
  }
  // Cells about as large as the largest plate: a plate's neighbours lie in the cells around it.
  grid_.Build(std::move(entries), std::max(maxSize_, 0.05f));
  version_ = structure.childrenVersion();
  stale_ = false;
}

void PlateGrid::Collect(Transform& structure, TagId plateTag, const Vec3& point, float radius,
                        std::vector<SceneObject*>& out) {
  if (stale_ || !grid_.built() || structure.childrenVersion() != version_) Rebuild(structure, plateTag);
  if (grid_.size() == 0) return;
  // The sphere in the structure's space, grown by the largest plate: every
  // plate in reach has its centre within it.
  const Mat4& m = structure.localToWorldMatrix();
  if (!space_.valid || std::memcmp(&space_.matrix, &m, sizeof m) != 0) {
    const glm::mat3 linear(m);
    const float det = glm::determinant(linear);
    space_.matrix = m;
    space_.valid = std::isfinite(det) && det != 0.f;
    if (space_.valid) {
      space_.stretch = LargestStretch(linear);
      space_.shrink = LargestStretch(glm::inverse(linear));
      space_.inverse = glm::inverse(m);
    }
  }
  if (!space_.valid) return;
  const double stretch = space_.stretch, shrink = space_.shrink;
  const double reach = (stretch * double(maxSize_) + double(radius)) * shrink * 1.01 + 1e-3;
  if (!std::isfinite(reach)) return;
  const Vec3 local = Vec3(space_.inverse * Vec4(point, 1.f));
  const Vec3 r{float(reach)};

  found_.clear();
  const double reach2 = reach * reach;
  // Within the sphere, and within the same bound by the plate's own size.
  auto inReach = [&](const Vec4& c) {
    const float dx = c.x - local.x, dy = c.y - local.y, dz = c.z - local.z;
    const double dd = double(dx * dx + dy * dy + dz * dz);
    const double own = (stretch * double(c.w) + double(radius)) * shrink * 1.01 + 1e-3;
    return !(dd > reach2) && !(dd > own * own);
  };
  grid_.ForEachNearIf(local - r, local + r, inReach, [&](const CentreGrid<float>::Entry& e) {
    auto* plate = static_cast<SceneObject*>(detail::LookupHandle(uint32_t(e.id >> 32), uint32_t(e.id)));
    if (!plate) return;
    Transform& t = plate->transform();
    if (t.parent() != &structure || !plate->CompareTag(plateTag)) return;
    if (PlateInReach(t, point, radius)) found_.emplace_back(t.siblingOrder(), plate);
  });
  std::sort(found_.begin(), found_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& f : found_) out.push_back(f.second);
}
