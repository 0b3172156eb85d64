#pragma once
// InventoryWorldItem: a weapon lying in the world (tag "Item", layer Item)
// that a player picks up. The host decides every pick-up: it grants the
// first request for an item still there from a player standing beside it,
// hands the weapon to that player alone and removes the item on every peer,
// so that one item gives one weapon and nobody takes one from across the map.
#include <string>

#include "actors/weapon_data.h"
#include "platform/net/network_component.h"

class InventoryWorldItem : public engine::net::NetworkComponent {
 public:
  // A request from an avatar farther than this from the item is refused.
  static constexpr float kPickupReach = 5.f;

  // The catalogue name of the weapon.
  std::string ItemName;
  bool Disappear = true;  // not read
  // A full magazine and the starting reserve; else Ammo and ReserveAmmo below.
  bool DefaultAmmo = true;
  int Ammo = 0;
  int ReserveAmmo = 0;

  ServerRpc<> PickupNet_ServerRpc{this, "PickupNet_ServerRpc", &InventoryWorldItem::OnPickupRequest,
                                  engine::net::RpcCaller::Any};
  // To the one player the host granted the item to.
  ClientRpc<> PickupGranted_ClientRpc{this, "PickupGranted_ClientRpc", &InventoryWorldItem::OnPickupGranted};

  // The local player asks for the item (the host and a single player take it at once).
  // Nothing when the catalogue lacks the weapon or the player carries one of that name.
  void PickUp();
  // The first catalogue entry of exactly that name, or none.
  static WeaponPtr GetWeapon(const std::string& ItemName);

  void Awake() override;

 private:
  void OnPickupRequest(const engine::net::RpcContext& rpc);
  void OnPickupGranted();
  // The local inventory takes the weapon; false when it may not.
  bool GiveToLocalPlayer();
  bool granted_ = false;
};
