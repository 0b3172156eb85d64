#pragma once
// NavAgent: moves its object over the navigation mesh towards a destination.
// Agents step once per frame by game time, before the Update hooks (so a
// brain's own turn is the frame's last write to the body). The steering is
// our own over Detour's path corridor: it speeds up and slows down by
// `acceleration`, stops `stoppingDistance` short, turns by `angularSpeed`
// only while moving, and crosses links at whatever `speed` is set meanwhile.
// Searches are synchronous, so a path is never pending. An agent re-plans
// when tiles are swapped and keeps looking for the mesh until it stands on it.
#include <memory>
#include <vector>

#include "platform/core/math.h"
#include "platform/nav/nav_mesh.h"
#include "platform/scene/component.h"

class dtPathCorridor;

namespace engine::nav {

class NavAgent final : public Component {
 public:
  NavAgent();
  ~NavAgent() override;

  float speed = 3.5f;          // metres per second
  float acceleration = 8.f;    // metres per second squared
  float angularSpeed = 120.f;  // degrees per second
  float stoppingDistance = 0.f;

  // False when the agent is off the mesh or the point is not finite.
  bool SetDestination(const Vec3& target);
  // Drops the path; the agent slows to a stop.
  void ResetPath();
  // A path from the agent to `target` without following it; false when invalid.
  bool FindPath(const Vec3& target, NavPath& path) const;
  // Moves the agent to the mesh nearest `position` at once, dropping its path.
  bool Warp(const Vec3& position);

  bool onMesh() const { return onMesh_; }
  bool pathPending() const { return false; }
  bool hasPath() const { return hasPath_; }
  NavPathStatus pathStatus() const { return status_; }
  const Vec3& destination() const { return destination_; }
  const Vec3& velocity() const { return velocity_; }
  // Along the path from the agent to its end; 0 without a path.
  float remainingDistance() const { return remaining_; }
  // Crossing a link.
  bool onLink() const { return onLink_; }

  void OnEnable() override;
  void OnDisable() override;
  void OnRemoved() override;

  // Engine side: one step of `dt` game seconds.
  void Step(float dt);

 private:
  bool Locate(const Vec3& position);
  void Plan();
  void Steer(float dt);
  void CrossLink(float dt);
  void Turn(float dt);
  void Place(const Vec3& position);

  std::unique_ptr<dtPathCorridor> corridor_;
  int corridorCapacity_ = 0;
  bool registered_ = false;
  bool onMesh_ = false;
  bool hasPath_ = false;
  bool wantsPath_ = false;  // a destination is set (kept while off the mesh)
  bool onLink_ = false;
  NavPathStatus status_ = NavPathStatus::Invalid;
  Vec3 destination_{0.f};
  Vec3 velocity_{0.f};
  float remaining_ = 0.f;
  Vec3 linkFrom_{0.f}, linkTo_{0.f};
  float linkDone_ = 0.f;  // metres crossed
  uint64_t meshVersion_ = 0;
  Vec3 placed_{0.f};  // where this agent last put its object
};

}  // namespace engine::nav
