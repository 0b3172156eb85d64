/*
 * Holds the list of carried items and passes each change on to the viewmodel, the buttons, the
 * avatar and the weapon strip. Awake fills the list and Start makes the first selection. Later
 * changes of the weapon in hands go through SelectWeapon, while the other methods edit the list or
 * the counts, most of them redrawing the strip or the text themselves. Items added here always
 * have WeaponData, and the loops read it without a check. SelectWeapon and Update share
 * announcedTo_, so an avatar that spawns late is still told what is held.
 */
#include "actors/player_inventory.h"

#include <algorithm>
#include <memory>

#include "actors/actor_seams.h"
#include "actors/network_player.h"
#include "actors/player_controller.h"
#include "common/game_seams.h"
#include "common/gamemode.h"
#include "netgame/networking.h"
#include "platform/anim/animator.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "platform/scene/transform.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "shell/settings_manager.h"
#include "shell/ui_fade_out.h"

using namespace engine;

constinit thread_local Ref<PlayerInventory> PlayerInventory::instance;

namespace {

ItemPtr Issue(const WeaponPtr& weapon, int ammo, int reserve) {
  return std::make_shared<InventoryItem>(weapon, ammo, reserve);
}

// Strip entries beside the first are dimmed, the next one less than the rest.
void Dim(SceneObject& entry, bool second) {
  // The second entry gets a 0.08 background and half-bright contents, later ones 0.02 and a
  // quarter. Parts the template lacks are skipped.
  if (auto* background = entry.GetComponent<ui::Image>())
    background->color = Color(0.f, 0.f, 0.f, second ? 0.08f : 0.02f);
  const Color faint(1.f, 1.f, 1.f, second ? 0.5f : 0.25f);
  if (auto* count = entry.GetComponentInChildren<ui::Text>(true)) count->color = faint;
  Transform* picture = entry.transform().childCount() > 0 ? entry.transform().GetChild(0) : nullptr;
  if (picture)
    if (auto* image = picture->gameObject().GetComponent<ui::Image>()) image->color = faint;
  // Entries are built anew at each redraw, so these fades do not pile up on one object. The
  // picture is a separate object and gets its own.
  entry.AddComponent<UiFadeOut>();
  if (picture) picture->gameObject().AddComponent<UiFadeOut>();
}

void Trigger(SceneObject& entry, const char* trigger) {
  if (auto* animator = entry.GetComponent<anim::Animator>()) animator->SetTrigger(trigger);
}

}  // namespace

const std::vector<WeaponPtr>& PlayerInventory::Weapons() {
  // Returned by reference, so the empty list has to outlive the call.
  static const std::vector<WeaponPtr> kNone;
  const std::vector<WeaponPtr>* weapons = ActorSeams::Get().weapons();
  return weapons ? *weapons : kNone;
}

WeaponPtr PlayerInventory::FindWeapon(const std::string& name) {
  for (const WeaponPtr& weapon : Weapons())
    if (weapon && weapon->name == name) return weapon;
  return nullptr;
}

std::vector<InventoryItem> PlayerInventory::DemolitionLoadout(const std::vector<WeaponPtr>& weapons) {
  std::vector<InventoryItem> out;
  for (const WeaponPtr& weapon : weapons) {
    if (!weapon || weapon->WeaponDisabled) continue;
    // Writes to the shared catalogue entry, not to a copy, and before the item is issued so that
    // its first magazine is doubled too. A capacity of 10 becomes 20; a second call on the same
    // catalogue would make it 40.
    if (weapon->name == "BuildingHammer") weapon->MaxAmmo *= 2;
    out.emplace_back(weapon, weapon->MaxAmmo, weapon->StartReserveAmmo);
  }
  return out;
}

void PlayerInventory::Awake() {
  instance = this;
  ActorSeams& seams = ActorSeams::Get();
  // An installed loadout replaces Demolition's entirely, so the hammer's capacity is not doubled
  // in that case.
  const std::vector<InventoryItem> loadout =
      seams.getLoadout.installed() ? seams.getLoadout() : DemolitionLoadout(Weapons());
  items.clear();
  // Each entry is copied into its own shared item, and entries without WeaponData are dropped
  // because later code reads it unchecked.
  for (const InventoryItem& item : loadout)
    if (item.WeaponData) items.push_back(std::make_shared<InventoryItem>(item));
  WeaponInHands = items.empty() ? nullptr : items.front();
  selctedWeaponid = 0;
}

void PlayerInventory::Start() {
  if (SceneObject* strip = ActorSeams::Get().weaponStrip()) WeaponsUi = strip;
  UpdateWeaponHud(false);
  // Awake has already put the first item in hands, but this call is what tells the viewmodel, the
  // buttons and the avatar.
  SelectWeapon(0, false);
}

void PlayerInventory::Update() {
  // An avatar spawned after the last selection (a client joining) has not heard of the weapon in hands yet.
  if (NetworkPlayer* avatar = NetworkPlayer::Local();
      avatar && avatar->IsSpawned() && announcedTo_ != avatar && !Networking::RunningSingleplayer()) {
    // Recorded before sending, so each newly spawned avatar is told once and not every frame.
    announcedTo_ = avatar;
    avatar->SetHoldingWeapon_ServerRpc(std::optional<std::string>(GetWeaponInHands()));
  }
  if (!SettingsManager::AutoReload || !WeaponInHands) return;
  // Asked again every frame until the magazine has rounds or the reserve is zero.
  if (WeaponInHands->Ammo == 0 && WeaponInHands->ReserveAmmo != 0) ActorSeams::Get().reload();
}

void PlayerInventory::OnDestroy() {
  if (instance == this) instance.Reset();
}

bool PlayerInventory::MayDrop(std::string_view weaponName, bool weaponDisabled) {
  // A weapon that is not disabled belongs to the standard loadout and is never dropped, whatever
  // the mode.
  if (!weaponDisabled) return false;
  switch (CurrentGamemode) {
    case Gamemode::Demolition:
      return true;
    case Gamemode::Siege:
      return weaponName != "BuildingHammer" && weaponName != "SledgeHammer";
    case Gamemode::Building:
    case Gamemode::Deathmatch:
      return false;
  }
  return false;
}

void PlayerInventory::SelectWeapon(int weaponId, bool next) {
  ActorSeams& seams = ActorSeams::Get();
  const int count = int(items.size());
  if (count == 0) {
    // Nothing to hold: no index points past the list.
    selctedWeaponid = 0;
    WeaponInHands = nullptr;
  } else {
    // Wraps to the opposite end, not by remainder: with four items, 4 and 9 both give 0, and -1
    // gives 3.
    if (weaponId >= count) weaponId = 0;
    if (weaponId < 0) weaponId = count - 1;
    selctedWeaponid = weaponId;
    WeaponInHands = items[size_t(weaponId)];
  }
  // Empty when nothing is held, and the viewmodel and the avatar are still told so.
  const std::string name = GetWeaponInHands();
  seams.updateViewmodel(name);

  // Null with empty hands, which turns both buttons off below.
  const WeaponData* weapon = WeaponInHands ? WeaponInHands->WeaponData.get() : nullptr;
  seams.showThrowButton(weapon && weapon->Throwable);
  seams.showDropButton(MayDrop(name, weapon && weapon->WeaponDisabled));

  NetworkPlayer* avatar = NetworkPlayer::Local();
  if (!Networking::RunningSingleplayer() && avatar && avatar->IsSpawned()) {
    // Marks the avatar as told, so Update does not send the same weapon again. One not yet spawned
    // is left for Update to tell.
    announcedTo_ = avatar;
    avatar->SetHoldingWeapon_ServerRpc(std::optional<std::string>(name));
  }
  // Has to follow the change of WeaponInHands, because the strip is turned to begin with it.
  UpdateWeaponHud(next);
  // The own avatar shows the change at once, without waiting for the host.
  if (PlayerController::instance && avatar) avatar->WeaponChanged(NetworkString(), NetworkString(name));
}

void PlayerInventory::UpdateWeaponHud(bool otherWay) {
  SceneObject* strip = WeaponsUi.get();
  // Without a strip or a template only the ammunition text is refreshed.
  const Template* entryTemplate = strip ? Resources::Load(kHudEntryTemplate) : nullptr;
  if (strip && entryTemplate) {
    Transform& parent = strip->transform();
    // Copied: destroying an entry takes it out of the children at once.
    const std::vector<Transform*> old = parent.children();
    for (Transform* child : old) Destroy(&child->gameObject());

    std::vector<SceneObject*> entries;
    for (size_t i = 0; i < items.size(); ++i) {
      const WeaponData& weapon = *items[i]->WeaponData;
      SceneObject* entry = Instantiate(*entryTemplate, &parent);
      // The name is what the search for the weapon in hands compares below.
      entry->name = weapon.name;
      if (entry->transform().childCount() > 0)
        if (auto* picture = entry->transform().GetChild(0)->gameObject().GetComponent<ui::Image>())
          picture->sprite = weapon.HudImage;
      // Numbered before the turn, so a weapon's number follows its place in items and not its
      // place in the strip.
      if (auto* count = entry->GetComponentInChildren<ui::Text>(true)) count->text = std::to_string(i + 1);
      entries.push_back(entry);
    }
    int offset = 0;
    const std::string inHands = GetWeaponInHands();
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i]->name == inHands) offset = int(i);
    // With A, B, C, D carried and C in hands, the offset is 2 and the strip reads C, D, A, B. With
    // no match the offset stays 0.
    entries = Rotate(entries, offset);
    // Moving each to the end in turn leaves the children in the turned order.
    for (SceneObject* entry : entries) entry->transform().SetAsLastSibling();
    if (!entries.empty()) {
      if (!otherWay) Trigger(*entries.front(), "Appear");
      for (size_t i = 1; i < entries.size(); ++i) Dim(*entries[i], i == 1);
      if (otherWay) {
        // Going forward from B to C, the turned list ends with B, the weapon just left. It moves
        // to the front to play its exit, giving B, C, D, A.
        entries.back()->transform().SetAsFirstSibling();
        Trigger(*entries.back(), "Disappear");
      }
    }
  }
  UpdateAmmoText();
}

void PlayerInventory::UpdateAmmoText() {
  ui::Text* text = AmmoText.get();
  if (!text) return;
  if (!WeaponInHands) {
    text->text.clear();
    return;
  }
  const WeaponData& weapon = *WeaponInHands->WeaponData;
  // Melee weapons with a capacity, unlike these, show their count.
  if (weapon.melee && weapon.MaxAmmo == 0) {
    text->text = "∞";
    return;
  }
  text->text = std::to_string(WeaponInHands->Ammo);
  // The reserve appears only for weapons that start with one: "30/90" against a plain "5".
  if (weapon.StartReserveAmmo != 0) text->text += "/" + std::to_string(WeaponInHands->ReserveAmmo);
}

ItemPtr PlayerInventory::Find(const std::string& name) const {
  for (const ItemPtr& item : items)
    if (item->Name() == name) return item;
  return nullptr;
}

bool PlayerInventory::HasItem(const std::string& itemName) const {
  return Find(itemName) != nullptr;
}

void PlayerInventory::GiveItem(const std::string& name) {
  // One item per name: the first catalogue entry of that name.
  if (!HasItem(name))
    if (WeaponPtr weapon = FindWeapon(name)) items.push_back(Issue(weapon, weapon->MaxAmmo, weapon->StartReserveAmmo));
  UpdateWeaponHud(false);
}

void PlayerInventory::GiveAmmo(const std::string& weaponName, int ammo) {
  ItemPtr item = Find(weaponName);
  if (!item) return;
  // The choice rests on the catalogue's starting reserve, not on what is left, so a weapon with
  // its reserve used up still gets reserve. No upper limit is applied.
  if (item->WeaponData->StartReserveAmmo != 0)
    item->ReserveAmmo += ammo;
  else
    item->Ammo += ammo;
  UpdateWeaponHud(false);
}

void PlayerInventory::RemoveItem(const std::string& name) {
  const auto found = std::find_if(items.begin(), items.end(), [&](const ItemPtr& i) { return i->Name() == name; });
  if (found != items.end()) items.erase(found);
  // WeaponInHands keeps the erased item alive until this replaces it. Removing B at position 1 of
  // A, B, C selects A; removing A at position 0 gives -1, which wraps to C.
  SelectWeapon(selctedWeaponid - 1, false);
  UpdateWeaponHud(false);
}

void PlayerInventory::Resupply() {
  Seams().showAdWithDelay();
  const bool building = CurrentGamemode == Gamemode::Building;
  for (const ItemPtr& item : items) {
    const WeaponData& weapon = *item->WeaponData;
    // These named weapons refill the magazine and leave the reserve alone, the hammer to five
    // times its capacity in Building. The others keep their magazine and fill the reserve: with
    // capacity 30, starting reserve 90 and 10 loaded, it becomes 110, for 120 in total.
    if (weapon.name == "BuildingHammer")
      item->Ammo = weapon.MaxAmmo * (building ? 5 : 1);
    else if (weapon.name == "C4" || weapon.name == "MLRS remote")
      item->Ammo = weapon.MaxAmmo;
    else
      // A full magazine plus the starting reserve, magazine and reserve together.
      item->ReserveAmmo = weapon.MaxAmmo + weapon.StartReserveAmmo - item->Ammo;
  }
  // The list has not changed, so the text alone is refreshed and the strip's animations do not
  // replay.
  UpdateAmmoText();
}

void PlayerInventory::KillReward() {
  if (!WeaponInHands) return;
  // One magazine's worth, added to the reserve of the weapon in hands at this moment.
  WeaponInHands->ReserveAmmo += WeaponInHands->WeaponData->MaxAmmo;
  UpdateWeaponHud(false);
}

bool PlayerInventory::AddPickedUp(const WeaponPtr& weapon, int ammo, int reserve) {
  if (!weapon || HasItem(weapon->name)) return false;
  // The counts are taken as given, not refilled. Neither the strip nor the selection changes here;
  // the weapon shows at the next redraw.
  items.push_back(Issue(weapon, ammo, reserve));
  return true;
}
