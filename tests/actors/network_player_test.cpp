// Players' avatars between a host and two clients: what every peer sees of
// each player (shots, footsteps, flames, spray, the lamp, the walk, the head's
// pitch and the weapon in hands), what the host refuses or trims of an
// owner's values, the owner's own hidden figure, the name plates, newcomers
// that load while others join, the footstep clips, the grass check and the
// body's damage subscription.
#include "actors/network_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "actors/actors_install.h"
#include "actors/player_camera_control.h"
#include "actors/player_controller.h"
#include "common/layers.h"
#include "content/actors/local_player.h"
#include "content/actors/network_avatar.h"
#include "content/maps/map_scene.h"
#include "content/weapons/weapon_catalogue.h"
#include "modes/gamemode_manager.h"
#include "netgame/networking.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/core/random.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/physics/collider.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/particle_system.h"
#include "platform/render/renderer.h"
#include "platform/render/screen.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/peer_group.h"
#include "platform/ui/text.h"
#include "player_test_support.h"
#include "tests/actors/peers_support.h"
#include "world/damagable.h"

using namespace engine;
using engine::net::NetworkManager;

namespace {

// AvatarSpawnOrder also registers kScene + 1 for its second scene, so that number has to stay free
// too.
constexpr int kScene = 1;
// The fixed frame length of all the runtimes here. Tests turn seconds into frames with it: 2.2 s
// is int(2.2 / 0.02) = 110 frames.
constexpr float kFrame = 0.02f;

// Registered as a scene builder, so each peer makes its own ground, spawnpoint, body and canvas
// locally. The avatars are not built here; they come from the network manager's player template.
void BuildAvatarScene() {
  content::maps::BuildGround("Ground", 200.f, Color::Gray());
  content::maps::Spawnpoint(Vec3(0.f, content::kSpawnHeight, 0.f), 0.f);
  content::BuildLocalPlayer();
  content::maps::BuildGameCanvas();
}

using player_test::AvatarOf;

// What this peer saw of every avatar, frame by frame.
class EffectWatch : public Component {
 public:
  // (owner, what): "shoot", "flash", "tracer", "flames", "spray".
  std::set<std::pair<uint64_t, std::string>> seen;
  // Runs once a frame and adds what is active at that moment to `seen`, which keeps it until a
  // test clears it. Triggers and short effects may be over by the time a test asks, so looking at
  // the avatar afterwards would miss them. Destroyed or not yet spawned avatars are skipped, since
  // they have no owner to file the effect under.
  void Update() override {
    for (const Ref<NetworkPlayer>& p : NetworkPlayer::players) {
      if (!p || !p->IsSpawned()) continue;
      const uint64_t owner = p->OwnerClientId();
      if (p->Anim && p->Anim->GetTrigger("Shoot")) seen.insert({owner, "shoot"});
      // The pairs point at the avatar's references instead of copying them. Each reference can be
      // null, which is why the loop below tests `*effect` before asking whether it plays.
      const std::pair<const Ref<render::ParticleSystem>*, const char*> effects[] = {
          {&p->MuzzleFlash, "flash"},
          {&p->Tracer, "tracer"},
          {&p->Flames, "flames"},
          {&p->FireExtinguisherEffect, "spray"}};
      for (const auto& [effect, what] : effects)
        if (*effect && (*effect)->isPlaying()) seen.insert({owner, what});
    }
  }
  // Dereferences the search result unchecked, so call it only inside a peer's Run or Call, after
  // Start has put the watch into that peer's scene.
  static EffectWatch& Get() { return *FindObjectOfType<EffectWatch>(); }
};

using peers_test::UniqueAddress;

// A loopback link that can stop handing over what arrives, so that a client
// stays in the middle of its connection (still loading, to the host).
class HeldTransport final : public net::Transport {
 public:
  explicit HeldTransport(std::string address) : inner_(std::move(address)) {}
  // Set by a test through `links` while the group is running. It stops reception only; sending
  // goes on as usual.
  bool held = false;

  bool StartHost(int maxConnections) override { return inner_.StartHost(maxConnections); }
  bool StartClient() override { return inner_.StartClient(); }
  // While held, the inner transport is not even asked, so no event is taken from it and then lost.
  // After release the polling simply goes on from where it stopped.
  bool Poll(net::TransportEvent& event) override { return !held && inner_.Poll(event); }
  void Send(net::ConnectionId c, net::Channel channel, std::span<const uint8_t> packet) override {
    inner_.Send(c, channel, packet);
  }
  void Flush() override { inner_.Flush(); }
  void Disconnect(net::ConnectionId c) override { inner_.Disconnect(c); }
  uint32_t RoundTripTimeMs(net::ConnectionId c) const override { return inner_.RoundTripTimeMs(c); }
  void Shutdown() override { inner_.Shutdown(); }
  std::string Describe() const override { return "held " + inner_.Describe(); }

 private:
  net::LoopbackTransport inner_;
};

// A host (peer 0) and two clients (peers 1, 2; client ids 1 and 2), each
// with the body scene and the game's avatar template. Without the central
// object the test raises what it would on the host as a connection completes.
class AvatarsBetweenPeers : public ::testing::Test {
 protected:
  void SetUp() override { Start(false); }
  // Builds the group and starts the host, but connects no client. A test can call it again to
  // replace the group that SetUp made. The old group is destroyed first, and the new one gets its
  // own address, so the two can't meet on one link.
  void Start(bool centralObject) {
    group.reset();
    const std::string address = UniqueAddress();
    engine::testing::PeerGroupOptions options;
    options.frameTime = kFrame;
    group = std::make_unique<engine::testing::PeerGroup>(
        3,
        [this, address, centralObject](int peer) {
          Networking::SetRunningSingleplayer(false);
          GamemodeManager::CurrentGamemode = Gamemode::Demolition;
          render::Screen::SetResolution(1280, 720, false);
          InstallActorsSeams();
          content::InstallWeapons();
          content::InstallNetworkAvatar();
          SceneManager::Register(kScene, "Avatars", BuildAvatarScene);
          Runtime::Get().LoadSceneNow(kScene);
          // Made after the scene has loaded, so that it belongs to the scene the test then runs
          // in.
          SceneObject::Create("Watch")->AddComponent<EffectWatch>();
          auto* manager = SceneObject::Create("NetworkManager")->AddComponent<NetworkManager>();
          auto transport = std::make_unique<HeldTransport>(address);
          // The raw pointer is taken before the move, because the manager owns the transport from
          // then on. It is usable only as long as that manager keeps its transport.
          links[peer] = transport.get();
          manager->SetTransport(std::move(transport));
          manager->playerTemplate = Resources::Load(content::kPlayerTemplatePath);
          NetworkManager::SetCurrent(manager);
          peers_test::RegisterCentralObject();
          // With the central object spawned, the handler below would raise the same notices a
          // second time, so it is left out.
          if (centralObject) return;
          manager->onClientConnected += [](uint64_t id) {
            Seams().playerLoaded(id);
            Networking::playerJoinedInProgress(id);
          };
        },
        options);
    ASSERT_TRUE(group->Call(0, [] { return NetworkManager::current()->StartHost(); }));
    // Spawning needs a running host, so this comes after StartHost has succeeded.
    if (centralObject) ASSERT_TRUE(group->Call(0, [] { return Networking::SpawnForHost() != nullptr; }));
  }
  // Call it for peer 1 before peer 2. Client ids follow the order of connecting, and the wait
  // below expects one avatar for each peer up to this one. Connect(2), for example, waits until
  // peers 0, 1 and 2 each list three players.
  void Connect(int peer) {
    ASSERT_TRUE(group->Call(peer, [] { return NetworkManager::current()->StartClient(); }));
    ASSERT_TRUE(group->StepUntil(peer, [] { return NetworkManager::current()->IsConnectedClient(); }));
    for (int p = 0; p <= peer; ++p)
      ASSERT_TRUE(group->StepUntil(p, [peer] { return int(NetworkPlayer::players.size()) == peer + 1; }));
    // Ten more frames, 0.2 s, let the values and calls that follow a spawn arrive before the test
    // begins to measure.
    group->Step(10);
  }
  void ConnectBoth() {
    Connect(1);
    Connect(2);
  }
  // Call it just before the action under test, so that effects from joining or from an earlier
  // case don't count.
  void ClearWatches() {
    for (int p = 0; p < 3; ++p) group->Run(p, [] { EffectWatch::Get().seen.clear(); });
  }
  // Asks about everything since the last ClearWatches, not just the current frame. `owner` is the
  // client id of the avatar's player, while `peer` is the one looking at it.
  bool Saw(int peer, uint64_t owner, const std::string& what) {
    return group->Call(peer, [owner, what] { return EffectWatch::Get().seen.count({owner, what}) > 0; });
  }
  // Every owner holds the rifle (a weapon with a muzzle flash).
  void EveryoneHoldsTheRifle() {
    // The peer number doubles as the client id here, which holds when the clients joined through
    // ConnectBoth. Each peer asks for its own avatar, since the host refuses values from anyone
    // but the owner.
    for (int p = 0; p < 3; ++p)
      group->Run(p, [p] { AvatarOf(uint64_t(p))->SetHoldingWeapon_ServerRpc(std::string("Rifle")); });
    group->Step(5);
  }

  std::unique_ptr<engine::testing::PeerGroup> group;
  // Not owning: each transport belongs to its peer's network manager. Start fills the array anew
  // for each group.
  HeldTransport* links[3] = {};
};

TEST_F(AvatarsBetweenPeers, ShotsReachEveryOtherPeerAndTheHostsOwnAvatarWithoutItsTracer) {
  ConnectBoth();
  EveryoneHoldsTheRifle();
  // The two cases take different routes. A client's shot goes to the host and on to the others, so
  // the shooter gets nothing back. The host's shot is a call to all clients, and the host runs it
  // too, but without a tracer on its own avatar.
  struct Case {
    const char* name;
    int shooter;
    std::vector<int> seeing;  // peers that see trigger and flash
    std::vector<int> tracer;  // of those, the ones with a tracer
    std::vector<int> notSeeing;
  };
  const Case cases[] = {
      {"client's shot", 1, {0, 2}, {0, 2}, {1}},
      {"host's shot", 0, {0, 1, 2}, {1, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearWatches();
    const int shooter = c.shooter;
    group->Run(shooter, [shooter] {
      NetworkPlayer* own = AvatarOf(uint64_t(shooter));
      // The weapon controller sends a client's shot to the host, and the host's to every client.
      if (shooter == 0)
        own->OnShoot_ClientRpc();
      else
        own->OnShoot_ServerRpc();
    });
    // Four frames give a client's shot time to reach the host and be passed on to the other
    // client.
    group->Step(4);
    const uint64_t owner = uint64_t(shooter);
    for (int p : c.seeing) {
      EXPECT_TRUE(Saw(p, owner, "shoot")) << "peer " << p;
      EXPECT_TRUE(Saw(p, owner, "flash")) << "peer " << p;
      // Checked in both directions: a peer in `seeing` but not in `tracer` must not have seen one.
      // For the host's shot, peer 0 is missing from {1, 2}, so a tracer there fails the test.
      const bool tracer = std::find(c.tracer.begin(), c.tracer.end(), p) != c.tracer.end();
      EXPECT_EQ(Saw(p, owner, "tracer"), tracer) << "peer " << p;
    }
    for (int p : c.notSeeing) {
      EXPECT_FALSE(Saw(p, owner, "shoot")) << "peer " << p;
      EXPECT_FALSE(Saw(p, owner, "flash")) << "peer " << p;
    }
  }
}

TEST_F(AvatarsBetweenPeers, FootstepsFlamesAndSprayReachEveryPeer) {
  ConnectBoth();
  ClearWatches();
  // 5 lies outside the range a footstep draws from. If the pitch is between 0.6 and 1.2
  // afterwards, a footstep must have run on that peer.
  for (int p = 0; p < 3; ++p) group->Run(p, [] { AvatarOf(1)->auSource->pitch = 5.f; });
  // Unlike a shot, these three calls are expected back at the owner as well, so the loop below
  // includes peer 1.
  group->Run(1, [] {
    NetworkPlayer* own = AvatarOf(1);
    own->PlayFootStep_ServerRpc();
    own->FlamethrowerFlames_ServerRpc();
    own->FireExtinguisher_ServerRpc();
  });
  group->Step(4);
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE("peer " + std::to_string(p));
    // A footstep draws the source's pitch from [0.6, 1.2].
    const float pitch = group->Call(p, [] { return AvatarOf(1)->auSource->pitch; });
    EXPECT_GE(pitch, 0.6f);
    EXPECT_LE(pitch, 1.2f);
    EXPECT_TRUE(Saw(p, 1, "flames"));
    EXPECT_TRUE(Saw(p, 1, "spray"));
  }
}

TEST_F(AvatarsBetweenPeers, TheLampShowsUnlitOnTheOthersAndALateJoinerSeesItOn) {
  // Only peer 1 joins for now. Peer 2 has to come after the lamp was switched on, or it would just
  // receive the switching like the host does.
  ASSERT_TRUE(group->Call(1, [] { return NetworkManager::current()->StartClient(); }));
  ASSERT_TRUE(group->StepUntil(1, [] { return NetworkManager::current()->IsConnectedClient() && AvatarOf(1); }));
  group->Step(10);
  group->Run(1, [] { AvatarOf(1)->Flaslight_ServerRpc(true); });
  group->Step(4);
  // The owner's own avatar keeps its lamp as it was; the host sees it on, casting no light.
  EXPECT_FALSE(group->Call(1, [] { return AvatarOf(1)->flashlight->activeSelf(); }));
  // Gives the pair (lamp object active, its light enabled). The search includes inactive children,
  // so the light is found while the lamp is off too. A lamp without a light counts as unlit.
  auto lampOn = [](int) {
    return [] {
      SceneObject& lamp = *AvatarOf(1)->flashlight;
      const render::Light* light = lamp.GetComponentInChildren<render::Light>(true);
      return std::make_pair(lamp.activeSelf(), light && light->enabled());
    };
  };
  EXPECT_EQ(group->Call(0, lampOn(0)), std::make_pair(true, false));
  // The switching happened before this peer was there, so it has to learn of the lit lamp from the
  // state it gets on joining.
  Connect(2);
  group->Step(4);
  EXPECT_EQ(group->Call(2, lampOn(2)), std::make_pair(true, false));
  // Off again reaches both.
  group->Run(1, [] { AvatarOf(1)->Flaslight_ServerRpc(false); });
  group->Step(4);
  for (int p : {0, 2}) EXPECT_FALSE(group->Call(p, lampOn(p)).first) << "peer " << p;
}

TEST_F(AvatarsBetweenPeers, AWalkingBodyMovesItsFigureOnTheOthersWithSmoothedSpeedAndPitch) {
  ConnectBoth();
  // Read on one peer and compared on both. Nothing has moved yet, and the half metre asked for
  // below leaves room for small differences.
  const Vec3 start = group->Call(2, [] { return AvatarOf(1)->transform().position(); });
  group->Run(1, [] {
    PlayerCameraControl::instance->rot.x = -20.f;  // 20 degrees up
    player_test::HoldStick(Vec2(0.f, 0.5f));
  });
  // 60 frames are 1.2 s. At 1.5 m/s that makes at most 1.8 m, so the 0.5 m below allows for
  // starting up and for the delay between peers.
  group->Step(60);
  for (int p : {0, 2}) {
    SCOPED_TRACE("peer " + std::to_string(p));
    const Vec3 now = group->Call(p, [] { return AvatarOf(1)->transform().position(); });
    EXPECT_GT(glm::length(now - start), 0.5f);
    struct Frame {
      float accel, speed, forward;
    };
    auto sample = [] {
      NetworkPlayer* a = AvatarOf(1);
      return Frame{a->accel, glm::length(a->Velocity.Value()), a->Anim->GetFloat("Forward")};
    };
    // The two samples are exactly one frame apart, so that a single smoothing step can be checked
    // instead of just the trend.
    const Frame before = group->Call(p, sample);
    group->Step(1);
    const Frame after = group->Call(p, sample);
    EXPECT_NEAR(before.speed, 1.5f, 1e-4f);  // half a push at walking speed
    // Each frame `accel` closes 5% of its gap to the speed. From 1.0 towards 1.5 it becomes 1.0 +
    // 0.5 * 0.05 = 1.025, and "Forward" is then 1.025 * 0.4 = 0.41. Settled at 1.5 it would be
    // 0.6.
    EXPECT_NEAR(after.accel, before.accel + (after.speed - before.accel) * 0.05f, 1e-5f);
    EXPECT_NEAR(after.forward, after.accel * 0.4f, 1e-5f);
    // After animation the spine carries the pitch plus its offset.
    const auto [pitch, dot] = group->Call(p, [] {
      NetworkPlayer* a = AvatarOf(1);
      const float x = a->SpineRotation.Value();
      // A quaternion and its negative are the same rotation, so the absolute dot product is
      // compared with 1. It matters here: 340 + 90 = 430 degrees gives the opposite sign of the
      // same turn written as 70.
      return std::make_pair(x, std::fabs(glm::dot(a->spine->transform().localRotation(), Euler(x + 90.f, 0.f, 0.f))));
    });
    // The camera's -20 arrives wrapped into one turn: -20 + 360 = 340.
    EXPECT_NEAR(pitch, 340.f, 0.01f);
    EXPECT_NEAR(dot, 1.f, 1e-4f);
  }
  // Standing still again, the figure slows down to a stand the same way.
  group->Run(1, [] { player_test::ReleaseStick(); });
  // With 5% of the gap closed per frame, "Forward" needs about 80 frames to fall from 0.6 below
  // 0.01. 150 frames leave room for the stop to arrive first.
  group->Step(150);
  for (int p : {0, 2}) {
    SCOPED_TRACE("peer " + std::to_string(p));
    // The velocity itself must be exactly zero at rest; only the animation value derived from it
    // fades.
    EXPECT_EQ(group->Call(p, [] { return glm::length(AvatarOf(1)->Velocity.Value()); }), 0.f);
    EXPECT_LT(group->Call(p, [] { return AvatarOf(1)->Anim->GetFloat("Forward"); }), 0.01f);
  }
}

TEST_F(AvatarsBetweenPeers, TheHostRefusesOrTrimsWhatAnOwnerSends) {
  ConnectBoth();
  // Only the test writes the move and pitch here.
  group->Run(1, [] { PlayerController::instance->SetEnabled(false); });
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Accepted values that differ from zero go first. A refused case must leave them standing, which
  // could not be told apart from a reset if they were zero.
  group->Run(1, [] {
    NetworkPlayer* a = AvatarOf(1);
    a->WriteVelocity_ServerRpc(Vec3(1.f, 0.f, 2.f));
    a->WriteSpineRotation_ServerRpc(30.f);
    a->MakeVisibleForAi_ServerRpc(2.f);
  });
  group->Step(3);
  struct State {
    Vec3 velocity;
    float pitch;
    float visible;
  };
  auto state = [] {
    NetworkPlayer* a = AvatarOf(1);
    return State{a->Velocity.Value(), a->SpineRotation.Value(), a->VisibleForAiTimer};
  };
  // Each case is sent by the owner (or another client) after the good values above.
  struct Case {
    const char* name;
    int sender;
    Vec3 velocity;
    float pitch;
    float seconds;
    bool refused;
    // For a refused case the kept values are ignored, and the host's state from just before the
    // case is expected instead.
    Vec3 keptVelocity;
    float keptPitch;
    float keptSeconds;  // < 0: not checked (the timer runs down)
  };
  // The accepted cases show the limits. A speed of 1e9 is cut to 20 and 50 s to 10 s, while -5 s
  // becomes 0. Pitch is wrapped, not cut: -30 becomes 330, and 725 - 2 * 360 = 5.
  const Case cases[] = {
      {"not the owner", 2, Vec3(5.f, 0.f, 5.f), 100.f, 5.f, true, {}, 0.f, -1.f},
      {"not a number", 1, Vec3(nan, 0.f, 1.f), nan, nan, true, {}, 0.f, -1.f},
      {"infinite", 1, Vec3(0.f, inf, 0.f), -inf, inf, true, {}, 0.f, -1.f},
      {"too fast, pitch below 0, too long", 1, Vec3(1e9f, 0.f, 0.f), -30.f, 50.f, false, Vec3(20.f, 0.f, 0.f), 330.f,
       10.f},
      {"pitch past a turn, seconds below 0", 1, Vec3(0.f, 0.f, 3.f), 725.f, -5.f, false, Vec3(0.f, 0.f, 3.f), 5.f, 0.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case and from the host, which decides what is kept.
    const State before = group->Call(0, state);
    // The call is made on the sender's own copy of player 1's avatar. With sender 2, that is a
    // client writing to an avatar it doesn't own.
    group->Run(c.sender, [c] {
      NetworkPlayer* a = AvatarOf(1);
      a->WriteVelocity_ServerRpc(c.velocity);
      a->WriteSpineRotation_ServerRpc(c.pitch);
      a->MakeVisibleForAi_ServerRpc(c.seconds);
    });
    group->Step(3);
    for (int p = 0; p < 3; ++p) {
      const State now = group->Call(p, state);
      const Vec3 v = c.refused ? before.velocity : c.keptVelocity;
      const float pitch = c.refused ? before.pitch : c.keptPitch;
      EXPECT_NEAR(glm::length(now.velocity - v), 0.f, 1e-3f) << "peer " << p;
      EXPECT_NEAR(now.pitch, pitch, 1e-3f) << "peer " << p;
      // One sum is enough: if any term is infinite or not a number, the sum can't be finite.
      EXPECT_TRUE(std::isfinite(now.velocity.x + now.velocity.y + now.velocity.z + now.pitch)) << "peer " << p;
    }
    // The timer is checked on the host alone; velocity and pitch are checked on all three peers.
    const State host = group->Call(0, state);
    EXPECT_TRUE(std::isfinite(host.visible));
    if (!c.refused) {
      // The timer goes on running down during the three frames since the call, so 10 may already
      // read 9.94. The tolerance covers those 0.06 s.
      EXPECT_NEAR(host.visible, c.keptSeconds, 3 * kFrame + 1e-4f);
    }
  }
  // An over-long name is cut after a whole character (two-byte letters, 29 bytes at most).
  std::string longName;
  // The 20 letters make 40 bytes. A cut at 29 would split the 15th letter, so 14 whole letters, 28
  // bytes, are what should remain.
  for (int i = 0; i < 20; ++i) longName += "\xC3\x84";
  group->Run(1, [longName] { AvatarOf(1)->SetHoldingWeapon_ServerRpc(longName); });
  group->Step(3);
  for (int p = 0; p < 3; ++p)
    EXPECT_EQ(group->Call(p, [] { return AvatarOf(1)->holdingWeapon.Value().ToString(); }), longName.substr(0, 28))
        << "peer " << p;
}

TEST_F(AvatarsBetweenPeers, TheWeaponInHandsFollowsTheNameExactlyAndALateJoinerSeesIt) {
  // Peer 2 stays out until the end, to join once the weapon is already in hands.
  Connect(1);
  struct Case {
    const char* name;
    const char* holding;
    const char* shown;  // "" none
    int holdingType;
    int selected;  // index into weapons
  };
  // Positions in the avatar's weapon table, which follows the catalogue.
  auto indexOf = [](const std::string& name) {
    // Compares names exactly, case included, and gives -1 for a name not in the table. The asserts
    // below stop the test in that case, before -1 could be used as an index.
    const auto& entries = AvatarWeaponTable::Get().entries;
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].name == name) return int(i);
    return -1;
  };
  const int pistol = group->Call(0, [&] { return indexOf("Pistol"); });
  const int rifle = group->Call(0, [&] { return indexOf("Rifle"); });
  ASSERT_GE(pistol, 0);
  ASSERT_GE(rifle, 0);
  // A name that matches nothing keeps the last index. "Grenade" is only a display name.
  const Case cases[] = {
      {"a match", "Pistol", "Pistol", 1, pistol},
      {"no match", "Grenade", "", 0, pistol},
      {"a case difference", "rifle", "", 0, pistol},
      {"another match", "Rifle", "Rifle", 2, rifle},
  };
  // The order matters, as `selected` carries over: both names without a match expect the pistol's
  // index, which the first case left behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string holding = c.holding;
    group->Run(1, [holding] { AvatarOf(1)->SetHoldingWeapon_ServerRpc(holding); });
    group->Step(3);
    // Joins the names of all models that are showing. If the old weapon stayed visible beside the
    // new one, the result would be "PistolRifle" and the comparison would fail.
    auto shown = [] {
      NetworkPlayer* a = AvatarOf(1);
      std::string on;
      for (const NetPlayerWeapon& w : a->weapons)
        if (w.WeaponInHands->activeSelf()) on += w.WeaponName;
      return std::make_tuple(on, a->Anim->GetInteger("HoldingType"), a->selectedWeapon);
    };
    EXPECT_EQ(group->Call(0, shown), std::make_tuple(std::string(c.shown), c.holdingType, c.selected));
    // The owner never sees its own model.
    EXPECT_EQ(std::get<0>(group->Call(1, shown)), "");
  }
  // The last case left "Rifle" in hands. The newcomer wasn't there for that change and has to show
  // the model from the state it receives.
  Connect(2);
  EXPECT_EQ(group->Call(2,
                        [rifle] {
                          NetworkPlayer* a = AvatarOf(1);
                          return std::make_pair(a->selectedWeapon,
                                                a->weapons[size_t(rifle)].WeaponInHands->activeSelf());
                        }),
            std::make_pair(rifle, true));
}

TEST_F(AvatarsBetweenPeers, TheOwnFigureIsHiddenAndPlatesShowNamesFadingWithDistance) {
  Connect(1);
  group->Run(1, [] {
    NetworkPlayer* own = AvatarOf(1);
    EXPECT_EQ(NetworkPlayer::ClientPlayer.get(), own);
    EXPECT_FALSE(own->nickText->gameObject().activeSelf());
    EXPECT_EQ(own->gameObject().layer, Layers::LocalPlayer);
    // Passing true takes in inactive children as well. A part that is switched off now must
    // already be on the hidden layer when it is shown later.
    for (auto* r : own->GetComponentsInChildren<render::Renderer>(true))
      EXPECT_EQ(r->gameObject().layer, Layers::LocalPlayer) << r->gameObject().name;
    for (auto* c : own->GetComponentsInChildren<physics::Collider>(true))
      EXPECT_EQ(c->gameObject().layer, Layers::LocalPlayer) << c->gameObject().name;
    for (auto* e : own->GetComponentsInChildren<render::ParticleSystem>(true))
      EXPECT_EQ(e->gameObject().layer, Layers::LocalPlayer) << e->gameObject().name;
    for (const NetPlayerWeapon& w : own->weapons) EXPECT_FALSE(w.WeaponInHands->activeSelf());
    // The other's figure stays on its own layer.
    EXPECT_EQ(AvatarOf(0)->gameObject().layer, Layers::NetPlayer);
  });
  // No player record here: the plate says so after two seconds.
  EXPECT_EQ(group->Call(0, [] { return AvatarOf(1)->nickText->text; }), "");
  // 110 frames, or 2.2 s, to get just past the two seconds.
  group->Step(int(2.2f / kFrame));
  EXPECT_EQ(group->Call(0, [] { return AvatarOf(1)->nickText->text; }), "ERROR");
  // The expected values follow 10 - distance, held between 0 and 1: full up to 9 m, 10 - 9.5 = 0.5
  // in between, and gone from 10 m on.
  const std::pair<float, float> distances[] = {{5.f, 1.f}, {9.f, 1.f}, {9.5f, 0.5f}, {10.5f, 0.f}};
  for (const auto& [distance, alpha] : distances) {
    SCOPED_TRACE(distance);
    // The binding is copied into `d` by name, because C++ before C++20 doesn't let a lambda
    // capture a structured binding directly.
    const float seen = group->Call(0, [d = distance] {
      NetworkPlayer* a = AvatarOf(1);
      render::Camera* eye = render::Camera::main();
      eye->transform().SetPosition(a->NicknamePlate->transform().position() + Vec3(d, 0.f, 0.f));
      // The frame runs after the camera has moved, so that the plate works out its alpha for the
      // new distance before it is read.
      Runtime::Get().RunFrames(1);
      return a->nickText->color.a;
    });
    EXPECT_NEAR(seen, alpha, 0.03f);
  }
}

// With the central object: an avatar spawned while a newcomer still loads
// reaches it only once its connection has completed, lamp and all.
TEST_F(AvatarsBetweenPeers, ANewcomerStillLoadingGetsAnAvatarSpawnedMeanwhileOnceInWithItsLampOn) {
  // SetUp has already started a group without the central object; this replaces it.
  Start(true);
  // Peer 2 asks first and so becomes client 1; peer 1 becomes client 2.
  ASSERT_TRUE(group->Call(2, [] { return NetworkManager::current()->StartClient(); }));
  // Waits for the host to list the newcomer, so that its request is known to have arrived before
  // the link is held.
  ASSERT_TRUE(group->StepUntil(0, [] { return !Networking::instance->loadingPlayers.empty(); }));
  // From here on peer 2 takes in nothing and so can't complete its connection, while peer 1 goes
  // on normally.
  group->Run(2, [this] { links[2]->held = true; });
  // The id comes from the host's list, since the newcomer is still in the middle of connecting.
  const uint64_t newcomer = group->Call(0, [] { return Networking::instance->loadingPlayers.front(); });

  // Connect doesn't fit here: it counts on peers joining in order and on the avatars that go with
  // that.
  ASSERT_TRUE(group->Call(1, [] { return NetworkManager::current()->StartClient(); }));
  ASSERT_TRUE(
      group->StepUntil(1, [] { return NetworkManager::current()->IsConnectedClient() && NetworkPlayer::Local(); }));
  group->Step(10);
  const uint64_t lit = group->Call(1, [] { return NetworkManager::current()->LocalClientId(); });
  ASSERT_NE(lit, newcomer);
  // Goes through Local() because the peer number isn't the client id in this test.
  group->Run(1, [] { NetworkPlayer::Local()->Flaslight_ServerRpc(true); });
  group->Step(4);
  EXPECT_FALSE(group->Call(0, [&] { return AvatarOf(lit)->networkObject()->IsNetworkVisibleTo(newcomer); }))
      << "hidden from a client still loading";

  group->Run(2, [this] { links[2]->held = false; });
  // Waits for the avatar as well as for the connection, since the lamp below is read through it.
  ASSERT_TRUE(
      group->StepUntil(2, [&] { return NetworkManager::current()->IsConnectedClient() && AvatarOf(lit) != nullptr; }));
  group->Step(4);
  // The same question to the host as before the release, now with the opposite answer.
  EXPECT_TRUE(group->Call(0, [&] { return AvatarOf(lit)->networkObject()->IsNetworkVisibleTo(newcomer); }));
  EXPECT_EQ(group->Call(2,
                        [&] {
                          SceneObject& lamp = *AvatarOf(lit)->flashlight;
                          const render::Light* light = lamp.GetComponentInChildren<render::Light>(true);
                          return std::make_pair(lamp.activeSelf(), light && light->enabled());
                        }),
            std::make_pair(true, false));
  // The newcomer's own avatar was never kept from it.
  EXPECT_NE(group->Call(2, [] { return NetworkPlayer::Local(); }), nullptr);
}

// ---- one peer: footstep clips, the grass check and the damage subscription ----

// A single-player host on the body scene with the game's avatar.
class AvatarAlone : public ::testing::Test {
 protected:
  // Static, because it is called while the fixture is still being constructed, to initialise
  // `runtime`.
  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = kFrame;
    return o;
  }
  // Each test calls this first, as there is no SetUp. The template and the current manager are set
  // before StartHost, so that the host gets its avatar from the start; the three frames then let
  // the avatar and the body settle.
  void Begin(bool withTemplate = true) {
    Networking::SetRunningSingleplayer(true);
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
    render::Screen::SetResolution(1280, 720, false);
    InstallActorsSeams();
    content::InstallWeapons();
    content::InstallNetworkAvatar();
    SceneManager::Register(kScene, "Avatars", BuildAvatarScene);
    runtime.LoadSceneNow(kScene);
    manager = SceneObject::Create("NetworkManager")->AddComponent<NetworkManager>();
    if (withTemplate) manager->playerTemplate = Resources::Load(content::kPlayerTemplatePath);
    NetworkManager::SetCurrent(manager);
    ASSERT_TRUE(manager->StartHost());
    runtime.RunFrames(3);
  }
  // The host is client 0. The pointer is dereferenced unchecked, so this is only for use after
  // Begin.
  NetworkPlayer& Own() { return *AvatarOf(0); }

  // Not owning: the component belongs to its scene object. Null until Begin has run.
  NetworkManager* manager = nullptr;
  Runtime runtime{Options()};
};

TEST_F(AvatarAlone, OneClipRepeatsTwoAlternateNoneIsSilent) {
  Begin();
  PlayerController& body = *PlayerController::instance;
  // Both clips are taken before the lists are overwritten below. at() throws if the body has fewer
  // than two.
  const audio::ClipPtr a = body.FloorSteps.at(0), b = body.FloorSteps.at(1);
  const struct {
    const char* name;
    std::vector<audio::ClipPtr> clips;
    // Compared only for the single clip. With two, the start is left to chance and just the
    // alternation is checked.
    std::vector<int> expected;
  } cases[] = {
      {"one", {a}, {0, 0, 0, 0, 0, 0}},
      {"two", {a, b}, {}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both lists get the same clips, so it makes no difference what the avatar is standing on.
    body.FloorSteps = c.clips;
    body.GrassSteps = c.clips;
    Random::InitState(7);
    // Each case starts from index 0. With one clip that index must be played again although it
    // equals the previous one, or the steps would fall silent.
    Own().previousFootStep = 0;
    std::vector<int> played;
    for (int i = 0; i < 6; ++i) {
      // 5 is outside the footstep's range of 0.6 to 1.2, so any change shows that a step was
      // played. No frame runs between the call and the check: on the host the call takes effect at
      // once.
      Own().auSource->pitch = 5.f;
      Own().PlayFootStep_ServerRpc();
      if (Own().auSource->pitch != 5.f) played.push_back(Own().previousFootStep);
    }
    if (c.clips.empty()) {
      EXPECT_TRUE(played.empty());
    } else if (c.clips.size() == 1) {
      EXPECT_EQ(played, c.expected);
    } else {
      ASSERT_EQ(played.size(), 6u);
      // With two clips, never repeating the last one means strict alternation: 0, 1, 0, 1 or the
      // other way round.
      for (size_t i = 1; i < played.size(); ++i) EXPECT_NE(played[i], played[i - 1]);
    }
  }
}

TEST_F(AvatarAlone, GrassIsAStructureOfGrassMaterialOrAColliderTaggedGrass) {
  Begin();
  NetworkPlayer& own = Own();
  // High above the scene's own ground, so that only the object made for a case can lie underneath.
  own.transform().SetPosition(Vec3(50.f, 300.f, 50.f));
  // What lies 1 m under the avatar.
  struct Case {
    const char* name;
    // Null and "" differ: null makes no object at all, while "" makes a collider without a tag.
    const char* tag;       // "" none
    const char* material;  // "" no renderer
    bool grass;
  };
  const Case cases[] = {
      {"nothing below", nullptr, "", false},
      {"a structure of grass", "QuadTreeParent", "Ground_GRASS_1", true},
      {"a structure of stone", "QuadTreeParent", "Stone", false},
      {"a collider tagged Grass", "Grass", "", true},
      {"an untagged collider", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject* under = nullptr;
    if (c.tag) {
      under = SceneObject::Create("Under");
      under->transform().SetPosition(Vec3(50.f, 299.f, 50.f));
      under->AddComponent<physics::BoxCollider>(Vec3(4.f, 0.5f, 4.f));
      if (*c.tag) under->SetTag(c.tag);
      if (*c.material) {
        auto* renderer = under->AddComponent<render::MeshRenderer>();
        renderer->SetSharedMaterial(std::make_shared<render::Material>(render::ShaderType::Standard, c.material));
      }
      runtime.RunFrames(1);
      // The frame run for the new object may have moved the avatar, so it is put back before the
      // check.
      own.transform().SetPosition(Vec3(50.f, 300.f, 50.f));
    }
    EXPECT_EQ(own.StandingOnGrass(), c.grass);
    if (under) {
      // Destruction takes effect with the following frame. Without running it, this case's
      // collider would still be there in the next one.
      Destroy(under);
      runtime.RunFrames(1);
      own.transform().SetPosition(Vec3(50.f, 300.f, 50.f));
    }
  }
}

TEST_F(AvatarAlone, ThePlateTakesThePlayersRecordNameAfterTwoSeconds) {
  Begin();
  // The template has to be registered before SpawnForHost can make the object from it.
  peers_test::RegisterCentralObject();
  ASSERT_TRUE(Networking::SpawnForHost());
  const std::string name = "Alice";
  Networking::instance->UpdatePlayerData(PlayerData(name, 0));
  ASSERT_EQ(Networking::instance->GetPlayer(0)->GetName(), name);
  // 75 frames, 1.5 s, stay short of the two seconds even with the three frames from Begin. The 30
  // further down bring the total to 108 frames, 2.16 s, just past them.
  runtime.RunFrames(int(1.5f / kFrame));
  EXPECT_EQ(Own().nickText->text, "");
  runtime.RunFrames(int(0.6f / kFrame));
  EXPECT_EQ(Own().nickText->text, name);
}

// The body listens to its avatar once, whichever of the two is spawned first.
TEST(AvatarSpawnOrder, OneHitCostsHealthOnceWhateverTheSpawnOrder) {
  // Same frame: both at the host's start. Avatar earlier: the map with the
  // body loads after the start (as a game does). Body earlier: the avatar is
  // spawned after the start.
  enum Order { SameFrame, AvatarEarlier, BodyEarlier };
  for (Order order : {SameFrame, AvatarEarlier, BodyEarlier}) {
    SCOPED_TRACE(order);
    RuntimeOptions options;
    options.fixedFrameTime = kFrame;
    // Each order gets a runtime of its own, which ends with the loop pass, so no avatar or body is
    // left over for the next.
    Runtime fresh(options);
    Networking::SetRunningSingleplayer(true);
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
    InstallActorsSeams();
    content::InstallWeapons();
    content::InstallNetworkAvatar();
    // Here kScene is a menu without a body, and the map comes under the next number. Only the map
    // builds the local player.
    SceneManager::Register(kScene, "Menu", [] { content::maps::BuildGround("Ground", 200.f, Color::Gray()); });
    SceneManager::Register(kScene + 1, "Map", [] {
      content::maps::BuildGround("Ground", 200.f, Color::Gray());
      content::BuildLocalPlayer();
    });
    fresh.LoadSceneNow(order == AvatarEarlier ? kScene : kScene + 1);
    SceneObject* managerObject = SceneObject::Create("NetworkManager");
    // Keeps the manager, and with it the running host, alive when the menu is replaced by the map.
    DontDestroyOnLoad(managerObject);
    auto* m = managerObject->AddComponent<NetworkManager>();
    // Without a template StartHost makes no avatar, which leaves the body alone until one is
    // spawned by hand below.
    if (order != BodyEarlier) m->playerTemplate = Resources::Load(content::kPlayerTemplatePath);
    NetworkManager::SetCurrent(m);
    ASSERT_TRUE(m->StartHost());
    fresh.RunFrames(2);
    if (order == AvatarEarlier) {
      ASSERT_NE(AvatarOf(0), nullptr);
      // Loaded through the network manager's scene manager, since the host is already running. The
      // avatar must already exist at this point, as the assert before it makes sure.
      m->sceneManager().LoadScene(kScene + 1);
    } else if (order == BodyEarlier) {
      SceneObject* avatar = Instantiate(*Resources::Load(content::kPlayerTemplatePath));
      // Spawned for client 0, the host itself, so it becomes the local player's avatar just as one
      // made from the template would.
      avatar->GetComponent<net::NetworkObject>()->SpawnAsPlayerObject(0);
    }
    fresh.RunFrames(5);
    ASSERT_NE(AvatarOf(0), nullptr);
    ASSERT_NE(PlayerController::instance.get(), nullptr);
    // The hit has to wait until the body is spawned too; otherwise a missing loss of health would
    // say nothing about the subscription.
    ASSERT_TRUE(PlayerController::instance->IsSpawned());
    DamageData hit;
    hit.force = 10.f;
    AvatarOf(0)->GetComponent<Damagable>()->Damage(hit);
    // The number tells how often the body listens: a force of 10 taken once leaves 90, twice would
    // leave 80, and not at all 100.
    EXPECT_FLOAT_EQ(PlayerController::instance->Health, 90.f);
  }
}

}  // namespace
