#pragma once
// PvPBotAi: the Deathmatch bot's brain. On the host, every frame, it fights
// the nearest target it sees (players and other bots alike), walks to where
// it last saw one, or roams between the map's roam points (its spawn points
// when it has none). The host applies its damage and decides its death; every
// peer plays the hit effects and the death. A player's kill of it counts in
// the player list and, in Deathmatch, refills that player's ammunition.
#include <string>
#include <vector>

#include "common/damage_data.h"
#include "platform/audio/audio_clip.h"
#include "platform/core/math.h"
#include "platform/net/network_component.h"
#include "platform/scene/object.h"

class AiBase;
class AiTarget;
class AiWeapons;
class Damagable;
namespace engine {
class SceneObject;
struct Template;
}  // namespace engine
namespace engine::audio {
class AudioSource;
}
namespace engine::render {
class ParticleSystem;
}

class PvPBotAi : public engine::net::NetworkComponent {
 public:
  static constexpr float kHeadMultiplier = 1.75f;
  // Closer than this a goal counts as reached.
  static constexpr float kReached = 3.f;

  engine::Ref<AiBase> ai;
  engine::Ref<AiWeapons> weapons;
  engine::Ref<Damagable> damagable;
  float Health = 100.f;
  // The body left at death; set with the template (none: the body just goes).
  const engine::Template* Ragdoll = nullptr;
  bool died = false;
  std::vector<engine::Ref<engine::SceneObject>> roamPoints;
  std::vector<engine::Ref<engine::SceneObject>> spawnPoints;
  // The roaming goal; zero means none.
  engine::Vec3 RandomPoint{0.f};
  engine::Ref<engine::audio::AudioSource> aus;
  engine::audio::ClipPtr DamageSound;
  engine::Ref<engine::render::ParticleSystem> Blood;
  bool spawned = false;
  float lasthitrad = 0.f;
  HitInfo lastHit;
  engine::Ref<AiTarget> target;
  // Where the last target was seen; zero means none.
  engine::Vec3 LastSeenPos{0.f};
  std::string DebugText;

  ClientRpc<> PlayDamageEffects_ClientRpc{this, "PlayDamageEffects_ClientRpc", &PvPBotAi::PlayDamageEffects};
  // position, then the rotation's x, y, z, w
  ClientRpc<engine::Vec3, float, float, float, float> OnDeath_ClientRpc{this, "OnDeath_ClientRpc", &PvPBotAi::OnDeath};

  // The damage receiver's handler; only the host's counts.
  void Damagable_onDamaged(const DamageData& data);

  void Awake() override;
  void OnNetworkSpawn() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void Think();
  void Roam();
  void PlayDamageEffects();
  void OnDeath(const engine::Vec3& position, const float& x, const float& y, const float& z, const float& w);
  // Host: the killing player's kill and reward, none for fire or a bot.
  void CreditKill();

  uint64_t damagedHandle_ = 0;
  bool warnedNoPoints_ = false;
};
