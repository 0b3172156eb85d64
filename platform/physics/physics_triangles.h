#pragma once
// The surfaces of colliders as world triangles: what a navigation mesh is
// built from. Triangles face outwards (counter-clockwise seen from outside,
// so cross(b - a, c - a) points out of the solid); a mesh collider keeps its
// own winding. Spheres and capsules come as coarse polyhedra. Convex pieces
// (boxes, spheres, capsules, hulls, a compound's boxes) come whole and are
// marked as solids, so that their inside can be filled; a triangle mesh is
// only a surface and gives only its triangles near the box.
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/core/math.h"

namespace engine::physics {

class Collider;

struct TriangleSet {
  std::vector<Vec3> vertices;     // world space
  std::vector<uint32_t> indices;  // three per triangle
  // Ranges [begin, end) of triangles that close one convex solid.
  std::vector<std::pair<uint32_t, uint32_t>> solids;

  size_t triangleCount() const { return indices.size() / 3; }
  void Clear() {
    vertices.clear();
    indices.clear();
    solids.clear();
  }
};

struct ColliderTriangles {
  // Valid in the frame of the query.
  Collider* collider = nullptr;
  TriangleSet triangles;
};

// Colliders (never triggers) on the layers of `layerMask` that reach into the
// box `min`..`max`, in creation order, each with its triangles that reach
// into it. A compound gives only its children near the box, found through
// its own tree.
std::vector<ColliderTriangles> OverlapBoxTriangles(const Vec3& min, const Vec3& max, int layerMask);

// The triangles of one collider that reach into the box; false when the
// collider is not in the world (inactive, disabled, empty or a trigger).
bool ColliderTrianglesInBox(const Collider& collider, const Vec3& min, const Vec3& max, TriangleSet& out);

// The collider's world bounds as the physics world holds them; false when it is not in the world.
bool ColliderWorldBounds(const Collider& collider, Vec3& min, Vec3& max);

}  // namespace engine::physics
