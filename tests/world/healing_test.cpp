// Peers that heal and a host that bounds what clients make it do: a host and
// two clients in one process. A client whose plates differ from the host's
// (for any cause) is repaired from the host's snapshot within a round trip;
// relayed hits are never dropped on a client, and jobs cut alike at the split
// cap whatever each peer's frame timing; a client's hits no weapon in its
// hands makes are refused and reported back to it, and those past its
// weapon's rate or its split budget wait, up to a bound.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "world_test_support.h"

using namespace world_test;
using engine::net::NetworkManager;
using engine::net::NetworkObject;

namespace {

constexpr int kFront = 0;  // index of the front wall among the scene's structures

void RegisterContent() {
  SceneManager::Register(1, "Yard", [] {
    SceneObject* m = SceneObject::Create("Destruction");
    m->AddComponent<NetworkObject>();
    m->AddComponent<DestructionManager>();
    auto concrete = TestMaterial("Concrete");
    Wall("front", Vec3(0.f, 2.f, 10.f), 8, 8, 0.5f, concrete, Euler(0.f, 90.f, 0.f));
    Wall("side", Vec3(5.f, 2.f, 6.f), 8, 8, 0.5f, concrete);
  });
}

NetworkManager& Net() {
  return *NetworkManager::current();
}

// A point on the front wall, spread by a seed.
Vec3 FrontPoint(uint32_t seed) {
  seed = seed * 2654435761u + 12345u;
  const float u = float(seed % 1000u) / 1000.f, v = float((seed / 1000u) % 1000u) / 1000.f;
  return Vec3(-1.8f + 3.6f * u, 0.2f + 3.6f * v, 10.f);
}

class HealingTest : public ::testing::Test {
 protected:
  // Frame times per peer: 0.08 s is four physics steps a frame, 0.02 s one.
  void Start(std::vector<float> frameTimes = {0.02f, 0.02f, 0.02f}) {
    TearDown();
    group.reset();
    const std::string address = UniqueAddress();
    engine::testing::PeerGroupOptions options;
    options.frameTime = 0.02f;
    group = std::make_unique<engine::testing::PeerGroup>(
        3,
        [address](int) {
          RegisterContent();
          Runtime::Get().LoadSceneNow(1);
          AddNetworkManager(address);
        },
        options);
    ASSERT_TRUE(group->Call(0, [] { return Net().StartHost(); }));
    for (int i = 1; i < 3; ++i) ASSERT_TRUE(group->Call(i, [] { return Net().StartClient(); }));
    for (int i = 1; i < 3; ++i) ASSERT_TRUE(group->StepUntil(i, [] { return Net().IsConnectedClient(); }));
    group->Step(3);
    for (int p = 0; p < 3; ++p) {
      const float t = frameTimes[size_t(p)];
      group->Run(p, [t] { Runtime::Get().SetFixedFrameTime(t); });
      group->Run(p, [this, p] { logs[size_t(p)] = std::make_unique<engine::testing::LogCapture>(); });
    }
  }
  void TearDown() override {
    if (!group) return;
    for (int p = 0; p < 3; ++p) group->Run(p, [this, p] { logs[size_t(p)].reset(); });
  }
  bool AllIdle() {
    bool idle = true;
    for (int p = 0; p < 3; ++p) idle = idle && group->Call(p, [] { return Manager().Idle(); });
    return idle;
  }
  // Steps until every peer has been idle for a while (hashes and repairs have had their round trips).
  void Settle() {
    int quiet = 0;
    for (int frame = 0; frame < 6000 && quiet < 20; ++frame) {
      group->Step(1);
      quiet = AllIdle() ? quiet + 1 : 0;
    }
    ASSERT_EQ(quiet, 20) << "the peers never settled";
  }
  std::vector<PlateSet> Plates() {
    std::vector<PlateSet> out;
    for (int p = 0; p < 3; ++p) out.push_back(group->Call(p, [] { return PlatesOfAllStructures(); }));
    return out;
  }
  bool Identical() {
    const std::vector<PlateSet> sets = Plates();
    return AllIdle() && sets[1] == sets[0] && sets[2] == sets[0];
  }
  int Repairs(int peer) {
    return group->Call(peer, [] { return Manager().RepairsApplied; });
  }
  int Logged(int peer, const std::string& text) {
    return group->Call(peer, [this, peer, &text] { return logs[size_t(peer)]->Count(text); });
  }
  // The host knows both clients to hold a weapon of grain 0.1 and reach 0.15
  // whose hit scatters up to `points` points.
  void HoldWeapon(int points) {
    group->Run(0, [points] {
      WorldSeams::Get().clientHitSources.Install([points](uint64_t) {
        return std::optional(std::vector<ClientHitSource>{ClientHitSource{0.1f, 0.15f, points}});
      });
    });
  }
  int32_t FrontId() {
    return group->Call(0, [] { return DestructionManager::structures().records()[kFront]->Id; });
  }

  std::unique_ptr<engine::testing::PeerGroup> group;
  std::array<std::unique_ptr<engine::testing::LogCapture>, 3> logs;
};

TEST_F(HealingTest, ADivergedClientIsRepairedFromTheHostWithinASecond) {
  struct Case {
    const char* name;
    std::function<void(engine::testing::PeerGroup&)> diverge;
  };
  const std::vector<Case> cases = {
      {"a hit applied on one client alone",
       [](engine::testing::PeerGroup& g) {
         g.Run(1, [] { Manager().DoDamage(HitInfo::At(Vec3(0.f, 2.f, 10.f)), 0.1f, 0.3f, nullptr, false, true); });
         g.Step(1);
         g.Run(0, [] { Hit(Vec3(1.f, 3.f, 10.f), 0.1f, 0.2f); });
       }},
      {"the client's hit and the host's of another grain at one spot in one frame",
       [](engine::testing::PeerGroup& g) {
         g.Run(1, [] { Hit(Vec3(0.f, 2.f, 10.f), 0.05f, 0.2f); });
         g.Run(0, [] { Hit(Vec3(0.f, 2.f, 10.f), 0.1f, 0.2f); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    c.diverge(*group);
    int frames = 0;
    while (frames < 50 && !Identical()) {
      group->Step(1);
      ++frames;
    }
    EXPECT_TRUE(Identical()) << "not identical one second after the hits";
    Settle();
    EXPECT_TRUE(Identical());
    EXPECT_EQ(Repairs(1), 1);
    EXPECT_EQ(Logged(1, Str("Structure ", FrontId(), " differed from the host's")), 1);
    EXPECT_EQ(Repairs(2), 0);
  }
}

TEST_F(HealingTest, NoRepairIsAskedForWithoutADivergence) {
  Start();
  // 300 host hits, one a frame, and a client's own now and then on the other wall.
  for (int frame = 0; frame < 300; ++frame) {
    group->Run(0, [frame] { Hit(FrontPoint(uint32_t(frame)), 0.1f, 0.15f); });
    if (frame % 25 == 0)
      group->Run(1, [frame] { Hit(Vec3(5.f, 0.5f + 0.01f * float(frame), 6.f - 1.5f), 0.1f, 0.2f); });
    group->Step(1);
  }
  Settle();
  EXPECT_TRUE(Identical());
  EXPECT_GT(group->Call(0, [] { return Manager().HashBytesSent(); }), 0u);
  EXPECT_EQ(Repairs(1), 0);
  EXPECT_EQ(Repairs(2), 0);
}

TEST_F(HealingTest, ARepairNeverTakesAwayHitsAClientMadeAfterItsSnapshot) {
  Start();
  HoldWeapon(6);
  // A refused hit makes the client ask for the wall at once, while its own
  // hits at that wall are still on their way to the host.
  group->Run(1, [] { Manager().SendDamageToServer_ServerRpc(NetRayHit(FrontPoint(99), 0.05f, 0.15f, false)); });
  for (uint32_t frame = 0; frame < 30; ++frame) {
    group->Run(1, [frame] { Hit(FrontPoint(frame), 0.1f, 0.15f); });
    group->Step(1);
  }
  Settle();
  EXPECT_GE(Logged(1, "The host refused"), 1);
  EXPECT_TRUE(Identical());
  // Nothing differed: the refused hit was never applied here.
  EXPECT_EQ(Repairs(1), 0);
  EXPECT_EQ(Repairs(2), 0);
}

TEST_F(HealingTest, AClientRefusedMoreHitsThanAFramesReportsIsStillRepaired) {
  Start();
  HoldWeapon(6);
  // Applied here at once, and every one refused: past the reports of a frame, a count.
  group->Run(1, [] {
    std::vector<Vec3> points;
    for (uint32_t k = 0; k < 200; ++k) points.push_back(FrontPoint(k));
    MultiHit(points, 0.05f, 0.15f);
  });
  Settle();
  for (int frame = 0; frame < 100 && !Identical(); ++frame) group->Step(1);
  EXPECT_TRUE(Identical());
  EXPECT_GE(Repairs(1), 1);
}

TEST_F(HealingTest, AClientFarBehindAHostFloodDropsNoRelayedHit) {
  Start({0.02f, 0.08f, 0.02f});
  // The clients' bound is far below the flood: it only warns.
  for (int p = 1; p < 3; ++p) group->Run(p, [] { Manager().MaxQueuedHits = 64; });
  for (int frame = 0; frame < 300; ++frame) {
    group->Run(0, [frame] {
      std::vector<Vec3> points;
      for (uint32_t k = 0; k < 32; ++k) points.push_back(FrontPoint(uint32_t(frame) * 32u + k));
      MultiHit(points, 0.1f, 0.15f);
    });
    group->Step(1);
  }
  Settle();
  EXPECT_TRUE(Identical());
  for (int p = 1; p < 3; ++p) {
    EXPECT_EQ(Logged(p, "dropped"), 0) << "client " << p;
    EXPECT_EQ(Repairs(p), 0) << "client " << p;
  }
}

TEST_F(HealingTest, JobsCutAtTheSplitCapAlikeWhateverTheFrameTiming) {
  Start({0.08f, 0.02f, 0.02f});
  for (int p = 0; p < 3; ++p) group->Run(p, [] { Manager().MaxPlateSplitsPerJob = 40; });
  for (int k = 0; k < 3; ++k) {
    group->Run(0, [k] { Hit(Vec3(-1.f + float(k), 2.f, 10.f), 0.02f, 1.f); });
    group->Step(1);
  }
  Settle();
  EXPECT_GT(Logged(0, "plate splits"), 0);  // the cap was reached
  EXPECT_TRUE(Identical());
  // Alike by the jobs' grouping, not by repair.
  EXPECT_EQ(Repairs(1), 0);
  EXPECT_EQ(Repairs(2), 0);
}

TEST_F(HealingTest, TheHostRefusesWhatNoWeaponInAClientsHandsMakes) {
  struct Case {
    const char* name;
    float voxelSize, radius;
    int pointsAFrame;
    float budget;
    int backlog;  // points that may wait past the weapon's rate or the budget
  };
  const std::vector<Case> cases = {
      {"another weapon's grain", 0.05f, 0.15f, 1, 60000.f, 1024},
      {"a radius of 10", 0.1f, 10.f, 1, 60000.f, 1024},
      {"65 points in a frame", 0.1f, 0.15f, 65, 60000.f, 32},
      {"past its split budget", 0.1f, 0.15f, 6, 40.f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    const float budget = c.budget;
    const int backlog = c.backlog;
    group->Run(0, [budget, backlog] {
      Manager().ClientSplitBudgetPerSecond = budget;
      Manager().MaxNetBacklog = backlog;
    });
    HoldWeapon(6);
    const PlateSet before = Plates()[0];
    group->Run(1, [&c] {
      for (int k = 0; k < c.pointsAFrame; ++k)
        Manager().SendDamageToServer_ServerRpc(NetRayHit(FrontPoint(uint32_t(k)), c.voxelSize, c.radius, false));
    });
    // The honest client's hit in the same frame, on the other wall.
    group->Run(2, [] { Hit(Vec3(5.f, 2.f, 6.f), 0.1f, 0.15f); });
    Settle();
    EXPECT_GE(Logged(0, "refused"), 1);
    EXPECT_GE(Logged(1, "The host refused"), 1);
    EXPECT_EQ(Logged(2, "The host refused"), 0);
    EXPECT_TRUE(Identical());
    EXPECT_EQ(Repairs(2), 0);
    EXPECT_NE(Plates()[0], before);  // the honest hit went through
  }
}

// Finding what a client holds looks through the scene: a flood of refused
// points must not make the host do it once per point.
TEST_F(HealingTest, AFloodOfRefusedPointsLooksUpTheClientsHandsAFewTimesAFrame) {
  Start();
  auto lookups = std::make_shared<int>(0);
  group->Run(0, [lookups] {
    WorldSeams::Get().clientHitSources.Install([lookups](uint64_t) {
      ++*lookups;
      return std::optional(std::vector<ClientHitSource>{ClientHitSource{0.1f, 0.15f, 2}});
    });
  });
  group->Run(1, [] {
    for (uint32_t k = 0; k < 500; ++k)
      Manager().SendDamageToServer_ServerRpc(NetRayHit(FrontPoint(k), 0.05f, 0.15f, false));
  });
  Settle();
  EXPECT_GE(Logged(1, "The host refused"), 1);
  EXPECT_GE(group->Call(0, [lookups] { return *lookups; }), 1);
  EXPECT_LE(group->Call(0, [lookups] { return *lookups; }), 4);
  EXPECT_TRUE(Identical());
}

TEST_F(HealingTest, AFloodRefusedForAFullQueueIsLoggedAndReportedAsAnyRefusal) {
  Start();
  group->Run(0, [] {
    Manager().MaxQueuedHits = 0;
    Manager().ClientSplitBudgetPerSecond = 1e9f;
  });
  group->Run(1, [] {
    for (uint32_t k = 0; k < 300; ++k)
      Manager().SendDamageToServer_ServerRpc(NetRayHit(FrontPoint(k), 0.1f, 0.15f, false));
  });
  Settle();
  EXPECT_GE(Logged(0, "queue"), 1);
  EXPECT_LE(Logged(0, "queue"), 3);  // a line a frame, not a line a point
  EXPECT_GE(Logged(1, "The host refused"), 1);
  EXPECT_TRUE(Identical());
}

// A host up for days sees many clients come and go: what it kept for each must go with it.
TEST_F(HealingTest, TheHostForgetsTheBudgetsAndAsksOfClientsThatLeft) {
  Start();
  HoldWeapon(6);
  const uint64_t leaver = group->Call(2, [] { return Net().LocalClientId(); });
  const int32_t front = FrontId();
  for (int p = 1; p < 3; ++p)
    group->Run(p, [front] {
      Hit(FrontPoint(7), 0.1f, 0.15f);
      Manager().AskForStructure_ServerRpc(front);
    });
  Settle();
  ASSERT_TRUE(group->Call(0, [leaver] { return Manager().KeepsStateFor(leaver); }));
  group->Run(2, [] { Net().Shutdown(); });
  ASSERT_TRUE(group->StepUntil(0, [leaver] { return !Net().IsConnectedClientId(leaver); }));
  group->Run(1, [] { Hit(FrontPoint(8), 0.1f, 0.15f); });
  group->Step(3);
  EXPECT_FALSE(group->Call(0, [leaver] { return Manager().KeepsStateFor(leaver); }));
  const uint64_t stayer = group->Call(1, [] { return Net().LocalClientId(); });
  EXPECT_TRUE(group->Call(0, [stayer] { return Manager().KeepsStateFor(stayer); }));
}

TEST_F(HealingTest, AClientsPointsPastItsWeaponsRateWaitAndAreAllTaken) {
  Start();
  HoldWeapon(2);
  // Seconds of shots arriving at once after a stall: two points a frame are taken, the rest wait in order.
  group->Run(1, [] {
    for (uint32_t k = 0; k < 40; ++k) Hit(FrontPoint(k), 0.1f, 0.15f);
  });
  group->Step(2);
  EXPECT_FALSE(group->Call(0, [] { return Manager().Idle(); }));
  Settle();
  EXPECT_EQ(Logged(0, "refused"), 0);
  EXPECT_TRUE(Identical());
  EXPECT_EQ(Repairs(1), 0);
  EXPECT_EQ(Repairs(2), 0);
}

}  // namespace
