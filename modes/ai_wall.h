#pragma once
// AiWall: a bots' cover wall, a line segment laid along a plate wall at floor
// height. It samples the wall at regular points: where a point is open (no
// plate or breakable prop left there) it puts a navigation link through the
// wall, where it is blocked it remembers the point for a breaching charge.
// Walls re-test one physics step after every damage job and every build, on
// the peer that navigates (the host); elsewhere a wall does nothing.
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/math.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"

namespace engine {
class SceneObject;
}
namespace engine::nav {
class NavAgent;
}

class AiWall : public engine::Component {
 public:
  static constexpr const char* kTemplatePath = "Ai/AiWall";
  static constexpr const char* kModelTemplatePath = "Ai/AiWallForModel";
  static constexpr const char* kLinkTemplatePath = "Ai/link";
  // Half the length of a link through the wall, metres.
  static constexpr float kLinkHalfLength = 0.6f;
  // How many of the stand points nearest the goal a breach is drawn from.
  static constexpr int kBreachChoices = 10;

  // Every live wall (a destroyed one reads as none until the next wall wakes).
  static constinit thread_local std::vector<engine::Ref<AiWall>> AllWalls;

  // The sample points found blocked at the last completed test.
  std::vector<engine::Vec3> BlockedPositions;
  float SegmentWidth = 0.45f;
  float SegmentHeight = 1.69f;
  float SegmentSpacing = 0.6f;
  // The two ends of the segment, at floor height (set with the template).
  engine::Ref<engine::SceneObject> EndOne, EndTwo;
  // The wall is crossed along its local x instead of its local z.
  bool IsModelAiWall = false;

  struct PositionLess {
    bool operator()(const engine::Vec3& a, const engine::Vec3& b) const {
      if (a.x != b.x) return a.x < b.x;
      if (a.y != b.y) return a.y < b.y;
      return a.z < b.z;
    }
  };
  // The links placed, by their sample.
  std::map<engine::Vec3, engine::Ref<engine::SceneObject>, PositionLess> WallHoles;

  // Every wall re-tests (after a damage job or a build).
  static void UpdateWallsAtPoints();
  // Starts this wall's re-test unless one already waits for the next physics step.
  void UpdateWall();
  // Where an agent at `pos` can stand to breach a wall on its way to `goal`:
  // (stand point, charge position), or (none, origin) when there is none.
  static std::pair<std::optional<engine::Vec3>, engine::Vec3> GetBreachingPointFromOutside(const engine::Vec3& pos,
                                                                                           const engine::Vec3& goal,
                                                                                           engine::nav::NavAgent* nma);

  // Where to stand to breach at the blocked sample `blocked`: one metre off
  // the wall along the crossing axis `across`, on the side of `from` (the far
  // side counts 1.5).
  static engine::Vec3 StandPoint(const engine::Vec3& blocked, const engine::Vec3& across, const engine::Vec3& from);

  // Points from `from` every `spacing` metres towards `to`, closer to `from`
  // than `to` is; none (with an error) for a spacing that is not positive or
  // an end that is not finite.
  static std::vector<engine::Vec3> SamplePoints(const engine::Vec3& from, const engine::Vec3& to, float spacing);
  // This wall's samples as it stands now.
  std::vector<engine::Vec3> Samples() const;
  // A plate structure or a breakable prop stands in the sample's capsule.
  bool IsBlocked(const engine::Vec3& sample) const;
  // The horizontal direction across the wall.
  engine::Vec3 CrossingAxis() const;
  // A test is requested and has not completed yet.
  bool retestPending() const { return pending_; }

  void Awake() override;
  void Start() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  engine::Routine Retest();
  void Test();
  void PlaceLink(const engine::Vec3& sample);

  bool pending_ = false;
};
