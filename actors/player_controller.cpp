/*
 * Turns stick and key input into velocity, health changes and a death and respawn cycle for the
 * local body. Update handles the kill height, regeneration, the respawn countdown and the jump
 * key, while FixedUpdate handles movement and footsteps. Hits reach Damage through the avatar's
 * Damagable, which ListenTo subscribes to, and hard landings are sent to that same receiver
 * instead of being taken off Health here. Alive divides the two states: OnDeath clears it, freezes
 * the body and switches to the death camera, and Respawn undoes each of these.
 */
#include "actors/player_controller.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "actors/actor_seams.h"
#include "actors/joystick.h"
#include "common/game_seams.h"
#include "common/gamemode.h"
#include "common/layers.h"
#include "netgame/networking.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_source.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/input/input.h"
#include "platform/net/network_object.h"
#include "platform/physics/collision.h"
#include "platform/physics/physics.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/event_system.h"
#include "world/damagable.h"

using namespace engine;

constinit thread_local Ref<PlayerController> PlayerController::instance;
constinit thread_local PlayerController::OnPlayerDied PlayerController::onPlayerDied;

namespace {

// Scaled by the multiplier given to isGrounded: 0.25 m for jumps and footsteps, 0.25 × 5 = 1.25 m
// for movement.
constexpr float kGroundRadius = 0.25f;
constexpr float kLadderReach = 1.f;
// Movement keeps the player on the ground from this far; jumps and footsteps need the ground itself.
constexpr float kMoveGroundMultiplier = 5.f;
// Seconds; OnDeath loads this into respawnTime and Update counts it down.
constexpr float kRespawnDelay = 2.f;
constexpr float kRegenPerSecond = 10.f;
constexpr float kHeadShotVolume = 10.f;
// Landings and blows slower than this hurt nothing.
constexpr float kImpactSpeed = 10.f;
// Applied to the whole speed, not to the part above kImpactSpeed: a landing at 12 m/s sends 48, a
// blow from above at 12 m/s sends 120.
constexpr float kFallDamagePerSpeed = 4.f;
constexpr float kCollisionDamagePerSpeed = 10.f;

// Everything the body stands on: not the players' own colliders.
constexpr int kGroundLayers =
    ~(Layers::Mask(Layers::Player) | Layers::Mask(Layers::NetPlayer) | Layers::Mask(Layers::LocalPlayer));

// snprintf cuts the text to the buffer's size, so huge coordinates shorten the log line instead of
// overrunning it.
std::string PointText(const Vec3& p) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.2f, %.2f, %.2f)", double(p.x), double(p.y), double(p.z));
  return text;
}

// Without a joystick the stick reads as centred, so callers see a player standing still and need
// no check of their own.
Vec2 Stick() {
  const Joystick* stick = Joystick::instance.get();
  return stick ? Vec2(stick->Horizontal(), stick->Vertical()) : Vec2(0.f);
}

}  // namespace

PlayerController* PlayerController::GetInstance() {
  // The scene is searched again on each call until a body is found, and each failed search logs
  // the error.
  if (!instance) {
    instance = FindObjectOfType<PlayerController>();
    if (!instance) Log::Error("PlayerController is null");
  }
  return instance.get();
}

NetworkPlayer* PlayerController::GetLocalNetPlayer() {
  return NetworkPlayer::Local();
}

bool PlayerController::IsRunning() {
  return glm::length(Stick()) > kRunThreshold;
}

void PlayerController::Awake() {
  instance = this;
  SetCurrent(this);
  rb = GetComponent<physics::Rigidbody>();
  Camera = GetComponentInChildren<render::Camera>(true);
  // Depends on the camera found on the line above; with no camera there is no source either, and
  // Start may then leave flatAs empty.
  auSorce = Camera ? Camera->GetComponent<audio::AudioSource>() : nullptr;
}

// Fills only empty references, so those set with the scene are kept. OnDeath calls it before the
// camera switch, which needs both cameras.
void PlayerController::FindReferences() {
  if (!rb) rb = GetComponent<physics::Rigidbody>();
  if (!Camera) Camera = GetComponentInChildren<render::Camera>(true);
  if (!DeathCam) DeathCam = SceneObject::Find("DeathCam", true);
}

void PlayerController::OnNetworkSpawn() {
  nply = NetworkPlayer::Local();
  NetworkPlayer* avatar = nply.get();
  if (!avatar) return;
  // Subscribed before the spawn point is looked at, so damage is heard even when the body is not
  // moved.
  ListenTo(avatar->GetComponent<Damagable>());
  const Vec3 point = Seams().getSpawnPoint();
  // A point at the exact origin counts as no spawn point, and the body stays where the scene put
  // it.
  if (point == Vec3(0.f)) return;
  transform().SetPosition(point);
  avatar->Teleport(point, transform().rotation());
}

void PlayerController::Start() {
  flatAs = ActorSeams::Get().flatAudioSource();
  if (!flatAs) flatAs = auSorce;
  Seams().playerReady();
}

void PlayerController::ListenTo(Damagable* receiver) {
  // Being told of the same receiver again keeps the live subscription. A different receiver first
  // drops the old one, so one hit is not taken twice.
  if (!receiver || (damageSource_ == receiver && damageHandle_ != 0)) return;
  Unsubscribe();
  damageSource_ = receiver;
  // The lambdas hold a Ref instead of the bare pointer, so the first can report whether the body
  // still exists.
  Ref<PlayerController> self(this);
  damageHandle_ = receiver->onDamaged.Subscribe([self] { return bool(self); },
                                                [self](const DamageData& data) { self->Damage(data); });
}

void PlayerController::Unsubscribe() {
  if (Damagable* receiver = damageSource_.get()) receiver->onDamaged.Unsubscribe(damageHandle_);
  damageSource_.Reset();
  // Zero means not subscribed; ListenTo tests for it, so it must be reset together with the
  // source.
  damageHandle_ = 0;
}

void PlayerController::OnDestroy() {
  Unsubscribe();
  // Cleared only when it still names this body, so one that woke later and took over is left in
  // place.
  if (instance == this) instance.Reset();
  if (IsCurrent(this)) SetCurrent(nullptr);
}

bool PlayerController::isGrounded(float multiplier) const {
  const physics::CapsuleCollider* capsule = PlayerCollider.get();
  // The foot lies half the capsule's height below the position: a 2 m capsule puts it 1 m down.
  // Without a collider the position itself is tested.
  const float half = capsule ? capsule->height() * 0.5f : 0.f;
  const Vec3 foot = transform().position() - Vec3(0.f, half, 0.f);
  using physics::Physics;
  using physics::QueryTriggerInteraction;
  if (Physics::CheckSphere(foot, kGroundRadius * multiplier, kGroundLayers, QueryTriggerInteraction::Ignore))
    return true;
  // A ladder within reach is ground: beside it the player walks and jumps, and climbs by jumping.
  return Physics::CheckSphere(foot, kLadderReach, Layers::Mask(Layers::Ladder), QueryTriggerInteraction::Ignore);
}

void PlayerController::Jump() {
  physics::Rigidbody* body = rb.get();
  if (!body || !isGrounded(1.f)) return;
  const Vec3 v = body->velocity();
  // The upward speed is replaced, not added to, so repeated jumps beside a ladder each start at
  // JumpForce and do not build up. Sideways speed carries on.
  body->SetVelocity(Vec3(v.x, JumpForce, v.z));
}

void PlayerController::Damage(const DamageData& data) {
  if (const NetworkPlayer* avatar = NetworkPlayer::Local(); avatar && avatar->God) return;
  if (!Alive) return;
  // A non-finite amount would leave health outside its range for good.
  if (!std::isfinite(data.force)) return;
  const bool head = data.ColliderTag == "Head";
  // From 100, a head hit of 60 costs 120, leaving -20, which is raised to 0 below before the
  // death.
  Health -= head ? data.force * 2.f : data.force;
  // Restarts the quiet period that Update waits out before regenerating.
  LastDamageTime = Time::time();
  if (head && HeadShotSound)
    if (audio::AudioSource* source = flatAs.get()) source->PlayOneShot(HeadShotSound, kHeadShotVolume);
  // Reaching exactly 0 kills as well as passing below it. The upper limit matters for a negative
  // force: -30 at 90 gives 120, cut to 100.
  if (Health < 0.f) {
    Health = 0.f;
    OnDeath(false);
  } else if (Health > 100.f) {
    Health = 100.f;
  } else if (Health == 0.f) {
    OnDeath(false);
  }
  // The display takes a fraction from 0 to 1, so 75 health is sent as 0.75.
  ActorSeams::Get().updateHealth(Health / 100.f);
}

void PlayerController::Heal(float hp) {
  // Not a number would pass the clamp and stay for good.
  if (std::isnan(hp)) return;
  // The clamp also settles infinities, at 0 or 100.
  Health = Clamp(Health + hp, 0.f, 100.f);
  ActorSeams::Get().updateHealth(Health / 100.f);
}

void PlayerController::OnDeath(bool silent) {
  if (!Alive) return;
  // Listeners run while Alive is still true and the first-person camera is still on.
  onPlayerDied();
  FindReferences();
  ActorSeams& seams = ActorSeams::Get();
  seams.dropGrabbedObject();
  respawnTime = kRespawnDelay;
  if (NetworkPlayer* avatar = NetworkPlayer::Local()) avatar->PlayerDied_ServerRpc(silent);
  Alive = false;
  // A kinematic body is no longer moved by forces or gravity, so it stays where it died until
  // Respawn releases it.
  if (physics::Rigidbody* body = rb.get()) body->SetKinematic(true);
  render::Camera* view = Camera.get();
  if (view) view->gameObject().SetActive(false);
  if (SceneObject* deathCam = DeathCam.get()) {
    deathCam->SetActive(true);
    // The death camera starts from the first-person view's place and angle, so the picture does
    // not jump at the switch.
    if (view) deathCam->transform().SetPositionAndRotation(view->transform().position(), view->transform().rotation());
  }
  seams.showPlayerInterface(false);
  seams.onShootButtonUp();
}

void PlayerController::Respawn() {
  // Asked for once and reused, so the server call, the body and the avatar all get the same point.
  const Vec3 point = Seams().getSpawnPoint();
  ActorSeams& seams = ActorSeams::Get();
  Alive = true;
  if (NetworkPlayer* avatar = NetworkPlayer::Local()) avatar->PlayerRespawned_ServerRpc(point);
  if (physics::Rigidbody* body = rb.get()) body->SetKinematic(false);
  // The death camera goes first, so that only one pair of ears is ever on.
  if (SceneObject* deathCam = DeathCam.get()) deathCam->SetActive(false);
  if (render::Camera* view = Camera.get()) view->gameObject().SetActive(true);
  seams.reselectWeaponInHands();
  seams.showPlayerInterface(true);
  // Writing the transform moves the body with it.
  transform().SetPosition(point);
  Log::Info("Spawning at " + PointText(point));
  if (NetworkPlayer* avatar = NetworkPlayer::Local()) avatar->Teleport(point, transform().rotation());
  // A shot trigger left pending from before the death would otherwise play on the returning hands.
  if (anim::Animator* hands = HandParent.get()) hands->ResetTrigger("Shoot");
  Health = 100.f;
  seams.updateHealth(1.f);
}

void PlayerController::ToggleFlashlight() {
  SceneObject* light = Flaslight.get();
  if (!light) return;
  const bool on = !light->activeSelf();
  light->SetActive(on);
  // Sends the resulting state, not a request to flip it.
  if (NetworkPlayer* avatar = NetworkPlayer::Local()) avatar->Flaslight_ServerRpc(on);
}

void PlayerController::Update() {
  // Comes before the branches below, so a fatal fall starts its respawn countdown in the same
  // frame.
  if (Alive && transform().position().y < kKillHeight) OnDeath(false);
  GameSeams& rules = Seams();
  if (Alive) {
    if (rules.healthRegenEnabled() && Health < 100.f && Time::time() > LastDamageTime + rules.healthRegenTime())
      Heal(kRegenPerSecond * Time::deltaTime());
  } else if (rules.respawnEnabled()) {
    // The countdown and its test share a frame: with 0.01 s left and a 0.016 s frame, the respawn
    // happens now. While respawning is disabled the time does not run.
    if (respawnTime > 0.f) respawnTime -= Time::deltaTime();
    if (respawnTime <= 0.f) Respawn();
  }
  // A space typed into a text field must not make the player jump.
  if (Input::GetKeyDown(Key::Space) && !ui::EventSystem::Typing()) Jump();
}

void PlayerController::FixedUpdate() {
  const Vec2 stick = Stick();
  const float push = glm::length(stick);
  // The push also scales the speed: half a push walks at 1.5 m/s, a full push runs at 8 m/s. The
  // stick's vertical axis drives z.
  const float speed = push > kRunThreshold ? RunningSpeed : WalkingSpeed;
  const float x = speed * stick.x, z = speed * stick.y;
  ActorSeams& seams = ActorSeams::Get();
  NetworkPlayer* avatar = NetworkPlayer::Local();
  // The host keeps the latest of these for every other peer's figure of this player, dead or alive.
  if (!Networking::RunningSingleplayer() && avatar) {
    // Sent in the stick's own axes, before canWalk is asked and before turning to the body's
    // heading.
    avatar->WriteVelocity_ServerRpc(Vec3(x, 0.f, z));
    avatar->WriteSpineRotation_ServerRpc(Camera ? Camera->transform().localEulerAngles().x : 0.f);
  }
  anim::Animator* hands = HandParent.get();
  if (hands) hands->SetFloat("WalkSpeed", push);
  // Stays zero while walking is not allowed, so a grounded body stops instead of keeping its last
  // sideways speed.
  Vec3 move(0.f);
  if (seams.canWalk()) {
    if (hands) hands->SetBool("Walking", x != 0.f || z != 0.f);
    move = x * transform().right() + z * transform().forward();
  }
  const float dt = Time::deltaTime();
  if (!Alive) {
    // A spectator's fly along the death camera's own axes.
    if (SceneObject* deathCam = DeathCam.get()) deathCam->transform().Translate(Vec3(x, 0.f, z) * dt, Space::Self);
    return;
  }
  physics::Rigidbody* body = rb.get();
  if (!body) return;
  // Off the ground the velocity is left alone, so a jump keeps its momentum. The vertical part is
  // always kept, or gravity and jumps would be cancelled.
  if (isGrounded(kMoveGroundMultiplier)) body->SetVelocity(Vec3(move.x, body->velocity().y, move.z));
  // Counts distance, not time: at 3 m/s a 3 m interval gives a step each second, at 8 m/s one
  // every 0.375 s. Airborne travel counts too, so a step may sound right on landing.
  FootStepDelay -= glm::length(body->velocity()) * dt;
  if (FootStepDelay <= 0.f && isGrounded(1.f)) {
    if (avatar) avatar->PlayFootStep_ServerRpc();
    FootStepDelay = FootstepInterval;
  }
}

void PlayerController::OnCollisionEnter(const physics::Collision& collision) {
  if (CurrentGamemode == Gamemode::Building) return;
  ActorSeams& seams = ActorSeams::Get();
  if (!seams.physicsVelocityDamage()) return;
  // Only the vertical part counts, so running into a wall sideways does no damage.
  const float vy = collision.relativeVelocity.y;
  if (std::fabs(vy) <= kImpactSpeed) return;
  NetworkPlayer* avatar = NetworkPlayer::Local();
  Damagable* receiver = avatar ? avatar->GetComponent<Damagable>() : nullptr;
  if (!receiver) return;
  // Rising towards the body: it landed; falling onto it: something struck it from above.
  const bool landing = vy > 0.f;
  const float amount = std::fabs(vy) * (landing ? kFallDamagePerSpeed : kCollisionDamagePerSpeed);
  const auto type = landing ? DamageData::DamageType::Fall : DamageData::DamageType::Collision;
  receiver->NetDamage(1.f, amount, "", int32_t(type));
}
