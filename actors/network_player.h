#pragma once
// NetworkPlayer: a player's networked avatar, the player object spawned for
// every connected client, present on every peer and owned by that client. On
// the owner's peer it follows the local body with its plate and weapon models
// hidden and everything drawn on the local player's own layer; on the others
// it is that player's figure: walk, head pitch, weapon in hands, muzzle
// flash, footsteps, flashlight, flames and the floating nickname.
//
// The owner sends its move and pitch every physics step and the host keeps
// them in replicated variables; the host checks each value before storing it,
// since one bad number would reach every peer's animator and pose.
//
// Damage, death and respawn cross the network here too: the host applies
// damage to the avatar's receiver and passes it to the owner's body, every
// peer plays the hit, deaths go to the kill feed and the player list's
// counters, and dead players drop their weapon and come back.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/damage_data.h"
#include "common/network_string.h"
#include "common/player_data.h"
#include "platform/audio/audio_clip.h"
#include "platform/core/event.h"
#include "platform/core/math.h"
#include "platform/net/network_component.h"
#include "platform/net/network_variable.h"
#include "platform/scene/object.h"
#include "platform/scene/runtime.h"

class Damagable;
namespace engine {
class SceneObject;
class Transform;
}  // namespace engine
namespace engine::anim {
class Animator;
}
namespace engine::audio {
class AudioSource;
}
namespace engine::net {
class NetworkObject;
}
namespace engine::render {
class ParticleSystem;
}
namespace engine::ui {
class Text;
}

// One third-person weapon model under the avatar.
struct NetPlayerWeapon {
  std::string WeaponName;
  engine::Ref<engine::SceneObject> WeaponInHands;
  int HoldTypeAnimId = 0;
  bool MuzzleFlash = true;
};

// The third-person weapon models every avatar carries, built into the
// template in this order. The weapon catalogue fills it; one per peer.
struct AvatarWeaponTable : engine::Subsystem {
  struct Entry {
    std::string name;
    // Builds the model under the avatar's hand.
    std::function<void(engine::SceneObject& model)> build;
    int holdingType = 0;
    bool muzzleFlash = true;
  };
  std::vector<Entry> entries;

  static AvatarWeaponTable& Get() { return engine::Runtime::Get().System<AvatarWeaponTable>(); }
};

class NetworkPlayer : public engine::net::NetworkComponent {
 public:
  // Every avatar present on this peer, and the one this peer owns (set by
  // its first frame).
  static constinit thread_local std::vector<engine::Ref<NetworkPlayer>> players;
  // Host: a match begins; each avatar's first death in it may be the silent one again.
  static void NewMatch();
  static constinit thread_local engine::Ref<NetworkPlayer> ClientPlayer;

  // The host checks every owner value against these before storing it.
  static constexpr float kMaxSpeed = 20.f;
  static constexpr float kMaxVisibleSeconds = 10.f;
  static constexpr float kPlateFadeFrom = 9.f;
  static constexpr float kNicknameDelay = 2.f;
  static constexpr int kOwnLayer = 17;

  engine::Ref<engine::net::NetworkObject> netObj;
  NetworkVariable<NetworkString> holdingWeapon{this, "holdingWeapon"};
  // The owner's commanded move in its own frame (x sideways, z forward), m/s.
  NetworkVariable<engine::Vec3> Velocity{this, "Velocity", engine::Vec3(0.f)};
  // The owner's camera pitch, degrees in [0, 360).
  NetworkVariable<float> SpineRotation{this, "SpineRotation", 0.f};
  std::vector<NetPlayerWeapon> weapons;
  engine::Ref<engine::anim::Animator> Anim;
  // The spine bone that takes the pitch (its object: transforms are not referenced).
  engine::Ref<engine::SceneObject> spine;
  float RotationOffset = 0.f;
  engine::Ref<engine::render::ParticleSystem> Flames;
  engine::Ref<engine::render::ParticleSystem> FireExtinguisherEffect;
  engine::Ref<engine::render::ParticleSystem> MuzzleFlash;
  engine::Ref<engine::render::ParticleSystem> Tracer;
  engine::Ref<engine::render::ParticleSystem> Blood;
  engine::Ref<engine::SceneObject> NicknamePlate;
  // The weapon model shown, or none (-1): an index into `weapons`.
  int selectedWeapon = -1;
  engine::Ref<engine::audio::AudioSource> auSource;
  engine::audio::ClipPtr DamageSound;
  bool Alive = true;
  bool God = false;
  float VisibleForAiTimer = 0.f;
  engine::Ref<engine::SceneObject> flashlight;
  bool PlayerLoaded = false;
  engine::Ref<engine::anim::Animator> localAnim;
  float WhenRespawned = 0.f;
  // Host: this avatar has died in this match (so a silent report is no longer its start).
  bool diedInMatch = false;
  float accel = 0.f;
  float accelLerp = 0.05f;
  float speedModifier = 0.4f;
  engine::Ref<engine::ui::Text> nickText;
  int previousFootStep = 0;

  ServerRpc<engine::Vec3> WriteVelocity_ServerRpc{this, "WriteVelocity_ServerRpc", &NetworkPlayer::OnWriteVelocity};
  ServerRpc<float> WriteSpineRotation_ServerRpc{this, "WriteSpineRotation_ServerRpc",
                                                &NetworkPlayer::OnWriteSpineRotation};
  ServerRpc<std::optional<std::string>> SetHoldingWeapon_ServerRpc{this, "SetHoldingWeapon_ServerRpc",
                                                                   &NetworkPlayer::OnSetHoldingWeapon};
  ServerRpc<> OnShoot_ServerRpc{this, "OnShoot_ServerRpc", &NetworkPlayer::OnShootServer};
  ClientRpc<> OnShoot_ClientRpc{this, "OnShoot_ClientRpc", &NetworkPlayer::OnShoot};
  ServerRpc<> PlayFootStep_ServerRpc{this, "PlayFootStep_ServerRpc", &NetworkPlayer::OnFootStepServer};
  ClientRpc<> PlayFootStep_ClientRpc{this, "PlayFootStep_ClientRpc", &NetworkPlayer::PlayFootStep};
  ServerRpc<bool> Flaslight_ServerRpc{this, "Flaslight_ServerRpc", &NetworkPlayer::OnFlashlightServer};
  ClientRpc<bool> Flaslight_ClientRpc{this, "Flaslight_ClientRpc", &NetworkPlayer::OnFlashlight};
  ServerRpc<> FlamethrowerFlames_ServerRpc{this, "FlamethrowerFlames_ServerRpc", &NetworkPlayer::OnFlamesServer};
  ClientRpc<> FlamethrowerFlames_ClientRpc{this, "FlamethrowerFlames_ClientRpc", &NetworkPlayer::OnFlames};
  ServerRpc<> FireExtinguisher_ServerRpc{this, "FireExtinguisher_ServerRpc", &NetworkPlayer::OnSprayServer};
  ClientRpc<> FireExtinguisher_ClientRpc{this, "FireExtinguisher_ClientRpc", &NetworkPlayer::OnSpray};
  ServerRpc<float> MakeVisibleForAi_ServerRpc{this, "MakeVisibleForAi_ServerRpc", &NetworkPlayer::OnMakeVisibleForAi};
  // To the owner alone: force, collider tag.
  ClientRpc<float, std::optional<std::string>> DamagedOnServer_ClientRpc{this, "DamagedOnServer_ClientRpc",
                                                                         &NetworkPlayer::OnDamagedOnServer};
  ClientRpc<> DamageEffects_ClientRpc{this, "DamageEffects_ClientRpc", &NetworkPlayer::OnDamageEffects};
  // silent
  ServerRpc<bool> PlayerDied_ServerRpc{this, "PlayerDied_ServerRpc", &NetworkPlayer::OnPlayerDiedServer};
  ClientRpc<bool> PlayerDied_ClientRpc{this, "PlayerDied_ClientRpc", &NetworkPlayer::OnPlayerDied};
  ServerRpc<engine::Vec3> PlayerRespawned_ServerRpc{this, "PlayerRespawned_ServerRpc",
                                                    &NetworkPlayer::OnPlayerRespawnedServer};
  ClientRpc<engine::Vec3> PlayerRespawned_ClientRpc{this, "PlayerRespawned_ClientRpc",
                                                    &NetworkPlayer::OnPlayerRespawned};
  ClientRpc<> Kill_ClientRpc{this, "Kill_ClientRpc", &NetworkPlayer::OnKill};
  ClientRpc<> KillReward_ClientRpc{this, "KillReward_ClientRpc", &NetworkPlayer::OnKillReward};
  // The position is not used: the player takes his own spawn point.
  ClientRpc<engine::Vec3> RessurectPlayer_ClientRpc{this, "RessurectPlayer_ClientRpc", &NetworkPlayer::OnRessurect};
  ClientRpc<engine::Vec3> ForcePlayerTeleport_ClientRpc{this, "ForcePlayerTeleport_ClientRpc",
                                                        &NetworkPlayer::OnForceTeleport};
  ClientRpc<> PlayerEnteredVehicle_ClientRpc{this, "PlayerEnteredVehicle_ClientRpc", &NetworkPlayer::HidePlayerModel};
  ClientRpc<> PlayerLeftVehicle_ClientRpc{this, "PlayerLeftVehicle_ClientRpc", &NetworkPlayer::ShowPlayerModel};

  bool IsAlive() const { return Alive; }
  std::optional<PlayerData> GetData() const;
  bool ClearlyVisibleForAi() const { return VisibleForAiTimer > 0.f; }
  static int CycleInt(int value, int max) { return value < max ? value : value - max; }
  // The avatar this peer owns: the network manager's local player object's,
  // so it is known from the moment it is spawned.
  static NetworkPlayer* Local();
  // The avatar of a connected client of the current manager, or none.
  static NetworkPlayer* OfClient(uint64_t clientId);

  // The transform sync jumps to this pose, keeping the avatar's own scale.
  void Teleport(const engine::Vec3& position, const engine::Quat& rotation);
  void WeaponChanged(const NetworkString& previousValue, const NetworkString& newValue);
  bool StandingOnGrass() const;

  // The avatar's own damage receiver was hit (normally on the host).
  void Damaged(const DamageData& data);
  // The figure (the first child) off and the avatar's own colliders with it, or both back.
  void HidePlayerModel();
  void ShowPlayerModel();
  // A client left: its avatar is no longer alive.
  static void PlayerDisconnected(uint64_t id);
  // The dead player's body and dropped weapon, local to this peer.
  void CreateRagdoll();
  // The host's last flashlight state of this avatar (late joiners get it).
  bool FlashlightOn() const { return flashlightOn_; }
  // Host: tells a client that this avatar's lamp is on, when it is.
  void SendLampTo(uint64_t clientId);

  void Awake() override;
  void OnNetworkSpawn() override;
  void Update() override;
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  void OnWriteVelocity(const engine::Vec3& velocity);
  void OnWriteSpineRotation(const float& pitch);
  void OnSetHoldingWeapon(const std::optional<std::string>& name);
  void OnShootServer(const RpcContext& rpc);
  void OnShoot();
  void OnFootStepServer();
  void PlayFootStep();
  void OnFlashlightServer(const bool& on);
  void OnFlashlight(const bool& on);
  void OnFlamesServer();
  void OnFlames();
  void OnSprayServer();
  void OnSpray();
  void OnMakeVisibleForAi(const float& seconds);
  void OnDamagedOnServer(const float& force, const std::optional<std::string>& colliderTag);
  void OnDamageEffects();
  void OnPlayerDiedServer(const bool& silent);
  void OnPlayerDied(const bool& silent);
  void OnPlayerRespawnedServer(const engine::Vec3& position);
  void OnPlayerRespawned(const engine::Vec3& position);
  void OnKill();
  void OnKillReward();
  void OnRessurect(const engine::Vec3& position);
  void OnForceTeleport(const engine::Vec3& position);
  void AnnounceDeath(NetworkPlayer* killer, const std::optional<PlayerData>& victim) const;
  void DropWeapon(float despawnTime);
  void HideOwnModel();
  void HideFromLoadingClients(engine::net::NetworkObject& object);

  bool flashlightOn_ = false;
  engine::Event<uint64_t>::Handle joinedHandle_ = 0;
  float nicknameWait_ = -1.f;
};
