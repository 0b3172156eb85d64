/*
 * Steers an object over the navigation mesh through a Detour path corridor, one Step per frame.
 * Locate ties the corridor and the object to the nearest polygon, Plan fills the corridor with
 * polygons towards the destination, and Steer turns its next corners into a velocity and a new
 * position. While a link is being crossed, CrossLink replaces steering and moves the object along
 * a straight line. Once located, the corridor's position counts as the agent's place on the mesh;
 * placed_ and meshVersion_ tell Step when that place is out of date.
 */
#include "platform/nav/nav_agent.h"

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <DetourPathCorridor.h>

#include <algorithm>
#include <cmath>

#include "platform/nav/nav_tile_builder.h"
#include "platform/scene/scene_object.h"

namespace engine::nav {

namespace {
// How far from the agent the mesh is looked for under it.
const Vec3 kLocateExtents{detail::kAgentRadius * 2.f, detail::kAgentHeight * 0.5f, detail::kAgentRadius * 2.f};
// Corners looked ahead in one step. When all eight are filled, Steer adds a straight line from the
// last one to the target, so the distance is then an estimate.
constexpr int kMaxCorners = 8;
constexpr int kMinCorridor = 256;
// A new destination this close to the current end only moves the end.
constexpr float kRetargetDistance = 1.f;
// Something else moved the object at least this far since the agent placed it.
constexpr float kMovedDistance = 1e-3f;
// Turning starts above this speed.
constexpr float kTurnSpeed = 0.05f;

Vec3 V(const float* p) {
  return Vec3(p[0], p[1], p[2]);
}
// Distance over the ground plane; height does not count.
float Flat(const Vec3& a, const Vec3& b) {
  return std::hypot(b.x - a.x, b.z - a.z);
}
}  // namespace

NavAgent::NavAgent() : corridor_(std::make_unique<dtPathCorridor>()) {}
NavAgent::~NavAgent() = default;

void NavAgent::OnEnable() {
  if (registered_) return;
  NavMesh::Get().AddAgent(*this);
  registered_ = true;
  onMesh_ = false;
}

// wantsPath_ is left as it is, so an agent enabled again plans to its old destination as soon as
// Locate succeeds. The registered_ check makes a second call, as from OnRemoved, do nothing.
void NavAgent::OnDisable() {
  if (!registered_) return;
  registered_ = false;
  onMesh_ = false;
  onLink_ = false;
  hasPath_ = false;
  velocity_ = Vec3(0.f);
  if (NavMesh* mesh = NavMesh::Find()) mesh->RemoveAgent(*this);
}

void NavAgent::OnRemoved() {
  OnDisable();
}

// Keeps the position read back from the transform, not the argument, so that a difference the
// transform itself brings in is not taken by Step for a move by something else.
void NavAgent::Place(const Vec3& position) {
  transform().SetPosition(position);
  placed_ = transform().position();
}

// Moves the object onto the mesh on success; on failure neither the object nor the corridor is
// touched.
bool NavAgent::Locate(const Vec3& position) {
  NavMesh* mesh = NavMesh::Find();
  if (!mesh || !mesh->active() || !IsFinite(position)) return false;
  Vec3 found;
  const dtPolyRef ref = mesh->NearestPoly(position, kLocateExtents, found);
  if (!ref) return false;
  const float nearest[3] = {found.x, found.y, found.z};
  // Plan hands the corridor up to this many polygons. A mesh capacity of 100 gives 256 and one of
  // 900 gives 900; a smaller mesh later keeps the 900.
  const int capacity = std::max(kMinCorridor, mesh->pathCapacity());
  if (capacity > corridorCapacity_) {
    // A corridor is sized once.
    corridor_ = std::make_unique<dtPathCorridor>();
    corridor_->init(capacity);
    corridorCapacity_ = capacity;
  }
  // The corridor is now a single polygon, so any path it held is gone and the caller has to plan
  // again.
  corridor_->reset(ref, nearest);
  meshVersion_ = mesh->version();
  Place(V(nearest));
  return true;
}

// Needs a corridor that Locate has set up, as the search starts from its first polygon. The path
// state is cleared first, so that each early return leaves the agent without a path.
void NavAgent::Plan() {
  NavMesh& mesh = NavMesh::Get();
  dtNavMeshQuery& q = *mesh.query();
  hasPath_ = false;
  remaining_ = 0.f;
  status_ = NavPathStatus::Invalid;
  Vec3 found;
  const dtPolyRef endRef = mesh.NearestPoly(destination_, NavMesh::kQueryExtents, found);
  if (!endRef) return;
  float end[3] = {found.x, found.y, found.z};
  std::vector<dtPolyRef> polys(static_cast<size_t>(corridorCapacity_));
  int count = 0;
  const dtStatus status = q.findPath(corridor_->getFirstPoly(), endRef, corridor_->getPos(), end, &mesh.filter(),
                                     polys.data(), &count, corridorCapacity_);
  if (dtStatusFailed(status) || count == 0) return;
  // When the end cannot be reached, Detour gives the path to the polygon it found nearest to it.
  // The end is then pulled onto that last polygon, since the corridor's target has to lie in it.
  const bool partial = (status & DT_PARTIAL_RESULT) || polys[size_t(count - 1)] != endRef;
  if (partial) q.closestPointOnPoly(polys[size_t(count - 1)], end, end, nullptr);
  corridor_->setCorridor(end, polys.data(), count);
  status_ = partial ? NavPathStatus::Partial : NavPathStatus::Complete;
  hasPath_ = true;
  // Only a straight-line figure until Steer adds up the corners.
  remaining_ = Flat(V(corridor_->getPos()), V(end));
}

// True means the destination was taken, not that a path to it exists; pathStatus() tells that.
bool NavAgent::SetDestination(const Vec3& target) {
  if (!IsFinite(target) || !registered_ || !onMesh_) return false;
  NavMesh* mesh = NavMesh::Find();
  if (!mesh || !mesh->active()) return false;
  wantsPath_ = true;
  // moveTargetPosition slides the end along the surface and may stop at a wall. The checks after
  // it catch that: a target 0.6 m away whose end stops 0.3 m short fails the 0.05 m test and is
  // planned in full.
  if (hasPath_ && status_ == NavPathStatus::Complete && !onLink_ &&
      glm::distance(target, V(corridor_->getTarget())) <= kRetargetDistance &&
      corridor_->moveTargetPosition(&target.x, mesh->query(), &mesh->filter()) &&
      Flat(V(corridor_->getTarget()), target) < 0.05f &&
      std::fabs(corridor_->getTarget()[1] - target.y) < NavMesh::kQueryExtents.y) {
    destination_ = target;
    return true;
  }
  destination_ = target;
  if (!onLink_) Plan();
  return true;
}

// The velocity stays, so Steer, finding no path, brakes it to zero by the acceleration.
void NavAgent::ResetPath() {
  wantsPath_ = false;
  hasPath_ = false;
  remaining_ = 0.f;
  if (onMesh_ && !onLink_) corridor_->reset(corridor_->getFirstPoly(), corridor_->getPos());
}

bool NavAgent::FindPath(const Vec3& target, NavPath& path) const {
  path.corners.clear();
  path.status = NavPathStatus::Invalid;
  if (!onMesh_) return false;
  return NavMesh::FindPath(V(corridor_->getPos()), target, path) != NavPathStatus::Invalid;
}

// When no mesh is near, the object stays where it was and the agent is off the mesh; Step then
// keeps looking around the object's own position.
bool NavAgent::Warp(const Vec3& position) {
  if (!IsFinite(position) || !registered_) return false;
  onLink_ = false;
  wantsPath_ = false;
  hasPath_ = false;
  remaining_ = 0.f;
  velocity_ = Vec3(0.f);
  onMesh_ = Locate(position);
  return onMesh_;
}

void NavAgent::Step(float dt) {
  // A crossing comes before the checks below, since the points between a link's ends need not lie
  // on the mesh.
  if (onLink_) {
    CrossLink(dt);
    return;
  }
  NavMesh& mesh = NavMesh::Get();
  const Vec3 position = transform().position();
  const bool moved = glm::distance(position, placed_) > kMovedDistance;
  // Off the mesh, moved by someone else, or standing on swapped tiles: find the mesh again.
  if (!onMesh_ || moved || meshVersion_ != mesh.version()) {
    onMesh_ = Locate(position);
    if (!onMesh_) {
      hasPath_ = false;
      velocity_ = Vec3(0.f);
      remaining_ = 0.f;
      return;
    }
    if (wantsPath_) Plan();
  }
  Steer(dt);
}

void NavAgent::Steer(float dt) {
  NavMesh& mesh = NavMesh::Get();
  dtNavMeshQuery* q = mesh.query();
  Vec3 desired(0.f);
  bool linkAhead = false;
  if (hasPath_) {
    float corners[kMaxCorners * 3];
    unsigned char flags[kMaxCorners];
    dtPolyRef polys[kMaxCorners];
    const int n = corridor_->findCorners(corners, flags, polys, kMaxCorners, q, &mesh.filter());
    const Vec3 pos = V(corridor_->getPos());
    float remaining = 0.f;
    Vec3 from = pos;
    for (int i = 0; i < n; ++i) {
      remaining += glm::distance(from, V(corners + i * 3));
      from = V(corners + i * 3);
    }
    if (n == kMaxCorners) remaining += glm::distance(from, V(corridor_->getTarget()));
    // The corner list stops at the first link, so only the last corner can be one.
    linkAhead = n > 0 && (flags[n - 1] & DT_STRAIGHTPATH_OFFMESH_CONNECTION);
    // The reach grows with the step so that a fast agent does not run past the link: at 3.5 m/s a
    // 0.05 s step gives 0.175 m, a 0.02 s step the minimum of 0.1 m.
    if (linkAhead && n == 1 && Flat(pos, V(corners)) <= std::max(0.1f, speed * dt)) {
      dtPolyRef refs[2];
      float start[3], end[3];
      // This moves the corridor to the far end at once; the object follows by linkFrom_ and
      // linkTo_.
      if (corridor_->moveOverOffmeshConnection(polys[0], refs, start, end, q)) {
        onLink_ = true;
        linkFrom_ = pos;
        linkTo_ = V(end);
        linkDone_ = 0.f;
        remaining_ = remaining + glm::distance(V(start), V(end));
        CrossLink(dt);
        return;
      }
    }
    remaining_ = remaining;
    if (n > 0) {
      Vec3 toward = V(corners) - pos;
      toward.y = 0.f;
      const float len = glm::length(toward);
      // Slow down so as to stop at the stopping distance; never before a link,
      // where the corners end short of the destination.
      float wanted = speed;
      if (!linkAhead) {
        // The speed from which braking just covers the distance left. With an acceleration of 8, 1
        // m allows 4 m/s, which `speed` caps at 3.5, and 0.25 m allows 2 m/s.
        wanted = std::min(speed, std::sqrt(2.f * acceleration * std::max(0.f, remaining - stoppingDistance)));
        if (remaining <= stoppingDistance) wanted = 0.f;
      }
      if (len > 1e-5f) desired = toward / len * wanted;
    }
  }
  velocity_ = MoveTowards(velocity_, desired, acceleration * dt);
  // However long the frame, one step never takes the agent past its stop.
  if (hasPath_ && !linkAhead && dt > 0.f) {
    const float room = std::max(0.f, remaining_ - stoppingDistance) / dt;
    const float pace = glm::length(velocity_);
    if (pace > room) velocity_ *= room / pace;
  }
  if (glm::length(velocity_) < 1e-4f) {
    velocity_ = Vec3(0.f);
    return;
  }
  const Vec3 pos = V(corridor_->getPos());
  const Vec3 next = pos + velocity_ * dt;
  // The corridor keeps the move on the mesh, so the agent may end short of `next` at an edge. The
  // object is placed where the corridor ended, and only the ground covered is taken off the
  // distance.
  corridor_->movePosition(&next.x, q, &mesh.filter());
  const Vec3 now = V(corridor_->getPos());
  if (hasPath_) remaining_ = std::max(0.f, remaining_ - Flat(pos, now));
  Place(now);
  Turn(dt);
}

void NavAgent::CrossLink(float dt) {
  const float length = glm::distance(linkFrom_, linkTo_);
  linkDone_ += std::max(0.f, speed) * dt;
  // A 5 m link at 3.5 m/s has t = 0.07 after 0.1 s. A link of no length is done at once, which
  // also avoids dividing by zero.
  const float t = length > 1e-5f ? std::min(1.f, linkDone_ / length) : 1.f;
  velocity_ = length > 1e-5f ? (linkTo_ - linkFrom_) / length * speed : Vec3(0.f);
  remaining_ = std::max(0.f, remaining_ - speed * dt);
  Place(linkFrom_ + (linkTo_ - linkFrom_) * t);
  Turn(dt);
  if (t >= 1.f) {
    onLink_ = false;
    // The corridor already stands at the far end; a mesh swapped meanwhile is taken in next step.
    if (!hasPath_) velocity_ = Vec3(0.f);
  }
}

void NavAgent::Turn(float dt) {
  Vec3 flat(velocity_.x, 0.f, velocity_.z);
  // A near-zero vector has no usable direction, so a slow agent keeps its heading.
  if (glm::length(flat) < kTurnSpeed) return;
  Transform& t = transform();
  t.SetRotation(RotateTowards(t.rotation(), LookRotation(glm::normalize(flat)), angularSpeed * dt));
}

}  // namespace engine::nav
