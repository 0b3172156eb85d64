/*
 * Bakes surfaces over simple blocks and checks the mesh through nearest-point and path queries.
 * Between a bake and its queries the tests run frames until the mesh is idle, because a bake only
 * asks for tiles. Further tests cover which colliders a surface collects, how overlapping surfaces
 * share one mesh, which volumes are refused, and what happens while navigation is switched off.
 */
#include <cmath>
#include <limits>
#include <memory>

#include "nav_fixture.h"
#include "platform/testing/log_capture.h"

namespace nav_test {
namespace {

using MeshTest = NavTest;

TEST_F(MeshTest, GroundIsWalkableAndPathsReportCompleteOrInvalid) {
  Ground();
  VolumeSurface(Vec3(-10.f, -2.f, -10.f), Vec3(10.f, 4.f, 10.f))->Bake();
  Settle();

  Vec3 nearest;
  // The point is 0.5 above the ground and still finds it, while the one 5 above finds nothing. The
  // height gets a wider tolerance than x and z because the mesh may lie up to a cell height above
  // the floor.
  ASSERT_TRUE(NavMesh::NearestPoint(Vec3(2.f, 0.5f, 3.f), nearest));
  EXPECT_NEAR(nearest.x, 2.f, 0.01f);
  EXPECT_NEAR(nearest.y, 0.f, 0.15f);
  EXPECT_NEAR(nearest.z, 3.f, 0.01f);
  EXPECT_FALSE(NavMesh::NearestPoint(Vec3(2.f, 5.f, 3.f), nearest)) << "above the query extents";

  NavPath path;
  EXPECT_EQ(NavMesh::FindPath(Vec3(-8.f, 0.f, -8.f), Vec3(8.f, 0.f, 8.f), path), NavPathStatus::Complete);
  // The numbers are pinned as well as the names: Complete must stay 0 and Invalid 2, so reordering
  // the enum fails here.
  EXPECT_EQ(int(path.status), 0);
  ASSERT_GE(path.corners.size(), 2u);
  EXPECT_NEAR(glm::distance(path.corners.back(), Vec3(8.f, 0.f, 8.f)), 0.f, 0.15f);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Vec3 from, to;
  };
  // A goal and a start 6 above the mesh, a goal 20 past the ground's edge, and a start that is not
  // a number. The path still holds the corners of the earlier query, so the empty check shows that
  // a failed query clears them.
  for (const Case& c : {Case{Vec3(0.f), Vec3(0.f, 6.f, 0.f)}, Case{Vec3(0.f, 6.f, 0.f), Vec3(0.f)},
                        Case{Vec3(0.f), Vec3(30.f, 0.f, 0.f)}, Case{Vec3(nan, 0.f, 0.f), Vec3(0.f)}}) {
    EXPECT_EQ(NavMesh::FindPath(c.from, c.to, path), NavPathStatus::Invalid);
    EXPECT_EQ(int(path.status), 2);
    EXPECT_TRUE(path.corners.empty());
  }
}

// Which floors a surface takes: its own child, one outside its volume, a slab
// on another layer hanging over its own floor, and a trigger.
TEST(NavSurfaceTest, CollectsByVolumeChildrenOrAllOnItsLayersAndNeverTriggers) {
  // The two flags are expected results: whether the floor at x = 24 and the slab on layer 5 end up
  // in the mesh.
  struct Case {
    CollectObjects mode;
    int layerMask;
    bool outside, otherLayer;
  };
  // Mask 1 has only the bit of layer 0, so the last row drops the slab on layer 5, whose bit is
  // 32, but keeps the outside floor.
  const Case cases[] = {
      {CollectObjects::Volume, ~0, false, true},
      {CollectObjects::Children, ~0, false, false},
      {CollectObjects::All, ~0, true, true},
      {CollectObjects::All, 1, true, false},
  };
  // A plain TEST has no fixture to switch inline mode, so it is set here and put back after the
  // loop.
  jobs::SetInlineMode(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << ", mask " << c.layerMask);
    Runtime peer(OneStepPerFrame());
    SceneObject* root = SceneObject::Create("surface");
    auto* surface = root->AddComponent<NavSurface>();
    surface->collectObjects = c.mode;
    surface->center = Vec3(0.f);
    surface->size = Vec3(12.f, 6.f, 12.f);
    surface->layerMask = c.layerMask;
    Block("own", Vec3(-4.f, -1.f, -4.f), Vec3(4.f, 0.f, 4.f))->transform().SetParent(&root->transform(), true);
    Block("outside", Vec3(20.f, -1.f, -4.f), Vec3(28.f, 0.f, 4.f));
    // The slab's underside is only 1 above the floor, so where it is collected the floor beneath
    // is not walkable. It starts at z = -1, which leaves the floor at z = -3 open in every row.
    Block("other layer", Vec3(-4.f, 1.f, -1.f), Vec3(4.f, 1.5f, 4.f), 5);
    // This box is neither a child nor within the volume, which ends at z = -6, so the two All rows
    // are the ones that put the trigger rule to the test.
    Block("trigger", Vec3(-4.f, -1.f, -28.f), Vec3(4.f, 0.f, -20.f))
        ->GetComponent<physics::BoxCollider>()
        ->SetTrigger(true);
    surface->Bake();
    for (int i = 0; i < 10 && !NavMesh::Get().idle(); ++i) peer.Frame();

    Vec3 at;
    // The small extents stop a query at one height from finding the surface at another.
    const Vec3 small(0.2f, 0.3f, 0.2f);
    EXPECT_TRUE(NavMesh::NearestPoint(Vec3(0.f, 0.f, -3.f), at, small)) << "its own floor";
    EXPECT_EQ(NavMesh::NearestPoint(Vec3(0.f, 0.f, 2.f), at, small), !c.otherLayer) << "the floor under the slab";
    EXPECT_EQ(NavMesh::NearestPoint(Vec3(0.f, 1.5f, 2.f), at, small), c.otherLayer) << "the slab's top";
    EXPECT_EQ(NavMesh::NearestPoint(Vec3(24.f, 0.f, 0.f), at, small), c.outside);
    EXPECT_FALSE(NavMesh::NearestPoint(Vec3(0.f, 0.f, -24.f), at, small)) << "a trigger";
  }
  jobs::SetInlineMode(false);
}

TEST_F(MeshTest, OverlappingSurfacesBuildOneMeshFromBoth) {
  Ground();
  Block("platform", Vec3(3.f, 0.f, -2.f), Vec3(7.f, 1.f, 2.f));
  NavSurface* all = VolumeSurface(Vec3(-10.f, -2.f, -10.f), Vec3(10.f, 4.f, 10.f), "all");
  // The volume runs from y = 0.5 to 1.5, so it holds the platform's top at 1 but not the ground at
  // 0.
  NavSurface* platform = VolumeSurface(Vec3(2.f, 0.5f, -3.f), Vec3(8.f, 1.5f, 3.f), "platform only");
  all->Bake();
  platform->Bake();
  Settle();
  const Vec3 small(0.2f, 0.3f, 0.2f);
  Vec3 at;
  ASSERT_TRUE(NavMesh::NearestPoint(Vec3(5.f, 1.f, 0.f), at, small));
  EXPECT_NEAR(at.y, 1.f, 0.15f);
  // One mesh: nothing of the ground shows through the platform, and the ground
  // around it stays whole.
  EXPECT_FALSE(NavMesh::NearestPoint(Vec3(5.f, 0.f, 0.f), at, small));
  EXPECT_TRUE(NavMesh::NearestPoint(Vec3(-5.f, 0.f, 0.f), at, small));

  // Without the wide surface only the platform is left; without both, nothing.
  Destroy(&all->gameObject());
  Settle();
  EXPECT_TRUE(NavMesh::NearestPoint(Vec3(5.f, 1.f, 0.f), at, small));
  EXPECT_FALSE(NavMesh::NearestPoint(Vec3(-5.f, 0.f, 0.f), at, small));
  platform->SetEnabled(false);
  Settle();
  EXPECT_EQ(mesh().tileCount(), 0);
  platform->SetEnabled(true);
  Settle();
  EXPECT_TRUE(NavMesh::NearestPoint(Vec3(5.f, 1.f, 0.f), at, small)) << "enabled again, it is back";
}

TEST_F(MeshTest, RefusesVolumesThatAreNotFiniteOrBeyondTheTileLimit) {
  engine::testing::LogCapture log;
  const float inf = std::numeric_limits<float>::infinity();
  // An infinite size, one that is not a number, and a finite one 100,000 on a side that only the
  // tile limit can refuse.
  for (Vec3 size : {Vec3(inf, 4.f, 10.f), Vec3(std::nanf(""), 4.f, 10.f), Vec3(1e5f, 4.f, 1e5f)}) {
    log.Clear();
    NavSurface* s = VolumeSurface(Vec3(-1.f), Vec3(1.f));
    s->size = size;
    s->Bake();
    EXPECT_FALSE(s->baked());
    EXPECT_EQ(log.Count(LogLevel::Error), 2) << log.lines().size();
    EXPECT_TRUE(mesh().idle());
  }
}

TEST_F(MeshTest, DoesNothingWhereNavigationIsSwitchedOff) {
  // Set before the surface and the agent exist, so neither of them meets navigation switched on.
  mesh().SetActiveQuery([] { return false; });
  Ground();
  NavSurface* s = VolumeSurface(Vec3(-10.f, -2.f, -10.f), Vec3(10.f, 4.f, 10.f));
  s->Bake();
  NavAgent* agent = Agent(Vec3(0.f));
  Frames(5);
  EXPECT_FALSE(s->baked());
  EXPECT_EQ(mesh().tileCount(), 0);
  EXPECT_FALSE(agent->onMesh());
  EXPECT_FALSE(agent->SetDestination(Vec3(5.f, 0.f, 0.f)));
}

// A peer that turns client after its surfaces asked for tiles (it joins a
// game that frame) builds none of them; back on its own, it builds them.
TEST_F(MeshTest, BuildsNoTileAskedForBeforeNavigationWasSwitchedOff) {
  // Asked again as the runtime goes, after the test's own locals.
  auto on = std::make_shared<bool>(true);
  mesh().SetActiveQuery([on] { return *on; });
  Ground();
  // Asked for while navigation is on, and no frame runs before the switch goes off, so the
  // requests are still waiting.
  VolumeSurface(Vec3(-10.f, -2.f, -10.f), Vec3(10.f, 4.f, 10.f))->Bake();
  *on = false;
  Frames(3);
  mesh().Flush();
  EXPECT_EQ(mesh().jobsInFlight(), 0);
  EXPECT_EQ(mesh().tileCount(), 0);
  *on = true;
  // There is no second Bake: the tiles come from the requests made before the switch.
  Settle();
  EXPECT_GT(mesh().tileCount(), 0);
}

}  // namespace
}  // namespace nav_test
