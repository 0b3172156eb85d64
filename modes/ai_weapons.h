#pragma once
// AiWeapons: a bot's own short list of weapons (not the players'), scaled by
// the match difficulty as the bot wakes, the held one switched on every peer,
// and hit-scan shots fired on the host: one ray that hurts the first damage
// receiver it meets. Clients only see and hear the shots.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/network_string.h"
#include "platform/audio/audio_clip.h"
#include "platform/core/math.h"
#include "platform/net/network_component.h"
#include "platform/net/network_variable.h"
#include "platform/scene/object.h"

class AiBase;
class AiTarget;
namespace engine {
class SceneObject;
}
namespace engine::audio {
class AudioSource;
}
namespace engine::render {
class ParticleSystem;
}

// One weapon of a bot's template.
struct AiWeapon {
  std::string WeaponName;
  engine::Ref<engine::SceneObject> WeaponInHands;
  engine::audio::ClipPtr ShootSound;
  float AttackRange = 10.f;
  int KillRewardMin = 10;
  int KillRewardMax = 30;
  float SpeedMultiplier = 1.f;
  int Ammo = 0;
  float damage = 0.f;
  float Interval = 0.f;
  float recoil = 0.f;
  float Spread = 0.f;
  int HoldTypeAnimId = 0;
  bool MuzzleFlash = true;
};

class AiWeapons : public engine::net::NetworkComponent {
 public:
  // How far a shot reaches, and what it never hits.
  static constexpr float kShotRange = 100.f;
  static constexpr int kBotLayer = 14;

  engine::Ref<AiBase> ai;
  // Set with the template; each bot's own copies, scaled once as it wakes.
  std::vector<AiWeapon> Weapons;
  // The held weapon: none until a switch names one of the list.
  std::optional<AiWeapon> SelectedWeapon;
  // Its position is the muzzle, the origin of every shot.
  engine::Ref<engine::render::ParticleSystem> Tracer;
  engine::Ref<engine::render::ParticleSystem> MuzzleFlash;
  engine::Ref<engine::audio::AudioSource> audioSource;
  float WeaponInterval = 0.f;
  // The held weapon's name, written by the host, so that a later joiner shows it too.
  NetworkVariable<NetworkString> heldWeapon{this, "heldWeapon"};

  ClientRpc<std::optional<std::string>> SwitchWeapon_ClientRpc{this, "SwitchWeapon_ClientRpc",
                                                               &AiWeapons::OnSwitchWeapon};
  ClientRpc<engine::Vec3> PlayShootEffects_ClientRpc{this, "PlayShootEffects_ClientRpc", &AiWeapons::PlayShootEffects};

  // On the calling peer: the holding type, the speed multiplier and the model in hands.
  void SwitchWeapon(const AiWeapon& weapon);
  // The first record of that name, or none.
  const AiWeapon* Find(const std::string& name) const;
  // A record drawn uniformly; none, with a warning, from an empty list.
  const AiWeapon* RandomWeapon() const;
  // The held weapon's attack range; 0 while none is held.
  float AttackRange() const { return SelectedWeapon ? SelectedWeapon->AttackRange : 0.f; }
  // Host, once per frame while the brain attacks: fires when the cooldown has run out.
  void TryShootWeapon(AiTarget& traget, float intervalMultiplier, bool shootAtBots);
  // Host: one shot at the target; a bot on the bots' layer is hurt only with friendly fire.
  void Shoot(AiTarget& target, bool FriendlyFire);
  // Every peer: flash, sound and tracer of one shot along `direction`.
  void PlayShootEffects(const engine::Vec3& direction);

  void Awake() override;
  void OnNetworkSpawn() override;
  void OnDestroy() override;

 private:
  void OnSwitchWeapon(const std::optional<std::string>& weaponName);
  void ApplyHeldWeapon();
  void ScaleByDifficulty();
  static bool AiCanShoot();

  engine::Event<const NetworkString&, const NetworkString&>::Handle heldHandle_ = 0;
};
