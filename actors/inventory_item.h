#pragma once
// InventoryItem: one carried weapon, its magazine and its reserve. It holds
// the catalogue's record itself, never a copy.
#include <memory>
#include <utility>

#include "actors/weapon_data.h"

struct InventoryItem {
  std::shared_ptr<::WeaponData> WeaponData;
  int Ammo = 0;  // rounds in the magazine
  int ReserveAmmo = 0;

  InventoryItem() = default;
  InventoryItem(std::shared_ptr<::WeaponData> weaponData, int ammo, int reserve)
      : WeaponData(std::move(weaponData)), Ammo(ammo), ReserveAmmo(reserve) {}

  // The weapon's name, or empty for an item without a record.
  const std::string& Name() const;
};

using ItemPtr = std::shared_ptr<InventoryItem>;

inline const std::string& InventoryItem::Name() const {
  static const std::string kNone;
  return WeaponData ? WeaponData->name : kNone;
}
