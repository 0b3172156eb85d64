#pragma once
// Private to platform/nav: one tile's build over plain arrays, run by a worker
// job. Recast turns the tile's triangles into a polygon mesh and its detail
// mesh, which are kept so that a change of links only packs the tile again.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/nav/nav_geometry.h"

struct rcPolyMesh;
struct rcPolyMeshDetail;

namespace engine::nav::detail {

// The one agent kind the mesh is built for, and the tile grid.
constexpr float kAgentRadius = 0.3f;
constexpr float kAgentHeight = 1.8f;
constexpr float kAgentClimb = 0.4f;  // the 0.25 m stairs
constexpr float kAgentSlope = 45.f;
constexpr float kCellSize = 0.2f;
constexpr float kCellHeight = 0.1f;
constexpr int kTileCells = 64;
constexpr float kTileSize = kCellSize * kTileCells;
// Beyond this, tile numbers lose their meaning (and ints overflow).
constexpr float kMaxCoordinate = kTileSize * 1e6f;
// Detour's 32-bit polygon references: tile bits + polygon bits + at least 10 salt bits.
constexpr int kTileBits = 11;
constexpr int kPolyBits = 11;
constexpr int kMaxTiles = 1 << kTileBits;
constexpr int kMaxPolysPerTile = 1 << kPolyBits;
// The border of cells around a tile that Recast builds and then cuts off.
int BorderCells();

struct TileInput {
  int tx = 0, tz = 0;
  // The tile's own bounds (without the border); y spans what its surfaces hold.
  float bmin[3] = {0, 0, 0}, bmax[3] = {0, 0, 0};
  NavGeometry geometry;
};

struct LinkInput {
  float start[3], end[3];
  float radius;
  bool bidirectional;
  uint32_t id;
};

// A tile's Recast meshes, immutable once built.
struct TileGeometry {
  TileGeometry() = default;
  TileGeometry(const TileGeometry&) = delete;
  TileGeometry& operator=(const TileGeometry&) = delete;
  ~TileGeometry();
  rcPolyMesh* polys = nullptr;
  rcPolyMeshDetail* detail = nullptr;
  int tx = 0, tz = 0;
};

// Detour's tile data, freed unless handed to the mesh.
struct PackedTile {
  PackedTile() = default;
  PackedTile(const PackedTile&) = delete;
  PackedTile& operator=(const PackedTile&) = delete;
  ~PackedTile();
  unsigned char* data = nullptr;
  int size = 0;
  // Hands the data over (the mesh frees it from then on).
  unsigned char* Release() {
    unsigned char* d = data;
    data = nullptr;
    size = 0;
    return d;
  }
};

// None when nothing walkable lies on the tile.
std::shared_ptr<const TileGeometry> BuildTileGeometry(const TileInput& input);
// Packs the meshes with the links that start on the tile; false when there is nothing to pack.
bool PackTile(const TileGeometry& geometry, const std::vector<LinkInput>& links, PackedTile& out);

}  // namespace engine::nav::detail
