/*
 * Checks that a link joins two rooms which a solid wall keeps apart, for path queries and for an
 * agent walking across. The wall has no opening, so a Complete path from room to room can only
 * come from a link, and Partial shows that none counts. Each test bakes the rooms, changes a link,
 * and lets Settle run frames until the mesh is idle before it asks for a path.
 */
#include <limits>

#include "nav_fixture.h"

namespace nav_test {
namespace {

using LinkTest = NavTest;

const Vec3 kWest(-5.f, 0.f, 0.f), kEast(5.f, 0.f, 0.f);

TEST_F(LinkTest, ALinkThroughAWallCompletesThePathUntilItGoes) {
  TwoRooms();
  VolumeSurface(Vec3(-10.f, -2.f, -10.f), Vec3(10.f, 4.f, 10.f))->Bake();
  Settle();
  NavPath path;
  EXPECT_EQ(NavMesh::FindPath(kWest, kEast, path), NavPathStatus::Partial);
  EXPECT_LT(path.corners.back().x, 0.f) << "ends on the near side of the wall";

  // The ends stand at x = -0.6 and 0.6, each 0.475 clear of the wall's faces at -0.125 and 0.125.
  NavLink* link = LinkThroughWall(Vec3(0.f, 0.f, 3.f));
  Settle();
  ASSERT_EQ(NavMesh::FindPath(kWest, kEast, path), NavPathStatus::Complete);
  EXPECT_NEAR(path.corners.back().x, kEast.x, 0.1f);

  // Moved along the wall, the path follows it.
  link->transform().SetPosition(Vec3(0.f, 0.f, -4.f));
  // The call comes after the move, so that it works from the new position.
  link->UpdateLink();
  Settle();
  ASSERT_EQ(NavMesh::FindPath(kWest, kEast, path), NavPathStatus::Complete);
  bool nearLink = false;
  // Only a corner near the link's new place passes: its old place at z = 3 and the straight line
  // at z = 0 both lie outside the band from -4.5 to -3.5.
  for (const Vec3& c : path.corners) nearLink |= std::abs(c.x) < 1.f && std::abs(c.z + 4.f) < 0.5f;
  EXPECT_TRUE(nearLink);

  link->SetEnabled(false);
  Settle();
  EXPECT_EQ(NavMesh::FindPath(kWest, kEast, path), NavPathStatus::Partial);
  link->SetEnabled(true);
  Settle();
  EXPECT_EQ(NavMesh::FindPath(kWest, kEast, path), NavPathStatus::Complete);
  Destroy(&link->gameObject());
  Settle();
  EXPECT_EQ(NavMesh::FindPath(kWest, kEast, path), NavPathStatus::Partial);
}

// A link whose object stands nowhere (a pose gone bad, a coordinate far
// beyond the grid) is no part of the mesh, and moved there it leaves it.
TEST_F(LinkTest, ALinkWithEndsNotFiniteOrBeyondTheGridIsLeftOut) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  TwoRooms();
  VolumeSurface(Vec3(-10.f, -2.f, -10.f), Vec3(10.f, 4.f, 10.f))->Bake();
  // The last position is finite, so a check for NaN and infinity alone would let it through.
  for (const Vec3& at :
       {Vec3(nan, 0.f, 0.f), Vec3(0.f, 0.f, std::numeric_limits<float>::infinity()), Vec3(1e30f, 0.f, -1e30f)})
    LinkThroughWall(at);
  Settle();
  NavPath path;
  EXPECT_EQ(NavMesh::FindPath(kWest, kEast, path), NavPathStatus::Partial);

  // A good link beside the three bad ones must still count, and its Complete path is the state
  // that the next move has to undo.
  NavLink* link = LinkThroughWall(Vec3(0.f, 0.f, 3.f));
  Settle();
  ASSERT_EQ(NavMesh::FindPath(kWest, kEast, path), NavPathStatus::Complete);
  link->transform().SetPosition(Vec3(nan, 0.f, 3.f));
  link->UpdateLink();
  Settle();
  EXPECT_EQ(NavMesh::FindPath(kWest, kEast, path), NavPathStatus::Partial);
  link->transform().SetPosition(Vec3(0.f, 0.f, 3.f));
  link->UpdateLink();
  Settle();
  EXPECT_EQ(NavMesh::FindPath(kWest, kEast, path), NavPathStatus::Complete) << "back in place, it counts again";
}

TEST_F(LinkTest, ALinkChangeOnlyPacksItsTileAgain) {
  TwoRooms();
  VolumeSurface(Vec3(-10.f, -2.f, -10.f), Vec3(10.f, 4.f, 10.f))->Bake();
  Settle();
  // Read after Settle, so that the builds of the bake itself are already counted.
  const uint32_t west = mesh().TileGeneration(-1, 0), east = mesh().TileGeneration(0, 0);
  LinkThroughWall(Vec3(0.f, 0.f, 3.f));
  Settle();
  // The link starts west of the wall: only that tile is packed again.
  EXPECT_EQ(mesh().TileGeneration(-1, 0), west + 1);
  EXPECT_EQ(mesh().TileGeneration(0, 0), east);
}

TEST_F(LinkTest, AnAgentCrossesOnTheLinkAtTheSpeedSetAndFinishesIfTheLinkGoes) {
  TwoRooms();
  VolumeSurface(Vec3(-10.f, -2.f, -10.f), Vec3(10.f, 4.f, 10.f))->Bake();
  NavLink* link = LinkThroughWall(Vec3(0.f, 0.f, 0.f));
  Settle();
  NavAgent* agent = Agent(Vec3(-3.f, 0.f, 0.f));
  Frames(1);
  ASSERT_TRUE(agent->SetDestination(kEast));
  ASSERT_EQ(agent->pathStatus(), NavPathStatus::Complete);
  // One counter runs through all three loops, so 300, 600 and 900 are limits on the total: 900
  // frames of 0.02 s are 18 s.
  int frames = 0;
  while (!agent->onLink() && frames++ < 300) Frames(1);
  ASSERT_TRUE(agent->onLink());
  // A third of the pace while crossing, as a bot sets it.
  agent->speed /= 3.f;
  // Taken after the speed change and one frame before the check, so the distance covered is a
  // single step at the new speed.
  const Vec3 before = agent->transform().position();
  Destroy(&link->gameObject());
  Frames(1);
  ASSERT_TRUE(agent->onLink());
  EXPECT_NEAR(glm::distance(agent->transform().position(), before), agent->speed * 0.02f, 1e-3f);
  EXPECT_NEAR(glm::length(agent->velocity()), agent->speed, 1e-3f);
  while (agent->onLink() && frames++ < 600) Frames(1);
  EXPECT_FALSE(agent->onLink());
  EXPECT_GT(agent->transform().position().x, 0.4f) << "the crossing finished on the far side";
  agent->speed *= 3.f;
  while (Flat(agent->transform().position(), kEast) > 0.1f && frames++ < 900) Frames(1);
  EXPECT_LT(Flat(agent->transform().position(), kEast), 0.1f);
}

// A link ends the corridor's corners, so the distance to it is no distance to
// the destination: a stopping distance never halts an agent before a link.
TEST_F(LinkTest, AnAgentWithAStoppingDistanceCrossesALinkAndStopsShortOfTheFarGoal) {
  TwoRooms();
  VolumeSurface(Vec3(-10.f, -2.f, -10.f), Vec3(10.f, 4.f, 10.f))->Bake();
  LinkThroughWall(Vec3(0.f, 0.f, 0.f));
  Settle();
  // With a stop of 2, an agent that measured to the link's start at x = -0.6 would halt near x =
  // -2.6 and never cross.
  for (const float stop : {0.5f, 2.f}) {
    SCOPED_TRACE(::testing::Message() << "stop " << stop);
    NavAgent* agent = Agent(Vec3(-3.f, 0.f, 0.f));
    agent->stoppingDistance = stop;
    Frames(1);
    ASSERT_TRUE(agent->SetDestination(kEast));
    for (int frames = 0; agent->transform().position().x < 0.f && frames < 600; ++frames) Frames(1);
    EXPECT_GT(agent->transform().position().x, 0.f) << "crossed";
    Frames(300);
    // The agent rests near x = 4.5 for the first stop and x = 3 for the second.
    EXPECT_NEAR(Flat(agent->transform().position(), kEast), stop, 0.1f);
    Destroy(&agent->gameObject());
    Frames(1);
  }
}

}  // namespace
}  // namespace nav_test
