/*
 * Equips a bot and resolves its shots. Waking scales the weapon records by difficulty; a switch
 * then copies one record into SelectedWeapon, which the pacing, the ray and the effects read. The
 * host also writes that weapon's name to heldWeapon, whose change event and the spawn callback
 * bring a peer to the same record. While the bot attacks, TryShootWeapon paces Shoot, which casts
 * the ray, deals the damage and then sends the effects out.
 */
#include "modes/ai_weapons.h"

#include <cmath>

#include "common/damage_data.h"
#include "common/layers.h"
#include "modes/ai_base.h"
#include "modes/ai_target.h"
#include "modes/gamemode_manager.h"
#include "netgame/lobby_settings.h"
#include "netgame/match_setting_names.h"
#include "platform/audio/audio_source.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/time.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/render/particle_system.h"
#include "platform/scene/scene_object.h"
#include "world/damagable.h"

using namespace engine;

namespace {

// Factors multiplied into a weapon record: 1 leaves a value as it is, and an interval below 1
// shortens the wait between shots.
struct DifficultyScale {
  float speed, recoil, spread, range, reward, damage, interval;
};

// Indexed by the match setting "difficulty".
constexpr DifficultyScale kDifficulty[] = {
    {0.9f, 1.5f, 1.5f, 1.f, 1.f, 1.f, 1.f},
    {1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f},
    {1.2f, 1.f / 1.5f, 1.f / 1.5f, 1.2f, 2.f, 1.1f, 0.9f},
    {1.2f, 0.5f, 0.5f, 2.f, 3.f, 2.f, 0.8f},
};

}  // namespace

bool AiWeapons::AiCanShoot() {
  const GamemodeManager* manager = GamemodeManager::instance.get();
  return !manager || manager->AiCanShoot;
}

// Multiplies in place, so it must run once per bot and before a record is copied into
// SelectedWeapon. At setting 3 a range of 10 becomes 20 and rewards of 10 to 30 become 30 to 90. A
// setting outside the table leaves the records unscaled.
void AiWeapons::ScaleByDifficulty() {
  const int32_t difficulty = LobbySettings::GetSetting(MatchSettingNames::kDifficulty);
  if (difficulty == -1) {
    Log::Error("setting not working");
    return;
  }
  if (difficulty < 0 || difficulty >= int32_t(std::size(kDifficulty))) return;
  const DifficultyScale& s = kDifficulty[difficulty];
  for (AiWeapon& w : Weapons) {
    w.SpeedMultiplier *= s.speed;
    w.recoil *= s.recoil;
    w.Spread *= s.spread;
    w.AttackRange *= s.range;
    w.KillRewardMin = int(float(w.KillRewardMin) * s.reward);
    w.KillRewardMax = int(float(w.KillRewardMax) * s.reward);
    w.damage *= s.damage;
    w.Interval *= s.interval;
  }
}

void AiWeapons::Awake() {
  ai = GetComponent<AiBase>();
  ScaleByDifficulty();
  heldHandle_ = heldWeapon.onValueChanged += [this](const NetworkString&, const NetworkString&) { ApplyHeldWeapon(); };
}

void AiWeapons::OnNetworkSpawn() {
  // Picks up a name already set by the time of the spawn; an empty one is ignored.
  ApplyHeldWeapon();
}

void AiWeapons::OnDestroy() {
  heldWeapon.onValueChanged.Unsubscribe(heldHandle_);
}

void AiWeapons::ApplyHeldWeapon() {
  const std::string name = heldWeapon.Value().ToString();
  // OnSwitchWeapon switches before it writes the name, so the host's own change event stops here
  // instead of switching twice.
  if (name.empty() || (SelectedWeapon && SelectedWeapon->WeaponName == name)) return;
  if (const AiWeapon* weapon = Find(name)) SwitchWeapon(*weapon);
}

const AiWeapon* AiWeapons::Find(const std::string& name) const {
  for (const AiWeapon& w : Weapons)
    if (w.WeaponName == name) return &w;
  return nullptr;
}

const AiWeapon* AiWeapons::RandomWeapon() const {
  if (Weapons.empty()) {
    Log::Warning(gameObject().name + " has no weapons to draw from");
    return nullptr;
  }
  return &Weapons[size_t(Random::Range(0, int(Weapons.size())))];
}

void AiWeapons::SwitchWeapon(const AiWeapon& weapon) {
  if (AiBase* base = ai.get()) {
    base->SetHoldingType(weapon.HoldTypeAnimId);
    base->speedScaler = weapon.SpeedMultiplier;
  }
  SelectedWeapon = weapon;
  for (const AiWeapon& w : Weapons)
    if (SceneObject* model = w.WeaponInHands.get()) model->SetActive(w.WeaponName == weapon.WeaponName);
}

void AiWeapons::OnSwitchWeapon(const std::optional<std::string>& weaponName) {
  const AiWeapon* weapon = weaponName ? Find(*weaponName) : nullptr;
  if (!weapon) return;
  SwitchWeapon(*weapon);
  if (IsServer()) heldWeapon = NetworkString(weapon->WeaponName);
}

void AiWeapons::TryShootWeapon(AiTarget& traget, float intervalMultiplier, bool shootAtBots) {
  if (!AiCanShoot()) return;
  if (WeaponInterval <= 0.f) {
    WeaponInterval = (SelectedWeapon ? SelectedWeapon->Interval : 0.f) * intervalMultiplier;
    Shoot(traget, shootAtBots);
  } else {
    WeaponInterval -= Time::deltaTime();
  }
}

void AiWeapons::Shoot(AiTarget& target, bool FriendlyFire) {
  if (!AiCanShoot() || !SelectedWeapon) return;
  const AiWeapon& weapon = *SelectedWeapon;
  AiBase* base = ai.get();
  if (base) {
    base->ApplyRecoil(Random::Range(weapon.recoil * 0.5f, weapon.recoil));
    base->ShootAnim_ClientRpc();
  }
  const float spread = weapon.Spread;
  // Spread turns the whole line to the target, by up to its value either way about each axis, so
  // the miss in metres grows with distance.
  const Quat deviation =
      Euler(Random::Range(-spread, spread), Random::Range(-spread, spread), Random::Range(-spread, spread));
  const Vec3 muzzle = Tracer ? Tracer->transform().position() : base ? base->GetRaySource() : transform().position();
  const Vec3 direction = deviation * (target.GetPoint() - muzzle);

  physics::RaycastHit hit;
  if (IsFinite(direction) &&
      physics::Physics::Raycast(muzzle, direction, hit, kShotRange, ~Layers::Mask(Layers::Player),
                                physics::QueryTriggerInteraction::Ignore) &&
      hit.collider) {
    Damagable* receiver = hit.collider->GetComponent<Damagable>();
    // A collider without a receiver of its own passes the hit to one found among its parents.
    if (!receiver) receiver = hit.collider->GetComponentInParent<Damagable>();
    if (receiver && (FriendlyFire || receiver->gameObject().layer != kBotLayer))
      receiver->Damage(
          DamageData(HitInfo(hit), 0.f, weapon.damage, hit.collider, nullptr, "", DamageData::DamageType::Default));
  }
  // Sent after a miss as well, with the deviated direction, so that the tracer follows the ray and
  // not the perfect aim.
  PlayShootEffects_ClientRpc(direction);
}

void AiWeapons::PlayShootEffects(const Vec3& direction) {
  const AiWeapon* weapon = SelectedWeapon ? &*SelectedWeapon : nullptr;
  if (weapon && weapon->MuzzleFlash)
    if (render::ParticleSystem* flash = MuzzleFlash.get()) flash->Play();
  if (audio::AudioSource* source = audioSource.get(); weapon && source && weapon->ShootSound) {
    source->pitch = Random::Range(0.6f, 1.6f);
    source->PlayOneShot(weapon->ShootSound, 1.f);
  }
  if (render::ParticleSystem* tracer = Tracer.get()) {
    tracer->Stop();
    // A zero or non-finite direction has no rotation to look along; the tracer then keeps its last
    // one.
    if (glm::length(direction) > 0.f && IsFinite(direction)) tracer->transform().SetRotation(LookRotation(direction));
    tracer->Play();
  }
}
