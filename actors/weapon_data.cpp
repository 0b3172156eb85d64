/*
 * Looks the projectile path up afresh on every call, so a template installed after a failed lookup
 * is still found.
 */
#include "actors/weapon_data.h"

#include "platform/core/log.h"
#include "platform/scene/resources.h"

using namespace engine;

const Template* WeaponData::ProjectileTemplate() const {
  if (Projectile.empty()) return nullptr;
  const Template* found = Resources::FindByHash(Resources::HashPath(Projectile));
  // Two paths can share a hash, so the full path decides.
  if (found && found->path == Projectile) return found;
  if (!missingProjectileLogged_) {
    missingProjectileLogged_ = true;
    Log::Warning(Str("weapon \"", name, "\": no projectile template \"", Projectile, "\"; it spawns nothing"));
  }
  return nullptr;
}
