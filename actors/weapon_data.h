#pragma once
// WeaponData: one weapon, tool or hand-held device of the catalogue
// (WeaponController::weapons). Peers name a weapon by its `name` (inventories,
// loadouts, the avatar's held-weapon text) and by its position in the
// catalogue (the projectile and shot-sound calls), so every peer builds the
// same list in the same order. Entries are shared: an inventory item holds
// the catalogue's record itself, so a change a match makes to an entry (the
// Demolition building hammer's doubled magazine) reaches every holder.
//
// WeaponRecoil: the procedural kick of the hands that an entry may point to.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/core/math.h"
#include "platform/scene/object.h"

namespace engine {
class SceneObject;
struct Template;
namespace render {
class Texture;
}
}  // namespace engine

struct WeaponRecoil {
  float X = 0.f;            // pitch kick added to the hands' target rotation
  float Y = 0.f;            // bound of a random yaw kick in [-Y, Y]
  float Z = 0.f;            // bound of a random roll kick in [-Z, Z]
  float PosZ = 0.f;         // backward push of the hands' target depth
  float Snap = 0.f;         // rate at which the hands follow the target
  float ReturnSpeed = 0.f;  // rate at which the target returns to rest
};

class WeaponData {
 public:
  std::string name;
  // Shown to the player; empty shows `name`.
  std::string DisplayName;
  // The hands animator's "WeaponId" (the first-person animation set), not the catalogue index.
  int32_t Weaponid = 0;
  engine::Ref<engine::SceneObject> ViewModel;
  std::vector<engine::Ref<engine::SceneObject>> AdditionalObjects;
  // The muzzle point (its object); none: no flash, tracer or ejection.
  engine::Ref<engine::SceneObject> Muzzle;
  std::shared_ptr<engine::render::Texture> HudImage;
  // Not issued at the start of a Demolition game; only such weapons may be dropped.
  bool WeaponDisabled = false;
  bool Throwable = false;
  // Firing neither needs nor spends magazine ammunition (an add-on accounts for it).
  bool CustomAmmunitionSpend = false;
  // The template path of the networked object a shot or a throw spawns; empty: hit scan.
  std::string Projectile;
  float DestructionVoxelSize = 0.02f;
  float DestructionRadius = 0.02f;
  // Per hitting ray; 0 leaves damage receivers alone.
  float PlayerDamage = 0.f;
  engine::audio::ClipPtr HitSound;
  engine::audio::ClipPtr ReloadSound;
  engine::audio::ClipPtr TimedReloadSound;
  engine::audio::ClipPtr ShellDropSound;
  // A shot ends after its sound, its ammunition and the shot event.
  bool customDamageLogic = false;
  // Camera recoil: x the pitch kick, y the bound of a random yaw kick.
  engine::Vec2 Recoil{0.f};
  float AngularRecoil = 0.f;
  bool melee = false;
  bool meleeInstant = false;
  // Melee: more than 1 scatters that many destruction points around the hit.
  int32_t HitPointsCount = 0;
  // Pellet rays per shot; 0 is a single ray.
  int32_t shotgunPellets = 0;
  // Seconds between held-fire shots; 0 leaves the pace to the hands animation.
  float CustomShootInterval = 0.f;
  // Magazine size (the building hammer's: blocks).
  int32_t MaxAmmo = 0;
  int32_t StartReserveAmmo = 0;
  bool ADS = false;
  std::shared_ptr<const WeaponRecoil> ProceduralRecoil;

  const std::string& GetDisplayName() const { return DisplayName.empty() ? name : DisplayName; }

  bool HasProjectile() const { return !Projectile.empty(); }
  // The projectile's template, or none: none when the weapon is hit scan,
  // and none (logged once per entry) when the path names no installed
  // template yet, so that such a weapon spawns nothing rather than hitting
  // with a ray.
  const engine::Template* ProjectileTemplate() const;

 private:
  mutable bool missingProjectileLogged_ = false;
};

using WeaponPtr = std::shared_ptr<WeaponData>;
