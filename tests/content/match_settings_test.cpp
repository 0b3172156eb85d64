/*
 * Checks the table of match settings from three sides: its rows are well formed, its options stand
 * in the order their readers expect, and the lobby in the menu scene carries and lists them. A
 * choice is stored as an index into its row's options, so reordering or inserting options changes
 * what an index means even though every label is still there.
 */
#include "content/match_settings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "content/content.h"
#include "netgame/lobby_setting_button.h"
#include "netgame/match_setting_names.h"
#include "platform/core/text.h"
#include "platform/net/network_object.h"
#include "platform/scene/runtime.h"
#include "platform/testing/peer_group.h"

namespace {

// Matches the exact spelling, letter case included, and returns the first hit or null. The pointer
// leads into the caller's list, so that list must be kept in a variable for as long as the result
// is used.
const LobbySetting* Find(const LobbySettingList& list, std::string_view name) {
  for (const LobbySetting& s : list)
    if (s.SettingName == name) return &s;
  return nullptr;
}

TEST(MatchSettings, EveryRowIsReadableAndItsChoiceIsOneOfItsOptions) {
  const LobbySettingList list = content::MatchSettings();
  const std::set<std::string> modes{"demolition", "siege", "building", "deathmatch"};
  std::set<std::string> names;
  for (const LobbySetting& s : list) {
    // Read by name in any letter case: the first match wins, so names must differ in lower case.
    EXPECT_TRUE(names.insert(engine::ToLower(s.SettingName)).second) << s.SettingName;
    EXPECT_FALSE(s.Choices.empty()) << s.SettingName;
    EXPECT_GE(s.Choice, 0) << s.SettingName;
    // The cast avoids comparing signed with unsigned. A row with two options accepts 0 and 1, and
    // a negative choice would turn into a huge number and fail here too.
    EXPECT_LT(size_t(s.Choice), s.Choices.size()) << s.SettingName;
    for (const std::string& mode : s.Gamemodes) EXPECT_TRUE(modes.count(mode)) << s.SettingName << ": " << mode;
  }
}

// Compares whole option lists, order included. Index 0 means "Enabled" for "Bots" but "Disabled"
// for "AI navmesh generation", and index 9 of "Max Players" means 15, not 11.
TEST(MatchSettings, OptionsFitWhatTheirReadersMakeOfTheIndex) {
  const LobbySettingList list = content::MatchSettings();
  struct Expected {
    std::string name;
    std::vector<std::string> choices;
  };
  for (const Expected& e : {
           Expected{"Max Players", {"2", "3", "4", "5", "6", "7", "8", "9", "10", "15", "20"}},
           Expected{"Connection in progress", {"Enabled", "Disabled"}},
           Expected{"Time", {"Day", "Night"}},
           Expected{"Difficulty", {"Easy", "Normal", "Hard", "Extreme"}},
           Expected{"Vehicle spawn limit", {"0", "2", "5", "10", "No limit"}},
           Expected{"AI navmesh generation", {"Disabled", "Enabled"}},
           Expected{"Bots", {"Enabled", "Disabled"}},
           Expected{"Number of bots", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
           Expected{"Bot respawn time", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
           Expected{"Explosive", {"Enabled", "Disabled"}},
       }) {
    const LobbySetting* s = Find(list, e.name);
    ASSERT_NE(s, nullptr) << e.name;
    EXPECT_EQ(s->Choices, e.choices) << e.name;
  }
  // The ten names above are distinct and were all found, so a size of ten means the table has no
  // further row. A new setting has to be added to the list above as well.
  EXPECT_EQ(list.size(), 10u);
}

TEST(MatchSettings, TheNamesAndOptionsReadersAskForAreInTheTable) {
  using namespace MatchSettingNames;
  using namespace MatchSettingChoices;
  const LobbySettingList list = content::MatchSettings();
  for (std::string_view name : {kMaxPlayers, kConnectionInProgress, kTime, kDifficulty, kVehicleSpawnLimit,
                                kAiNavmeshGeneration, kBots, kNumberOfBots, kBotRespawnTime, kExplosive})
    EXPECT_NE(Find(list, name), nullptr) << name;
  struct Named {
    std::string_view setting;
    int32_t choice;
    std::string label;
  };
  // Ties each named constant to the label at its index, so a constant and the table cannot drift
  // apart unnoticed.
  for (const Named& n : {
           Named{kConnectionInProgress, kJoinInProgressEnabled, "Enabled"},
           Named{kConnectionInProgress, kJoinInProgressDisabled, "Disabled"},
           Named{kTime, kDay, "Day"},
           Named{kTime, kNight, "Night"},
           Named{kDifficulty, kEasy, "Easy"},
           Named{kDifficulty, kNormal, "Normal"},
           Named{kDifficulty, kHard, "Hard"},
           Named{kDifficulty, kExtreme, "Extreme"},
           Named{kAiNavmeshGeneration, kNavmeshDisabled, "Disabled"},
           Named{kAiNavmeshGeneration, kNavmeshEnabled, "Enabled"},
           Named{kBots, kBotsEnabled, "Enabled"},
           Named{kBots, kBotsDisabled, "Disabled"},
           Named{kExplosive, kExplosiveEnabled, "Enabled"},
           Named{kExplosive, kExplosiveDisabled, "Disabled"},
       }) {
    const LobbySetting* s = Find(list, n.setting);
    ASSERT_NE(s, nullptr) << n.setting;
    // Must stop the test before the next line indexes the options with this choice.
    ASSERT_LT(size_t(n.choice), s->Choices.size()) << n.setting << " " << n.label;
    EXPECT_EQ(s->Choices[size_t(n.choice)], n.label) << n.setting;
  }
}

TEST(MatchSettings, TheMenuScenesLobbyRoomCarriesThemAndListsTheOfferedRows) {
  engine::testing::PeerGroup peer(1, [](int) {
    content::Install();
    engine::Runtime::Get().LoadSceneNow(0);
  });
  peer.Run(0, [] {
    ASSERT_TRUE(LobbySettings::instance);
    LobbySettings& lobby = *LobbySettings::instance;
    EXPECT_NE(lobby.GetComponent<engine::net::NetworkObject>(), nullptr);
    EXPECT_EQ(lobby.Settings->size(), content::MatchSettings().size());
    ASSERT_TRUE(lobby.SettingsWindow && lobby.List);
    EXPECT_FALSE(lobby.SettingsWindow->activeSelf());
    // Loading the menu scene alone must leave the global settings unset.
    EXPECT_EQ(LobbySettings::settinsGlobal, nullptr);

    lobby.OpenSettings();  // Demolition on a built-in map
    EXPECT_TRUE(lobby.SettingsWindow->activeInHierarchy());
    std::vector<std::string> rows;
    for (engine::Transform* t : lobby.List->transform().children())
      rows.push_back(t->gameObject().GetComponent<LobbySettingButton>()->ls.SettingName);
    // Rows are gathered in child order, so this checks their order as well as which are offered:
    // five of the ten, with the navmesh, bot and explosive settings left out.
    EXPECT_EQ(rows, (std::vector<std::string>{"Max Players", "Connection in progress", "Time", "Difficulty",
                                              "Vehicle spawn limit"}));
    lobby.CloseSettings();
    EXPECT_FALSE(lobby.SettingsWindow->activeSelf());
  });
}

}  // namespace
