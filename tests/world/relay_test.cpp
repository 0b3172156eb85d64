// Damage relayed between a host and two clients in one process: every peer
// ends with the same plates, whatever the batching of hits into jobs and
// however many physics steps fall in a frame; hostile hits go nowhere.
#include <functional>
#include <limits>

#include "platform/physics/primitive_colliders.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "world/damagable.h"
#include "world_test_support.h"

using namespace world_test;
using engine::net::NetworkManager;
using engine::net::NetworkObject;

namespace {

// A building of three walls and a receiver beside each client's target.
void RegisterContent() {
  SceneManager::Register(1, "Building", [] {
    SceneObject* m = SceneObject::Create("Destruction");
    m->AddComponent<NetworkObject>();
    m->AddComponent<DestructionManager>();
    auto concrete = TestMaterial("Concrete");
    Wall("front", Vec3(0.f, 2.f, 10.f), 8, 8, 0.5f, concrete, Euler(0.f, 90.f, 0.f));
    Wall("side", Vec3(5.f, 2.f, 6.f), 8, 8, 0.5f, concrete);
    Wall("back", Vec3(0.f, 2.f, 2.f), 4, 4, 1.f, concrete, Euler(0.f, 90.f, 0.f));
    SceneObject* r = SceneObject::Create("Receiver");
    r->transform().SetPosition(Vec3(4.8f, 2.f, 6.f));
    r->AddComponent<physics::SphereCollider>(0.1f);
    r->AddComponent<Damagable>()->OnlyDirectDamage = false;
    r->AddComponent<DamageCounter>();
  });
}

NetworkManager& Net() {
  return *NetworkManager::current();
}

struct Shot {
  int frame;
  int peer;
  std::vector<Vec3> points;
  float voxelSize, radius;
};

// The host's own hits in bursts while it is busy (overlapping each other and
// of two kinds), and the clients' hits, apart from the host's and each
// other's in time and space.
std::vector<Shot> Barrage() {
  std::vector<Shot> shots;
  for (int i = 0; i < 6; ++i)  // rifle hits, one a frame, on the front wall
    shots.push_back({i, 0, {Vec3(-0.3f + 0.12f * float(i), 2.1f, 10.f)}, 0.1f, 0.15f});
  shots.push_back({2,
                   0,
                   {Vec3(0.5f, 1.f, 10.f), Vec3(0.8f, 1.2f, 10.f), Vec3(0.3f, 0.8f, 10.f), Vec3(0.6f, 0.5f, 10.f),
                    Vec3(1.f, 1.f, 10.f), Vec3(0.2f, 1.3f, 10.f)},
                   0.25f,
                   0.6f});  // an explosive's six points
  shots.push_back({3, 0, {Vec3(-1.f, 3.f, 10.f)}, 0.1f, 0.15f});
  shots.push_back({40, 1, {Vec3(5.f, 2.f, 6.f)}, 0.1f, 0.2f});  // client 1, the side wall
  shots.push_back({41, 1, {Vec3(5.f, 3.f, 7.f), Vec3(5.f, 3.1f, 7.2f), Vec3(5.f, 2.9f, 6.9f)}, 0.1f, 0.1f});
  shots.push_back({80, 2, {Vec3(1.f, 1.f, 2.f)}, 0.25f, 0.8f});  // client 2, the back wall
  for (int i = 0; i < 4; ++i)                                    // the host again, a burst on the side wall's other end
    shots.push_back({120 + i, 0, {Vec3(5.f, 1.f, 4.f + 0.1f * float(i))}, 0.1f, 0.25f});
  return shots;
}

void Fire(const Shot& s) {
  std::vector<HitInfo> hits;
  for (const Vec3& p : s.points) hits.push_back(HitInfo::At(p));
  Manager().DoDamage(hits.front(), s.voxelSize, s.radius, s.points.size() > 1 ? &hits : nullptr);
}

// A host and two clients on the building.
class RelayTest : public ::testing::Test {
 protected:
  void Start(float frameTime = 0.02f) {
    const std::string address = UniqueAddress();
    engine::testing::PeerGroupOptions options;
    options.frameTime = frameTime;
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
  }
  // Steps until no peer runs a job or holds a hit, for a while.
  void Settle() {
    int quiet = 0;
    for (int frame = 0; frame < 3000 && quiet < 10; ++frame) {
      group->Step(1);
      bool idle = true;
      for (int p = 0; p < 3; ++p)
        idle = idle && group->Call(p, [] {
          return !DestructionManager::DestructionThreadBusy && Manager().netHitsQueue.empty();
        });
      quiet = idle ? quiet + 1 : 0;
    }
    ASSERT_EQ(quiet, 10) << "the peers never settled";
  }
  // Runs the barrage frame by frame and returns every peer's plates.
  std::vector<PlateSet> RunBarrage() {
    const std::vector<Shot> shots = Barrage();
    for (int frame = 0; frame <= 130; ++frame) {
      for (const Shot& s : shots)
        if (s.frame == frame) group->Run(s.peer, [&s] { Fire(s); });
      group->Step(1);
    }
    Settle();
    std::vector<PlateSet> sets;
    for (int p = 0; p < 3; ++p) sets.push_back(group->Call(p, [] { return PlatesOfAllStructures(); }));
    return sets;
  }
  template <class F>
  auto OnEvery(F fn) {
    std::vector<decltype(fn())> out;
    for (int p = 0; p < 3; ++p) out.push_back(group->Call(p, fn));
    return out;
  }

  std::unique_ptr<engine::testing::PeerGroup> group;
};

TEST_F(RelayTest, EveryPeerEndsWithTheSamePlates) {
  Start();
  const PlateSet before = group->Call(0, [] { return PlatesOfAllStructures(); });
  const std::vector<PlateSet> after = RunBarrage();
  EXPECT_NE(after[0], before);
  EXPECT_EQ(after[1], after[0]);
  EXPECT_EQ(after[2], after[0]);
  // The client that made a hit applied it once: the receiver in its reach was hurt once on every peer.
  EXPECT_EQ(OnEvery([] { return SceneObject::Find("Receiver")->GetComponent<DamageCounter>()->hits; }),
            (std::vector<int>{1, 1, 1}));
}

TEST_F(RelayTest, FourPhysicsStepsAFrameEndAsOneDoes) {
  Start(0.02f);
  const std::vector<PlateSet> one = RunBarrage();
  Start(0.08f);
  const std::vector<PlateSet> four = RunBarrage();
  EXPECT_EQ(four[0], one[0]);
  EXPECT_EQ(four[1], one[0]);
  EXPECT_EQ(four[2], one[0]);
}

TEST_F(RelayTest, RelayedHitsMergeByKindInArrivalOrder) {
  Start();
  group->Run(1, [] { Manager().DeepDebug = true; });
  std::unique_ptr<engine::testing::LogCapture> log;
  group->Run(1, [&] { log = std::make_unique<engine::testing::LogCapture>(); });
  // In one frame: a rocket's six points, a rifle hit, then one more point of the rocket's kind.
  group->Run(0, [] {
    Fire(Barrage()[6]);
    Hit(Vec3(-1.f, 3.f, 10.f), 0.1f, 0.15f);
    Hit(Vec3(1.5f, 3.f, 10.f), 0.25f, 0.6f);
  });
  Settle();
  group->Run(1, [&] {
    EXPECT_EQ(log->Count("StartingPlatIteration"), 3);
    log.reset();
  });
  const std::vector<PlateSet> sets = OnEvery([] { return PlatesOfAllStructures(); });
  EXPECT_EQ(sets[1], sets[0]);
  EXPECT_EQ(sets[2], sets[0]);
}

TEST_F(RelayTest, AClientsHitBeforeItsReloadedSceneIsMatchedReachesEveryPeer) {
  Start();
  group->Run(0,
             [] { ASSERT_EQ(Net().sceneManager().LoadScene(1), engine::net::NetworkSceneManager::Status::Started); });
  // The client's first frame in the new scene: its manager is there but not yet matched to the host's.
  ASSERT_TRUE(group->StepUntil(1, [] { return DestructionManager::instance && !Manager().IsSpawned(); }));
  const PlateSet before = group->Call(1, [] { return PlatesOfAllStructures(); });
  group->Run(1, [] { Hit(Vec3(5.f, 2.f, 6.f), 0.1f, 0.2f); });
  Settle();
  const std::vector<PlateSet> sets = OnEvery([] { return PlatesOfAllStructures(); });
  EXPECT_NE(sets[1], before);
  EXPECT_EQ(sets[0], sets[1]);
  EXPECT_EQ(sets[2], sets[1]);
}

TEST_F(RelayTest, TheHostRefusesAClientsHostileHits) {
  Start();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const PlateSet before = group->Call(0, [] { return PlatesOfAllStructures(); });
  group->Run(1, [nan] {
    auto& m = Manager();
    m.SendDamageToServer_ServerRpc(NetRayHit(Vec3(nan, 2.f, 10.f), 0.1f, 0.2f, false));
    m.SendDamageToServer_ServerRpc(NetRayHit(Vec3(0.f, 2.f, 10.f), 0.001f, 0.2f, false));  // grain below the floor
    m.SendDamageToServer_ServerRpc(NetRayHit(Vec3(0.f, 2.f, 10.f), 0.1f, 100.f, false));   // reach above the cap
    m.SendDamageToServer_ServerRpc(NetRayHit(Vec3(0.f, 2.f, 10.f), 0.1f, -1.f, false));
    m.SendDamageToServer_ServerRpc(NetRayHit(Vec3(0.f, 2.f, 10.f), nan, 0.2f, false));
  });
  Settle();
  EXPECT_EQ(OnEvery([] { return PlatesOfAllStructures(); }), (std::vector<PlateSet>{before, before, before}));

  // Past the cap of points in one frame, the rest wait, in order, for the next frames.
  group->Run(0, [] {
    Manager().MaxNetHitsPerFrame = 4;
    Hit(Vec3(0.f, 2.f, 2.f), 0.02f, 0.3f);  // a long job: what arrives now waits in the queue
  });
  group->Run(1, [] {
    for (int i = 0; i < 10; ++i)
      Manager().SendDamageToServer_ServerRpc(NetRayHit(Vec3(40.f + float(i), 0.f, 0.f), 0.1f, 0.1f, false));
  });
  group->Step(2);  // sent in the client's frame, taken in the host's next
  ASSERT_TRUE(group->Call(0, [] { return DestructionManager::DestructionThreadBusy; }));
  auto queued = [&] {
    return group->Call(0, [] {
      std::vector<float> xs;
      for (const NetRayHit& h : Manager().netHitsQueue) xs.push_back(h.point.x);
      return xs;
    });
  };
  EXPECT_EQ(queued(), (std::vector<float>{40.f, 41.f, 42.f, 43.f}));
  group->Step(1);
  EXPECT_EQ(queued().size(), 8u);
  group->Step(1);
  EXPECT_EQ(queued(), (std::vector<float>{40.f, 41.f, 42.f, 43.f, 44.f, 45.f, 46.f, 47.f, 48.f, 49.f}));
  Settle();
}

TEST_F(RelayTest, AClientsHeldFireArrivingAllAtOnceAfterAStallEndsAlikeEverywhere) {
  Start(0.1f);
  // The client fires on its own while the host stands still: a frame's hit
  // at a time (what its own busy job drops, it never sends).
  const int sent = group->Call(1, [] {
    int fired = 0;
    for (int frame = 0; frame < 100; ++frame) {
      if (!DestructionManager::DestructionThreadBusy) {
        Fire({0, 1, {Vec3(-3.5f + 0.07f * float(frame), 1.f + 0.03f * float(frame % 50), 10.f)}, 0.05f, 0.05f});
        ++fired;
      }
      Runtime::Get().Frame();
    }
    return fired;
  });
  ASSERT_GT(sent, group->Call(0, [] { return Manager().MaxNetHitsPerFrame; }));
  Settle();
  const std::vector<PlateSet> sets = OnEvery([] { return PlatesOfAllStructures(); });
  EXPECT_EQ(sets[0], sets[1]);
  EXPECT_EQ(sets[0], sets[2]);
}

TEST_F(RelayTest, NothingIsSentInASinglePlayerGame) {
  Start();
  const PlateSet before = group->Call(0, [] { return PlatesOfAllStructures(); });
  group->Run(0, [] {
    WorldSeams::Get().runningSingleplayer.Install([] { return true; });
    Hit(Vec3(0.f, 2.f, 10.f), 0.1f, 0.2f);
  });
  Settle();
  const std::vector<PlateSet> sets = OnEvery([] { return PlatesOfAllStructures(); });
  EXPECT_NE(sets[0], before);
  EXPECT_EQ(sets[1], before);
  EXPECT_EQ(sets[2], before);
}

}  // namespace
