#pragma once
// The weapon catalogue and everything made from it: the records (a fixed
// order that only grows at the end, since peers name weapons by position),
// the first-person view models, the avatar's third-person models, the world
// items "Items/<name>" and the weapon strip's entry "Ui/WeaponHudImg".
#include <string>
#include <vector>

#include "actors/weapon_data.h"
#include "content/figures/hands.h"
#include "platform/core/math.h"

namespace engine {
class SceneObject;
}

namespace content {

// Fresh records, made for every game scene (a match may change an entry);
// no scene objects yet.
std::vector<WeaponPtr> MakeWeaponCatalogue();

// The hands' states and parameters for the catalogue: per weapon its shot
// state ("<name>Hit", a non-instant melee swing with its "OnHit" event) and,
// when thrown, "<name>Throw"; the "Reload"-tagged reloads ("ShotGunReload",
// shell by shell, for pellet weapons) and "WeaponSelection"; the triggers
// "Hit", "Reload", "ResetReload", the integer "WeaponId" and the bool "FullyReloaded".
HandsExtra WeaponHandsStates(const std::vector<WeaponPtr>& weapons);

// Builds each weapon's first-person model (hidden) under the hands, as the
// entry's ViewModel, with its Muzzle.
void AttachViewModels(const std::vector<WeaponPtr>& weapons, engine::SceneObject& hands);

// The world item's template path of a weapon.
std::string ItemTemplatePath(const std::string& weaponName);
// A world item of the weapon lying at `position`, turned by `yaw` degrees.
engine::SceneObject* PlaceWorldItem(const std::string& weaponName, engine::Vec3 position, float yaw);

// The avatar's third-person models, one per catalogue weapon in its order (once per peer).
void FillAvatarWeaponTable();
// Registers the world items and the strip entry, and fills the avatar's weapon table.
void InstallWeapons();

}  // namespace content
