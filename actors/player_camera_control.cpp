#include "actors/player_camera_control.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "actors/actor_seams.h"
#include "actors/fixed_touch_field.h"
#include "actors/player_controller.h"
#include "actors/player_inventory.h"
#include "platform/core/random.h"
#include "platform/core/time.h"
#include "platform/input/cursor.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/scene/scene_object.h"
#include "shell/settings_manager.h"

using namespace engine;

constinit thread_local Ref<PlayerCameraControl> PlayerCameraControl::instance;

namespace {

// The assist measures in a fixed reference screen, whatever the window.
constexpr Vec2 kReferenceScreen{1280.f, 768.f};
// Aim a third of a metre below where a bot's own rays start.
constexpr float kAimBelowRaySource = 1.f / 3.f;
constexpr float kTouchLookFactor = 0.5f;
constexpr const char* kBuildingHammer = "BuildingHammer";

Vec2 Toward(const Vec2& from, const Vec2& to, float rate) {
  return from + (to - from) * Clamp01(rate);
}

// `from` turned toward `to` by at most `maxRadians`; a unit vector.
Vec3 TurnToward(const Vec3& from, const Vec3& to, float maxRadians) {
  const Vec3 a = SafeNormalize(from), b = SafeNormalize(to);
  const float angle = std::acos(Clamp(glm::dot(a, b), -1.f, 1.f));
  if (angle <= maxRadians) return b;
  Vec3 axis = glm::cross(a, b);
  if (glm::dot(axis, axis) < 1e-12f) axis = std::fabs(a.y) < 0.99f ? glm::cross(a, kVecUp) : glm::cross(a, kVecRight);
  return glm::angleAxis(maxRadians, glm::normalize(axis)) * a;
}

// The name of the weapon in the local player's hands (the weapon controller's selected
// weapon), read from the inventory so that the weapon controller may call this camera.
std::string SelectedWeapon() {
  const PlayerInventory* inventory = PlayerInventory::instance.get();
  return inventory ? inventory->GetWeaponInHands() : std::string();
}

// The bot the object belongs to: the first of the bots in its parent chain, or none.
const SceneObject* BotOf(const SceneObject& object, const std::vector<AimAssistTarget>& bots) {
  for (const Transform* t = &object.transform(); t; t = t->parent())
    for (const AimAssistTarget& bot : bots)
      if (bot.bot == &t->gameObject()) return bot.bot;
  return nullptr;
}

}  // namespace

void PlayerCameraControl::ApplyRecoil(Vec3 recoil) {
  PlayerCameraControl* control = instance.get();
  if (!control) return;
  control->TargetRecoil += Vec2(recoil.x, recoil.y);
  const float roll = std::fabs(recoil.z);
  control->Z = Random::Range(-roll, roll);
}

Vec3 PlayerCameraControl::eulerConvert(Vec3 angles) {
  if (angles.x > 90.f) angles.x -= 360.f;
  return angles;
}

void PlayerCameraControl::Awake() {
  if (!instance) instance = this;
  cam = GetComponent<render::Camera>();
  camPos = transform().localPosition();
  const Vec3 own = transform().localEulerAngles();
  ownYaw_ = own.y;
  // The view starts where the rig looks (the spawn point's facing), not at yaw 0.
  rot = Vec3(eulerConvert(own).x, 0.f, 0.f);
  if (Transform* body = transform().parent()) rot.y = body->localEulerAngles().y;
}

void PlayerCameraControl::Update() {
  Frame();
}

void PlayerCameraControl::LateUpdate() {
  // After the routines of the frame: a shake that did not run this frame has ended or lost its owner.
  transform().SetLocalPosition(shakeFrame_ == Time::frameCount() ? camPos + shake_ : camPos);
}

void PlayerCameraControl::Frame() {
  if (lastFrame_ == Time::frameCount()) return;
  lastFrame_ = Time::frameCount();
  DriveDeathCamera();
  const float dt = Time::deltaTime();
  // The spring's pull and the roll move by the physics step, not the frame.
  const float fdt = Time::fixedDeltaTime();
  TargetRecoil = Toward(TargetRecoil, Vec2(0.f), RecoilReturnSpeed * dt);
  const Vec2 r = AssistLock ? Recoil / MobileAimAssistMultiplier : Recoil;
  Recoil = Toward(r, TargetRecoil, RecoilSnap * fdt);
  Z = Lerp(Z, 0.f, ZSnap * fdt);

  Look();
  const PlayerController* body = PlayerController::instance.get();
  const bool alive = !body || body->Alive;
  if (alive) {
    transform().SetLocalRotation(Euler(Clamp(rot.x - Recoil.x, -90.f, 90.f), ownYaw_, Z));
    if (Transform* parent = transform().parent()) parent->SetLocalRotation(Euler(0.f, rot.y - Recoil.y, 0.f));
  } else if (SceneObject* deathCam = body->DeathCam.get()) {
    deathCam->transform().SetLocalRotation(Euler(rot.x, rot.y, 0.f));
  }
  Assist(alive, dt);
}

void PlayerCameraControl::Look() {
  // A desktop aid, read only while the button panel has locked the pointer for it: with
  // a menu open or a text field focused the pointer stays free and moves on the screen.
  if (Input::GetKey(Key::LeftShift) && Cursor::lockState() == CursorLockMode::Locked) {
    rot.x -= Input::GetAxis("Mouse Y") * sensitivity;
    rot.y += Input::GetAxis("Mouse X") * sensitivity;
  }
  // Screen y grows upward, so dragging up looks up (a negative pitch).
  const Vec2 drag = FixedTouchField::TouchDist * (kTouchLookFactor * SettingsManager::SensetivityMultip);
  rot.x = Clamp(rot.x - drag.y, -90.f, 90.f);
  rot.y += drag.x;
}

std::vector<Vec3> PlayerCameraControl::GetAimAssistPoints() const {
  std::vector<Vec3> points;
  const std::vector<AimAssistTarget> bots = ActorSeams::Get().aimAssistTargets();
  const Vec3 eye = transform().position();
  for (const AimAssistTarget& bot : bots) {
    if (!bot.bot || Distance(bot.bot->transform().position(), eye) > AimAssistRange) continue;
    const Vec3 aim = bot.raySource - Vec3(0.f, kAimBelowRaySource, 0.f);
    physics::RaycastHit hit;
    // Only what belongs to this very bot may stand in the way.
    if (physics::Physics::Raycast(eye, aim - eye, hit) && BotOf(hit.collider->gameObject(), bots) != bot.bot) continue;
    points.push_back(aim);
  }
  return points;
}

void PlayerCameraControl::Assist(bool alive, float dt) {
  AssistLock = false;
  // Dead there is nothing to aim, and the pull would turn the death camera.
  if (!alive || !SettingsManager::AimAssist || SelectedWeapon() == kBuildingHammer) return;
  const render::Camera* view = cam.get();
  if (!view) return;
  const Vec3 eye = transform().position();
  const Vec3 forward = transform().forward();
  const Vec2 size(float(std::max(view->pixelWidth(), 1)), float(std::max(view->pixelHeight(), 1)));
  bool found = false;
  for (const Vec3& candidate : GetAimAssistPoints()) {
    if (glm::dot(forward, candidate - eye) < 0.f) continue;
    const Vec3 screen = view->WorldToScreenPoint(candidate);
    const float d = glm::length(Vec2(screen) / size * kReferenceScreen - kReferenceScreen * 0.5f);
    // The earlier of two at the same distance stays.
    if (!found || d < distance) {
      found = true;
      point = candidate;
      distance = d;
    }
  }
  if (!found || distance < AimAssistDeathZoneRadius || distance > AimAssistRadius) return;
  AssistLock = true;
  rot = eulerConvert(ToEuler(LookRotation(TurnToward(forward, point - eye, AimAssistSpeed * dt))));
}

void PlayerCameraControl::DriveDeathCamera() {
  if (deathLook_) return;
  const PlayerController* body = PlayerController::instance.get();
  SceneObject* deathCam = body ? body->DeathCam.get() : nullptr;
  if (!deathCam) return;
  deathLook_ = deathCam->GetComponent<DeathCamLook>();
  if (!deathLook_) deathLook_ = deathCam->AddComponent<DeathCamLook>();
  // One look per frame whichever camera asks; the first control to reach the death camera drives it.
  if (!deathLook_->control) deathLook_->control = this;
}

Routine PlayerCameraControl::ShakeCamera(float duratioin, float force) {
  return Shake(this, duratioin, force);
}

Routine PlayerCameraControl::Shake(Ref<PlayerCameraControl> control, float duration, float force) {
  float elapsed = 0.f;
  while (elapsed <= duration) {
    PlayerCameraControl* c = control.get();
    if (!c) co_return;
    elapsed += Time::deltaTime();
    const float x = Random::Range(-1.f, 1.f);
    const float y = Random::Range(-1.f, 1.f);
    c->shake_ = Vec3(x, y, 0.f) * force;
    c->shakeFrame_ = Time::frameCount();
    co_await WaitForNextFrame{};
  }
  // Run its course: at rest from this very frame.
  if (PlayerCameraControl* c = control.get()) c->shakeFrame_ = -1;
}

void DeathCamLook::Update() {
  if (PlayerCameraControl* c = control.get()) c->Frame();
}
