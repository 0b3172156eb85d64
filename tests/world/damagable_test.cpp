// The damage receiver: damage on the peer where it is applied, the host's
// damage sound heard everywhere, and damage a client asks the host for.
#include "world/damagable.h"

#include <cmath>
#include <limits>

#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "world_test_support.h"

using namespace world_test;
using engine::net::NetworkManager;
using engine::net::NetworkObject;

namespace {

// Runs on every peer, so host and clients hold the same template and scene under the same keys.
// Start loads scene 1 and uses "Test/Avatar" as the player template, so both must be registered
// before either is used.
void RegisterContent() {
  Resources::Register("Test/Avatar", [](SceneObject& root) {
    root.AddComponent<NetworkObject>();
    root.AddComponent<Damagable>();
    // The child gets its own Damagable but no NetworkObject, which is what the IsPlayer test needs
    // to tell a receiver's own object from its parent.
    SceneObject* arm = SceneObject::Create("Arm", &root);
    arm->AddComponent<Damagable>();
  });
  SceneManager::Register(1, "DamageTest", [] {
    SceneObject* m = SceneObject::Create("Destruction");
    m->AddComponent<NetworkObject>();
    m->AddComponent<DestructionManager>();
    SceneObject* crate = SceneObject::Create("Crate");
    // NetDamage carries no hit point, so this position is what the host is expected to record as
    // the point of such a hit.
    crate->transform().SetPosition(Vec3(3.f, 1.f, 2.f));
    crate->AddComponent<NetworkObject>();
    // One clip makes 0 the only valid sound index; the out-of-range test relies on that with 5 and
    // -1.
    crate->AddComponent<Damagable>()->damageSound = {TestClip("hurt")};
    crate->AddComponent<DamageCounter>();
  });
}

// Looks the crate up by name in the scene of the peer running the call, so use these helpers
// inside Run or Call. The result is dereferenced unchecked, so the crate must still exist.
Damagable& Crate() {
  return *SceneObject::Find("Crate")->GetComponent<Damagable>();
}
DamageCounter& Counter() {
  return *SceneObject::Find("Crate")->GetComponent<DamageCounter>();
}
NetworkManager& Net() {
  return *NetworkManager::current();
}

enum class Mode { Host, Client, SinglePlayer };

// A host and two clients (client 2 joins without an avatar), or one single-player host.
class DamagableTest : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override { Start(GetParam() == Mode::SinglePlayer ? 1 : 3); }

  // Prepares each peer, then starts the host before the clients and waits for every client to
  // connect. A failed ASSERT here returns only from Start, but a fatal failure during SetUp keeps
  // the test body from running.
  void Start(int peers) {
    const std::string address = UniqueAddress();
    // The address is captured by value because each peer runs this setup through its own call.
    group = std::make_unique<engine::testing::PeerGroup>(peers, [address, peers](int) {
      RegisterContent();
      Runtime::Get().LoadSceneNow(1);
      NetworkManager* m = peers == 1 ? SceneObject::Create("NetworkManager")->AddComponent<NetworkManager>()
                                     : AddNetworkManager(address);
      NetworkManager::SetCurrent(m);
      m->playerTemplate = Resources::Load("Test/Avatar");
      m->connectionApprovalCallback = [](const net::ConnectionApprovalRequest& rq,
                                         net::ConnectionApprovalResponse& rs) {
        rs.approved = true;
        // The client is still approved, but gets no player object. That gives the tests a
        // connected sender without an avatar.
        rs.createPlayerObject = rq.clientId != 2;
      };
      // Having one peer is not enough to count as single-player; this seam makes the check answer
      // true.
      if (peers == 1) WorldSeams::Get().runningSingleplayer.Install([] { return true; });
    });
    ASSERT_TRUE(group->Call(0, [] { return Net().StartHost(); }));
    for (int i = 1; i < peers; ++i) ASSERT_TRUE(group->Call(i, [] { return Net().StartClient(); }));
    for (int i = 1; i < peers; ++i) ASSERT_TRUE(group->StepUntil(i, [] { return Net().IsConnectedClient(); }));
    group->Step(3);
    // Drops whatever was played during startup, so later counts and empty checks see only the
    // test's own sounds.
    for (int i = 0; i < peers; ++i) group->Run(i, [] { audio::AudioSystem::Get().ClearPlayed(); });
  }
  int Peers() const { return group->size(); }
  // Peer that applies or requests the damage. It reads the test parameter, so the TEST_F cases
  // below must name their peer directly.
  int Acting() const { return GetParam() == Mode::Client ? 1 : 0; }

  std::unique_ptr<engine::testing::PeerGroup> group;
};

TEST_P(DamagableTest, DamageIsRaisedWhereAppliedAndOnlyTheHostSendsTheSoundOnce) {
  group->Run(Acting(), [] {
    DamageData d(HitInfo::At(Vec3(1.f, 2.f, 3.f)), 0.f, 25.f, nullptr, nullptr, "Head",
                 DamageData::DamageType::Explosion);
    Crate().Damage(d);
    EXPECT_EQ(Counter().hits, 1);
    EXPECT_EQ(Counter().last.force, 25.f);
    EXPECT_EQ(Crate().LastDamageData.ColliderTag, "Head");
  });
  group->Step(4);
  // Damage applied on a client stays there and sends no sound, so the count is 0 on all three
  // peers. Applied on the host, it is 1 on each peer, host included.
  const int soundsEverywhere = GetParam() == Mode::Client ? 0 : 1;
  for (int peer = 0; peer < Peers(); ++peer) {
    // Each peer has its own counter. With client 1 acting, the hits are 0, 1, 0: neither the host
    // nor client 2 sees the local damage.
    EXPECT_EQ(group->Call(peer, [] { return Counter().hits; }), peer == Acting() ? 1 : 0) << "peer " << peer;
    EXPECT_EQ(group->Call(peer, [] { return CountPlayed("hurt"); }), soundsEverywhere) << "peer " << peer;
  }
  group->Run(0, [] {
    const auto& played = audio::AudioSystem::Get().played();
    // In client mode nothing was played, and back() on an empty list would be undefined.
    if (played.empty()) return;
    EXPECT_EQ(played.back().position, Vec3(1.f, 2.f, 3.f));
    EXPECT_GE(played.back().pitch, 0.8f);
    EXPECT_LE(played.back().pitch, 1.2f);
    EXPECT_EQ(played.back().maxDistance, 10.f);
  });
}

TEST_P(DamagableTest, TheSecondOfTwoHitsLeavesItsAttackerEvenNone) {
  group->Run(Acting(), [] {
    // Every acting peer has an avatar, since only client 2 is refused one.
    Ref<NetworkObject> avatar = Net().GetPlayerObject(Net().LocalClientId());
    ASSERT_TRUE(avatar);
    Crate().Damage(DamageData(HitInfo(), 0.f, 5.f, nullptr, avatar, "", DamageData::DamageType::Default));
    EXPECT_EQ(Crate().DamagedBy, avatar);
    // A null attacker must overwrite the avatar stored by the first hit, or the fall would be
    // blamed on it.
    Crate().Damage(DamageData(HitInfo(), 0.f, 7.f, nullptr, nullptr, "", DamageData::DamageType::Fall));
    EXPECT_FALSE(Crate().DamagedBy);
    EXPECT_EQ(Crate().LastDamageData.force, 7.f);
    EXPECT_EQ(Crate().LastDamageData.damageType, DamageData::DamageType::Fall);
  });
}

TEST_P(DamagableTest, NetDamageReachesTheHostWithTheSendersAvatar) {
  group->Run(Acting(), [] { Crate().NetDamage(0.f, 12.f, "Head", int32_t(DamageData::DamageType::Fire)); });
  // The host's own call applies at once, with the host's avatar.
  if (Acting() == 0) {
    // Checked before any step, so a host call that waited for the network would fail here.
    EXPECT_EQ(group->Call(0, [] { return Counter().hits; }), 1);
  }
  group->Step(3);
  group->Run(0, [this] {
    ASSERT_EQ(Counter().hits, 1);
    const DamageData& d = Counter().last;
    EXPECT_EQ(d.force, 12.f);
    EXPECT_EQ(d.ColliderTag, "Head");
    EXPECT_EQ(d.damageType, DamageData::DamageType::Fire);
    EXPECT_EQ(d.hit.point, Vec3(3.f, 1.f, 2.f));  // the receiver's own position
    // The peer index doubles as the client id: 0 for the host, 1 for the first client.
    EXPECT_EQ(d.damagedBy.get(), Net().GetPlayerObject(uint64_t(Acting())));
    EXPECT_TRUE(d.damagedBy);
  });
  // Starts at 1 because the host has the hit. The requesting client must not apply its own
  // request, and with a single peer the loop does nothing.
  for (int peer = 1; peer < Peers(); ++peer) EXPECT_EQ(group->Call(peer, [] { return Counter().hits; }), 0);
}

TEST_P(DamagableTest, NetDamageOfAnUnspawnedObjectSendsNothing) {
  group->Run(Acting(), [] {
    // Two ways to be unspawned: "Loose" has a NetworkObject that is never spawned, "Bare" has none
    // at all. A force still at 0 rather than 5 shows neither call was applied locally.
    SceneObject* loose = SceneObject::Create("Loose");
    loose->AddComponent<NetworkObject>();
    loose->AddComponent<Damagable>()->NetDamage(0.f, 5.f, "", 0);
    SceneObject* bare = SceneObject::Create("Bare");
    bare->AddComponent<Damagable>()->NetDamage(0.f, 5.f, "", 0);
  });
  group->Step(3);
  group->Run(Acting(), [] {
    EXPECT_EQ(SceneObject::Find("Loose")->GetComponent<Damagable>()->LastDamageData.force, 0.f);
    EXPECT_EQ(SceneObject::Find("Bare")->GetComponent<Damagable>()->LastDamageData.force, 0.f);
  });
  EXPECT_EQ(group->Call(0, [] { return Counter().hits; }), 0);
}

TEST_P(DamagableTest, ASubscriberThatDespawnsTheObjectStopsTheSound) {
  if (GetParam() == Mode::Client) GTEST_SKIP() << "only the host sends the sound";
  group->Run(0, [] {
    engine::testing::LogCapture log;
    // The counter despawns the crate from inside the damage callback, so Damage must check again
    // before sending its sound. The log capture covers that same call, where an error would
    // appear.
    Counter().despawnOnHit = true;
    Crate().Damage(DamageData(HitInfo(), 0.f, 1.f, nullptr, nullptr, "", DamageData::DamageType::Default));
    EXPECT_EQ(log.Count(LogLevel::Error), 0);
  });
  group->Step(3);
  for (int peer = 0; peer < Peers(); ++peer) EXPECT_EQ(group->Call(peer, [] { return CountPlayed("hurt"); }), 0);
}

INSTANTIATE_TEST_SUITE_P(Peers, DamagableTest, ::testing::Values(Mode::Host, Mode::Client, Mode::SinglePlayer),
                         [](const auto& info) {
                           return info.param == Mode::Host     ? std::string("Host")
                                  : info.param == Mode::Client ? std::string("Client")
                                                               : std::string("SinglePlayer");
                         });

// ---- a host and two clients ----

class DamagableNetTest : public DamagableTest {
 protected:
  // Bypasses the base SetUp, which reads a parameter these TEST_F cases do not have.
  void SetUp() override { Start(3); }
};

TEST_F(DamagableNetTest, ASenderWithoutAnAvatarIsRecordedAsNone) {
  // Client 2 has no avatar; its damage still counts as a hit, only without an attacker.
  group->Run(2, [] { Crate().NetDamage(0.f, 3.f, "", 0); });
  group->Step(3);
  group->Run(0, [] {
    ASSERT_EQ(Counter().hits, 1);
    EXPECT_FALSE(Counter().last.damagedBy);
    EXPECT_FALSE(Crate().DamagedBy);
  });
}

TEST_F(DamagableNetTest, AClientsHostileNumbersAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float radius, force;
    int32_t type;
  };
  // Each row breaks one field and keeps the others valid, so a missing check shows up as a hit.
  // For example, {0, 1, 6} fails only on its type, one past the accepted 5.
  const Case hostile[] = {{nan, 1.f, 0},  {-1.f, 1.f, 0}, {inf, 1.f, 0}, {0.f, nan, 0},
                          {0.f, -5.f, 0}, {0.f, inf, 0},  {0.f, 1.f, 6}, {0.f, 1.f, -1}};
  for (const Case& c : hostile) group->Run(1, [c] { Crate().NetDamage(c.radius, c.force, "", c.type); });
  group->Step(3);
  EXPECT_EQ(group->Call(0, [] { return Counter().hits; }), 0);
  // A valid request from the same client still lands, so the zero above is not due to a dead
  // connection. Type 5 also pins the upper end of the accepted range.
  group->Run(1, [] { Crate().NetDamage(0.5f, 9.f, "", 5); });
  group->Step(3);
  EXPECT_EQ(group->Call(0, [] { return Counter().hits; }), 1);
}

TEST_F(DamagableNetTest, ADamageSoundIndexPastTheClipsIsIgnored) {
  // Called on the host directly, because a normal hit would pick a valid index. Both ends are
  // tried: 5 is past the single clip and -1 is below it.
  group->Run(0, [] { Crate().PlayDamageSound_ClientRpc(5, Vec3(0.f)); });
  group->Run(0, [] { Crate().PlayDamageSound_ClientRpc(-1, Vec3(0.f)); });
  group->Step(3);
  for (int peer = 0; peer < Peers(); ++peer)
    EXPECT_TRUE(group->Call(peer, [] { return audio::AudioSystem::Get().played().empty(); })) << "peer " << peer;
}

TEST_F(DamagableNetTest, IsPlayerLooksAtTheReceiversOwnObjectOnly) {
  group->Run(0, [] {
    NetworkObject* avatar = Net().GetPlayerObject(1);
    ASSERT_NE(avatar, nullptr);
    // The arm sits under a player's avatar yet must not count as a player itself, so IsPlayer may
    // not search its parents. The avatar's root is the positive case.
    Damagable* arm = avatar->gameObject().transform().Find("Arm")->gameObject().GetComponent<Damagable>();
    EXPECT_FALSE(arm->IsPlayer());
    EXPECT_FALSE(Crate().IsPlayer());
    EXPECT_TRUE(avatar->gameObject().GetComponent<Damagable>()->IsPlayer());
  });
}

}  // namespace
