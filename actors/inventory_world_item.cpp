/*
 * Turns a pick-up into at most one grant, by one of two routes. On the host or without a network,
 * PickUp fills the local inventory and removes the item at once. On a client it only sends a
 * request; OnPickupRequest checks it on the host, and OnPickupGranted then fills the inventory of
 * the chosen client. Both routes share granted_, which, once set, turns away later attempts while
 * the removal is still under way.
 */
#include "actors/inventory_world_item.h"

#include "actors/network_player.h"
#include "actors/player_inventory.h"
#include "common/layers.h"
#include "platform/core/log.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/scene/scene_object.h"
#include "platform/scene/transform.h"

using namespace engine;

void InventoryWorldItem::Awake() {
  gameObject().SetTag("Item");
  gameObject().layer = Layers::Item;
}

WeaponPtr InventoryWorldItem::GetWeapon(const std::string& ItemName) {
  return PlayerInventory::FindWeapon(ItemName);
}

bool InventoryWorldItem::GiveToLocalPlayer() {
  PlayerInventory* inventory = PlayerInventory::instance.get();
  const WeaponPtr weapon = GetWeapon(ItemName);
  if (!inventory || !weapon) return false;
  return DefaultAmmo ? inventory->AddPickedUp(weapon, weapon->MaxAmmo, weapon->StartReserveAmmo)
                     : inventory->AddPickedUp(weapon, Ammo, ReserveAmmo);
}

void InventoryWorldItem::PickUp() {
  PlayerInventory* inventory = PlayerInventory::instance.get();
  if (granted_ || !inventory || !GetWeapon(ItemName) || inventory->HasItem(ItemName)) return;
  net::NetworkManager* manager = IsSpawned() ? networkManager() : net::NetworkManager::current();
  const bool networked = IsSpawned() && manager;
  if (manager && manager->IsClient() && !manager->IsHost()) {
    // The host decides; the weapon comes with its answer. A copy the host
    // does not spawn here (taken while this client was away) is not to be had.
    if (networked) PickupNet_ServerRpc();
    return;
  }
  // granted_ is set only after the inventory has accepted, so a refused weapon stays in the world
  // and can be tried again.
  if (!GiveToLocalPlayer()) return;
  granted_ = true;
  if (networked)
    networkObject()->Despawn(true);
  else
    Destroy(&gameObject());
}

void InventoryWorldItem::OnPickupRequest(const net::RpcContext& rpc) {
  if (granted_ || !IsSpawned()) return;
  const NetworkPlayer* avatar = NetworkPlayer::OfClient(rpc.senderClientId);
  if (!avatar || !GetWeapon(ItemName)) return;
  const float distance = glm::distance(avatar->transform().position(), transform().position());
  // Written as a negated <= so that a NaN distance, which fails every comparison, is refused as
  // well.
  if (!(distance <= kPickupReach)) {
    Log::Warning(
        Str("pick-up of \"", ItemName, "\" refused: client ", rpc.senderClientId, " is ", distance, " m away"));
    return;
  }
  granted_ = true;
  if (rpc.senderClientId == net::kServerClientId)
    GiveToLocalPlayer();
  else
    PickupGranted_ClientRpc.To({rpc.senderClientId});
  // Comes last because the grant is sent through this object, which must still be spawned then.
  networkObject()->Despawn(true);
}

void InventoryWorldItem::OnPickupGranted() {
  // The host's own grants never come this way.
  if (net::NetworkManager* manager = networkManager(); manager && manager->IsHost()) return;
  granted_ = true;
  GiveToLocalPlayer();
}
