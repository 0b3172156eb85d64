// The Deathmatch weapon picker on a real map scene: the rows it shows under
// the match setting "Explosive" (also when that changes after the scene
// loaded), picking by mouse and by touch, and the loadout a respawn hands out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actors/player_controller.h"
#include "actors/player_inventory.h"
#include "actors/ui_buttons.h"
#include "common/game_seams.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "content/match_settings.h"
#include "content/weapons/weapon_catalogue.h"
#include "modes/deathmatch_manager.h"
#include "modes/deathmatch_weapon_selection.h"
#include "modes/gamemode_manager.h"
#include "netgame/lobby_settings.h"
#include "netgame/match_setting_names.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/simulated_input.h"
#include "platform/ui/text.h"

using namespace engine;

namespace {

// One weapon row as the picker shows it. The id is the weapon's index in the picker's full list of
// names, so the ids have gaps when rows are hidden.
struct Row {
  int id;
  std::string name;
  bool outlined;
  bool operator==(const Row&) const = default;
};
void PrintTo(const Row& r, std::ostream* os) {
  *os << r.id << " " << r.name << (r.outlined ? " (selected)" : "");
}

// Children without a WeaponSelectionUi are passed over, so the result holds weapon rows only, in
// the order shown.
std::vector<Row> Rows(const Ref<SceneObject>& list) {
  std::vector<Row> out;
  for (Transform* child : list->transform().children())
    if (auto* ui = child->gameObject().GetComponent<WeaponSelectionUi>())
      out.push_back({ui->id, ui->NameText->text, ui->Selected()});
  return out;
}

// Searches by id, not by position, and returns null when that weapon has no row. The tests
// dereference the result, so they ask only for rows they expect to be shown.
SceneObject* RowOf(const Ref<SceneObject>& list, int id) {
  for (Transform* child : list->transform().children())
    if (auto* ui = child->gameObject().GetComponent<WeaponSelectionUi>(); ui && ui->id == id) return &ui->gameObject();
  return nullptr;
}

// Changes the stored choice without telling anyone. Once a scene is running, the caller also has
// to raise matchSettingChanged for the rows to follow.
void SetExplosive(int32_t choice) {
  for (LobbySetting& s : *LobbySettings::settinsGlobal)
    if (s.SettingName == MatchSettingNames::kExplosive) s.Choice = choice;
}

class WeaponPickerTest : public ::testing::Test {
 protected:
  WeaponPickerTest() {
    content::Install();
    LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>(content::MatchSettings());
    GamemodeManager::CurrentGamemode = Gamemode::Deathmatch;
  }
  // Both statics outlive the fixture; they are reset so the next test does not start in Deathmatch
  // with this test's settings.
  ~WeaponPickerTest() override {
    LobbySettings::settinsGlobal = nullptr;
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
  }
  // "Flat" in Deathmatch with these primaries; the match opens dead, in the picker.
  DeathmatchWeaponSelection* Open(std::vector<std::string> primaries, int selected = 0) {
    runtime.LoadSceneNow(content::kFlatScene);
    DeathmatchWeaponSelection* picker = DeathmatchWeaponSelection::Find();
    EXPECT_NE(picker, nullptr);
    // The names are replaced after the load but before the first frame, so the rows checked later
    // come from these and not from the scene's own list.
    picker->PrimaryWeapons = std::move(primaries);
    picker->SelectedPrimary = selected;
    runtime.RunFrames(2);
    EXPECT_FALSE(PlayerController::instance->Alive);
    EXPECT_TRUE(picker->gameObject().activeInHierarchy());
    return picker;
  }
  void Respawn() {
    UiButtons::instance->OnRespawnButtonClicked();
    // One frame lets the respawn take effect before the inventory is read.
    runtime.RunFrames(1);
  }
  static std::vector<std::string> Carried() {
    std::vector<std::string> out;
    for (const ItemPtr& item : PlayerInventory::instance->items) out.push_back(item->Name());
    return out;
  }

  // Declared before runtime, so it is built first and destroyed last and can catch messages from
  // the runtime's whole life.
  engine::testing::LogCapture logs;
  Runtime runtime;
};

TEST_F(WeaponPickerTest, WithExplosivesDisabledTheirRowsGoAndTheOthersKeepTheirPlaceInTheList) {
  // Set before the scene opens, so the rows are filtered from the start. C4 at index 1 drops out
  // and Rifle keeps id 2, although it is now the second row.
  SetExplosive(MatchSettingChoices::kExplosiveDisabled);
  DeathmatchWeaponSelection* picker = Open({"SMG", "C4", "Rifle"});
  EXPECT_EQ(Rows(picker->PrimaryWeaponsList), (std::vector<Row>{{0, "SMG", true}, {2, "Rifle", false}}));
  EXPECT_EQ(Rows(picker->SecondaryWeaponsList), (std::vector<Row>{{0, "Pistol", true}, {1, "SledgeHammer", false}}));

  // Picked by touch: the row's id, not its place among the rows shown.
  ASSERT_TRUE(ui::SimulatedInput::Click(*RowOf(picker->PrimaryWeaponsList, 2)));
  runtime.RunFrames(1);
  EXPECT_EQ(picker->SelectedPrimary, 2);
  EXPECT_EQ(Rows(picker->PrimaryWeaponsList), (std::vector<Row>{{0, "SMG", false}, {2, "Rifle", true}}));
  // Picked by mouse.
  const Vec2 at = ui::SimulatedInput::CenterOf(*RowOf(picker->SecondaryWeaponsList, 1));
  // Press and release are each given a frame of their own, so the interface sees a button going
  // down and then up at the same point.
  Input::InjectMouseButton(0, true, at);
  runtime.RunFrames(1);
  Input::InjectMouseButton(0, false, at);
  runtime.RunFrames(1);
  EXPECT_EQ(picker->SelectedSecondary, 1);

  Respawn();
  EXPECT_TRUE(PlayerController::instance->Alive);
  EXPECT_FALSE(picker->gameObject().activeInHierarchy());
  // Catalogue order, the primary in hands.
  EXPECT_EQ(Carried(), (std::vector<std::string>{"SledgeHammer", "Rifle"}));
  EXPECT_EQ(PlayerInventory::instance->GetWeaponInHands(), "Rifle");
  // Everything handed out has a full magazine and the authored starting reserve, with no
  // multiplier as in the starting loadouts of some modes.
  for (const ItemPtr& item : PlayerInventory::instance->items) {
    EXPECT_EQ(item->Ammo, item->WeaponData->MaxAmmo);
    EXPECT_EQ(item->ReserveAmmo, item->WeaponData->StartReserveAmmo);
  }
  // The next death opens the picker again.
  PlayerController::instance->OnDeath(false);
  // Checked without running a frame: the picker has to open within OnDeath itself.
  EXPECT_TRUE(picker->gameObject().activeInHierarchy());
}

TEST_F(WeaponPickerTest, NobodyChoosingRespawnsWithTheScenesDefaults) {
  // Loads the scene directly instead of through Open, which would overwrite the scene's own
  // weapons and selection.
  runtime.LoadSceneNow(content::kFlatScene);
  DeathmatchWeaponSelection* picker = DeathmatchWeaponSelection::Find();
  const std::string primary = picker->PrimaryWeapons[size_t(picker->SelectedPrimary)];
  const std::string secondary = picker->SecondaryWeapons[size_t(picker->SelectedSecondary)];
  runtime.RunFrames(2);
  Respawn();
  std::vector<std::string> expected;
  // Walking the catalogue puts the two names in the order the inventory uses, whichever of them is
  // the primary.
  for (const WeaponPtr& w : content::MakeWeaponCatalogue())
    if (w->name == primary || w->name == secondary) expected.push_back(w->name);
  EXPECT_EQ(Carried(), expected);
  EXPECT_EQ(PlayerInventory::instance->GetWeaponInHands(), primary);
}

TEST_F(WeaponPickerTest, ALaterExplosiveSettingRebuildsTheRowsAndAHiddenDefaultGivesWayToTheFirstRowShown) {
  // RPG at index 0 is selected and will be hidden. With RPG and C4 gone, ids 1 and 3 remain, so
  // the selection has to move from 0 to 1.
  DeathmatchWeaponSelection* picker = Open({"RPG", "SMG", "C4", "Rifle"}, 0);
  EXPECT_EQ(Rows(picker->PrimaryWeaponsList).size(), 4u);
  // A late joiner hears the host's choice after its scene loaded.
  SetExplosive(MatchSettingChoices::kExplosiveDisabled);
  // The signal is raised by hand and no frame follows, so the rows and the selection must be
  // updated by the time it returns.
  Seams().matchSettingChanged(std::string(MatchSettingNames::kExplosive));
  EXPECT_EQ(Rows(picker->PrimaryWeaponsList), (std::vector<Row>{{1, "SMG", true}, {3, "Rifle", false}}));
  EXPECT_EQ(picker->SelectedPrimary, 1);
  Respawn();
  EXPECT_EQ(PlayerInventory::instance->GetWeaponInHands(), "SMG");
  // Back again: the rows return, the choice stays.
  SetExplosive(MatchSettingChoices::kExplosiveEnabled);
  Seams().matchSettingChanged(std::string(MatchSettingNames::kExplosive));
  EXPECT_EQ(Rows(picker->PrimaryWeaponsList).size(), 4u);
  // RPG is back at index 0, but the selection stays on SMG: showing a row again does not restore
  // the choice it lost.
  EXPECT_EQ(picker->SelectedPrimary, 1);
}

TEST_F(WeaponPickerTest, NamesMissingFromTheCatalogueAreLoggedAndAMissingPrimaryHandsOutTheFirstItem) {
  // Laser takes index 0 but gets no row, so the selection falls to SMG at index 1, the first row
  // shown.
  DeathmatchWeaponSelection* picker = Open({"Laser", "SMG"}, 0);
  EXPECT_TRUE(logs.Contains(LogLevel::Warning, "Laser is not in the catalogue"));
  EXPECT_EQ(Rows(picker->PrimaryWeaponsList), (std::vector<Row>{{1, "SMG", true}}));
  // Chosen by hand past the rows shown: no index out of range.
  picker->PrimaryWeaponSelected(0);
  // Index 0 was chosen again, so the respawn looks for Laser and finds no item. Only the default
  // secondary, Pistol, is handed out, and as the first item it goes into the hands.
  Respawn();
  EXPECT_TRUE(logs.Contains(LogLevel::Error, "no item carries the primary weapon Laser"));
  EXPECT_EQ(Carried(), (std::vector<std::string>{"Pistol"}));
  EXPECT_EQ(PlayerInventory::instance->GetWeaponInHands(), "Pistol");
}

}  // namespace
