// Cover walls on one host: where they sample, what blocks a sample, when they
// re-test, the links they put through holes and take away again, and where
// an operator may stand to breach one.
#include "modes/ai_wall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "actors/network_player.h"
#include "common/damage_data.h"
#include "content/bots.h"
#include "content/content.h"
#include "modes/ai_base.h"
#include "platform/core/random.h"
#include "platform/jobs/jobs.h"
#include "platform/nav/nav_agent.h"
#include "platform/nav/nav_link.h"
#include "platform/nav/nav_mesh.h"
#include "platform/nav/nav_surface.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/log_capture.h"
#include "tests/world/world_test_support.h"
#include "world/destruction_manager.h"
#include "world/world_seams.h"

using namespace engine;

namespace {

constexpr float kStep = 0.02f;

RuntimeOptions OneStepPerFrame() {
  RuntimeOptions o;
  o.fixedFrameTime = kStep;
  return o;
}

SceneObject* Box(const std::string& name, const Vec3& min, const Vec3& max, std::string_view tag = {}) {
  SceneObject* o = SceneObject::Create(name);
  o->transform().SetPosition((min + max) * 0.5f);
  o->AddComponent<physics::BoxCollider>(max - min);
  if (!tag.empty()) o->SetTag(tag);
  return o;
}

// A plate structure standing on y = 0 across x = 0 from z = -cols * side / 2
// to z = cols * side / 2, rows * side high.
SceneObject* PlateWall(int rows, int cols, float side = 0.5f, float thickness = 0.2f) {
  return world_test::Wall("plate wall", Vec3(0.f, float(rows) * side * 0.5f, 0.f), rows, cols, side,
                          world_test::TestMaterial("Concrete"), kQuatIdentity, Vec3(1.f), thickness);
}

// A block's cover wall along x = 0 from z = length / 2 (its first end) to z = -length / 2, crossed along x.
AiWall* PlainWall(float length, const Vec3& at = Vec3(0.f)) {
  SceneObject* o = Instantiate(*Resources::Load(AiWall::kTemplatePath), at, Euler(0.f, 90.f, 0.f));
  o->transform().SetLocalScale(Vec3(length, 1.f, 1.f));
  return o->GetComponent<AiWall>();
}

// A converted model's cover wall for the marker box between two corners.
AiWall* ModelWall(const Vec3& min, const Vec3& max, Transform* parent = nullptr) {
  SceneObject* o = Instantiate(*Resources::Load(AiWall::kModelTemplatePath), (min + max) * 0.5f, kQuatIdentity, parent);
  o->transform().SetLocalScale(max - min);
  return o->GetComponent<AiWall>();
}

float Along(const Vec3& p) {
  return p.z;
}

class AiWallTest : public ::testing::Test {
 protected:
  AiWallTest() {
    jobs::SetInlineMode(true);
    content::Install();
  }
  ~AiWallTest() override { jobs::SetInlineMode(false); }

  DestructionManager& Manager() {
    if (!manager_) manager_ = SceneObject::Create("DestructionManager")->AddComponent<DestructionManager>();
    return *manager_;
  }
  // Holes through the wall at x = 0: one blast over the listed points.
  void Blast(const std::vector<Vec3>& points, float radius = 0.3f) {
    std::vector<HitInfo> hits;
    for (const Vec3& p : points) hits.push_back(HitInfo::At(p));
    Manager().DoDamage(hits.front(), 0.125f, radius, hits.size() > 1 ? &hits : nullptr);
    for (int frame = 0; frame < 200 && DestructionManager::DestructionThreadBusy; ++frame) runtime.Frame();
    ASSERT_FALSE(DestructionManager::DestructionThreadBusy);
  }
  // A slot from the floor to 2 m that frees the capsule of the sample at
  // `sampleZ`, and only its capsule, of a wall with samples 0.6 m apart.
  void SlotHole(float sampleZ = 0.2f) {
    std::vector<Vec3> points;
    for (float y = 0.f; y <= 2.01f; y += 0.125f)
      for (int k = 0; k < 4; ++k) points.emplace_back(0.f, y, sampleZ - 0.2f + 0.125f * float(k));
    Blast(points, 0.125f);
  }
  static std::set<float> Open(const AiWall& wall) {
    std::set<float> out;
    for (const auto& [sample, link] : wall.WallHoles)
      if (link) out.insert(std::round(Along(sample) * 10.f) / 10.f);
    return out;
  }
  static std::set<float> Blocked(const AiWall& wall) {
    std::set<float> out;
    for (const Vec3& p : wall.BlockedPositions) out.insert(std::round(Along(p) * 10.f) / 10.f);
    return out;
  }
  void Settle(int maxFrames = 20) {
    for (int i = 0; i < maxFrames; ++i) {
      runtime.Frame();
      if (nav::NavMesh::Get().idle()) return;
    }
    ADD_FAILURE() << "tiles still building";
  }

  Runtime runtime{OneStepPerFrame()};
  DestructionManager* manager_ = nullptr;
};

// ---- samples ----

TEST_F(AiWallTest, SamplesStepFromTheFirstEndAndStopShortOfTheSecond) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Vec3 to;
    float spacing;
    std::vector<float> at;  // distances from the first end
    bool error;
  };
  const Case cases[] = {
      {"3.1 m", Vec3(3.1f, 0.f, 0.f), 0.6f, {0.f, 0.6f, 1.2f, 1.8f, 2.4f, 3.f}, false},
      {"exactly 3 m: not the far end", Vec3(3.f, 0.f, 0.f), 0.6f, {0.f, 0.6f, 1.2f, 1.8f, 2.4f}, false},
      {"0 m", Vec3(0.f), 0.6f, {}, false},
      {"slanted 1 m", Vec3(0.6f, 0.f, 0.8f), 0.6f, {0.f, 0.6f}, false},
      {"spacing 0", Vec3(3.f, 0.f, 0.f), 0.f, {}, true},
      {"negative spacing", Vec3(3.f, 0.f, 0.f), -0.6f, {}, true},
      {"spacing not a number", Vec3(3.f, 0.f, 0.f), nan, {}, true},
      {"end not finite", Vec3(std::numeric_limits<float>::infinity(), 0.f, 0.f), 0.6f, {}, true},
      {"end not a number", Vec3(nan, 0.f, 0.f), 0.6f, {}, true},
  };
  const Vec3 from(1.f, 2.f, 3.f);
  for (const Case& c : cases) {
    engine::testing::LogCapture log;
    const std::vector<Vec3> samples = AiWall::SamplePoints(from, from + c.to, c.spacing);
    ASSERT_EQ(samples.size(), c.at.size()) << c.what;
    const Vec3 dir = glm::length(c.to) > 0.f ? glm::normalize(c.to) : Vec3(0.f);
    for (size_t i = 0; i < samples.size(); ++i) {
      const Vec3 want = from + dir * c.at[i];
      EXPECT_NEAR(glm::distance(samples[i], want), 0.f, 1e-5f) << c.what << " sample " << i;
    }
    EXPECT_EQ(log.Count(LogLevel::Error), c.error ? 1 : 0) << c.what;
  }
}

TEST_F(AiWallTest, TemplatesPutTheEndsWhereTheWallIsAndCrossItAcrossItsLine) {
  // A block's wall: ends on local x, at its own height.
  AiWall* plain = PlainWall(3.1f, Vec3(0.f, 1.f, 0.f));
  std::vector<Vec3> samples = plain->Samples();
  ASSERT_EQ(samples.size(), 6u);
  EXPECT_NEAR(glm::distance(samples.front(), Vec3(0.f, 1.f, 1.55f)), 0.f, 1e-5f);
  EXPECT_NEAR(glm::distance(plain->CrossingAxis(), Vec3(1.f, 0.f, 0.f)), 0.f, 1e-5f);
  // A model's wall: ends at the floor of its marker box, along its longest side.
  AiWall* model = ModelWall(Vec3(-0.1f, 2.f, -1.5f), Vec3(0.1f, 5.f, 1.5f));
  samples = model->Samples();
  ASSERT_EQ(samples.size(), 5u);
  EXPECT_NEAR(glm::distance(samples.front(), Vec3(0.f, 2.f, -1.5f)), 0.f, 1e-5f);
  EXPECT_NEAR(std::fabs(glm::dot(model->CrossingAxis(), Vec3(1.f, 0.f, 0.f))), 1.f, 1e-5f);
}

TEST_F(AiWallTest, ABlocksCoverWallIsPlacedOnTheBlockThenStandsOnItsOwn) {
  SceneObject* block = SceneObject::Create("block");
  block->transform().SetPositionAndRotation(Vec3(5.f, 0.f, 2.f), Euler(0.f, 90.f, 0.f));
  WorldSeams::Get().makeCoverWall(*block, Vec3(0.f, 0.f, 1.f), Vec3(0.f, 90.f, 0.f), Vec3(2.f, 1.f, 0.2f));
  ASSERT_EQ(AiWall::AllWalls.size(), 1u);
  AiWall* wall = AiWall::AllWalls.front().get();
  EXPECT_EQ(wall->transform().parent(), nullptr);
  EXPECT_NEAR(glm::distance(wall->transform().position(), Vec3(6.f, 0.f, 2.f)), 0.f, 1e-5f);
  // 2 m long, turned twice by 90 degrees: along x, crossed along -z.
  const std::vector<Vec3> samples = wall->Samples();
  ASSERT_EQ(samples.size(), 4u);
  EXPECT_NEAR(glm::distance(samples.front(), Vec3(7.f, 0.f, 2.f)), 0.f, 1e-5f);
  EXPECT_NEAR(glm::distance(wall->CrossingAxis(), Vec3(0.f, 0.f, -1.f)), 0.f, 1e-5f);
}

// ---- blocking ----

TEST_F(AiWallTest, PlatesAndBreakablePropsBlockASampleTheFloorAndPlayersDoNot) {
  struct Case {
    const char* what;
    std::function<void(const Vec3& at)> build;
    bool blocked;
  };
  const Case cases[] = {
      {"nothing", [](const Vec3&) {}, false},
      {"a plate structure", [](const Vec3& at) { PlateWall(4, 2)->transform().Translate(at); }, true},
      {"a breakable prop",
       [](const Vec3& at) { Box("crate", at - Vec3(0.3f, 0.f, 0.3f), at + Vec3(0.3f, 0.6f, 0.3f), "PropBreakable"); },
       true},
      {"a plain box", [](const Vec3& at) { Box("box", at - Vec3(0.3f, 0.f, 0.3f), at + Vec3(0.3f, 0.6f, 0.3f)); },
       false},
      {"the floor under it",
       [](const Vec3& at) { Box("floor", at - Vec3(2.f, 1.f, 2.f), at + Vec3(2.f, 0.f, 2.f), "QuadTreeParent"); },
       false},
      {"a ceiling above the tested height",
       [](const Vec3& at) { Box("ceiling", at + Vec3(-2.f, 1.7f, -2.f), at + Vec3(2.f, 2.f, 2.f), "QuadTreeParent"); },
       false},
      {"a player's capsule",
       [](const Vec3& at) {
         SceneObject* player = SceneObject::Create("player");
         player->transform().SetPosition(at + Vec3(0.f, 0.9f, 0.f));
         player->AddComponent<physics::CapsuleCollider>(0.3f, 1.8f);
         player->AddComponent<NetworkPlayer>();
       },
       false},
  };
  // Each case 10 m from the last.
  for (size_t i = 0; i < std::size(cases); ++i) cases[i].build(Vec3(10.f * float(i), 0.f, 0.f));
  Manager();  // plates stand as one collider once their structure is registered
  AiWall* wall = PlainWall(1.f);
  runtime.Frame();
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(wall->IsBlocked(Vec3(10.f * float(i), 0.f, 0.f)), cases[i].blocked) << cases[i].what;
}

TEST_F(AiWallTest, AHoleShotThroughOpensOnlyTheSamplesWhoseWholeCapsuleIsFree) {
  PlateWall(6, 8);  // 3 m high, z from -2 to 2
  Manager();
  AiWall* wall = PlainWall(4.f);  // samples at z = 2, 1.4, 0.8, 0.2, -0.4, -1, -1.6
  runtime.RunFrames(3);
  EXPECT_EQ(Blocked(*wall), (std::set<float>{2.f, 1.4f, 0.8f, 0.2f, -0.4f, -1.f, -1.6f}));
  EXPECT_TRUE(wall->WallHoles.empty());

  SlotHole();
  runtime.RunFrames(2);
  // At z = 0.2 the capsule (z 0 to 0.4) is in the slot; at -0.4 (z -0.6 to -0.2) a plate covers half of it.
  EXPECT_EQ(Open(*wall), (std::set<float>{0.2f}));
  EXPECT_EQ(Blocked(*wall), (std::set<float>{2.f, 1.4f, 0.8f, -0.4f, -1.f, -1.6f}));
}

// ---- timing ----

TEST_F(AiWallTest, AWallReTestsOnItsFirstFrameAndOneStepAfterEachDamageJobOrBuild) {
  PlateWall(6, 8);
  Manager();
  AiWall* wall = PlainWall(4.f);
  EXPECT_TRUE(wall->BlockedPositions.empty());
  runtime.RunFrames(2);
  EXPECT_EQ(wall->BlockedPositions.size(), 7u);

  // A damage job's end: the wall waits for the next step and keeps its list meanwhile.
  SlotHole();
  EXPECT_EQ(wall->BlockedPositions.size(), 7u);
  runtime.Frame();
  EXPECT_FALSE(wall->retestPending());
  ASSERT_EQ(Open(*wall), (std::set<float>{0.2f}));
  const Ref<SceneObject> link = wall->WallHoles.begin()->second;

  // Another job elsewhere on the wall: the open sample keeps its link object.
  Blast({Vec3(0.f, 2.5f, -1.5f)});
  runtime.Frame();
  EXPECT_TRUE(link);
  EXPECT_EQ(wall->WallHoles.begin()->second, link.get());

  // A damage job's end and a build in one frame: one test, no point twice.
  WorldSeams::Get().updateWallsAtPoints();
  SceneObject* built = Box("built", Vec3(-0.1f, 0.f, -0.5f), Vec3(0.1f, 2.f, 0.5f), "QuadTreeParent");
  WorldSeams::Get().updateWallsAtPoints();
  EXPECT_TRUE(wall->retestPending());
  EXPECT_EQ(wall->BlockedPositions.size(), 6u);
  runtime.Frame();
  // Building over the hole took its link away.
  EXPECT_TRUE(wall->WallHoles.empty());
  EXPECT_FALSE(link);
  EXPECT_EQ(wall->BlockedPositions.size(), 7u);
  EXPECT_EQ(Blocked(*wall).size(), 7u);
  (void)built;
}

TEST_F(AiWallTest, AWallTakesItsLinksWithItAndDoesNothingWhereNoMeshIsBuilt) {
  AiWall* wall = PlainWall(3.1f);
  runtime.RunFrames(2);
  ASSERT_EQ(wall->WallHoles.size(), 6u);
  std::vector<Ref<SceneObject>> links;
  for (const auto& [sample, link] : wall->WallHoles) {
    links.push_back(link);
    // Made without a parent, so that nothing stretches them.
    EXPECT_EQ(link->transform().parent(), nullptr);
    EXPECT_NE(link->GetComponent<nav::NavLink>(), nullptr);
  }
  Destroy(&wall->gameObject());
  runtime.Frame();
  for (const Ref<SceneObject>& link : links) EXPECT_FALSE(link);

  // Where navigation does not run (a client), a wall neither tests nor links.
  nav::NavMesh::Get().SetActiveQuery([] { return false; });
  AiWall* idle = PlainWall(3.1f);
  runtime.RunFrames(2);
  WorldSeams::Get().updateWallsAtPoints();
  runtime.RunFrames(2);
  EXPECT_TRUE(idle->WallHoles.empty());
  EXPECT_FALSE(idle->retestPending());
}

// ---- navigation through holes ----

// Two rooms, x < 0 and x > 0, split by a plate wall that stands from z = -4 to 4 between side walls.
class AiWallNavTest : public AiWallTest {
 protected:
  void TwoRooms() {
    Box("ground", Vec3(-6.f, -1.f, -6.f), Vec3(6.f, 0.f, 6.f));
    Box("north", Vec3(-6.f, 0.f, 4.f), Vec3(6.f, 3.f, 4.5f));
    Box("south", Vec3(-6.f, 0.f, -4.5f), Vec3(6.f, 3.f, -4.f));
    PlateWall(6, 16);
    SceneObject* surface = SceneObject::Create("surface");
    auto* s = surface->AddComponent<nav::NavSurface>();
    s->collectObjects = nav::CollectObjects::Volume;
    s->center = Vec3(0.f, 1.f, 0.f);
    s->size = Vec3(12.f, 4.f, 12.f);
    s->bakeOnStart = true;
    Manager();
  }
};

TEST_F(AiWallNavTest, AHoleAndItsReTestMakeThePathAcrossCompleteThroughTheLink) {
  TwoRooms();
  AiWall* wall = PlainWall(8.f);
  Settle();
  runtime.RunFrames(2);
  EXPECT_GT(nav::NavMesh::Get().tileCount(), 0);
  nav::NavPath path;
  const Vec3 from(-3.f, 0.f, 0.f), to(3.f, 0.f, 0.f);
  EXPECT_EQ(nav::NavMesh::FindPath(from, to, path), nav::NavPathStatus::Partial);

  SlotHole(0.4f);
  runtime.RunFrames(3);
  ASSERT_EQ(Open(*wall), (std::set<float>{0.4f}));
  EXPECT_EQ(nav::NavMesh::FindPath(from, to, path), nav::NavPathStatus::Complete);
  bool throughHole = false;
  for (const Vec3& corner : path.corners) throughHole |= std::fabs(corner.x) < 0.7f && std::fabs(corner.z) < 0.6f;
  EXPECT_TRUE(throughHole);

  // A bot walks across through it, at a third of its speed while on the link.
  SceneObject* network = SceneObject::Create("NetworkManager");
  auto* manager = network->AddComponent<net::NetworkManager>();
  net::NetworkManager::SetCurrent(manager);
  ASSERT_TRUE(manager->StartHost());
  SceneObject* bot = Instantiate(*Resources::Load(content::kPvpBotTemplatePath), from, kQuatIdentity);
  bot->GetComponent<net::NetworkObject>()->Spawn();
  AiBase* ai = bot->GetComponent<AiBase>();
  nav::NavAgent* agent = ai->nma.get();
  runtime.Frame();
  ASSERT_TRUE(agent->SetDestination(to));
  int onLink = 0;
  bool crossed = false;
  for (int frame = 0; frame < 600 && !crossed; ++frame) {
    runtime.Frame();
    crossed = bot->transform().position().x > 2.5f;
    if (!agent->onLink()) continue;
    // The speed eases to a third within a few frames.
    if (++onLink > 10) {
      EXPECT_NEAR(agent->speed, ai->UsedSpeed / 3.f, 0.02f * ai->UsedSpeed);
    }
  }
  EXPECT_TRUE(crossed);
  EXPECT_GT(onLink, 20);
  net::NetworkManager::SetCurrent(nullptr);
}

TEST_F(AiWallNavTest, AModelWallUnderAScaledRootLinksAcrossIt1Point2MetresLong) {
  Box("ground", Vec3(-10.f, -1.f, -10.f), Vec3(10.f, 0.f, 10.f));
  SceneObject* root = SceneObject::Create("model");
  root->transform().SetPositionAndRotation(Vec3(1.f, 0.f, 2.f), Euler(0.f, 30.f, 0.f));
  root->transform().SetLocalScale(Vec3(2.f, 1.5f, 3.f));
  AiWall* wall = ModelWall(Vec3(-0.1f, 0.f, -1.f), Vec3(0.1f, 2.f, 1.f), &root->transform());
  // The converter turns the wall as its marker, here as the root.
  wall->transform().SetLocalRotation(kQuatIdentity);
  runtime.RunFrames(3);
  ASSERT_FALSE(wall->WallHoles.empty());
  const std::vector<Vec3> samples = wall->Samples();
  const Vec3 line = glm::normalize(samples.back() - samples.front());
  for (const auto& [sample, object] : wall->WallHoles) {
    auto* link = object->GetComponent<nav::NavLink>();
    ASSERT_NE(link, nullptr);
    EXPECT_FLOAT_EQ(link->width, 0.45f);
    link->Place();
    const Vec3 across = link->worldEnd() - link->worldStart();
    EXPECT_NEAR(glm::length(across), 1.2f, 1e-4f);
    EXPECT_NEAR(glm::dot(glm::normalize(across), line), 0.f, 1e-4f);
    EXPECT_NEAR(across.y, 0.f, 1e-5f);
    EXPECT_NEAR(glm::distance((link->worldStart() + link->worldEnd()) * 0.5f, sample), 0.f, 1e-4f);
  }
}

// ---- breach points ----

class BreachTest : public AiWallTest {
 protected:
  // Open ground with the wall standing on it, and an operator at `at`.
  nav::NavAgent* Operator(const Vec3& at) {
    SceneObject* o = SceneObject::Create("operator");
    o->transform().SetPosition(at);
    auto* agent = o->AddComponent<nav::NavAgent>();
    Settle();
    runtime.RunFrames(2);
    return agent;
  }
  void Ground(float half = 20.f) {
    Box("ground", Vec3(-half, -1.f, -half), Vec3(half, 0.f, half));
    SceneObject* surface = SceneObject::Create("surface");
    auto* s = surface->AddComponent<nav::NavSurface>();
    s->collectObjects = nav::CollectObjects::Volume;
    s->center = Vec3(0.f, 1.f, 0.f);
    s->size = Vec3(2.f * half, 4.f, 2.f * half);
    s->bakeOnStart = true;
  }
};

TEST_F(BreachTest, WithoutAnAgentOrAReachablePointThereIsNoBreach) {
  Ground();
  engine::testing::LogCapture log;
  auto [none, origin] = AiWall::GetBreachingPointFromOutside(Vec3(0.f), Vec3(0.f), nullptr);
  EXPECT_FALSE(none);
  EXPECT_EQ(origin, Vec3(0.f));
  EXPECT_EQ(log.Count(LogLevel::Info), 1);

  // No wall at all.
  nav::NavAgent* agent = Operator(Vec3(-3.f, 0.f, 0.f));
  auto [still, at] = AiWall::GetBreachingPointFromOutside(Vec3(-3.f, 0.f, 0.f), Vec3(0.f), agent);
  EXPECT_FALSE(still);
  EXPECT_EQ(at, Vec3(0.f));
  EXPECT_TRUE(log.Contains(LogLevel::Info, "Not found breaching point!"));
}

TEST_F(BreachTest, TheStandPointIsAMetreOffOnTheOperatorsSideForBlockAndModelWalls) {
  struct Case {
    const char* what;
    bool model;
    float side;  // the operator's x
  };
  const Case cases[] = {
      {"block wall, operator at -x", false, -1.f},
      {"block wall, operator at +x", false, 1.f},
      {"model wall, operator at -x", true, -1.f},
      {"model wall, operator at +x", true, 1.f},
  };
  Ground();
  for (const Case& c : cases) {
    SceneObject* box = Box("wall", Vec3(-0.1f, 0.f, -0.3f), Vec3(0.1f, 2.f, 0.3f), "QuadTreeParent");
    AiWall* wall = c.model ? ModelWall(Vec3(-0.1f, 0.f, -0.3f), Vec3(0.1f, 2.f, 0.3f)) : PlainWall(0.6f);
    const Vec3 pos(4.f * c.side, 0.f, 1.f);
    nav::NavAgent* agent = Operator(pos);
    ASSERT_EQ(wall->BlockedPositions.size(), 1u) << c.what;
    const Vec3 b = wall->BlockedPositions.front();
    auto [stand, charge] = AiWall::GetBreachingPointFromOutside(pos, Vec3(0.f, 0.f, 5.f), agent);
    ASSERT_TRUE(stand) << c.what;
    EXPECT_NEAR(glm::distance(*stand, b + Vec3(c.side, 0.f, 0.f)), 0.f, 1e-4f) << c.what;
    EXPECT_NEAR(glm::distance(charge, b + Vec3(0.f, 1.f, 0.f)), 0.f, 1e-5f) << c.what;
    for (SceneObject* o : {box, &wall->gameObject(), &agent->gameObject()}) Destroy(o);
    runtime.RunFrames(2);
  }
}

TEST_F(BreachTest, OnlyStandPointsWithACompletePathAreChosen) {
  Ground();
  // The operator's room: x from -6 to -0.5, closed all round; the cover wall is its east side.
  Box("room west", Vec3(-6.5f, 0.f, -3.f), Vec3(-6.f, 3.f, 3.f));
  Box("room north", Vec3(-6.5f, 0.f, 3.f), Vec3(0.1f, 3.f, 3.5f));
  Box("room south", Vec3(-6.5f, 0.f, -3.5f), Vec3(0.1f, 3.f, -3.f));
  Box("room east", Vec3(-0.1f, 0.f, -3.f), Vec3(0.1f, 3.f, 3.f), "QuadTreeParent");
  PlainWall(6.f);
  // A wall outside, nearer the goal: its stand points cannot be reached.
  Box("outside", Vec3(7.9f, 0.f, -3.f), Vec3(8.1f, 3.f, 3.f), "QuadTreeParent");
  PlainWall(6.f, Vec3(8.f, 0.f, 0.f));
  const Vec3 pos(-3.f, 0.f, 0.f), goal(12.f, 0.f, 0.f);
  nav::NavAgent* agent = Operator(pos);
  for (uint32_t seed = 0; seed < 20; ++seed) {
    Random::InitState(seed);
    auto [stand, charge] = AiWall::GetBreachingPointFromOutside(pos, goal, agent);
    ASSERT_TRUE(stand) << agent->onMesh();
    EXPECT_NEAR(stand->x, -1.f, 1e-4f) << "seed " << seed;
  }
}

TEST_F(BreachTest, EveryDrawIsAmongTheTenStandPointsNearestTheGoal) {
  Ground();
  Box("wall", Vec3(-0.1f, 0.f, -7.3f), Vec3(0.1f, 2.f, 7.3f), "QuadTreeParent");
  AiWall* wall = PlainWall(14.5f);  // 25 samples
  const Vec3 pos(-3.f, 0.f, 0.f), goal(-1.f, 0.f, -30.f);
  nav::NavAgent* agent = Operator(pos);
  ASSERT_EQ(wall->BlockedPositions.size(), 25u);
  // The 10 stand points nearest the goal are those of the 10 southernmost samples.
  std::vector<float> zs;
  for (const Vec3& b : wall->BlockedPositions) zs.push_back(b.z);
  std::sort(zs.begin(), zs.end());
  const float tenth = zs[9];
  std::set<float> drawn;
  for (uint32_t seed = 0; seed < 60; ++seed) {
    Random::InitState(seed);
    auto [stand, charge] = AiWall::GetBreachingPointFromOutside(pos, goal, agent);
    ASSERT_TRUE(stand);
    EXPECT_LE(stand->z, tenth + 1e-4f) << "seed " << seed;
    drawn.insert(stand->z);
  }
  // Drawn from all ten, not always the nearest.
  EXPECT_GT(drawn.size(), 5u);
}

}  // namespace
