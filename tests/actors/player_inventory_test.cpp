// The local player's inventory: selection and its wrap, the first-person
// model of the weapon in hands, resupply, ammunition texts, giving, kill
// rewards, removal, Demolition's loadout and the weapon strip.
#include "actors/player_inventory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "actors/weapon_controller.h"
#include "inventory_test_support.h"
#include "platform/anim/animator.h"
#include "platform/scene/transform.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "shell/ui_fade_out.h"

using namespace engine;
using inventory_test::Held;
using inventory_test::InventoryTest;

namespace {

// The names of the weapons whose first-person models show.
std::vector<std::string> ShownModels() {
  // Walks the controller's whole list, not the carried items, so a model left on after a switch
  // turns up as an extra name. The result follows that list's order, and a weapon without a model
  // is skipped.
  std::vector<std::string> out;
  for (const WeaponPtr& w : WeaponController::instance->weapons)
    if (w->ViewModel && w->ViewModel->activeSelf()) out.push_back(w->name);
  return out;
}

// The steps share one inventory and run in order, each starting from the selection the step before
// left, so moving or removing a row changes what the later rows expect.
TEST_F(InventoryTest, SelectionWrapsBothWaysAndHoldsTheListsOwnItem) {
  Carry({{"Pistol", 12, 48}, {"SMG", 30, 120}, {"Shotgun", 6, 30}}, 2);
  PlayerInventory& inv = Inv();
  struct Step {
    const char* what;
    std::function<void()> act;
    int selected;
  };
  // From index 2 of three: next gives 3, which wraps to 0; previous gives -1, which wraps to 2;
  // previous again gives 1. An index out of range goes to the opposite end and not to a remainder:
  // 7 selects 0, though 7 % 3 is 1, and -1 selects 2.
  const Step steps[] = {
      {"next from the last", [&] { inv.SelectNextWeapon(); }, 0},
      {"previous from the first", [&] { inv.SelectPreviousWeapon(); }, 2},
      {"previous", [&] { inv.SelectPreviousWeapon(); }, 1},
      {"far past the end", [&] { inv.SelectWeapon(7, true); }, 0},
      {"below the start", [&] { inv.SelectWeapon(-1, false); }, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(inv.selctedWeaponid, s.selected);
    ASSERT_TRUE(inv.WeaponInHands);
    // Compares addresses, so an equal copy of the item would fail here.
    EXPECT_EQ(inv.WeaponInHands.get(), inv.items[size_t(s.selected)].get());
    // The list must hold exactly one name: the model of the weapon just left has to be hidden as
    // well as the new one shown.
    EXPECT_EQ(ShownModels(), std::vector<std::string>{inv.GetWeaponInHands()});
  }
  // What a shot spends in hands shows in the list.
  inv.WeaponInHands->Ammo -= 1;
  // The last step left the Shotgun selected with its 6 rounds, so one spent leaves 5 at index 2.
  EXPECT_EQ(inv.items[2]->Ammo, 5);
}

TEST_F(InventoryTest, WithNothingCarriedNothingIsInHands) {
  Carry({{"Pistol", 12, 48}});
  PlayerInventory& inv = Inv();
  // Taking away the only item has no earlier one to fall back on; the selection has to rest at 0
  // and not at -1.
  inv.RemoveItem("Pistol");
  EXPECT_TRUE(inv.items.empty());
  EXPECT_EQ(inv.selctedWeaponid, 0);
  EXPECT_FALSE(inv.WeaponInHands);
  EXPECT_EQ(inv.GetWeaponInHands(), "");
  EXPECT_TRUE(ShownModels().empty());
  // With an empty list there is nothing to wrap around and no item to refill, so these three calls
  // must leave everything as it was.
  inv.SelectPreviousWeapon();
  inv.KillReward();
  inv.Resupply();
  EXPECT_EQ(inv.selctedWeaponid, 0);
  EXPECT_EQ(AmmoText(), "");
}

TEST_F(InventoryTest, ResupplyTextsGivingRewardsAndRemoval) {
  struct Case {
    const char* what;
    Gamemode mode;
    std::vector<Held> carried;
    // Index into the carried list of the weapon held before the action runs.
    int select;
    // Left null where the row only checks the state that carrying the weapons produces.
    std::function<void(PlayerInventory&)> act;
    std::vector<Held> after;
    std::string inHands;
    std::string text;
  };
  // Held rows read name, magazine, reserve. Resupply leaves the rifle's 12 loaded rounds alone and
  // raises its reserve from 3 to 108, while the hammer, with no reserve, fills its count: 20, or 5
  // * 20 = 100 in Building. In the last two rows removal steps the selection back whether or not
  // something was removed: 2 goes to 1, and 0 wraps to 1, the SMG.
  const Case cases[] = {
      {"a rifle's reserve tops up to one magazine and the starting reserve",
       Gamemode::Demolition,
       {{"AssaultRifle", 12, 3}},
       0,
       [](PlayerInventory& i) { i.Resupply(); },
       {{"AssaultRifle", 12, 108}},
       "AssaultRifle",
       "12/108"},
      {"the hammer gets one magazine of blocks",
       Gamemode::Demolition,
       {{"BuildingHammer", 3, 0}},
       0,
       [](PlayerInventory& i) { i.Resupply(); },
       {{"BuildingHammer", 20, 0}},
       "BuildingHammer",
       "20"},
      {"five in Building",
       Gamemode::Building,
       {{"BuildingHammer", 3, 0}},
       0,
       [](PlayerInventory& i) { i.Resupply(); },
       {{"BuildingHammer", 100, 0}},
       "BuildingHammer",
       "100"},
      {"charges and the remote to a full magazine",
       Gamemode::Demolition,
       {{"C4", 1, 0}, {"MLRS remote", 0, 0}, {"SledgeHammer", 0, 0}},
       0,
       [](PlayerInventory& i) { i.Resupply(); },
       {{"C4", 4, 0}, {"MLRS remote", 1, 0}, {"SledgeHammer", 0, 0}},
       "C4",
       "4"},
      {"a melee weapon shows no count",
       Gamemode::Demolition,
       {{"SledgeHammer", 0, 0}},
       0,
       nullptr,
       {{"SledgeHammer", 0, 0}},
       "SledgeHammer",
       "∞"},
      {"a weapon without a starting reserve shows its count",
       Gamemode::Demolition,
       {{"H5", 2, 0}},
       0,
       nullptr,
       {{"H5", 2, 0}},
       "H5",
       "2"},
      {"given once however often",
       Gamemode::Demolition,
       {{"Pistol", 3, 4}},
       0,
       [](PlayerInventory& i) {
         // The second Crossbow adds no entry and no rounds, the Pistol already carried keeps its
         // 3/4, and Bazooka adds nothing to the list.
         i.GiveItem("Crossbow");
         i.GiveItem("Crossbow");
         i.GiveItem("Pistol");
         i.GiveItem("Bazooka");
       },
       {{"Pistol", 3, 4}, {"Crossbow", 1, 12}},
       "Pistol",
       "3/4"},
      {"ammunition to the reserve, else to the magazine; nothing for what is not carried",
       Gamemode::Demolition,
       {{"Pistol", 3, 4}, {"H5", 1, 0}},
       0,
       [](PlayerInventory& i) {
         // The Pistol's reserve goes from 4 to 14 with its magazine untouched; the H5 has its 2
         // added to the magazine, 1 to 3.
         i.GiveAmmo("Pistol", 10);
         i.GiveAmmo("H5", 2);
         i.GiveAmmo("Rifle", 50);
       },
       {{"Pistol", 3, 14}, {"H5", 3, 0}},
       "Pistol",
       "3/14"},
      {"a kill adds a magazine to the reserve in hands",
       Gamemode::Deathmatch,
       {{"SledgeHammer", 0, 0}, {"AssaultRifle", 30, 90}},
       1,
       [](PlayerInventory& i) { i.KillReward(); },
       {{"SledgeHammer", 0, 0}, {"AssaultRifle", 30, 120}},
       "AssaultRifle",
       "30/120"},
      {"removal selects the one before",
       Gamemode::Demolition,
       {{"Pistol", 1, 2}, {"SMG", 3, 4}, {"Shotgun", 5, 6}},
       2,
       [](PlayerInventory& i) { i.RemoveItem("Shotgun"); },
       {{"Pistol", 1, 2}, {"SMG", 3, 4}},
       "SMG",
       "3/4"},
      {"removing what is not carried only reselects",
       Gamemode::Demolition,
       {{"Pistol", 1, 2}, {"SMG", 3, 4}},
       0,
       [](PlayerInventory& i) { i.RemoveItem("Rifle"); },
       {{"Pistol", 1, 2}, {"SMG", 3, 4}},
       "SMG",
       "3/4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set for each row before it acts, since the same Resupply on the same hammer gives 20 in one
    // mode and 100 in another.
    GamemodeManager::CurrentGamemode = c.mode;
    Carry(c.carried, c.select);
    // Calling an empty std::function would throw, so rows without an action skip it.
    if (c.act) c.act(Inv());
    EXPECT_EQ(Carried(), c.after);
    EXPECT_EQ(Inv().GetWeaponInHands(), c.inHands);
    EXPECT_EQ(AmmoText(), c.text);
  }
}

TEST_F(InventoryTest, ItemsHoldTheCataloguesRecordsNotCopies) {
  Inv().GiveItem("Rifle");
  ASSERT_EQ(Inv().items.size(), 1u);
  // Both pointers must lead to the same record, so a change to the record's capacity is seen
  // through the item too.
  EXPECT_EQ(Inv().items[0]->WeaponData.get(), Controller().GetWeaponData("Rifle").get());
}

TEST_F(InventoryTest, TheStripPutsTheWeaponInHandsFirstAndFadesTheRest) {
  Carry({{"Pistol", 1, 1}, {"SMG", 1, 1}, {"Shotgun", 1, 1}, {"Rifle", 1, 1}}, 2);
  Transform& strip = Strip();
  ASSERT_EQ(strip.childCount(), 4);
  struct Entry {
    std::string name;
    std::string count;
    // Alpha values: the picture and the text go from full to half to a quarter, while the
    // background has its own, fainter scale.
    float background, picture, text;
    bool fades;
  };
  // In hands first, then the next, in carried order around the end; counted as carried.
  const Entry expected[] = {{"Shotgun", "3", 0.35f, 1.f, 1.f, false},
                            {"Rifle", "4", 0.08f, 0.5f, 0.5f, true},
                            {"Pistol", "1", 0.02f, 0.25f, 0.25f, true},
                            {"SMG", "2", 0.02f, 0.25f, 0.25f, true}};
  // Entry i shows carried index (2 + i) % 4, and its count is that index plus one: i = 2 gives
  // index 0, the Pistol, numbered 1.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].name);
    SceneObject& entry = strip.GetChild(i)->gameObject();
    EXPECT_EQ(entry.name, expected[i].name);
    EXPECT_EQ(entry.GetComponentInChildren<ui::Text>()->text, expected[i].count);
    EXPECT_FLOAT_EQ(entry.GetComponent<ui::Image>()->color.a, expected[i].background);
    // Reached through the first child because the entry itself also carries an Image, its
    // background.
    auto* picture = entry.transform().GetChild(0)->gameObject().GetComponent<ui::Image>();
    EXPECT_FLOAT_EQ(picture->color.a, expected[i].picture);
    EXPECT_EQ(picture->sprite, Controller().GetWeaponData(expected[i].name)->HudImage);
    EXPECT_FLOAT_EQ(entry.GetComponentInChildren<ui::Text>()->color.a, expected[i].text);
    EXPECT_EQ(entry.GetComponent<UiFadeOut>() != nullptr, expected[i].fades);
  }
  EXPECT_TRUE(strip.GetChild(0)->gameObject().GetComponent<anim::Animator>()->GetTrigger("Appear"));

  // A second after the change the others begin to fade, and are soon gone.
  runtime.RunFrames(45);
  EXPECT_EQ(strip.childCount(), 4);
  runtime.RunFrames(200);
  // Only the entry without a UiFadeOut outlasts the wait.
  ASSERT_EQ(strip.childCount(), 1);
  EXPECT_EQ(strip.GetChild(0)->gameObject().name, "Shotgun");

  // Going on to the next, the weapon left behind moves to the front and
  // disappears there; the new one shows at once, without appearing.
  Inv().SelectNextWeapon();
  // The change of selection fills the strip again, although only one entry was left. The weapon in
  // hands now sits at index 1, behind the one that is leaving.
  ASSERT_EQ(strip.childCount(), 4);
  SceneObject& front = strip.GetChild(0)->gameObject();
  EXPECT_EQ(front.name, "Shotgun");
  EXPECT_TRUE(front.GetComponent<anim::Animator>()->GetTrigger("Disappear"));
  SceneObject& inHands = strip.GetChild(1)->gameObject();
  EXPECT_EQ(inHands.name, "Rifle");
  EXPECT_FALSE(inHands.GetComponent<anim::Animator>()->GetTrigger("Appear"));
  EXPECT_EQ(inHands.GetComponent<UiFadeOut>(), nullptr);
}

class DemolitionInventory : public InventoryTest {
 protected:
  // With this flag the test starts on an inventory already filled, so it never calls Carry.
  DemolitionInventory() : InventoryTest(true) {}
};

TEST_F(DemolitionInventory, StartsWithEveryWeaponNotDisabledAndTwiceTheHammersBlocks) {
  std::vector<std::string> expected;
  // Built from the catalogue in its own order, so the comparison checks the order of the items too
  // and a new weapon needs no change here.
  for (const WeaponPtr& w : Controller().weapons)
    if (!w->WeaponDisabled) expected.push_back(w->name);
  std::vector<std::string> carried;
  for (const ItemPtr& item : Inv().items) carried.push_back(item->Name());
  EXPECT_EQ(carried, expected);
  EXPECT_EQ(Inv().GetWeaponInHands(), expected.front());
  const WeaponPtr hammer = Controller().GetWeaponData("BuildingHammer");
  // Twice the authored 20. The doubling is in the record itself, so the loop below expects the
  // hammer to start with 40 blocks.
  EXPECT_EQ(hammer->MaxAmmo, 40);
  for (const ItemPtr& item : Inv().items) {
    SCOPED_TRACE(item->Name());
    EXPECT_EQ(item->Ammo, item->WeaponData->MaxAmmo);
    EXPECT_EQ(item->ReserveAmmo, item->WeaponData->StartReserveAmmo);
  }
  // A fresh catalogue (the next match) doubles once again from the authored capacity.
  EXPECT_EQ(content::MakeWeaponCatalogue()[1]->MaxAmmo, 20);
}

}  // namespace
