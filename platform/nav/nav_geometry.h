#pragma once
// A tile's triangles as Recast takes them: plain arrays, copied on the main
// thread and read by the tile's job.
#include <vector>

namespace engine::nav {

struct NavGeometry {
  std::vector<float> vertices;  // x, y, z each
  std::vector<int> triangles;   // three vertex indices each
  // [begin, end) ranges of triangles that close a convex solid: its inside is filled.
  std::vector<int> solids;
};

}  // namespace engine::nav
