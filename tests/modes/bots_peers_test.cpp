// A bot between a host and clients: the pose, the walk's footsteps, the shot
// and the held weapon as clients see and hear them, a later joiner included,
// and the navigation agent that runs on the host alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "actors/player_controller.h"
#include "content/actors/local_player.h"
#include "content/bots.h"
#include "content/maps/map_scene.h"
#include "modes/ai_base.h"
#include "modes/ai_target.h"
#include "modes/ai_weapons.h"
#include "modes/gamemode_manager.h"
#include "modes/modes_install.h"
#include "netgame/lobby_settings.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_source.h"
#include "platform/core/text.h"
#include "platform/nav/nav_agent.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/render/particle_system.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/peer_group.h"
#include "tests/actors/peers_support.h"
#include "world/damagable.h"

using namespace engine;
using engine::net::NetworkManager;

namespace {

constexpr int kScene = 1;
constexpr float kFrame = 0.02f;
// An audio source's pitch no sound ever sets: a change from it is a sound played.
constexpr float kUnplayed = 5.f;

using peers_test::UniqueAddress;

// Each peer builds this same scene. The player spawns at (-10, -10), away from the bot's walk from
// the origin up the z axis.
void BuildScene() {
  content::maps::BuildGround("Ground", 80.f, Color::Gray());
  content::maps::Spawnpoint(Vec3(-10.f, content::kSpawnHeight, -10.f), 0.f);
  content::maps::BuildGamemodeManager(false, true, true);
  content::maps::Navmesh(Vec3(0.f, 5.f, 0.f), Vec3(60.f, 20.f, 60.f));
  content::BuildLocalPlayer();
  content::maps::BuildGameCanvas();
}

// Gives the bot of the peer whose code is running, or null before its copy is spawned. SetUp and
// the later joiner wait on that null; the other callers use the result unchecked and so must come
// after such a wait.
AiBase* TheBot() {
  for (const Ref<AiBase>& ai : AiBase::AllAis)
    if (ai && ai->IsSpawned()) return ai.get();
  return nullptr;
}

// What this peer heard of the bot, frame by frame: each footstep's clip index and pitch.
class Ears : public Component {
 public:
  std::vector<std::pair<int, float>> steps;
  std::vector<float> shots;
  bool shooting = false;
  // Playing a sound sets the pitch, so a pitch other than kUnplayed means one was played since the
  // last look. It is noted and the marker put back, ready for the next. Two sounds within one
  // frame count as one. The source's pitch from before the first marker is also noted, as a step.
  void LateUpdate() override {
    AiBase* ai = TheBot();
    if (!ai || !ai->AudioSource || ai->AudioSource->pitch == kUnplayed) return;
    if (shooting) {
      shots.push_back(ai->AudioSource->pitch);
    } else {
      steps.emplace_back(ai->previousFootStep, ai->AudioSource->pitch);
    }
    ai->AudioSource->pitch = kUnplayed;
  }
  static Ears& Get() { return *FindObjectOfType<Ears>(); }
};

class BotsBetweenPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string address = UniqueAddress();
    engine::testing::PeerGroupOptions options;
    options.frameTime = kFrame;
    // Peer 0 becomes the host, peer 1 a client from the start, and peer 2 stays unconnected until
    // a test joins it. All three get the same setup and share one address, which is how their
    // loopback transports meet.
    group = std::make_unique<engine::testing::PeerGroup>(
        3,
        [address](int) {
          GamemodeManager::CurrentGamemode = Gamemode::Deathmatch;
          LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>();
          InstallModesSeams();
          content::InstallBots();
          SceneManager::Register(kScene, "Bots", BuildScene);
          Runtime::Get().LoadSceneNow(kScene);
          SceneObject::Create("Ears")->AddComponent<Ears>();
          auto* manager = SceneObject::Create("NetworkManager")->AddComponent<NetworkManager>();
          manager->SetTransport(std::make_unique<net::LoopbackTransport>(address));
          NetworkManager::SetCurrent(manager);
        },
        options);
    ASSERT_TRUE(group->Call(0, [] { return NetworkManager::current()->StartHost(); }));
    Connect(1);
    // The bot is spawned and handed its rifle after peer 1 has connected but before peer 2 has.
    // Peer 1 therefore gets both as they happen, while peer 2 has to learn them on joining.
    group->Run(0, [] {
      SceneObject* bot = Instantiate(*Resources::Load(content::kBotBodyTemplatePath), Vec3(0.f), kQuatIdentity);
      bot->GetComponent<net::NetworkObject>()->Spawn();
      bot->GetComponent<AiWeapons>()->SwitchWeapon_ClientRpc(std::string("Rifle"));
    });
    ASSERT_TRUE(group->StepUntil(1, [] { return TheBot() != nullptr; }));
    // A destination is of use only once the host's agent stands on the mesh, so no test starts
    // before that.
    ASSERT_TRUE(group->StepUntil(0, [] { return TheBot()->nma->onMesh(); }));
    group->Step(5);
  }
  void Connect(int peer) {
    ASSERT_TRUE(group->Call(peer, [] { return NetworkManager::current()->StartClient(); }));
    ASSERT_TRUE(group->StepUntil(peer, [] { return NetworkManager::current()->IsConnectedClient(); }));
  }

  std::unique_ptr<engine::testing::PeerGroup> group;
};

TEST_F(BotsBetweenPeers, TheAgentRunsOnTheHostAloneAndTheClientSeesTheWalkAndHearsOneStepEvery3Metres) {
  EXPECT_FALSE(group->Call(1, [] { return TheBot()->nma->enabled(); }));
  // Clears what was heard during SetUp, the source's initial pitch included, so that the count
  // covers this walk alone.
  group->Run(1, [] {
    TheBot()->AudioSource->pitch = kUnplayed;
    Ears::Get().steps.clear();
  });
  group->Run(0, [] { TheBot()->SetDestination(Vec3(0.f, 0.f, 21.f)); });
  float fastest = 0.f;
  // 400 frames of 0.02 s are 8 s. At the rifle's pace of 3.5 * 0.9 = 3.15 m/s the 21 m take about
  // 6.7 s. The peak is kept frame by frame because the blend value drops again once the bot has
  // arrived.
  for (int i = 0; i < 400; ++i) {
    group->Step(1);
    fastest = std::max(fastest, group->Call(1, [] { return TheBot()->anim->GetFloat("Forward"); }));
  }
  const float travelled = group->Call(0, [] { return TheBot()->transform().position().z; });
  ASSERT_GT(travelled, 18.f);
  EXPECT_NEAR(group->Call(1, [] { return TheBot()->transform().position().z; }), travelled, 0.5f);
  // The client blends its walk from the motion it sees.
  EXPECT_GT(fastest, 3.f * 0.4f * 0.5f);

  const std::vector<std::pair<int, float>> steps = group->Call(1, [] { return Ears::Get().steps; });
  // A walk of 21 m should give 7 steps, and one more or fewer is allowed for where the count
  // begins and ends.
  EXPECT_NEAR(double(steps.size()), double(travelled) / 3.0, 1.0);
  const size_t clips = group->Call(1, [] { return PlayerController::instance->FloorSteps.size(); });
  // With a single clip, neighbouring steps could not differ as the loop below demands.
  ASSERT_GE(clips, 2u);
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_GE(steps[i].second, 0.6f);
    EXPECT_LE(steps[i].second, 1.2f);
    if (i > 0) EXPECT_NE(steps[i].first, steps[i - 1].first);
  }
}

TEST_F(BotsBetweenPeers, TheClientsSpineTakesThePitchLessTheKickAfterAnimationAndTheKickDies) {
  group->Run(0, [] {
    AiBase* ai = TheBot();
    // The target is 3 m up over 10 m ahead, about 16.7 degrees. Turned fully onto it, the pitch is
    // 343.3, stored as 433.3 with the 90 added.
    for (int i = 0; i < 5; ++i) ai->LookAt(ai->Spine->transform().position() + Vec3(0.f, 3.f, 10.f));
    ai->ApplyRecoil(6.f);
  });
  group->Step(3);
  group->Run(1, [] {
    AiBase* ai = TheBot();
    // Looking up: a pitch just under 360, plus 90.
    EXPECT_GT(ai->SpineRotation.Value(), 360.f);
    EXPECT_GT(ai->CurrentRecoil.Value(), 0.f);
    const float pitch = ai->SpineRotation.Value() - ai->CurrentRecoil.Value();
    // Compared as rotations, since the stored sum may pass 360 while the transform holds the same
    // turn in another form.
    EXPECT_LT(Angle(ai->Spine->transform().localRotation(), Euler(pitch, 0.f, 0.f)), 0.01f);
  });
  group->Step(100);
  // Two seconds on, the kick must be exactly zero, not merely close to it.
  EXPECT_EQ(group->Call(1, [] { return TheBot()->CurrentRecoil.Value(); }), 0.f);
}

TEST_F(BotsBetweenPeers, ALaterJoinerShowsTheHeldWeaponAndHearsTheShot) {
  // The call that switched to the rifle went out before this peer joined, so the weapon it shows
  // must come from state sent to joiners.
  Connect(2);
  ASSERT_TRUE(group->StepUntil(2, [] { return TheBot() != nullptr; }));
  group->Step(3);
  for (int peer = 1; peer <= 2; ++peer) {
    SCOPED_TRACE(Str("client ", peer));
    group->Run(peer, [] {
      AiWeapons* weapons = TheBot()->GetComponent<AiWeapons>();
      ASSERT_TRUE(weapons->SelectedWeapon);
      EXPECT_EQ(weapons->SelectedWeapon->WeaponName, "Rifle");
      for (const AiWeapon& w : weapons->Weapons) EXPECT_EQ(w.WeaponInHands->activeSelf(), w.WeaponName == "Rifle");
      Ears::Get().shooting = true;
    });
  }
  group->Run(0, [] {
    // The target exists on the host alone. What the clients hear and draw therefore comes from the
    // bot's shot, not from a target of their own.
    SceneObject* target = SceneObject::Create("Target");
    target->transform().SetPosition(Vec3(0.f, 1.f, 8.f));
    target->AddComponent<physics::BoxCollider>(Vec3(0.6f, 1.8f, 0.6f));
    TheBot()->GetComponent<AiWeapons>()->Shoot(*target->AddComponent<AiTarget>(), false);
  });
  group->Step(3);
  for (int peer = 1; peer <= 2; ++peer) {
    SCOPED_TRACE(Str("client ", peer));
    const std::vector<float> shots = group->Call(peer, [] { return Ears::Get().shots; });
    // Exactly one entry: each client plays the shot once, the late joiner too.
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_GE(shots[0], 0.6f);
    EXPECT_LE(shots[0], 1.6f);
    EXPECT_TRUE(group->Call(peer, [] { return TheBot()->GetComponent<AiWeapons>()->Tracer->isPlaying(); }));
  }
}

}  // namespace

namespace {

TEST_F(BotsBetweenPeers, DestinationsNeedBotsToActAndPointsOffTheMeshCannotBeReached) {
  struct Case {
    const char* name;
    Vec3 to;
    bool botsAct;
    Vec3 destination;
  };
  // The cases share one bot and run in order. The second expects the first one's destination to
  // remain, and the checks after the loop need the unreachable point to be last.
  const Case cases[] = {
      {"a point on the mesh", Vec3(5.f, 0.f, 5.f), true, Vec3(5.f, 0.f, 5.f)},
      // With the spawn menu's bot switch off, the last path stays.
      {"with bots held back", Vec3(-5.f, 0.f, 5.f), false, Vec3(5.f, 0.f, 5.f)},
      {"far off the mesh", Vec3(0.f, 0.f, 200.f), true, Vec3(0.f, 0.f, 200.f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    group->Run(0, [&] {
      GamemodeManager::instance->ForceAiEnabled = c.botsAct;
      TheBot()->SetDestination(c.to);
    });
    group->Step(2);
    // The agent keeps the requested point even when it is off the mesh, so only the path status
    // tells that it cannot be reached.
    EXPECT_EQ(group->Call(0, [] { return TheBot()->nma->destination(); }), c.destination);
  }
  group->Run(0, [] {
    EXPECT_EQ(TheBot()->GetPathStatus(), nav::NavPathStatus::Invalid);
    EXPECT_FALSE(TheBot()->CanReachDestionation());
  });
}

TEST_F(BotsBetweenPeers, TheAgentsSpeedFollowsTheHeldWeaponAndTheCalmPace) {
  // The rifle slows the walk to 0.9.
  const float calm = group->Call(0, [] {
    AiBase* ai = TheBot();
    ai->SetCalmSpeed();
    return ai->UsedSpeed;
  });
  // 3.5 * 0.9 / 3 = 1.05 m/s. UsedSpeed changes at once, while the agent's own speed eases towards
  // it, hence the 30 frames before each comparison.
  EXPECT_FLOAT_EQ(calm, 3.5f * 0.9f / 3.f);
  group->Step(30);
  EXPECT_NEAR(group->Call(0, [] { return TheBot()->nma->speed; }), calm, 1e-3f);
  group->Run(0, [] { TheBot()->SetDefaultSpeed(); });
  group->Step(30);
  EXPECT_NEAR(group->Call(0, [] { return TheBot()->nma->speed; }), 3.5f * 0.9f, 1e-3f);
}

}  // namespace
