/*
 * Keeps a grid of Detour tiles up to date with the registered surfaces and links, and answers
 * point and path queries on it. Requests only set flags on tiles; at the end of a frame Launch
 * copies the input of flagged tiles into jobs, and Collect swaps finished results into the Detour
 * mesh. Flush does the same while waiting for the jobs. Jobs touch only their own TileJob, so the
 * Detour mesh, the query and the tile map stay with the calling thread. Each swap raises version_,
 * by which agents and debug views notice a change.
 */
#include "platform/nav/nav_mesh.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/nav/nav_agent.h"
#include "platform/nav/nav_link.h"
#include "platform/nav/nav_surface.h"
#include "platform/nav/nav_tile_builder.h"

namespace engine::nav {

using namespace detail;

namespace detail {

// One tile's work, handed whole to its job: the job reads and writes nothing else.
struct TileJob {
  bool full = true;  // build from triangles, else pack the kept meshes again
  TileInput input;
  std::vector<LinkInput> links;
  std::shared_ptr<const TileGeometry> geometry;
  PackedTile packed;
  bool packedOk = false;

  // Without geometry nothing is packed and packedOk stays false, which makes Swap leave the tile
  // empty.
  void Run() {
    if (full) geometry = BuildTileGeometry(input);
    if (geometry) packedOk = PackTile(*geometry, links, packed);
  }
};

}  // namespace detail

namespace {
constexpr int kMinQueryNodes = 2048;
// Detour's node pool indexes its nodes with 16 bits.
constexpr int kMaxQueryNodes = 65535;
// The main thread's time for copying tiles' triangles in one frame.
constexpr std::chrono::microseconds kLaunchBudget{1000};

bool Usable(const Bounds& b) {
  const Vec3 mn = b.min(), mx = b.max();
  // Has to come first: a NaN would pass the range test below, as comparisons with it are false.
  if (!IsFinite(mn) || !IsFinite(mx)) return false;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(mn[i]) > kMaxCoordinate || std::fabs(mx[i]) > kMaxCoordinate) return false;
  return true;
}
}  // namespace

const Vec3 NavMesh::kQueryExtents{1.f, 2.f, 1.f};

NavMesh::NavMesh() : filter_(std::make_unique<dtQueryFilter>()) {
  mesh_ = dtAllocNavMesh();
  dtNavMeshParams params;
  params.orig[0] = params.orig[1] = params.orig[2] = 0.f;
  params.tileWidth = kTileSize;
  params.tileHeight = kTileSize;
  params.maxTiles = kMaxTiles;
  params.maxPolys = kMaxPolysPerTile;
  if (dtStatusFailed(mesh_->init(&params))) Log::Error("navigation mesh: Detour refused its parameters");
  query_ = dtAllocNavMeshQuery();
  queryNodes_ = kMinQueryNodes;
  query_->init(mesh_, queryNodes_);
  runtime_ = Runtime::Current();
  // Nothing built for a scene outlives it.
  if (runtime_)
    unloadHandle_ = runtime_->sceneUnloaded += [this](Scene& scene) {
      // Unloading a persistent scene leaves the tiles alone.
      if (!scene.persistent()) Reset();
    };
}

// The unload handler holds `this`, so it is unsubscribed first. The query is freed before the mesh
// it points into.
NavMesh::~NavMesh() {
  if (runtime_) runtime_->sceneUnloaded.Unsubscribe(unloadHandle_);
  for (auto& [key, tile] : tiles_) tile.handle.Complete();
  for (auto& handle : dropped_) handle.Complete();
  dtFreeNavMeshQuery(query_);
  dtFreeNavMesh(mesh_);
}

NavMesh& NavMesh::Get() {
  return Runtime::Get().System<NavMesh>();
}

NavMesh* NavMesh::Find() {
  Runtime* r = Runtime::Current();
  return r ? r->FindSystem<NavMesh>() : nullptr;
}

int NavMesh::TileCoord(float v) {
  // Rounds down, not towards zero: half a tile below the origin is tile -1, where a plain cast
  // would give 0 and merge the tiles on both sides of the origin.
  return int(std::floor(v / kTileSize));
}

bool NavMesh::HasTile(int x, int z) const {
  auto it = tiles_.find({x, z});
  return it != tiles_.end() && it->second.ref != 0;
}

uint32_t NavMesh::TileGeneration(int x, int z) const {
  auto it = tiles_.find({x, z});
  return it == tiles_.end() ? 0 : it->second.generation;
}

int NavMesh::tileCount() const {
  int n = 0;
  for (auto& [key, tile] : tiles_) n += tile.ref != 0;
  return n;
}

int NavMesh::jobsInFlight() const {
  int n = 0;
  for (auto& [key, tile] : tiles_) n += bool(tile.job);
  return n;
}

// A tile counts as busy while its job is uncollected or a rebuild or relink is still asked for.
bool NavMesh::idle() const {
  for (auto& [key, tile] : tiles_)
    if (tile.job || tile.dirty || tile.relink) return false;
  return true;
}

// ---- queries ----

uint32_t NavMesh::NearestPoly(const Vec3& point, const Vec3& extents, Vec3& nearest) const {
  // Zero means no polygon. `nearest` may have been written even then, so callers should use it
  // only with a non-zero result.
  if (!IsFinite(point) || !IsFinite(extents)) return 0;
  dtPolyRef ref = 0;
  query_->findNearestPoly(&point.x, &extents.x, filter_.get(), &ref, &nearest.x);
  // Detour answers any polygon whose bounds reach into the box, however far its nearest point.
  if (!ref || glm::any(glm::greaterThan(glm::abs(nearest - point), extents + 1e-4f))) return 0;
  return ref;
}

bool NavMesh::NearestPoint(const Vec3& point, Vec3& nearest, const Vec3& extents) {
  NavMesh* m = Find();
  // Searched into a local so that the caller's point stays unchanged on failure.
  Vec3 found;
  if (!m || !m->NearestPoly(point, extents, found)) return false;
  nearest = found;
  return true;
}

// Works in two stages: a search for the chain of polygons, then a straight path pulled through it
// for the corners. Both ends must lie near the mesh; an end that is near it but cannot be reached
// gives a Partial path.
NavPathStatus NavMesh::FindPath(const Vec3& from, const Vec3& to, NavPath& path) {
  path.corners.clear();
  path.status = NavPathStatus::Invalid;
  NavMesh* m = Find();
  if (!m || !IsFinite(from) || !IsFinite(to)) return path.status;
  dtNavMeshQuery& q = *m->query_;
  const dtQueryFilter* filter = m->filter_.get();
  Vec3 startV, endV;
  const dtPolyRef startRef = m->NearestPoly(from, kQueryExtents, startV);
  const dtPolyRef endRef = m->NearestPoly(to, kQueryExtents, endV);
  if (!startRef || !endRef) return path.status;
  float start[3] = {startV.x, startV.y, startV.z}, end[3] = {endV.x, endV.y, endV.z};
  // The capacity is the polygon count of the whole mesh, and a path visits a polygon at most once,
  // so the buffer does not cut it short.
  std::vector<dtPolyRef> polys(size_t(m->pathCapacity_));
  int count = 0;
  dtStatus status = q.findPath(startRef, endRef, start, end, filter, polys.data(), &count, m->pathCapacity_);
  if (dtStatusFailed(status) || count == 0) return path.status;
  const bool partial = (status & DT_PARTIAL_RESULT) || polys[size_t(count - 1)] != endRef;
  if (partial) q.closestPointOnPoly(polys[size_t(count - 1)], end, end, nullptr);
  // Room for two corners per polygon plus the start and the end: a chain of 3 polygons gets 8.
  const int maxCorners = count * 2 + 2;
  std::vector<float> corners(size_t(maxCorners) * 3);
  int cornerCount = 0;
  q.findStraightPath(start, end, polys.data(), count, corners.data(), nullptr, nullptr, &cornerCount, maxCorners);
  for (int i = 0; i < cornerCount; ++i)
    path.corners.emplace_back(corners[size_t(i) * 3], corners[size_t(i) * 3 + 1], corners[size_t(i) * 3 + 2]);
  path.status = partial ? NavPathStatus::Partial : NavPathStatus::Complete;
  return path.status;
}

// ---- requests ----

bool NavMesh::RequestTiles(const Bounds& bounds) {
  // Only marks tiles; nothing is built here. False means the whole request was refused and no tile
  // was marked.
  if (!active()) return false;
  if (!Usable(bounds)) {
    Log::Error("navigation mesh: a volume that is not finite is refused");
    return false;
  }
  // A tile's border reaches this far into its neighbours.
  const float border = float(BorderCells()) * kCellSize + kCellSize;
  const Vec3 mn = bounds.min() - Vec3(border, 0.f, border), mx = bounds.max() + Vec3(border, 0.f, border);
  const int x0 = TileCoord(mn.x), x1 = TileCoord(mx.x), z0 = TileCoord(mn.z), z1 = TileCoord(mx.z);
  // Multiplied as doubles because the product of two large tile counts could overflow an int.
  // Tiles 2 to 4 by 0 to 1 make 3 * 2 = 6.
  if (double(x1 - x0 + 1) * double(z1 - z0 + 1) > double(kMaxTiles)) {
    Log::Error(Str("navigation mesh: a volume of ", (x1 - x0 + 1) * (z1 - z0 + 1), " tiles is refused; the mesh holds ",
                   kMaxTiles));
    return false;
  }
  // Creates entries for tiles not seen before. A tile whose job is running is marked too, which
  // makes Collect throw that result away and the tile build again.
  for (int x = x0; x <= x1; ++x)
    for (int z = z0; z <= z1; ++z) tiles_[{x, z}].dirty = true;
  return true;
}

// A link belongs to the tile of its start, so only that one is packed again. A tile with no entry
// is skipped; a later full build gathers its links anyway.
void NavMesh::Relink(const Vec3& start) {
  if (!IsFinite(start)) return;
  auto it = tiles_.find({TileCoord(start.x), TileCoord(start.z)});
  if (it != tiles_.end()) it->second.relink = true;
}

// The lists of surfaces, links and agents hold plain pointers, each once, so every object has to
// be removed before it is destroyed.
void NavMesh::AddSurface(NavSurface& surface) {
  if (std::find(surfaces_.begin(), surfaces_.end(), &surface) == surfaces_.end()) surfaces_.push_back(&surface);
}

void NavMesh::RemoveSurface(NavSurface& surface) {
  surfaces_.erase(std::remove(surfaces_.begin(), surfaces_.end(), &surface), surfaces_.end());
}

void NavMesh::AddLink(NavLink& link) {
  if (std::find(links_.begin(), links_.end(), &link) == links_.end()) links_.push_back(&link);
}

void NavMesh::RemoveLink(NavLink& link) {
  links_.erase(std::remove(links_.begin(), links_.end(), &link), links_.end());
  // A link that was never placed is in no tile, so nothing has to be packed again.
  if (link.placed()) Relink(link.worldStart());
}

void NavMesh::PlaceLinks() {
  for (NavLink* l : links_) {
    if (!l->pending()) continue;
    // The old start is flagged before Place overwrites it, then the new one: a link moved from
    // tile (0, 0) to (1, 0) has to leave the first and enter the second.
    if (l->placed()) Relink(l->worldStart());
    l->Place();
    if (l->placed()) Relink(l->worldStart());
  }
}

void NavMesh::AddAgent(NavAgent& agent) {
  if (std::find(agents_.begin(), agents_.end(), &agent) == agents_.end()) agents_.push_back(&agent);
}

void NavMesh::RemoveAgent(NavAgent& agent) {
  agents_.erase(std::remove(agents_.begin(), agents_.end(), &agent), agents_.end());
}

// ---- the frame ----

void NavMesh::OnUpdate() {
  if (agents_.empty() || !active()) return;
  const float dt = Time::deltaTime();
  // Walks a copy, since a step may add or remove agents. Each is looked up in the live list before
  // use, so one removed meanwhile is not touched, and one added waits for the next frame.
  std::vector<NavAgent*> agents = agents_;
  for (NavAgent* a : agents)
    if (std::find(agents_.begin(), agents_.end(), a) != agents_.end()) a->Step(dt);
}

void NavMesh::OnEndOfFrame() {
  // Only finished handles are let go: destroying the last handle of a running job waits for it and
  // would hold up the frame.
  dropped_.erase(std::remove_if(dropped_.begin(), dropped_.end(), [](auto& h) { return h.IsCompleted(); }),
                 dropped_.end());
  PlaceLinks();
  // A peer turned client keeps what it asked for unbuilt.
  if (tiles_.empty() || !active()) return;
  // Launching comes first so that inline jobs, finished as soon as they are scheduled, are swapped
  // in within the same frame.
  Launch(true);
  Collect();
}

void NavMesh::Flush() {
  PlaceLinks();
  if (!active()) return;
  // One pass may not be enough: a tile marked dirty while its job ran has that result dropped in
  // the first pass and is built anew in the second. The limit of 64 keeps the loop from running
  // forever.
  for (int guard = 0; guard < 64 && !idle(); ++guard) {
    Launch(false);
    for (auto& [key, tile] : tiles_) tile.handle.Complete();
    Collect();
  }
}

// The box in which a tile's geometry is gathered: its ground area widened by the border, and the
// joint height range of the surfaces reaching into it. `any` is false when there are none.
void NavMesh::TileBox(const Key& key, Bounds& box, bool& any) const {
  const float border = float(BorderCells()) * kCellSize + kCellSize;
  const float x0 = float(key.first) * kTileSize - border, x1 = float(key.first + 1) * kTileSize + border;
  const float z0 = float(key.second) * kTileSize - border, z1 = float(key.second + 1) * kTileSize + border;
  float y0 = 0.f, y1 = 0.f;
  any = false;
  for (const NavSurface* s : surfaces_) {
    if (!s->hasBounds()) continue;
    const Vec3 mn = s->bounds().min(), mx = s->bounds().max();
    if (mx.x < x0 || mn.x > x1 || mx.z < z0 || mn.z > z1) continue;
    y0 = any ? std::min(y0, mn.y) : mn.y;
    y1 = any ? std::max(y1, mx.y) : mx.y;
    any = true;
  }
  box.SetMinMax(Vec3(x0, y0 - kCellHeight, z0), Vec3(x1, y1 + kAgentHeight, z1));
}

// The tile must have no job in hand. Everything the job needs is copied or shared here, on the
// calling thread.
void NavMesh::LaunchTile(const Key& key, Tile& tile, bool full) {
  auto job = std::make_shared<TileJob>();
  job->full = full;
  if (full) {
    // Cleared at launch, so a request that comes while the job runs sets it again and can be told
    // apart.
    tile.dirty = false;
    TileInput& in = job->input;
    in.tx = key.first;
    in.tz = key.second;
    Bounds box;
    bool any;
    TileBox(key, box, any);
    if (any) {
      std::unordered_set<const physics::Collider*> taken;
      for (const NavSurface* s : surfaces_) {
        if (!s->hasBounds()) continue;
        const Vec3 mn = s->bounds().min(), mx = s->bounds().max();
        if (mx.x < box.min().x || mn.x > box.max().x || mx.z < box.min().z || mn.z > box.max().z) continue;
        s->CollectGeometry(box, taken, in.geometry);
      }
    }
    // The tile's bare ground area, without the border that the collecting box has.
    in.bmin[0] = float(key.first) * kTileSize;
    in.bmin[1] = box.min().y;
    in.bmin[2] = float(key.second) * kTileSize;
    in.bmax[0] = float(key.first + 1) * kTileSize;
    in.bmax[1] = box.max().y;
    in.bmax[2] = float(key.second + 1) * kTileSize;
  } else {
    // The kept geometry is shared and constant, so the job can read it even if the tile lets go of
    // it.
    job->geometry = tile.geometry;
  }
  // Cleared for a full build as well, since the links are gathered below in either case.
  tile.relink = false;
  for (const NavLink* l : links_) {
    if (!l->placed()) continue;
    const Vec3& s = l->worldStart();
    if (TileCoord(s.x) != key.first || TileCoord(s.z) != key.second) continue;
    LinkInput li;
    std::copy(&s.x, &s.x + 3, li.start);
    std::copy(&l->worldEnd().x, &l->worldEnd().x + 3, li.end);
    li.radius = l->snapRadius();
    li.bidirectional = l->bidirectional;
    li.id = uint32_t(job->links.size());
    job->links.push_back(li);
  }
  tile.job = job;
  // The lambda holds the job too, so it outlives a tile removed by Reset.
  tile.handle = jobs::Schedule([job] { job->Run(); });
}

void NavMesh::Launch(bool budgeted) {
  // Copying triangles is the main thread's share: a frame takes on tiles
  // until it has spent its budget, the rest wait for the next frames. Inline
  // jobs (tests) build everything at once.
  budgeted = budgeted && !jobs::InlineMode();
  const auto start = std::chrono::steady_clock::now();
  for (auto& [key, tile] : tiles_) {
    // Tested before each tile, so a tile once begun is copied in full and the frame may overrun by
    // that much.
    if (budgeted && std::chrono::steady_clock::now() - start > kLaunchBudget) return;
    if (tile.job) continue;
    if (tile.dirty) {
      LaunchTile(key, tile, true);
    } else if (tile.relink) {
      // With no kept geometry there is nothing to pack; the flag is still cleared, or idle() would
      // never become true.
      if (tile.geometry)
        LaunchTile(key, tile, false);
      else
        tile.relink = false;
    }
  }
}

void NavMesh::Collect() {
  bool swapped = false;
  for (auto it = tiles_.begin(); it != tiles_.end();) {
    Tile& tile = it->second;
    if (tile.job && tile.handle.IsCompleted()) {
      // IsCompleted goes by a counter that drops just before the task ends; this waits for the
      // task itself.
      tile.handle.Complete();
      std::shared_ptr<TileJob> job = std::move(tile.job);
      tile.job.reset();
      tile.handle = {};
      // Asked for again meanwhile: this result is already stale.
      if (!tile.dirty) {
        Swap(it->first, tile, *job);
        swapped = true;
      }
    }
    // Forgets a tile that has been built at least once and came out empty. One with geometry but
    // no Detour tile is kept, as a relink may still pack it.
    if (!tile.job && !tile.dirty && !tile.relink && !tile.ref && !tile.geometry && tile.generation > 0) {
      it = tiles_.erase(it);
    } else {
      ++it;
    }
  }
  if (swapped) UpdateCapacity();
}

void NavMesh::RemoveDetourTile(Tile& tile) {
  if (!tile.ref) return;
  mesh_->removeTile(dtTileRef(tile.ref), nullptr, nullptr);
  tile.ref = 0;
  tile.polys = 0;
}

void NavMesh::Swap(const Key& key, Tile& tile, TileJob& job) {
  if (job.full) tile.geometry = job.geometry;
  // The old tile goes first because Detour refuses a second one at the same grid place. If the new
  // one then fails, the place stays empty.
  RemoveDetourTile(tile);
  if (job.packedOk) {
    const auto* header = reinterpret_cast<const dtMeshHeader*>(job.packed.data);
    if (header->polyCount > kMaxPolysPerTile) {
      Log::Error(Str("navigation mesh: tile (", key.first, ", ", key.second, ") has ", header->polyCount,
                     " polygons; a tile holds ", kMaxPolysPerTile));
    } else {
      dtTileRef ref = 0;
      const int polys = header->polyCount;
      if (dtStatusSucceed(mesh_->addTile(job.packed.data, job.packed.size, DT_TILE_FREE_DATA, 0, &ref))) {
        // Detour owns the buffer once the tile is added, and will free it, so the job gives it up.
        // After a failed add the job still holds it.
        job.packed.Release();
        tile.ref = ref;
        tile.polys = polys;
      } else {
        Log::Error(Str("navigation mesh: tile (", key.first, ", ", key.second, ") could not be added"));
      }
    }
  }
  // Raised on failure too, since the old tile is gone either way and agents must locate themselves
  // again.
  ++tile.generation;
  ++version_;
}

void NavMesh::UpdateCapacity() {
  int polys = 0;
  for (auto& [key, tile] : tiles_) polys += tile.polys;
  pathCapacity_ = std::max(1, polys);
  // One node per polygon: no reachable goal runs out of nodes.
  const int nodes = std::min(kMaxQueryNodes, std::max(kMinQueryNodes, polys + 1));
  // The node pool only grows: 500 polygons keep the 2048 nodes, 3000 raise them to 3001, and a
  // smaller mesh later leaves them there.
  if (nodes > queryNodes_) {
    queryNodes_ = nodes;
    query_->init(mesh_, queryNodes_);
  }
}

void NavMesh::Reset() {
  for (auto& [key, tile] : tiles_) {
    // Running jobs are not waited for; their handles are parked until they finish, and with the
    // tile entry gone their results are never swapped in.
    if (tile.job) dropped_.push_back(std::move(tile.handle));
    RemoveDetourTile(tile);
  }
  tiles_.clear();
  ++version_;
  UpdateCapacity();
  // Surfaces still registered ask for their tiles again, so the mesh is rebuilt from what remains.
  for (NavSurface* s : surfaces_)
    if (s->hasBounds()) RequestTiles(s->bounds());
}

}  // namespace engine::nav
