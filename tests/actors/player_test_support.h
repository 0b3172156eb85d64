#pragma once
// Test content for the local player's body: a floor, spawn points, the
// game's own player object, avatar and touch controls, stand-ins whose seams
// record what the body tells the parts around it, and a way to hold the stick.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actors/actor_seams.h"
#include "actors/joystick.h"
#include "actors/network_player.h"
#include "actors/player_controller.h"
#include "actors/touch_finger.h"
#include "common/game_seams.h"
#include "common/layers.h"
#include "content/actors/local_player.h"
#include "content/actors/network_avatar.h"
#include "content/maps/map_scene.h"
#include "modes/gamemode_manager.h"
#include "netgame/networking.h"
#include "platform/audio/audio_system.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/physics/physics.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/screen.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "world/damagable.h"

namespace player_test {

using namespace engine;

constexpr int kScene = 1;
// The two spawn points of the test floor; the body starts at the first.
inline const Vec3 kFirstSpawn{0.f, content::kSpawnHeight, 0.f};
inline const Vec3 kSecondSpawn{20.f, content::kSpawnHeight, 5.f};

// Reads the body's velocity in every physics step after the body has set it
// (created after the body, so its step hook runs later), before the world moves.
class VelocityProbe : public Component {
 public:
  Vec3 last{0.f};
  void FixedUpdate() override {
    if (auto* body = PlayerController::instance ? PlayerController::instance->rb.get() : nullptr)
      last = body->velocity();
  }
};

// The test scene: a floor 200 m wide, two spawn points, the player and the controls.
inline void BuildBodyScene() {
  content::maps::BuildGround("Ground", 200.f, Color::Gray());
  content::maps::Spawnpoint(kFirstSpawn, 0.f);
  content::maps::Spawnpoint(kSecondSpawn, 0.f);
  content::BuildLocalPlayer();
  content::maps::BuildGameCanvas();
  SceneObject::Create("Probe")->AddComponent<VelocityProbe>();
}

// This peer's avatar.
inline NetworkPlayer& Avatar() {
  return *NetworkPlayer::Local();
}

// Footstep clips played on this peer so far.
inline int Footsteps() {
  int n = 0;
  for (const auto& s : audio::AudioSystem::Get().played()) n += s.clip.rfind("footstep_", 0) == 0;
  return n;
}

// What the body told the parts around it, through the seams.
struct Recorder {
  int shootUps = 0;
  int drops = 0;
  int reselects = 0;
  int ready = 0;
  std::vector<bool> interfaceShown;
  std::vector<float> healthShown;
  std::vector<DamageData> avatarDamage;
  bool canWalk = true;
  bool respawnRule = true;
  bool regenRule = true;
  bool impactSwitch = true;
  Ref<Damagable> receiver;

  // Fills the body's seams on this peer with this recorder (the panel, the
  // weapon controller, the inventory; the rules keep the defaults but may be
  // switched off).
  void Install() {
    ActorSeams& a = ActorSeams::Get();
    a.updateHealth.Install([this](float share) { healthShown.push_back(share); });
    a.showPlayerInterface.Install([this](bool shown) { interfaceShown.push_back(shown); });
    a.onShootButtonUp.Install([this] { ++shootUps; });
    a.dropGrabbedObject.Install([this] { ++drops; });
    a.reselectWeaponInHands.Install([this] { ++reselects; });
    a.canWalk.Install([this] { return canWalk; });
    a.physicsVelocityDamage.Install([this] { return impactSwitch; });
    GameSeams& rules = Seams();
    rules.respawnEnabled.Install([this] { return respawnRule; });
    rules.healthRegenEnabled.Install([this] { return regenRule; });
    rules.playerReady.Install([this] { ++ready; });
  }
  // Listens to the receiver of this peer's avatar.
  void Attach() {
    NetworkPlayer* avatar = NetworkPlayer::Local();
    receiver = avatar ? avatar->GetComponent<Damagable>() : nullptr;
    if (receiver) receiver->onDamaged += [this](const DamageData& d) { avatarDamage.push_back(d); };
  }
};

// Holds the stick at `push` as a finger would (the keys leave a held stick alone).
inline void HoldStick(Vec2 push) {
  TouchFingerIds::JoystickPointerId = 77;
  Joystick::instance->input = push;
}
inline void ReleaseStick() {
  TouchFingerIds::JoystickPointerId = -1;
  Joystick::instance->input = Vec2(0.f);
}

// The avatar of `owner` on this peer, once spawned.
inline NetworkPlayer* AvatarOf(uint64_t owner) {
  for (const Ref<NetworkPlayer>& p : NetworkPlayer::players)
    if (p && p->IsSpawned() && p->OwnerClientId() == owner) return p.get();
  return nullptr;
}

inline PlayerController& Body() {
  return *PlayerController::instance;
}
inline physics::Rigidbody& Rb() {
  return *Body().rb;
}
inline Vec3 Position() {
  return Body().transform().position();
}
// Puts the body at `position` with `velocity`, as a teleport would.
inline void Place(Vec3 position, Vec3 velocity = Vec3(0.f)) {
  Body().transform().SetPosition(position);
  Rb().SetVelocity(velocity);
}

// One peer with the body scene, its seams recorded, a host running alone
// with the game's avatar (so the body and the avatar are spawned) in a
// single-player Demolition game, with a fixed frame of one physics step.
class BodyTest : public ::testing::Test {
 protected:
  static constexpr float kFrame = 0.02f;

  BodyTest() {
    Networking::SetRunningSingleplayer(true);
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
    TouchFingerIds::JoystickPointerId = -1;
    render::Screen::SetResolution(1280, 720, false);
    SceneManager::Register(kScene, "Body", BuildBodyScene);
    content::InstallNetworkAvatar();
    runtime.LoadSceneNow(kScene);
    recorder.Install();
    auto* manager = SceneObject::Create("NetworkManager")->AddComponent<net::NetworkManager>();
    manager->playerTemplate = Resources::Load(content::kPlayerTemplatePath);
    net::NetworkManager::SetCurrent(manager);
    EXPECT_TRUE(manager->StartHost());
    // The body settles on the floor.
    runtime.RunFrames(25);
    recorder.Attach();
  }
  ~BodyTest() override { TouchFingerIds::JoystickPointerId = -1; }

  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = kFrame;
    return o;
  }
  // The body floats: no gravity pulls it, or anything else.
  static void WithoutGravity() { physics::Physics::SetGravity(Vec3(0.f)); }
  // A box collider of `size` at `center`, on `layer`.
  static SceneObject* Block(Vec3 center, Vec3 size, int layer = Layers::Default, bool trigger = false) {
    SceneObject* o = SceneObject::Create("Block");
    o->layer = layer;
    o->transform().SetPosition(center);
    o->AddComponent<physics::BoxCollider>(size)->SetTrigger(trigger);
    return o;
  }
  Vec3 ProbedVelocity() const { return FindObjectOfType<VelocityProbe>()->last; }

  // Before the runtime, so that it outlives everything the runtime's shutdown may call.
  Recorder recorder;
  Runtime runtime{Options()};
};

}  // namespace player_test
