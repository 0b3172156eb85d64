// The bots' navigation mesh on the built-in maps: built on the host from the
// map's surface and the converted floors, kept in step with their damage.
#include <gtest/gtest.h>

#include "content/content.h"
#include "content/maps/maps.h"
#include "platform/jobs/jobs.h"
#include "platform/nav/nav_agent.h"
#include "platform/nav/nav_mesh.h"
#include "platform/nav/nav_surface.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/scene/runtime.h"
#include "platform/testing/peer_group.h"
#include "world/destruction_manager.h"
#include "world/dynamic_structure.h"

using namespace engine;
using engine::nav::NavMesh;
using engine::nav::NavPath;
using engine::nav::NavPathStatus;

namespace {

const Vec3 kGarden(-6.f, 0.f, -14.f);
const Vec3 kLivingRoom(-3.5f, 0.25f, -3.f);
const Vec3 kBedroom(-3.f, 3.5f, 1.f);
// Lies in a tile that damage to the house does not reach, so its generation serves as the control
// for rebuilds that must stay local.
const Vec3 kFar(40.f, 0.f, 40.f);
// Within a cell's height of the floor, and closer than an agent's radius.
const Vec3 kTight(0.2f, 0.3f, 0.2f);

// A fixed 0.02 s per frame turns frame counts into game time: the fixture's 60 frames are 1.2 s,
// and the walk's limit of 3000 is a minute.
RuntimeOptions OneStepPerFrame() {
  RuntimeOptions o;
  o.fixedFrameTime = 0.02f;
  return o;
}

// Only whether a mesh point lies within the extents counts; the point itself is dropped. Wider
// extents give a looser answer, so a check that something is absent needs them small, or a floor
// nearby would satisfy it.
bool OnMesh(const Vec3& p, const Vec3& extents = kTight) {
  Vec3 at;
  return NavMesh::NearestPoint(p, at, extents);
}

int TileX(const Vec3& p) {
  return NavMesh::TileCoord(p.x);
}
int TileZ(const Vec3& p) {
  return NavMesh::TileCoord(p.z);
}

// Matches the carrier by its own name and the names of its parent and grandparent, as the name
// alone need not be unique. The parent named "GeneratedStructure" must itself have a parent.
// Returns null if nothing matches, so callers assert first.
SceneObject* AiFloors() {
  for (DynamicStructure* d : FindObjectsOfType<DynamicStructure>(false))
    if (d->gameObject().name == "AiFloors" && d->gameObject().transform().parent() &&
        d->gameObject().transform().parent()->gameObject().name == "GeneratedStructure" &&
        d->gameObject().transform().parent()->parent()->gameObject().name == "Big House")
      return &d->gameObject();
  return nullptr;
}

class BigHouseNavigation : public ::testing::Test {
 protected:
  BigHouseNavigation() {
    // Set before the scene loads, so that the jobs started by loading already run inline. The
    // switch is shared by the whole process, hence the reset in the destructor.
    jobs::SetInlineMode(true);
    content::Install();
    runtime.LoadSceneNow(content::kBigHouseScene);
    // Past the floors' first navigation build, a second after waking.
    runtime.RunFrames(60);
  }
  ~BigHouseNavigation() override { jobs::SetInlineMode(false); }
  Runtime runtime{OneStepPerFrame()};
};

TEST_F(BigHouseNavigation, TheGardenAndBothFloorsAreOnTheMeshAndTheStairsJoinThem) {
  // With no build outstanding, the probes below read a finished mesh.
  EXPECT_TRUE(NavMesh::Get().idle());
  EXPECT_TRUE(OnMesh(kGarden));
  EXPECT_TRUE(OnMesh(kLivingRoom));
  EXPECT_TRUE(OnMesh(kBedroom));
  // A wall's inside and its top are no place to stand.
  EXPECT_FALSE(OnMesh(Vec3(-6.f, 1.f, -4.875f), Vec3(0.2f, 1.5f, 0.2f)));
  EXPECT_FALSE(OnMesh(Vec3(-3.f, 6.5f, -4.875f)));

  NavPath path;
  // Asserted, because the next line reads the last corner and a failed search may leave none.
  ASSERT_EQ(NavMesh::FindPath(kGarden, kBedroom, path), NavPathStatus::Complete);
  EXPECT_NEAR(path.corners.back().y, kBedroom.y, 0.15f);
  bool onStairs = false;
  // Counts a corner halfway up within the stairs' x range. The garden at height 0 and the bedroom
  // at 3.5 both fall outside 1 to 3, so the end points cannot pass for the stairs.
  for (const Vec3& c : path.corners) onStairs |= c.y > 1.f && c.y < 3.f && c.x > 1.9f && c.x < 5.4f;
  EXPECT_TRUE(onStairs) << "the way up is the stairs";
}

TEST_F(BigHouseNavigation, AnAgentWalksFromTheGardenUpTheStairsToTheBedroom) {
  SceneObject* o = SceneObject::Create("agent");
  o->transform().SetPosition(kGarden);
  auto* agent = o->AddComponent<nav::NavAgent>();
  runtime.Frame();
  ASSERT_TRUE(agent->SetDestination(kBedroom));
  EXPECT_EQ(agent->pathStatus(), NavPathStatus::Complete);
  float highest = 0.f;
  // Only the horizontal distance ends the walk. An agent standing below the bedroom would end it
  // too, which is why the height is checked separately afterwards.
  for (int i = 0; i < 3000 && glm::length(Vec2(o->transform().position().x - kBedroom.x,
                                               o->transform().position().z - kBedroom.z)) > 0.1f;
       ++i) {
    runtime.Frame();
    highest = std::max(highest, o->transform().position().y);
  }
  const Vec3 at = o->transform().position();
  EXPECT_LT(glm::length(Vec2(at.x - kBedroom.x, at.z - kBedroom.z)), 0.1f);
  EXPECT_NEAR(at.y, kBedroom.y, 0.15f);
  EXPECT_LT(highest, kBedroom.y + 0.3f) << "never above the first floor";
}

TEST_F(BigHouseNavigation, AHoleShotThroughAFloorLeavesTheMeshAfterTheNextStep) {
  SceneObject* floors = AiFloors();
  ASSERT_NE(floors, nullptr);
  ASSERT_NE(floors->GetComponent<nav::NavSurface>(), nullptr);
  const Vec3 hole(-5.5f, 3.5f, -2.5f);
  // Without this the later check proves nothing: a point that was never on the mesh would also be
  // missing after the shot.
  ASSERT_TRUE(OnMesh(hole));
  NavMesh& mesh = NavMesh::Get();
  // Both generations are read before the damage, so the checks below compare against a settled
  // mesh.
  const uint32_t far = mesh.TileGeneration(TileX(kFar), TileZ(kFar));
  const uint32_t under = mesh.TileGeneration(TileX(hole), TileZ(hole));

  DestructionManager::instance->DoDamage(HitInfo::At(hole), 0.25f, 0.6f);
  // Waits at most 200 frames, or 4 s; the assertion after the loop tells a finished job from a
  // timeout.
  int frames = 0;
  while (DestructionManager::DestructionThreadBusy && frames++ < 200) runtime.Frame();
  ASSERT_FALSE(DestructionManager::DestructionThreadBusy);
  // The job's re-mesh is taken in at the next step.
  runtime.Frame();
  EXPECT_FALSE(OnMesh(hole));
  // The bedroom is still there, so the floor was rebuilt around the hole and not dropped whole.
  EXPECT_TRUE(OnMesh(kBedroom));
  EXPECT_EQ(mesh.TileGeneration(TileX(hole), TileZ(hole)), under + 1);
  EXPECT_EQ(mesh.TileGeneration(TileX(kFar), TileZ(kFar)), far) << "tiles away from the floors stay";

  // Three re-meshes in one step: one rebuild.
  std::vector<SceneObject*> structures;
  for (Transform* t : floors->transform().children()) structures.push_back(&t->gameObject());
  ASSERT_GE(structures.size(), 3u);
  // No frame runs between the three calls, so their re-meshes fall into one step. The generation
  // then goes from under + 1 to under + 2, not to under + 4.
  for (int i = 0; i < 3; ++i) DestructionManager::instance->OptimizeStructure(structures[size_t(i)], false);
  runtime.Frame();
  runtime.Frame();
  EXPECT_EQ(mesh.TileGeneration(TileX(hole), TileZ(hole)), under + 2);
}

TEST_F(BigHouseNavigation, TheLastFloorGoneLeavesTheMesh) {
  SceneObject* floors = AiFloors();
  ASSERT_NE(floors, nullptr);
  std::vector<SceneObject*> structures;
  // Gathered before anything is destroyed, so the loop below does not walk a child list that
  // changes under it. The plates are copied for the same reason.
  for (Transform* t : floors->transform().children()) structures.push_back(&t->gameObject());
  // Every floor loses every plate, as a long bombardment would have it.
  const Ref<SceneObject> carrier(floors);
  for (SceneObject* s : structures) {
    std::vector<Transform*> plates = s->transform().children();
    for (Transform* plate : plates) Destroy(&plate->gameObject());
    // Called once the structure's plates are destroyed, so the re-mesh finds nothing left to stand
    // on.
    DestructionManager::instance->OptimizeStructure(s, false);
  }
  runtime.RunFrames(3);
  EXPECT_FALSE(carrier) << "the floors' carrier goes with its last floor";
  EXPECT_FALSE(OnMesh(kBedroom));
  EXPECT_TRUE(OnMesh(kGarden));
  // What stood on the first floor is gone with it: the way up ends below.
  NavPath path;
  // Any status but Complete will do, since a partial path to the foot of the stairs is as good an
  // answer as none.
  EXPECT_NE(NavMesh::FindPath(kGarden, kBedroom, path), NavPathStatus::Complete);
}

TEST(MapNavigation, OnlyTheHostBuilds) {
  engine::testing::PeerGroupOptions options;
  options.frameTime = 0.02f;
  engine::testing::PeerGroup group(
      2,
      [](int) {
        jobs::SetInlineMode(true);
        content::Install();
        Runtime::Get().LoadSceneNow(content::kFlatScene);
        auto* manager = SceneObject::Create("NetworkManager")->AddComponent<net::NetworkManager>();
        // Both peers use the same loopback name, which lets the client reach the host without a
        // real network.
        manager->SetTransport(std::make_unique<net::LoopbackTransport>("navigation-host-only"));
        net::NetworkManager::SetCurrent(manager);
      },
      options);
  ASSERT_TRUE(group.Call(0, [] { return net::NetworkManager::current()->StartHost(); }));
  ASSERT_TRUE(group.Call(1, [] { return net::NetworkManager::current()->StartClient(); }));
  // The client must be connected before the count is read, or its zero would say nothing about its
  // role.
  ASSERT_TRUE(group.StepUntil(1, [] { return net::NetworkManager::current()->IsConnectedClient(); }));
  group.Step(3);
  EXPECT_GT(group.Call(0, [] { return NavMesh::Get().tileCount(); }), 0);
  // The client has loaded the same scene as the host, so its empty mesh comes from its role and
  // not from a lack of ground.
  EXPECT_EQ(group.Call(1, [] { return NavMesh::Get().tileCount(); }), 0);
}

}  // namespace
