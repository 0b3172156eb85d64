#pragma once
// Checks that the plates of a structure tile its face: each plate a square
// of the face's thickness lying in the face, no two overlapping, none inside
// an opening, and together covering everything outside the openings widened
// by the cut's grain. Shared by the converter's and the maps' tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/scene/scene_object.h"

namespace plate_test {

// A rectangle of a structure's face, in its local (y, z).
struct Rect {
  engine::Vec2 min, max;
  float Area() const { return std::max(0.f, max.x - min.x) * std::max(0.f, max.y - min.y); }
  Rect Intersect(const Rect& o) const { return {glm::max(min, o.min), glm::min(max, o.max)}; }
  bool Overlaps(const Rect& o, float slack) const {
    Rect i = Intersect(o);
    return i.max.x - i.min.x > slack && i.max.y - i.min.y > slack;
  }
  Rect Grown(float by) const { return {min - engine::Vec2(by), max + engine::Vec2(by)}; }
};

// The area of a union of rectangles (few of them), by cutting the plane at their edges.
inline double UnionArea(const std::vector<Rect>& rects) {
  std::vector<float> xs, ys;
  for (const Rect& r : rects) {
    if (r.Area() <= 0.f) continue;
    xs.insert(xs.end(), {r.min.x, r.max.x});
    ys.insert(ys.end(), {r.min.y, r.max.y});
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  double area = 0;
  for (size_t i = 0; i + 1 < xs.size(); ++i)
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
      engine::Vec2 c((xs[i] + xs[i + 1]) * 0.5f, (ys[j] + ys[j + 1]) * 0.5f);
      for (const Rect& r : rects)
        if (c.x > r.min.x && c.x < r.max.x && c.y > r.min.y && c.y < r.max.y) {
          area += double(xs[i + 1] - xs[i]) * double(ys[j + 1] - ys[j]);
          break;
        }
    }
  return area;
}

struct PlateRect {
  Rect face;
  engine::Vec3 position, scale;
  engine::Quat rotation;
};

inline std::vector<PlateRect> PlatesOf(engine::SceneObject& structure) {
  std::vector<PlateRect> out;
  for (engine::Transform* child : structure.transform().children()) {
    if (!child->gameObject().CompareTag("QuadTreePlate")) continue;
    PlateRect p;
    p.position = child->localPosition();
    p.scale = child->localScale();
    p.rotation = child->localRotation();
    engine::Vec2 c(p.position.y, p.position.z), h(p.scale.y * 0.5f, p.scale.z * 0.5f);
    p.face = {c - h, c + h};
    out.push_back(p);
  }
  return out;
}

// Openings in a structure's local (y, z): the world boxes that cut through its thickness.
inline std::vector<Rect> OpeningsIn(engine::SceneObject& structure, float thickness,
                                    const std::vector<engine::Bounds>& openings) {
  std::vector<Rect> out;
  for (const engine::Bounds& b : openings) {
    engine::Bounds local;
    bool first = true;
    for (int corner = 0; corner < 8; ++corner) {
      engine::Vec3 p(corner & 1 ? b.max().x : b.min().x, corner & 2 ? b.max().y : b.min().y,
                     corner & 4 ? b.max().z : b.min().z);
      engine::Vec3 l = structure.transform().InverseTransformPoint(p);
      if (first) local = engine::Bounds(l, engine::Vec3(0.f));
      local.Encapsulate(l);
      first = false;
    }
    const float half = thickness * 0.5f;
    if (local.max().x - 1e-4f <= -half || local.min().x + 1e-4f >= half) continue;
    out.push_back({{local.min().y, local.min().z}, {local.max().y, local.max().z}});
  }
  return out;
}

// `face` is the structure's face size (y, z) around its origin; `grain` how
// far past an opening a cut may reach.
inline void ExpectTiled(engine::SceneObject& structure, engine::Vec2 face, float thickness,
                        const std::vector<Rect>& openings = {}, float grain = 0.1f) {
  SCOPED_TRACE(structure.name);
  constexpr float kSlack = 1e-4f;
  const Rect wall{-face * 0.5f, face * 0.5f};
  std::vector<PlateRect> plates = PlatesOf(structure);
  ASSERT_FALSE(plates.empty());
  for (const PlateRect& p : plates) {
    EXPECT_NEAR(p.scale.y, p.scale.z, 1e-5f) << "not square";
    EXPECT_NEAR(p.scale.x, thickness, 1e-5f);
    EXPECT_NEAR(p.position.x, 0.f, 1e-4f);
    EXPECT_GT(std::fabs(glm::dot(p.rotation, engine::kQuatIdentity)), 1.f - 1e-6f) << "turned plate";
    EXPECT_GE(p.face.min.x, wall.min.x - kSlack);
    EXPECT_GE(p.face.min.y, wall.min.y - kSlack);
    EXPECT_LE(p.face.max.x, wall.max.x + kSlack);
    EXPECT_LE(p.face.max.y, wall.max.y + kSlack);
    for (const Rect& o : openings) EXPECT_FALSE(p.face.Overlaps(o, kSlack)) << "a plate inside an opening";
  }
  // Pair-wise: sweep along z.
  std::sort(plates.begin(), plates.end(),
            [](const PlateRect& a, const PlateRect& b) { return a.face.min.y < b.face.min.y; });
  int overlaps = 0;
  for (size_t i = 0; i < plates.size(); ++i)
    for (size_t j = i + 1; j < plates.size() && plates[j].face.min.y < plates[i].face.max.y - kSlack; ++j)
      if (plates[i].face.Overlaps(plates[j].face, kSlack)) ++overlaps;
  EXPECT_EQ(overlaps, 0) << "overlapping plates";
  // Area: the plates cover the face outside the widened openings.
  std::vector<Rect> widened;
  for (const Rect& o : openings) widened.push_back(o.Grown(grain).Intersect(wall));
  double outside = double(wall.Area()) - UnionArea(widened);
  double covered = 0;
  for (const PlateRect& p : plates) {
    std::vector<Rect> within;
    for (const Rect& w : widened) within.push_back(w.Intersect(p.face));
    covered += double(p.face.Area()) - UnionArea(within);
  }
  EXPECT_NEAR(covered, outside, 1e-3 * std::max(1.0, outside)) << "gaps in the plates";
}

}  // namespace plate_test
