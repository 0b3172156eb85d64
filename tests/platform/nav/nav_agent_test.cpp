/*
 * Walks agents over baked ground in simulated time and checks their travel times, stops, turns,
 * refusals and replanning. The usual order is ground, surface, Bake(), Settle(), then an agent and
 * one frame so that it finds the mesh before it gets a destination. Time moves on through
 * Frames(), in steps of 0.02 s unless a test sets another.
 */
#include <cmath>
#include <limits>

#include "nav_fixture.h"

namespace nav_test {
namespace {

using AgentTest = NavTest;

// Returns the surface unbaked, so the caller decides when the mesh appears. The volume reaches
// from below the ground to well above it.
NavSurface* OpenGround(float half = 10.f) {
  Ground(half);
  return VolumeSurface(Vec3(-half, -2.f, -half), Vec3(half, 4.f, half));
}

TEST_F(AgentTest, ArrivesWithinStoppingDistanceInTheTimeItsSpeedAndAccelerationGive) {
  struct Case {
    float speed, acceleration, stoppingDistance;
  };
  OpenGround()->Bake();
  Settle();
  for (const Case& c : {Case{3.5f, 8.f, 0.f}, Case{3.5f, 8.f, 1.f}, Case{1.f, 2.f, 0.5f}, Case{6.f, 3.f, 2.f}}) {
    SCOPED_TRACE(::testing::Message() << c.speed << " m/s, " << c.acceleration << " m/s², stop " << c.stoppingDistance);
    NavAgent* agent = Agent(Vec3(-8.f, 0.f, 0.f));
    agent->speed = c.speed;
    agent->acceleration = c.acceleration;
    agent->stoppingDistance = c.stoppingDistance;
    // SetDestination() is refused off the mesh, so the agent gets a frame to find it first.
    Frames(1);
    const Vec3 goal(8.f, 0.f, 0.f);
    ASSERT_TRUE(agent->SetDestination(goal));
    EXPECT_FALSE(agent->pathPending());
    // Up to speed, along, and down again, short of the goal by the stopping distance.
    const float distance = 16.f - c.stoppingDistance;
    const float ramp = c.speed / c.acceleration;
    // Speeding up and braking each take one ramp but cover only half the distance of full speed,
    // which costs one ramp in all. For 3.5 m/s, 8 m/s² and 16 m: 4.57 + 0.44 = 5.01 s.
    const float expected = distance / c.speed + ramp;
    float t = 0.f;
    // The agent is also still at the very start, so standing counts as arrival only after the ramp
    // time. The cap of one and a half times the expected time ends the loop if it never arrives.
    while (t < expected * 1.5f && !(glm::length(agent->velocity()) < 1e-3f && t > ramp)) {
      Frames(1);
      t += 0.02f;
    }
    EXPECT_NEAR(t, expected, expected * 0.08f);
    const float left = Flat(agent->transform().position(), goal);
    EXPECT_LE(left, c.stoppingDistance + 0.1f);
    EXPECT_GE(left, c.stoppingDistance - 0.1f);
    EXPECT_NEAR(agent->remainingDistance(), left, 0.1f);
    // Removed, with a frame to follow, so that the next case does not meet this agent on its way.
    Destroy(&agent->gameObject());
    Frames(1);
  }
}

// Long frames give long steps: none takes the agent past where it stops.
TEST_F(AgentTest, NeverPassesItsStopInLongFrames) {
  struct Case {
    float frameTime, stoppingDistance;
  };
  OpenGround()->Bake();
  Settle();
  for (const Case& c : {Case{0.05f, 0.f}, Case{0.1f, 0.f}, Case{0.25f, 0.f}, Case{0.25f, 1.f}}) {
    SCOPED_TRACE(::testing::Message() << c.frameTime << " s frames, stop " << c.stoppingDistance);
    runtime.SetFixedFrameTime(c.frameTime);
    NavAgent* agent = Agent(Vec3(-8.f, 0.f, 0.f));
    agent->stoppingDistance = c.stoppingDistance;
    Frames(1);
    const Vec3 goal(8.f, 0.f, 0.f);
    ASSERT_TRUE(agent->SetDestination(goal));
    // The furthest point is kept for each frame, because an agent that overshoots and walks back
    // would still pass the check on its final position.
    float furthest = -1e9f;
    // Twenty simulated seconds whatever the step: 80 frames at 0.25 s.
    for (int i = 0; i < int(20.f / c.frameTime); ++i) {
      Frames(1);
      furthest = std::max(furthest, agent->transform().position().x);
    }
    EXPECT_LE(furthest, goal.x - c.stoppingDistance + 0.02f);
    EXPECT_NEAR(agent->transform().position().x, goal.x - c.stoppingDistance, 0.1f);
    EXPECT_LT(glm::length(agent->velocity()), 1e-3f);
    Destroy(&agent->gameObject());
    Frames(1);
  }
  runtime.SetFixedFrameTime(0.02f);
}

TEST_F(AgentTest, TurnsAtItsAngularSpeedOnlyWhileMovingAndBeforeTheFramesHooks) {
  OpenGround()->Bake();
  Settle();
  NavAgent* agent = Agent(Vec3(0.f));
  agent->angularSpeed = 90.f;
  Frames(1);
  const Quat start = agent->transform().rotation();
  Frames(10);
  EXPECT_LT(Angle(agent->transform().rotation(), start), 0.01f) << "standing still, it does not turn";
  ASSERT_TRUE(agent->SetDestination(Vec3(6.f, 0.f, 0.f)));
  Frames(1);
  // One frame at 90 degrees per second allows 90 * 0.02 = 1.8 degrees.
  EXPECT_LE(Angle(agent->transform().rotation(), start), 90.f * 0.02f + 0.01f);
  EXPECT_GT(Angle(agent->transform().rotation(), start), 0.f);

  // A brain's turn in Update is the frame's last word on the body.
  struct Brain : Component {
    void Update() override { transform().SetRotation(Euler(0.f, 200.f, 0.f)); }
  };
  Brain* brain = agent->gameObject().AddComponent<Brain>();
  Frames(3);
  // If the agent turned the body after Update, it could be up to 1.8 degrees off, far beyond this
  // tolerance.
  EXPECT_LT(Angle(agent->transform().rotation(), Euler(0.f, 200.f, 0.f)), 0.01f);
  Destroy(brain);
}

TEST_F(AgentTest, RefusesNonFinitePointsAndDestinationsWhileOffTheMesh) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  NavAgent* agent = Agent(Vec3(0.f));
  Frames(2);
  EXPECT_FALSE(agent->onMesh());
  EXPECT_FALSE(agent->SetDestination(Vec3(3.f, 0.f, 0.f)));
  // It keeps looking for the mesh and stands on it once there is one.
  OpenGround()->Bake();
  Settle();
  Frames(1);
  EXPECT_TRUE(agent->onMesh());
  // The agent is on the mesh by now, so the NaN is the only reason left for a refusal.
  EXPECT_FALSE(agent->SetDestination(Vec3(nan, 0.f, 0.f)));
  EXPECT_FALSE(agent->Warp(Vec3(0.f, nan, 0.f)));
  NavPath path;
  EXPECT_FALSE(agent->FindPath(Vec3(nan), path));
  EXPECT_TRUE(agent->FindPath(Vec3(4.f, 0.f, 4.f), path));
  EXPECT_FALSE(agent->hasPath()) << "finding a path does not follow it";
  ASSERT_TRUE(agent->Warp(Vec3(5.f, 0.3f, 5.f)));
  EXPECT_LT(Flat(agent->transform().position(), Vec3(5.f, 0.f, 5.f)), 0.01f);
  // The ground ends at x = 10, 40 m short of this point.
  EXPECT_FALSE(agent->Warp(Vec3(50.f, 0.f, 0.f))) << "nowhere near the mesh";
}

TEST_F(AgentTest, FollowsAMovedDestinationAndStopsWhenThePathIsReset) {
  OpenGround()->Bake();
  Settle();
  NavAgent* agent = Agent(Vec3(-6.f, 0.f, 0.f));
  Frames(1);
  ASSERT_TRUE(agent->SetDestination(Vec3(6.f, 0.f, 0.f)));
  Frames(20);
  // Nudged as a brain would every frame: the end moves along with it.
  for (int i = 1; i <= 10; ++i) {
    ASSERT_TRUE(agent->SetDestination(Vec3(6.f, 0.f, 0.1f * float(i))));
    // Read before the next frame: a moved goal must have a complete path at once.
    EXPECT_EQ(agent->pathStatus(), NavPathStatus::Complete);
    Frames(1);
  }
  Frames(300);
  EXPECT_LT(Flat(agent->transform().position(), Vec3(6.f, 0.f, 1.f)), 0.1f);

  ASSERT_TRUE(agent->SetDestination(Vec3(-6.f, 0.f, 0.f)));
  Frames(30);
  agent->ResetPath();
  // 1.2 s for the agent to brake. After that its position must not change at all.
  Frames(60);
  const Vec3 stopped = agent->transform().position();
  Frames(10);
  EXPECT_EQ(agent->transform().position(), stopped);
  // It halted on the way and did not go on to the old goal at x = -6.
  EXPECT_GT(stopped.x, -5.f);
}

TEST_F(AgentTest, ReplansAcrossSwappedTilesAndWalksOnceALateTileArrives) {
  Ground(20.f);
  // This mesh ends at x = -1, so there is nothing yet under the goal at x = 15.
  NavSurface* west = VolumeSurface(Vec3(-20.f, -2.f, -20.f), Vec3(-1.f, 4.f, 20.f), "west");
  west->Bake();
  Settle();
  NavAgent* agent = Agent(Vec3(-15.f, 0.f, 0.f));
  Frames(1);
  const Vec3 goal(15.f, 0.f, 0.f);
  ASSERT_TRUE(agent->SetDestination(goal)) << "on the mesh, a destination is taken even where the mesh is missing";
  EXPECT_EQ(agent->pathStatus(), NavPathStatus::Invalid);
  Frames(30);
  EXPECT_LT(Flat(agent->transform().position(), Vec3(-15.f, 0.f, 0.f)), 0.01f);

  // The east arrives late; then a wall rises across the way, with a way round it.
  VolumeSurface(Vec3(-1.f, -2.f, -20.f), Vec3(20.f, 4.f, 20.f), "east")->Bake();
  Settle();
  Frames(1);
  // The goal was not set again: the agent kept it and planned anew when the tiles came.
  EXPECT_EQ(agent->pathStatus(), NavPathStatus::Complete);
  Frames(60);
  EXPECT_GT(agent->transform().position().x, -15.f + 1.f);
  // The wall runs from z = -15 to 15 on ground that reaches 20 each way, leaving 5 m open at both
  // ends.
  Block("new wall", Vec3(4.f, 0.f, -15.f), Vec3(4.5f, 3.f, 15.f));
  for (NavSurface* s : FindObjectsOfType<NavSurface>(false)) s->Rebuild();
  Settle();
  bool throughWall = false;
  // At most 24 simulated seconds, enough for the detour, ending early on arrival.
  for (int i = 0; i < 1200 && Flat(agent->transform().position(), goal) > 0.1f; ++i) {
    Frames(1);
    const Vec3 p = agent->transform().position();
    // The wall's thickness plus 0.1 m on each side. The z limit stops half a metre short of its
    // ends, so cutting close round a corner does not count as passing through.
    throughWall |= p.x > 3.9f && p.x < 4.6f && std::abs(p.z) < 14.5f;
  }
  EXPECT_LT(Flat(agent->transform().position(), goal), 0.1f);
  EXPECT_FALSE(throughWall);
}

}  // namespace
}  // namespace nav_test
