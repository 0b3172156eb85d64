#pragma once
// PlayerInventory: the weapons the local player carries, each with its
// magazine and reserve; the selection of the weapon in hands (which the
// weapon controller shows and fires and the player's avatar shows to the
// others), the panel's weapon strip and ammunition text, resupply, kill
// rewards, purchases and dropping. On the local player object; it wakes
// after the weapon controller (whose catalogue it reads) and before the
// button panel (which hands it the strip's parent and the text).
#include <string>
#include <string_view>
#include <vector>

#include "actors/inventory_item.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"

class NetworkPlayer;
namespace engine {
class SceneObject;
}
namespace engine::ui {
class Text;
}

class PlayerInventory : public engine::Component {
 public:
  static constexpr const char* kHudEntryTemplate = "Ui/WeaponHudImg";

  static constinit thread_local engine::Ref<PlayerInventory> instance;

  // Items are shared: WeaponInHands is the very item of `items` it names, so
  // what a shot spends shows in the list. None while nothing is carried.
  ItemPtr WeaponInHands;
  std::vector<ItemPtr> items;
  // The position of WeaponInHands in items (the field is spelled so).
  int selctedWeaponid = 0;
  // The parent of the weapon strip's entries.
  engine::Ref<engine::SceneObject> WeaponsUi;
  // While set, reloads take nothing from the reserve and the building hammer spends nothing.
  bool InfiniteSupply = true;
  engine::Ref<engine::ui::Text> AmmoText;

  // The local weapon controller's catalogue (empty when there is none).
  static const std::vector<WeaponPtr>& Weapons();
  // The first catalogue entry of exactly that name, or none.
  static WeaponPtr FindWeapon(const std::string& name);
  // Demolition's starting inventory: every weapon not disabled, with a full
  // magazine and its starting reserve. The building hammer's catalogue
  // capacity is doubled here, once per match, so its reloads fill twice as much.
  static std::vector<InventoryItem> DemolitionLoadout(const std::vector<WeaponPtr>& weapons);

  // Out of range wraps around; with nothing carried nothing is in hands.
  void SelectWeapon(int weaponId, bool next);
  void SelectNextWeapon() { SelectWeapon(selctedWeaponid + 1, true); }
  void SelectPreviousWeapon() { SelectWeapon(selctedWeaponid - 1, false); }
  // Rebuilds the strip: the weapon in hands first, the others dimmed and fading away.
  void UpdateWeaponHud(bool otherWay);
  void UpdateAmmoText();
  bool HasItem(const std::string& itemName) const;
  // Appends the named weapon with a full magazine and its starting reserve, unless carried.
  void GiveItem(const std::string& name);
  // To the reserve of a weapon with a starting reserve, else to its magazine;
  // a weapon not carried gets nothing.
  void GiveAmmo(const std::string& weaponName, int ammo);
  void RemoveItem(const std::string& name);
  // The drop button's rule: only a weapon outside the standard loadout, in
  // Demolition and Siege, and never the hammers in Siege.
  static bool MayDrop(std::string_view weaponName, bool weaponDisabled);
  void Resupply();
  void KillReward();
  std::string GetWeaponInHands() const { return WeaponInHands ? WeaponInHands->Name() : std::string(); }
  // Appends a picked-up weapon unless one of that name is carried; true when appended.
  bool AddPickedUp(const WeaponPtr& weapon, int ammo, int reserve);

  // The elements from `offset` to the end, then those before it.
  template <class T>
  static std::vector<T> Rotate(const std::vector<T>& list, int offset) {
    std::vector<T> out;
    const int count = int(list.size());
    if (count == 0) return out;
    offset = ((offset % count) + count) % count;
    out.reserve(list.size());
    for (int i = 0; i < count; ++i) out.push_back(list[size_t((offset + i) % count)]);
    return out;
  }

  int InitPriority() const override { return -10; }
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  ItemPtr Find(const std::string& name) const;
  // The avatar last told the weapon in hands.
  engine::Ref<NetworkPlayer> announcedTo_;
};
