#pragma once
// NavMesh: one peer's navigation mesh, a subsystem of its runtime, for the
// one agent kind it is built for (radius 0.3, height 1.8, step 0.4, slope
// 45°). The mesh is tiled on a fixed world grid; a tile is built from the
// geometry of every surface over it, so surfaces never stack meshes.
//
// Building: a surface asks for the tiles under its bounds; at the end of the
// frame the main thread copies each asked tile's triangles into plain arrays
// and a worker job runs Recast and packs the tile; finished tiles are swapped
// in at the end of a frame. Each tile keeps its polygon meshes, so a change of
// links only packs it again. A tile asked for again while its job runs is
// built again; the jobs of an unloaded scene are dropped.
//
// Navigation runs on the host only: the game answers the active query, and
// where it answers false surfaces, links and agents do nothing.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/math.h"
#include "platform/jobs/jobs.h"
#include "platform/scene/runtime.h"

class dtNavMesh;
class dtNavMeshQuery;
class dtQueryFilter;

namespace engine::nav {

class NavSurface;
class NavAgent;
class NavLink;

namespace detail {
struct TileGeometry;
struct TileJob;
}  // namespace detail

enum class NavPathStatus { Complete = 0, Partial = 1, Invalid = 2 };

struct NavPath {
  // From the start to the end (or the nearest reachable point), straightened.
  std::vector<Vec3> corners;
  NavPathStatus status = NavPathStatus::Invalid;
};

class NavMesh final : public Subsystem {
 public:
  // Half sizes of the box a point is looked up in.
  static const Vec3 kQueryExtents;

  NavMesh();
  ~NavMesh() override;

  // This peer's mesh, made on first use.
  static NavMesh& Get();
  // None when this peer has none (yet, or any more).
  static NavMesh* Find();

  // The nearest point of the mesh within `extents` of `point`.
  static bool NearestPoint(const Vec3& point, Vec3& nearest, const Vec3& extents = kQueryExtents);
  // Complete when the path reaches `to`, partial when it ends at the reachable
  // point nearest to it, invalid when either end is off the mesh (outside the
  // query extents) or not finite.
  static NavPathStatus FindPath(const Vec3& from, const Vec3& to, NavPath& path);

  // Whether navigation runs on this peer (default: it does).
  void SetActiveQuery(std::function<bool()> query) { activeQuery_ = std::move(query); }
  bool active() const { return !activeQuery_ || activeQuery_(); }

  // Tiles by their grid cell (x, z), kTileSize metres square from the world origin.
  static int TileCoord(float worldXorZ);
  bool HasTile(int x, int z) const;
  // Rises by one every time a build of the tile is swapped in.
  uint32_t TileGeneration(int x, int z) const;
  int tileCount() const;
  // Rises whenever any tile is swapped in or out.
  uint64_t version() const { return version_; }
  // Tile jobs scheduled and not yet swapped in or dropped.
  int jobsInFlight() const;
  bool idle() const;
  // Waits for every asked tile, launching and swapping on the calling thread
  // until none is left (benchmarks and tools; the game lets frames do it).
  void Flush();

  // Engine side.
  void OnUpdate() override;
  void OnEndOfFrame() override;
  // Asks for every tile under the bounds (y is ignored); false when the
  // bounds are not finite or cover more tiles than the mesh can hold.
  bool RequestTiles(const Bounds& bounds);
  void AddSurface(NavSurface& surface);
  void RemoveSurface(NavSurface& surface);
  void AddLink(NavLink& link);
  void RemoveLink(NavLink& link);
  void AddAgent(NavAgent& agent);
  void RemoveAgent(NavAgent& agent);
  // The polygon nearest `point` whose nearest point lies within `extents` of it; 0 when none.
  uint32_t NearestPoly(const Vec3& point, const Vec3& extents, Vec3& nearest) const;
  // Room for the longest path: one entry per polygon of the mesh.
  int pathCapacity() const { return pathCapacity_; }

  dtNavMesh* detourMesh() const { return mesh_; }
  dtNavMeshQuery* query() const { return query_; }
  const dtQueryFilter& filter() const { return *filter_; }

 private:
  struct Tile {
    uint64_t ref = 0;  // the tile in the Detour mesh, 0 when none
    uint32_t generation = 0;
    int polys = 0;
    bool dirty = false;   // a full build is due
    bool relink = false;  // a pack with the current links is due
    std::shared_ptr<const detail::TileGeometry> geometry;
    std::shared_ptr<detail::TileJob> job;
    jobs::JobHandle handle;
  };
  using Key = std::pair<int, int>;

  void Launch(bool budgeted);
  void Collect();
  void LaunchTile(const Key& key, Tile& tile, bool full);
  void Swap(const Key& key, Tile& tile, detail::TileJob& job);
  void RemoveDetourTile(Tile& tile);
  void Reset();
  void TileBox(const Key& key, Bounds& box, bool& any) const;
  void Relink(const Vec3& start);
  void PlaceLinks();
  void UpdateCapacity();

  std::function<bool()> activeQuery_;
  dtNavMesh* mesh_ = nullptr;
  dtNavMeshQuery* query_ = nullptr;
  std::unique_ptr<dtQueryFilter> filter_;
  int queryNodes_ = 0;
  int pathCapacity_ = 1;
  std::map<Key, Tile> tiles_;
  std::vector<NavSurface*> surfaces_;
  std::vector<NavLink*> links_;
  std::vector<NavAgent*> agents_;
  std::vector<jobs::JobHandle> dropped_;  // jobs of an unloaded scene, left to finish
  uint64_t version_ = 0;
  Runtime* runtime_ = nullptr;
  uint64_t unloadHandle_ = 0;
};

}  // namespace engine::nav
