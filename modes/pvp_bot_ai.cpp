/*
 * Runs one bot as a decision per frame on the server, plus two messages that carry hit effects and
 * death to the peers. Awake caches the neighbouring components and hooks the damage receiver;
 * OnNetworkSpawn then opens the gate that Update checks, so nothing is decided before the spawn.
 * Think fights, goes to LastSeenPos or hands over to Roam, and steers through AiBase. Damage takes
 * its own path: Damagable_onDamaged lowers Health on the host, and at zero or below OnDeath runs
 * through its message, sets died, and on the server credits the kill and removes the bot.
 */
#include "modes/pvp_bot_ai.h"

#include <cmath>
#include <optional>

#include "actors/network_player.h"
#include "common/player_data.h"
#include "modes/ai_base.h"
#include "modes/ai_target.h"
#include "modes/ai_weapons.h"
#include "modes/deathmatch_manager.h"
#include "modes/gamemode_manager.h"
#include "modes/mode_seams.h"
#include "netgame/networking.h"
#include "platform/audio/audio_source.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/text.h"
#include "platform/net/network_object.h"
#include "platform/render/particle_system.h"
#include "platform/scene/scene_object.h"
#include "shell/settings_manager.h"
#include "world/damagable.h"

using namespace engine;

namespace {

constexpr float kDamageVolume = 1.f;

// LastSeenPos and RandomPoint use the zero vector as their mark for no goal, so the comparison is
// exact.
bool IsSet(const Vec3& v) {
  return v != Vec3(0.f);
}

std::vector<Ref<SceneObject>> Tagged(std::string_view tag) {
  std::vector<Ref<SceneObject>> out;
  for (SceneObject* o : SceneObject::FindGameObjectsWithTag(tag)) out.emplace_back(o);
  return out;
}

}  // namespace

void PvPBotAi::Awake() {
  aus = GetComponentInChildren<audio::AudioSource>();
  ai = GetComponent<AiBase>();
  weapons = GetComponent<AiWeapons>();
  damagable = GetComponent<Damagable>();
  if (Damagable* receiver = damagable.get()) {
    Ref<PvPBotAi> self(this);
    // The handler holds a Ref and tests it, so damage reported after the bot is gone does nothing.
    damagedHandle_ = receiver->onDamaged += [self](const DamageData& data) {
      if (self) self->Damagable_onDamaged(data);
    };
  }
  // A first weapon for the host alone; OnNetworkSpawn draws again and that draw replaces this one.
  if (AiWeapons* w = weapons.get(); w && Networking::isHost())
    if (const AiWeapon* weapon = w->RandomWeapon()) w->SwitchWeapon(*weapon);
  if (AiBase* base = ai.get()) base->SetDefaultSpeed();
  roamPoints = Tagged("AiRoamPoint");
  spawnPoints = Tagged("Spawnpoint");
}

void PvPBotAi::OnNetworkSpawn() {
  if (!IsServer()) return;
  // Every peer, the host included, holds the one drawn now.
  if (AiWeapons* w = weapons.get())
    if (const AiWeapon* weapon = w->RandomWeapon()) w->SwitchWeapon_ClientRpc(weapon->WeaponName);
  // Reached on the server only: on a client spawned stays false and Update returns at once.
  spawned = true;
}

void PvPBotAi::OnDestroy() {
  if (Damagable* receiver = damagable.get(); receiver && damagedHandle_)
    receiver->onDamaged.Unsubscribe(damagedHandle_);
  damagedHandle_ = 0;
}

void PvPBotAi::Update() {
  if (!spawned || died || !IsServer()) return;
  Think();
}

void PvPBotAi::Think() {
  AiBase* base = ai.get();
  AiWeapons* w = weapons.get();
  if (!base || !w) return;
  // A dead player's avatar may keep its collider: it must not hide a live target behind it.
  AiTarget* seen = base->GetNearestVisibleTarget(false, true);
  target = seen;
  const Vec3 here = transform().position();
  if (seen) {
    const Vec3 there = seen->transform().position();
    // Stored before the range test, so a target seen beyond weapon range and then lost still
    // leaves a place to search.
    LastSeenPos = there;
    const float distance = Distance(here, there);
    const float range = w->AttackRange();
    if (distance > range) {
      base->SetDefaultSpeed();
      return;
    }
    // Making its own position the destination stops the bot. With a range of 30 it stands still at
    // a distance of 10 or less and keeps closing in at 20; in both cases it goes on to aim and
    // shoot.
    if (distance <= range / 3.f) {
      DebugText = "Not moving";
      base->SetDestination(here);
    } else {
      DebugText = "Going towards target";
      base->SetDestination(there);
    }
    base->SetCalmSpeed();
    base->LookAt(seen->GetPoint());
    w->TryShootWeapon(*seen, 1.f, true);
    return;
  }
  if (IsSet(LastSeenPos) && Distance(here, LastSeenPos) >= kReached) {
    DebugText = "Going to last seen pos";
    base->SetDefaultSpeed();
    base->SetDestination(LastSeenPos);
    return;
  }
  // Cleared on arrival. Otherwise the test above would send the bot back as soon as roaming had
  // taken it kReached away.
  LastSeenPos = Vec3(0.f);
  DebugText = "Roaming";
  Roam();
}

void PvPBotAi::Roam() {
  // Think has checked ai before calling; any other caller must do the same.
  AiBase& base = *ai;
  if (IsSet(RandomPoint) && Distance(transform().position(), RandomPoint) >= kReached) {
    base.SetDefaultSpeed();
    base.SetDestination(RandomPoint);
    return;
  }
  std::vector<SceneObject*> points;
  for (const Ref<SceneObject>& p : roamPoints)
    if (p) points.push_back(p.get());
  if (points.empty())
    for (const Ref<SceneObject>& p : spawnPoints)
      if (p) points.push_back(p.get());
  if (points.empty()) {
    if (!warnedNoPoints_) Log::Warning(gameObject().name + " has neither roam nor spawn points; it stays where it is");
    warnedNoPoints_ = true;
    RandomPoint = Vec3(0.f);
    return;
  }
  // The new goal is only stored here. The next call passes it to SetDestination, or draws again if
  // the point is already closer than kReached.
  RandomPoint = points[size_t(Random::Range(0, int(points.size())))]->transform().position();
  base.SetDefaultSpeed();
}

void PvPBotAi::Damagable_onDamaged(const DamageData& data) {
  // The host decides health and death; a record applied on a client changes nothing.
  if (died || !Networking::isHost()) return;
  // A NaN would make Health NaN, fail the Health > 0 test below and so count as death; a negative
  // force would heal.
  if (!std::isfinite(data.force) || data.force < 0.f) {
    Log::Warning(Str(gameObject().name, " ignored a damage of ", data.force));
    return;
  }
  // OnDeath hands both values to the ragdoll, so they are stored before the death message goes
  // out.
  lasthitrad = data.radius;
  lastHit = data.hit;
  PlayDamageEffects_ClientRpc();
  // A force of 40 to the head takes 70, leaving 30 of 100; the same hit again gives -40 and death.
  Health -= data.ColliderTag == "Head" ? data.force * kHeadMultiplier : data.force;
  if (Health > 0.f) return;
  const Quat r = transform().rotation();
  OnDeath_ClientRpc(transform().position(), r.x, r.y, r.z, r.w);
}

void PvPBotAi::PlayDamageEffects() {
  if (audio::AudioSource* source = aus.get()) {
    source->pitch = Random::Range(0.6f, 1.6f);
    if (DamageSound) source->PlayOneShot(DamageSound, kDamageVolume);
  }
  if (render::ParticleSystem* blood = Blood.get()) blood->Play();
}

void PvPBotAi::OnDeath(const Vec3& position, const float& x, const float& y, const float& z, const float& w) {
  // A repeated call must neither leave a second body nor credit the kill twice.
  if (died) return;
  died = true;
  // -1: bodies off.
  if (SettingsManager::BodyDespawnTime >= 0.f)
    ModeSeams::Get().botRagdoll(Ragdoll, gameObject(), position, Quat(w, x, y, z), lasthitrad, lastHit);
  if (!IsServer()) return;
  // Credited before the removal below, because CreditKill reads the attacker from the bot's own
  // receiver.
  CreditKill();
  if (DeathmatchManager* manager = DeathmatchManager::instance.get()) manager->BotDied();
  net::NetworkObject* object = GetComponent<net::NetworkObject>();
  if (object && object->IsSpawned()) {
    object->Despawn(true);
  } else {
    Destroy(&gameObject());
  }
}

void PvPBotAi::CreditKill() {
  const Damagable* receiver = damagable.get();
  // Fire names whoever lit it; a burned bot earns nobody anything.
  if (!receiver || receiver->LastDamageData.damageType == DamageData::DamageType::Fire) return;
  // None for another bot's shot, and none once the attacker has left.
  const net::NetworkObject* by = receiver->DamagedBy.get();
  NetworkPlayer* killer = by ? by->gameObject().GetComponent<NetworkPlayer>() : nullptr;
  if (!killer) return;
  // The reward is tied to Deathmatch, while the kill below is counted whatever the mode.
  if (GamemodeManager::CurrentGamemode == Gamemode::Deathmatch) killer->KillReward_ClientRpc();
  if (const std::optional<PlayerData> record = killer->GetData()) {
    record->AddKill();
  } else {
    Log::Error("Can't add kill because victim has no data");
  }
}
