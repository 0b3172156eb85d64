/*
 * Builds one navigation tile in two stages that keep no state between calls. The first rasterizes
 * triangles into a heightfield, fills closed solids, erodes the walkable area and traces it into
 * regions, contours, polygons and a detail mesh. The second packs those meshes with the current
 * links into Detour's tile format. The first stage's result is only read by the second, so it can
 * be packed again with other links. Each Recast step needs the output of the one before, and a
 * failed step ends the build.
 */
#include "platform/nav/nav_tile_builder.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine::nav::detail {

namespace {

// In metres; at 0.2 m a cell this becomes 60 cells.
constexpr float kMaxEdgeLength = 12.f;
// In cells: how far a simplified outline may stray from the raw one.
constexpr float kMaxSimplificationError = 1.3f;
// Areas in cells. Regions under 16 cells (0.64 m²) are dropped unless they touch the tile's
// border, and those under 400 are merged into a neighbour where possible.
constexpr int kMinRegionCells = 4 * 4;
constexpr int kMergeRegionCells = 20 * 20;
constexpr float kDetailSampleDistance = 6.f;  // cells
constexpr float kDetailSampleMaxError = 1.f;  // cell heights
constexpr unsigned short kWalkFlag = 1;

// The mesh keeps one cell (0.2 m) off walls and ledges, not two: two would
// close the 1 m stairs that run between a wall and their open side.
int WalkableRadiusCells() {
  // 0.3 / 0.2 is 1.5, rounded down to 1.
  return int(std::floor(kAgentRadius / kCellSize));
}

// Recast rasterizes surfaces: the floor inside a closed box taller than an
// agent would stay walkable. Each convex solid fills the cells whose centres
// it covers from its bottom to its top, unwalkable but for the top that the
// rasterized faces already marked.
void FillSolids(rcContext& ctx, rcHeightfield& hf, const NavGeometry& g, int mergeThreshold) {
  const float* v = g.vertices.data();
  const int* t = g.triangles.data();
  // Each pair is a range of triangle numbers, the end not included.
  for (size_t i = 0; i + 1 < g.solids.size(); i += 2) {
    const int begin = g.solids[i], end = g.solids[i + 1];
    float mn[3] = {1e30f, 1e30f, 1e30f}, mx[3] = {-1e30f, -1e30f, -1e30f};
    for (int k = begin * 3; k < end * 3; ++k) {
      rcVmin(mn, v + t[k] * 3);
      rcVmax(mx, v + t[k] * 3);
    }
    // Centres lie half a cell in, hence the 0.5. A solid from 0.35 to 1.05 m past the field's edge
    // covers cells 2 (centre 0.5) to 4 (centre 0.9). The clamp matters because a solid may reach
    // beyond the field.
    const int x0 = std::max(0, int(std::ceil((mn[0] - hf.bmin[0]) / hf.cs - 0.5f)));
    const int x1 = std::min(hf.width - 1, int(std::floor((mx[0] - hf.bmin[0]) / hf.cs - 0.5f)));
    const int z0 = std::max(0, int(std::ceil((mn[2] - hf.bmin[2]) / hf.cs - 0.5f)));
    const int z1 = std::min(hf.height - 1, int(std::floor((mx[2] - hf.bmin[2]) / hf.cs - 0.5f)));
    for (int z = z0; z <= z1; ++z) {
      for (int x = x0; x <= x1; ++x) {
        const float px = hf.bmin[0] + (float(x) + 0.5f) * hf.cs, pz = hf.bmin[2] + (float(z) + 0.5f) * hf.cs;
        float low = 1e30f, high = -1e30f;
        for (int tri = begin; tri < end; ++tri) {
          const float* a = v + t[tri * 3] * 3;
          const float* b = v + t[tri * 3 + 1] * 3;
          const float* c = v + t[tri * 3 + 2] * 3;
          // The vertical line through the cell centre against the triangle.
          const float d = (b[0] - a[0]) * (c[2] - a[2]) - (c[0] - a[0]) * (b[2] - a[2]);
          // Seen from above, an upright triangle is a line: it gives no height, and dividing by
          // its area would fail.
          if (std::fabs(d) < 1e-9f) continue;
          // u and w are the weights of b and c at the cell centre, which is inside when neither is
          // negative and their sum is at most 1. The small slack keeps a centre on a shared edge
          // from being missed by both triangles.
          const float u = ((px - a[0]) * (c[2] - a[2]) - (c[0] - a[0]) * (pz - a[2])) / d;
          const float w = ((b[0] - a[0]) * (pz - a[2]) - (px - a[0]) * (b[2] - a[2])) / d;
          if (u < -1e-5f || w < -1e-5f || u + w > 1.f + 1e-5f) continue;
          const float y = a[1] + u * (b[1] - a[1]) + w * (c[1] - a[1]);
          low = std::min(low, y);
          high = std::max(high, y);
        }
        // Also skips a column that met no triangle, where low is still above high.
        if (!(high > low)) continue;
        // Rounds outwards to whole cell heights: 0.25 to 1.02 m above the field's bottom becomes 2
        // to 11. The clamp keeps the values within what a span can store.
        const int smin = std::clamp(int(std::floor((low - hf.bmin[1]) / hf.ch)), 0, RC_SPAN_MAX_HEIGHT);
        const int smax = std::clamp(int(std::ceil((high - hf.bmin[1]) / hf.ch)), 0, RC_SPAN_MAX_HEIGHT);
        // Adding a span merges it with those it overlaps. Where the tops differ by no more than
        // the threshold the higher area value wins, so a walkable top survives the null area given
        // here.
        if (smax > smin && high > hf.bmin[1] && low < hf.bmax[1])
          rcAddSpan(&ctx, hf, x, z, (unsigned short)smin, (unsigned short)smax, RC_NULL_AREA, mergeThreshold);
      }
    }
  }
}

// Frees a Recast object on every early return. Release gives the pointer up, so whoever takes it
// must free it.
template <class T, void (*Free)(T*)>
struct Owned {
  T* p;
  explicit Owned(T* x) : p(x) {}
  ~Owned() {
    if (p) Free(p);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  T* operator->() const { return p; }
  T& operator*() const { return *p; }
  T* release() {
    T* x = p;
    p = nullptr;
    return x;
  }
};

}  // namespace

// 1 + 3 gives 4 cells, or 0.8 m. Erosion and regions at the tile's edge thus see the ground beyond
// it, so the input triangles must reach that far for neighbouring tiles to meet.
int BorderCells() {
  return WalkableRadiusCells() + 3;
}

TileGeometry::~TileGeometry() {
  if (polys) rcFreePolyMesh(polys);
  if (detail) rcFreePolyMeshDetail(detail);
}

// Detour's builder allocates the data with its own allocator, so it has to go back through dtFree.
PackedTile::~PackedTile() {
  if (data) dtFree(data);
}

// Null stands for no triangles, nothing walkable and a failed Recast step alike; the caller cannot
// tell them apart.
std::shared_ptr<const TileGeometry> BuildTileGeometry(const TileInput& input) {
  const NavGeometry& in = input.geometry;
  const int vertexCount = int(in.vertices.size() / 3);
  const int triangleCount = int(in.triangles.size() / 3);
  if (triangleCount == 0) return nullptr;

  rcConfig cfg;
  std::memset(&cfg, 0, sizeof(cfg));
  cfg.cs = kCellSize;
  cfg.ch = kCellHeight;
  cfg.walkableSlopeAngle = kAgentSlope;
  // Headroom rounds up (18 cells) and climb rounds down (4 cells), so rounding never grants the
  // agent more than its limits.
  cfg.walkableHeight = int(std::ceil(kAgentHeight / kCellHeight));
  cfg.walkableClimb = int(std::floor(kAgentClimb / kCellHeight));
  cfg.walkableRadius = WalkableRadiusCells();
  cfg.maxEdgeLen = int(kMaxEdgeLength / kCellSize);
  cfg.maxSimplificationError = kMaxSimplificationError;
  cfg.minRegionArea = kMinRegionCells;
  cfg.mergeRegionArea = kMergeRegionCells;
  cfg.maxVertsPerPoly = DT_VERTS_PER_POLYGON;
  cfg.tileSize = kTileCells;
  cfg.borderSize = BorderCells();
  // 64 + 2 * 4 makes 72 cells a side.
  cfg.width = cfg.tileSize + cfg.borderSize * 2;
  cfg.height = cfg.tileSize + cfg.borderSize * 2;
  cfg.detailSampleDist = kCellSize * kDetailSampleDistance;
  cfg.detailSampleMaxError = kCellHeight * kDetailSampleMaxError;
  rcVcopy(cfg.bmin, input.bmin);
  rcVcopy(cfg.bmax, input.bmax);
  const float border = float(cfg.borderSize) * cfg.cs;
  // Only x and z grow by the border; the height range stays as given.
  cfg.bmin[0] -= border;
  cfg.bmin[2] -= border;
  cfg.bmax[0] += border;
  cfg.bmax[2] += border;

  rcContext ctx(false);
  Owned<rcHeightfield, rcFreeHeightField> solid(rcAllocHeightfield());
  if (!rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) return nullptr;
  // Zero is the null area. Marking changes only triangles within the slope limit, so steeper ones
  // are still rasterized, as obstacles.
  std::vector<unsigned char> areas(size_t(triangleCount), 0);
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, in.vertices.data(), vertexCount, in.triangles.data(),
                          triangleCount, areas.data());
  if (!rcRasterizeTriangles(&ctx, in.vertices.data(), vertexCount, in.triangles.data(), areas.data(), triangleCount,
                            *solid, cfg.walkableClimb))
    return nullptr;
  // Has to come before the filters and the compact heightfield, which measure the open space above
  // each span.
  FillSolids(ctx, *solid, in, cfg.walkableClimb);
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
  // No ledge filter: it reads the 0.25 m steps of a 45° stair as a steep
  // slope and drops the stairs; erosion keeps the mesh off drops anyway.
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

  Owned<rcCompactHeightfield, rcFreeCompactHeightfield> chf(rcAllocCompactHeightfield());
  if (!rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf)) return nullptr;
  // Erosion comes before the regions, which are grown from the remaining area; the distance field
  // is what the region step grows them by.
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) return nullptr;
  if (!rcBuildDistanceField(&ctx, *chf)) return nullptr;
  if (!rcBuildRegions(&ctx, *chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea)) return nullptr;

  Owned<rcContourSet, rcFreeContourSet> contours(rcAllocContourSet());
  if (!rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours)) return nullptr;
  if (contours->nconts == 0) return nullptr;

  Owned<rcPolyMesh, rcFreePolyMesh> polys(rcAllocPolyMesh());
  if (!rcBuildPolyMesh(&ctx, *contours, cfg.maxVertsPerPoly, *polys)) return nullptr;
  if (polys->npolys == 0) return nullptr;
  Owned<rcPolyMeshDetail, rcFreePolyMeshDetail> detail(rcAllocPolyMeshDetail());
  if (!rcBuildPolyMeshDetail(&ctx, *polys, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *detail))
    return nullptr;
  // Detour's filter passes over a polygon that has none of its included flags, so walkable ones
  // need this bit to be found.
  for (int i = 0; i < polys->npolys; ++i) polys->flags[i] = polys->areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;

  auto geometry = std::make_shared<TileGeometry>();
  geometry->polys = polys.release();
  geometry->detail = detail.release();
  geometry->tx = input.tx;
  geometry->tz = input.tz;
  return geometry;
}

// `out` is written only on success and must come in empty, since data it already held would not be
// freed.
bool PackTile(const TileGeometry& g, const std::vector<LinkInput>& links, PackedTile& out) {
  const rcPolyMesh& pm = *g.polys;
  const rcPolyMeshDetail& dm = *g.detail;
  std::vector<float> linkVertices;
  std::vector<float> linkRadii;
  std::vector<unsigned char> linkDirections, linkAreas;
  std::vector<unsigned short> linkFlags;
  std::vector<unsigned int> linkIds;
  for (const LinkInput& l : links) {
    // Six floats a link, start then end. The link arrays run in parallel, so each needs one entry
    // per link in the same order.
    linkVertices.insert(linkVertices.end(), l.start, l.start + 3);
    linkVertices.insert(linkVertices.end(), l.end, l.end + 3);
    linkRadii.push_back(l.radius);
    linkDirections.push_back(l.bidirectional ? DT_OFFMESH_CON_BIDIR : 0);
    linkAreas.push_back(RC_WALKABLE_AREA);
    linkFlags.push_back(kWalkFlag);
    linkIds.push_back(l.id);
  }
  dtNavMeshCreateParams params;
  std::memset(&params, 0, sizeof(params));
  params.verts = pm.verts;
  params.vertCount = pm.nverts;
  params.polys = pm.polys;
  params.polyAreas = pm.areas;
  params.polyFlags = pm.flags;
  params.polyCount = pm.npolys;
  params.nvp = pm.nvp;
  params.detailMeshes = dm.meshes;
  params.detailVerts = dm.verts;
  params.detailVertsCount = dm.nverts;
  params.detailTris = dm.tris;
  params.detailTriCount = dm.ntris;
  // These pointers into local vectors are needed only until dtCreateNavMeshData returns, as it
  // copies what it keeps.
  params.offMeshConVerts = linkVertices.data();
  params.offMeshConRad = linkRadii.data();
  params.offMeshConDir = linkDirections.data();
  params.offMeshConAreas = linkAreas.data();
  params.offMeshConFlags = linkFlags.data();
  params.offMeshConUserID = linkIds.data();
  params.offMeshConCount = int(links.size());
  params.walkableHeight = kAgentHeight;
  params.walkableRadius = kAgentRadius;
  params.walkableClimb = kAgentClimb;
  params.tileX = g.tx;
  // Detour's second tile axis is the grid's z.
  params.tileY = g.tz;
  params.tileLayer = 0;
  // These bounds no longer include the border; Recast took it off while building the contours.
  rcVcopy(params.bmin, pm.bmin);
  rcVcopy(params.bmax, pm.bmax);
  params.cs = kCellSize;
  params.ch = kCellHeight;
  params.buildBvTree = true;
  unsigned char* data = nullptr;
  int size = 0;
  if (!dtCreateNavMeshData(&params, &data, &size)) return false;
  out.data = data;
  out.size = size;
  return true;
}

}  // namespace engine::nav::detail
