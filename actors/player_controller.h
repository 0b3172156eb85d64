#pragma once
// PlayerController: the body of the player at this device, on the local
// first-person player object of every game scene (one per scene on every
// peer; each peer drives only its own). It walks and runs by the on-screen
// stick, keeps to the ground, jumps (Space), climbs ladders by jumping beside
// them, paces footsteps, takes damage and heals, dies into a free death
// camera and respawns, and takes fall and impact damage. Every physics step
// in multiplayer it sends its move and head pitch to the host through the
// player's avatar.
//
// It calls its avatar (NetworkPlayer) directly; the avatar reaches it back
// through LocalBody. What it asks of parts built beside or after it goes
// through ActorSeams (actors/actor_seams.h) and the game-mode rules of
// Seams(); each answers its Demolition default while its part is missing.
#include <vector>

#include "actors/local_body.h"
#include "actors/network_player.h"
#include "common/damage_data.h"
#include "platform/audio/audio_clip.h"
#include "platform/core/event.h"
#include "platform/core/math.h"
#include "platform/net/network_component.h"
#include "platform/scene/object.h"

class Damagable;
class Vehicle;
namespace engine {
class SceneObject;
}
namespace engine::anim {
class Animator;
}
namespace engine::audio {
class AudioSource;
}
namespace engine::physics {
class CapsuleCollider;
class Rigidbody;
}  // namespace engine::physics
namespace engine::render {
class Camera;
}

class PlayerController : public engine::net::NetworkComponent, public LocalBody {
 public:
  using OnPlayerDied = engine::Event<>;

  // The local body; set when it wakes, none once it is destroyed.
  static constinit thread_local engine::Ref<PlayerController> instance;

  engine::Ref<engine::physics::Rigidbody> rb;
  // The first camera among the object's children: the first-person view, and its audio source.
  engine::Ref<engine::render::Camera> Camera;
  engine::Ref<engine::audio::AudioSource> auSorce;
  float WalkingSpeed = 3.f;  // metres per second
  float RunningSpeed = 8.f;
  float JumpForce = 3.f;  // the upward speed a jump gives
  // Set with the scene.
  engine::Ref<engine::physics::CapsuleCollider> PlayerCollider;
  // The first-person hands' animator; the weapon controller plays its shots on it.
  engine::Ref<engine::anim::Animator> HandParent;
  engine::Ref<engine::anim::Animator> FpsBodyAnim;
  // Always within [0, 100].
  float Health = 100.f;
  // The local avatar, taken when the body is spawned.
  engine::Ref<NetworkPlayer> nply;
  // A free camera shown while dead; set with the scene.
  engine::Ref<engine::SceneObject> DeathCam;
  bool Alive = true;
  // Metres of travel per footstep, and the distance left to the next.
  float FootstepInterval = 3.f;
  float FootStepDelay = 3.f;
  // Footstep clips on grass and elsewhere (every avatar plays them), and the head-hit sound.
  std::vector<engine::audio::ClipPtr> GrassSteps;
  std::vector<engine::audio::ClipPtr> FloorSteps;
  engine::audio::ClipPtr HeadShotSound;
  engine::Ref<engine::SceneObject> RainRipples;
  // The first-person flashlight (the field is spelled so).
  engine::Ref<engine::SceneObject> Flaslight;
  // Raised first thing when the local player dies.
  static constinit thread_local OnPlayerDied onPlayerDied;
  // The weapon controller's non-positional source, taken on the first frame;
  // the camera's own source while there is no weapon controller.
  engine::Ref<engine::audio::AudioSource> flatAs;
  // Game time of the last damage taken.
  float LastDamageTime = 0.f;
  // Seconds left until the automatic respawn.
  float respawnTime = 0.f;

  // Below this height the player dies.
  static constexpr float kKillHeight = -150.f;
  // A stick pushed further than this runs.
  static constexpr float kRunThreshold = 0.99f;

  // Sitting in a vehicle (the whole player object is off meanwhile). The
  // vehicle seats and unseats the body (Vehicle::EnterVehicle, OnExitVehicle).
  bool InVehicle = false;
  engine::Ref<Vehicle> vehicleIn;
  // `instance`, else the body found in the scene (then kept); none, with an error logged, when there is none.
  static PlayerController* GetInstance();
  // The local avatar: the network manager's local player object's, known from its spawn on.
  static NetworkPlayer* GetLocalNetPlayer();
  // The stick is pushed past a walk (no shooting while running).
  static bool IsRunning();

  // Ignored while dead, with the avatar's God flag, and for a non-finite amount.
  // Hits tagged "Head" count double.
  void Damage(const DamageData& data) override;
  // Health + hp, kept within [0, 100]; not a number changes nothing.
  void Heal(float hp);
  // Nothing when dead already, so a kill and a death of the body's own in one frame are one death.
  void OnDeath(bool silent) override;
  void Respawn() override;
  // Only on the ground (or beside a ladder).
  void Jump();
  // Ground within 0.25 × multiplier of the capsule's foot, or a ladder within 1 m of it.
  bool isGrounded(float multiplier) const;
  void ToggleFlashlight();
  // Takes damage from this receiver only (the avatar's), once however often told.
  void ListenTo(Damagable* receiver) override;
  engine::Transform& BodyTransform() override { return transform(); }
  const std::vector<engine::audio::ClipPtr>& FootstepClips(bool grass) const override {
    return grass ? GrassSteps : FloorSteps;
  }

  void Awake() override;
  void Start() override;
  void Update() override;
  void FixedUpdate() override;
  void OnCollisionEnter(const engine::physics::Collision& collision) override;
  void OnDestroy() override;
  void OnNetworkSpawn() override;

 private:
  // The camera, the death camera and the body as when waking, where they are missing.
  void FindReferences();
  void Unsubscribe();

  engine::Ref<Damagable> damageSource_;
  engine::Event<const DamageData&>::Handle damageHandle_ = 0;
};
