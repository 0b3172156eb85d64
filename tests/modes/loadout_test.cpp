// The start inventory each mode hands the local player, from the game's own
// weapon catalogue on a real map scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "actors/actor_seams.h"
#include "actors/player_inventory.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "content/match_settings.h"
#include "content/weapons/weapon_catalogue.h"
#include "modes/gamemode_manager.h"
#include "netgame/lobby_settings.h"
#include "platform/core/text.h"
#include "platform/scene/runtime.h"
#include "platform/storage/data_folder.h"

using namespace engine;

namespace {

// One carried weapon: its name, magazine and reserve.
struct Carried {
  std::string name;
  int ammo, reserve;
  // Compares name, magazine and reserve, so comparing two vectors of these also checks the order
  // of the weapons.
  bool operator==(const Carried&) const = default;
};
void PrintTo(const Carried& c, std::ostream* os) {
  *os << c.name << " " << c.ammo << "/" << c.reserve;
}

std::vector<Carried> Listed(const std::vector<InventoryItem>& items) {
  std::vector<Carried> out;
  for (const InventoryItem& i : items) out.push_back({i.Name(), i.Ammo, i.ReserveAmmo});
  return out;
}

class LoadoutTest : public ::testing::Test {
 protected:
  // The members are already built when this body runs, so root_ has its path and runtime exists.
  // The data folder is set before the content is installed, and every test gets its own fresh
  // settings list.
  LoadoutTest() {
    storage::DataFolder::Set(root_);
    content::Install();
    LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>(content::MatchSettings());
  }
  // These statics outlive the fixture, so they are put back here for the next test. The members
  // are destroyed after this body, which means runtime is still alive while the folder is removed.
  ~LoadoutTest() override {
    LobbySettings::settinsGlobal = nullptr;
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
    std::filesystem::remove_all(root_);
  }
  // A match in `mode` on "Flat": what the local player carries as it starts.
  std::vector<Carried> Start(Gamemode mode) {
    // The mode must be in place before the scene loads, because the inventory read below is the
    // one handed out as the match starts.
    GamemodeManager::CurrentGamemode = mode;
    runtime.LoadSceneNow(content::kFlatScene);
    runtime.RunFrames(1);
    std::vector<Carried> out;
    for (const ItemPtr& item : PlayerInventory::instance->items)
      out.push_back({item->Name(), item->Ammo, item->ReserveAmmo});
    return out;
  }
  // The catalogue as authored, in its order, with each entry's (magazine, reserve) by `pick`, or skipped.
  template <class Pick>
  static std::vector<Carried> Expected(Pick pick) {
    // Builds a new catalogue on each call, so the numbers come from the authored values and not
    // from weapons a running match may have changed.
    std::vector<Carried> out;
    for (const WeaponPtr& w : content::MakeWeaponCatalogue())
      if (auto carried = pick(*w)) out.push_back(*carried);
    return out;
  }
  // Returns -1 when no entry has that name, which the callers' ASSERT_GT or equality checks then
  // turn into a failure.
  static int AuthoredHammer() {
    for (const WeaponPtr& w : content::MakeWeaponCatalogue())
      if (w->name == "BuildingHammer") return w->MaxAmmo;
    return -1;
  }

  std::filesystem::path root_ =
      std::filesystem::temp_directory_path() / ("rubble-loadout-" + std::to_string(std::random_device()()));
  Runtime runtime;
};

TEST_F(LoadoutTest, EachModeStartsWithItsOwnWeaponsInCatalogueOrder) {
  const int hammer = AuthoredHammer();
  ASSERT_GT(hammer, 0);
  using Pick = std::optional<Carried>;
  // The returned lambda copies the initializer_list, not the array behind it. That array lives
  // until the end of the full expression, so the result has to be used there, as
  // Expected(named({...}, 1)) does.
  const auto named = [](std::initializer_list<const char*> names, int times) {
    return [names, times](const WeaponData& w) -> Pick {
      // Only the magazine is multiplied: with times 5, a weapon of MaxAmmo 10 and reserve 20 would
      // be expected as 50/20.
      for (const char* n : names)
        if (w.name == n) return Carried{w.name, times * w.MaxAmmo, w.StartReserveAmmo};
      return std::nullopt;
    };
  };
  struct Case {
    Gamemode mode;
    std::vector<Carried> expected;
  };
  const Case cases[] = {
      {Gamemode::Demolition, Expected([](const WeaponData& w) -> Pick {
         if (w.WeaponDisabled) return std::nullopt;
         return Carried{w.name, w.name == "BuildingHammer" ? 2 * w.MaxAmmo : w.MaxAmmo, w.StartReserveAmmo};
       })},
      {Gamemode::Siege, Expected(named({"SledgeHammer", "BuildingHammer", "Pistol"}, 1))},
      {Gamemode::Building, Expected([&](const WeaponData& w) -> Pick {
         // Empty hands are expected at 0/0 whatever the catalogue says; every other weapon goes
         // through the name filter.
         if (w.name == "Empty hands") return Carried{w.name, 0, 0};
         return named({"BuildingHammer"}, 5)(w);
       })},
      {Gamemode::Deathmatch, Expected(named({"SledgeHammer"}, 5))},
  };
  // Demolition runs first on purpose of the check: Siege then expects the hammer at its single
  // magazine, so a doubled capacity carried over from the match before would show.
  for (const Case& c : cases) {
    SCOPED_TRACE(GamemodeName(c.mode));
    EXPECT_EQ(Start(c.mode), c.expected);
  }
  // Siege and Building carry a hammer too: only Demolition's capacity grows.
  EXPECT_EQ(PlayerInventory::FindWeapon("BuildingHammer")->MaxAmmo, hammer);
}

TEST_F(LoadoutTest, DemolitionDoublesTheHammersCapacityOncePerMatchHoweverOftenAsked) {
  const int hammer = AuthoredHammer();
  // The second match catches doubling that piles up: with an authored capacity of 10, both matches
  // must give 20, never 40.
  for (int match = 0; match < 2; ++match) {
    SCOPED_TRACE(Str("match ", match));
    Start(Gamemode::Demolition);
    EXPECT_EQ(PlayerInventory::FindWeapon("BuildingHammer")->MaxAmmo, 2 * hammer);
    // Asked again in the same match: the same magazine, the catalogue unchanged.
    const std::vector<Carried> again = Listed(ActorSeams::Get().getLoadout());
    // Without this flag a loadout that lacks the hammer would pass, since the loop would then
    // check nothing.
    bool found = false;
    for (const Carried& c : again)
      if (c.name == "BuildingHammer") {
        found = true;
        EXPECT_EQ(c.ammo, 2 * hammer);
      }
    EXPECT_TRUE(found);
    EXPECT_EQ(PlayerInventory::FindWeapon("BuildingHammer")->MaxAmmo, 2 * hammer);
  }
}

}  // namespace
