#pragma once
// AiBase: what every humanoid bot is made of besides its brain: its body on
// the navigation mesh, its sight and its replicated pose. The host decides
// everything: only there is the agent on, are targets searched, destinations
// set and the pose variables written. Clients see a bot through those
// variables, the template's transform sync (from whose motion they blend the
// walk and the turn themselves) and two calls: the shot animation and a
// footstep.
#include <cstdint>
#include <vector>

#include "platform/core/math.h"
#include "platform/nav/nav_mesh.h"
#include "platform/net/network_component.h"
#include "platform/net/network_variable.h"
#include "platform/scene/object.h"

class AiTarget;
namespace engine {
class SceneObject;
}
namespace engine::anim {
class Animator;
}
namespace engine::audio {
class AudioSource;
}
namespace engine::nav {
class NavAgent;
}
namespace engine::physics {
class Collider;
}

class AiBase : public engine::net::NetworkComponent {
 public:
  // Every live bot on this peer, in creation order; aim assist reads it.
  static constinit thread_local std::vector<engine::Ref<AiBase>> AllAis;

  // Within this distance the view cone does not apply.
  static constexpr float kNearSight = 3.f;
  // A player who respawned is left alone this long by bots that hunt players.
  static constexpr float kRespawnGrace = 2.5f;
  // Sight passes at most this many rays through the bot's own colliders.
  static constexpr int kSightRays = 3;

  // The spine bone that pitches the upper body (set with the template); its
  // rest pose is a local turn of 90 degrees about x.
  engine::Ref<engine::SceneObject> Spine;
  // Spine pitch in degrees plus 90; the host writes it.
  NetworkVariable<float> SpineRotation{this, "SpineRotation", 90.f};
  engine::Ref<engine::nav::NavAgent> nma;
  float speedModifier = 1.f;
  float AccelLerp = 0.5f;
  float TurnLerp = 0.f;
  float AgentDefaultSpeed = 3.5f;
  float accel = 0.f;
  engine::Ref<engine::anim::Animator> anim;
  engine::Vec3 lastFacing{0.f};
  float turn = 0.f;
  float Range = 20.f;
  // What sight rays can hit (set with the template).
  int TargetLoS = ~0;
  float FieldOfView = 60.f;
  float FootstepInterval = 3.f;
  float FootStepDelay = 3.f;
  engine::Ref<engine::audio::AudioSource> AudioSource;
  // The held weapon's speed multiplier.
  float speedScaler = 1.f;
  NetworkVariable<int32_t> holdingN{this, "holdingN", 0};
  // Upward kick in degrees, subtracted from the spine pitch; the host writes it.
  NetworkVariable<float> CurrentRecoil{this, "CurrentRecoil", 0.f};
  // The last sight ray, for debug drawing.
  engine::Vec3 PlayerLineTest1{0.f}, PlayerLineTest2{0.f};
  int previousFootStep = 0;
  float UsedSpeed = 0.f;

  ClientRpc<> ShootAnim_ClientRpc{this, "ShootAnim_ClientRpc", &AiBase::ShootAnim};
  ClientRpc<> PlayFootStep_ClientRpc{this, "PlayFootStep_ClientRpc", &AiBase::PlayFootStep};

  // The nearest target seen; with `OnlyPlayer` only living players past their respawn grace.
  // With `skipDeadPlayers` a dead player's avatar is passed over (it may keep its collider).
  AiTarget* GetNearestVisibleTarget(bool OnlyPlayer, bool skipDeadPlayers = false);
  // The first thing a ray from the eye point towards `c` meets within `range` is `c`.
  bool HasLineOfSight(engine::physics::Collider& c, float range) const;
  // The eye point: the bot's position raised by 1.5.
  engine::Vec3 GetRaySource() const;
  // Turns the body (by yaw) and the spine (by pitch) towards a point.
  void LookAt(const engine::Vec3& position);
  // Only while bots may act and the agent stands on the mesh.
  void SetDestination(const engine::Vec3& position);
  // The path is complete (a search never stays pending here).
  bool CanReachDestionation() const;
  engine::nav::NavPathStatus GetPathStatus() const;
  void SetDefaultSpeed();
  void SetCalmSpeed();
  void SetHoldingType(int typeId);
  void ApplyRecoil(float recoil);

  void Awake() override;
  void OnNetworkSpawn() override;
  void Update() override;
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  void ShootAnim();
  void PlayFootStep();
  // The sight ray from the eye along `direction` meets `target` first.
  bool Sees(const AiTarget& target, const engine::Vec3& eye, const engine::Vec3& direction);
  bool StandingOnGrass() const;
  // The host's agent speed, or on a client the speed the body moved at since the last frame.
  float CurrentSpeed();
  void BlendTurn();

  engine::Vec3 lastPosition_{0.f};
  bool moved_ = false;
};
