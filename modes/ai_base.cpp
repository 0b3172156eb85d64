/*
 * Gives a bot its senses and its body: it picks a visible target, turns the body and spine towards
 * a point, walks by a nav agent, and handles recoil, animation and footsteps. Awake must come
 * first, as it finds the components the rest uses and enters the bot in AllAis, where it stays
 * until OnDestroy. Update feeds the animator on every peer, but only the host eases the recoil,
 * sets the agent's speed and times the steps. LateUpdate then poses the spine from SpineRotation
 * and CurrentRecoil.
 */
#include "modes/ai_base.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "actors/network_player.h"
#include "actors/player_controller.h"
#include "modes/ai_target.h"
#include "modes/gamemode_manager.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_source.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/text.h"
#include "platform/core/time.h"
#include "platform/nav/nav_agent.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/render/material.h"
#include "platform/render/renderer.h"
#include "platform/scene/scene_object.h"

using namespace engine;

constinit thread_local std::vector<Ref<AiBase>> AiBase::AllAis;

namespace {

constexpr float kEyeHeight = 1.5f;
constexpr float kGrassRay = 10.f;
// Below this the kick is over: no more changes to replicate.
constexpr float kRecoilRest = 1e-3f;

// Normalized linear blend of two rotations, the shorter way round.
Quat Nlerp(const Quat& a, Quat b, float t) {
  // A quaternion and its negative are the same rotation; a negative dot product means the blend
  // would take the long way, so one is flipped.
  if (glm::dot(a, b) < 0.f) b = -b;
  return glm::normalize(Quat(LerpUnclamped(a.w, b.w, t), LerpUnclamped(a.x, b.x, t), LerpUnclamped(a.y, b.y, t),
                             LerpUnclamped(a.z, b.z, t)));
}

bool SameRoot(const Component& a, const Component& b) {
  return a.transform().root() == b.transform().root();
}

}  // namespace

Vec3 AiBase::GetRaySource() const {
  return transform().position() + Vec3(0.f, kEyeHeight, 0.f);
}

// Works in three passes: cheap rules first, then a sort by distance, and rays last, stopping at
// the first target seen. Returns null when none is seen.
AiTarget* AiBase::GetNearestVisibleTarget(bool OnlyPlayer, bool skipDeadPlayers) {
  const Vec3 eye = GetRaySource();
  const Vec3 forward = transform().forward();
  // The candidates the rules allow, nearest first (a tie keeps creation order):
  // the first one seen is the nearest seen, so no ray goes to any farther one.
  struct Candidate {
    AiTarget* target;
    float distance;
    Vec3 direction;
  };
  std::vector<Candidate> candidates;
  for (const Ref<AiTarget>& ref : AiTarget::targets) {
    AiTarget* target = ref.get();
    if (!target || !target->isActiveAndEnabled() || SameRoot(*target, *this)) continue;
    // Null for a target that belongs to no player; OnlyPlayer refuses such a target, the other
    // rules let it through.
    const NetworkPlayer* avatar = target->GetComponentInParent<NetworkPlayer>();
    if (OnlyPlayer &&
        (!target->IsPlayer || !avatar || !avatar->IsAlive() || Time::time() < avatar->WhenRespawned + kRespawnGrace))
      continue;
    if (skipDeadPlayers && avatar && !avatar->IsAlive()) continue;
    const float distance = Distance(transform().position(), target->transform().position());
    const Vec3 direction = target->GetPoint() - eye;
    // The negated comparison also refuses NaN. A NaN distance must not reach the sort, whose
    // ordering it would break.
    if (!std::isfinite(distance) || !(glm::length(direction) > 0.f)) continue;
    // The view limit holds only for players beyond kNearSight who are not clearly visible; other
    // targets count all round. The angle is measured from straight ahead, so FieldOfView is the
    // half angle: 60 would cover 120 degrees.
    if (distance > kNearSight && Angle(forward, direction) > FieldOfView && target->IsPlayer &&
        !(avatar && avatar->ClearlyVisibleForAi()))
      continue;
    candidates.push_back({target, distance, direction});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
  for (const Candidate& c : candidates)
    if (Sees(*c.target, eye, c.direction)) return c.target;
  return nullptr;
}

bool AiBase::Sees(const AiTarget& target, const Vec3& eye, const Vec3& direction) {
  PlayerLineTest1 = eye;
  PlayerLineTest2 = eye + glm::normalize(direction) * Range;
  // One ray through the bot's own colliders, as if cast again from each of them, kSightRays rays in all.
  int rays = 0;
  // The loop needs the hits nearest first: the first collider that is not the bot's own decides
  // the answer.
  for (const physics::RaycastHit& hit :
       physics::Physics::RaycastAll(eye, direction, Range, TargetLoS, physics::QueryTriggerInteraction::Ignore)) {
    if (!hit.collider) continue;
    if (SameRoot(*hit.collider, *this)) {
      // The own collider that brings the count to kSightRays ends the search: with a limit of 3,
      // two are passed and the third means not seen.
      if (++rays >= kSightRays) return false;
      continue;
    }
    // A wall has no AiTarget above it, so it compares as null and blocks the view.
    return hit.collider->GetComponentInParent<AiTarget>() == &target;
  }
  return false;
}

// Stricter than Sees: the first collider hit must be c itself, so another collider of the same
// object blocks the line, as would one of the bot's own.
bool AiBase::HasLineOfSight(physics::Collider& c, float range) const {
  const Vec3 eye = GetRaySource();
  physics::RaycastHit hit;
  return physics::Physics::Raycast(eye, c.transform().position() - eye, hit, range, TargetLoS,
                                   physics::QueryTriggerInteraction::Ignore) &&
         hit.collider == &c;
}

void AiBase::LookAt(const Vec3& position) {
  SceneObject* spine = Spine.get();
  const Vec3 from = spine ? spine->transform().position() : GetRaySource();
  const Vec3 to = position - from;
  // A point on the spine itself gives no direction: the pose stays as it is.
  if (!(glm::length(to) > 1e-4f) || !IsFinite(to)) return;
  // Where the chest faces now: the body's yaw and the spine's pitch.
  const Quat current = transform().rotation() * Euler(SpineRotation.Value() - 90.f, 0.f, 0.f);
  // One call turns the aim by at most one radian, about 57.3 degrees.
  const Quat aim = RotateTowards(current, LookRotation(to), kRad2Deg * 1.f);
  const Vec3 euler = ToEuler(aim);
  const float t = Clamp01(5.f * Time::deltaTime());
  // The body takes only the yaw and only a part of it: at 0.02 s a frame, t is 0.1. The pitch
  // below is stored without this blend.
  transform().SetRotation(Nlerp(transform().rotation(), Euler(0.f, euler.y, 0.f), t));
  const float pitch = Repeat360(euler.x) + 90.f;
  if (IsFinite(pitch)) SpineRotation = pitch;
}

void AiBase::SetDestination(const Vec3& position) {
  nav::NavAgent* agent = nma.get();
  // The request is dropped silently in these cases. On a client the agent is disabled, so nothing
  // happens there either.
  if (!GamemodeManager::AiEnabled() || !agent || !agent->isActiveAndEnabled() || !agent->onMesh()) return;
  agent->SetDestination(position);
}

bool AiBase::CanReachDestionation() const {
  const nav::NavAgent* agent = nma.get();
  // A path still being worked out counts as reachable, so a caller does not give up too early; a
  // partial path does not.
  return agent && (agent->pathPending() || agent->pathStatus() == nav::NavPathStatus::Complete);
}

nav::NavPathStatus AiBase::GetPathStatus() const {
  const nav::NavAgent* agent = nma.get();
  return agent ? agent->pathStatus() : nav::NavPathStatus::Invalid;
}

void AiBase::SetDefaultSpeed() {
  // Sets only the goal; Update eases the agent's real speed towards it.
  UsedSpeed = AgentDefaultSpeed * speedScaler;
}

void AiBase::SetCalmSpeed() {
  UsedSpeed = AgentDefaultSpeed * speedScaler / 3.f;
}

void AiBase::SetHoldingType(int typeId) {
  Log::Info("holding type " + std::to_string(typeId));
  // Only the host's value lasts. On a client the call changes the local animator until the next
  // Update puts holdingN back.
  if (IsServer()) holdingN = typeId;
  if (anim::Animator* a = anim.get()) a->SetInteger("HoldingType", typeId);
}

void AiBase::ApplyRecoil(float recoil) {
  // A value that is not finite would stay in the running sum for good.
  if (!std::isfinite(recoil)) return;
  CurrentRecoil = CurrentRecoil.Value() + recoil;
}

void AiBase::Awake() {
  AudioSource = GetComponent<audio::AudioSource>();
  nma = GetComponent<nav::NavAgent>();
  anim = GetComponentInChildren<anim::Animator>(true);
  UsedSpeed = AgentDefaultSpeed * speedScaler;
  // Only the host steers; on a client the agent would work against the synced transform.
  if (nav::NavAgent* agent = nma.get()) agent->SetEnabled(IsServer());
  lastPosition_ = transform().position();
  AllAis.emplace_back(this);
}

void AiBase::OnNetworkSpawn() {
  if (nav::NavAgent* agent = nma.get()) agent->SetEnabled(IsServer());
  lastPosition_ = transform().position();
  // Makes the first CurrentSpeed after spawning skip the measurement, so a jump to the spawn point
  // does not count as running.
  moved_ = false;
}

// Call it once a frame: it stores the position for the next call, and a second call on a client
// would measure no motion. A client that moved 0.1 m in 0.02 s gets 5; height is ignored.
float AiBase::CurrentSpeed() {
  const Vec3 position = transform().position();
  const float dt = Time::deltaTime();
  float speed = 0.f;
  if (const nav::NavAgent* agent = nma.get(); agent && IsServer()) {
    speed = glm::length(agent->velocity());
  } else if (moved_ && dt > 0.f) {
    // A client follows the host's transform sync: the speed is the body's own motion.
    speed = glm::length(Vec3(position.x - lastPosition_.x, 0.f, position.z - lastPosition_.z)) / dt;
  }
  lastPosition_ = position;
  moved_ = true;
  return std::isfinite(speed) ? speed : 0.f;
}

void AiBase::BlendTurn() {
  const Vec3 facing = transform().forward();
  turn = 0.f;
  if (glm::length(lastFacing) > 0.f) {
    turn = Angle(lastFacing, facing);
    // Angle has no sign, so the cross product against the body's up axis tells a left turn from a
    // right one.
    if (glm::dot(glm::cross(lastFacing, facing), transform().up()) < 0.f) turn = -turn;
    if (!std::isfinite(turn)) turn = 0.f;
  }
  lastFacing = facing;
  if (anim::Animator* a = anim.get()) a->SetFloat("Turn", Lerp(a->GetFloat("Turn"), turn, Clamp01(TurnLerp)));
}

void AiBase::Update() {
  anim::Animator* a = anim.get();
  if (a && a->GetInteger("HoldingType") != holdingN.Value()) a->SetInteger("HoldingType", holdingN.Value());
  const float dt = Time::deltaTime();
  const bool host = IsServer();
  if (host && CurrentRecoil.Value() != 0.f) {
    // At 0.02 s a frame a tenth is taken off, so a kick of 2 becomes 1.8. Below kRecoilRest it
    // snaps to exactly zero, which stops the writes.
    const float kick = Lerp(CurrentRecoil.Value(), 0.f, Clamp01(5.f * dt));
    CurrentRecoil = std::fabs(kick) < kRecoilRest ? 0.f : kick;
  }
  BlendTurn();
  const float speed = CurrentSpeed();
  accel = Lerp(accel, speed, Clamp01(AccelLerp));
  if (a) a->SetFloat("Forward", accel * speedModifier);

  nav::NavAgent* agent = nma.get();
  if (!host || !agent) return;
  const float target = agent->onLink() ? UsedSpeed / 3.f : UsedSpeed;
  agent->speed = Lerp(agent->speed, target, Clamp01(AccelLerp));
  // FootStepDelay counts metres, not seconds: at speed 3 and 0.02 s a frame, 0.06 is used up. A
  // bot that stands still makes no steps.
  FootStepDelay -= speed * dt;
  if (FootStepDelay <= 0.f) {
    PlayFootStep_ClientRpc();
    FootStepDelay = FootstepInterval;
  }
}

void AiBase::LateUpdate() {
  SceneObject* spine = Spine.get();
  if (!spine) return;
  // The kick is taken off only for the pose, so the aim that LookAt keeps in SpineRotation is not
  // disturbed.
  const float pitch = SpineRotation.Value() - CurrentRecoil.Value();
  if (std::isfinite(pitch)) spine->transform().SetLocalRotation(Euler(pitch, 0.f, 0.f));
}

void AiBase::OnDestroy() {
  // Empty references are swept out along with this bot.
  std::erase_if(AllAis, [this](const Ref<AiBase>& ai) { return !ai || ai.get() == this; });
}

void AiBase::ShootAnim() {
  if (anim::Animator* a = anim.get()) a->SetTrigger("Shoot");
}

bool AiBase::StandingOnGrass() const {
  physics::RaycastHit hit;
  if (!physics::Physics::Raycast(transform().position(), -transform().up(), hit, kGrassRay,
                                 physics::Physics::kAllLayers, physics::QueryTriggerInteraction::UseGlobal) ||
      !hit.collider)
    return false;
  SceneObject& object = hit.collider->gameObject();
  if (object.CompareTag("Grass")) return true;
  if (!object.CompareTag("QuadTreeParent")) return false;
  const auto* renderer = object.GetComponent<render::MeshRenderer>();
  // Ground tagged "QuadTreeParent" is judged by its material's name, in any mix of capitals; other
  // untagged ground counts as floor.
  return renderer && renderer->sharedMaterial() &&
         ToLower(renderer->sharedMaterial()->name).find("grass") != std::string::npos;
}

void AiBase::PlayFootStep() {
  // The step sounds come from this peer's own player, so without one the bot walks silently.
  const PlayerController* body = PlayerController::instance.get();
  audio::AudioSource* source = AudioSource.get();
  if (!body || !source) return;
  const std::vector<audio::ClipPtr>& clips = StandingOnGrass() ? body->GrassSteps : body->FloorSteps;
  if (clips.empty()) return;
  source->pitch = Random::Range(0.6f, 1.2f);
  const float volume = Random::Range(0.8f, 1.1f);
  const int count = int(clips.size());
  int i = Random::Range(0, count);
  // Avoids the same clip twice running by taking the next one, wrapping at the end. With a single
  // clip (0 + 1) % 1 is 0, so it simply repeats.
  if (i == previousFootStep) i = (i + 1) % count;
  source->PlayOneShot(clips[size_t(i)], volume);
  previousFootStep = i;
}
