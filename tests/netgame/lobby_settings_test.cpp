// Match settings: rows, choices, the list in force, and their replication
// from a host to two clients in one process.
#include "netgame/lobby_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/game_seams.h"
#include "content/content.h"
#include "modes/gamemode_manager.h"
#include "netgame/lobby_setting_button.h"
#include "netgame/networking.h"
#include "platform/core/text.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/render/screen.h"
#include "platform/scene/runtime.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "platform/ui/canvas.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/simulated_input.h"
#include "shell/language_manager.h"
#include "shell/main_menu.h"

using namespace engine;
using namespace engine::net;
using engine::ui::DefaultControls;
using Behaviour = LobbySetting::LobbySettingCustomMapBehaviour;

namespace {

// The mode list given here replaces the one the constructor fills in, so leaving it out gives an
// empty list. Rows with an empty list are expected in each mode the tests try.
LobbySetting Setting(std::string name, std::vector<std::string> choices, std::vector<std::string> modes = {}) {
  LobbySetting s;
  s.SettingName = std::move(name);
  s.Choices = std::move(choices);
  s.Gamemodes = std::move(modes);
  return s;
}

// Positions: 0 Max Players, 1 time, 2 Bots, 3 AI navmesh generation, 4 difficulty, 5 Explosive.
LobbySettingList TestSettings() {
  // The order matters: Entry(), the expected choice lists and the positions sent to clients all
  // count from it, so a row inserted in the middle shifts them.
  LobbySettingList list;
  list.push_back(Setting("Max Players", {"2", "3", "4"}));
  // A choice is an index into the options, so 1 means "3" here. It also differs from 0, which lets
  // a test tell this value from an untouched one.
  list.back().Choice = 1;
  list.push_back(Setting("time", {"Day", "Night"}));
  list.push_back(Setting("Bots", {"Enabled", "Disabled"}, {"deathmatch"}));
  list.push_back(Setting("AI navmesh generation", {"Disabled", "Enabled"}));
  list.back().CustomMapBehaviour = Behaviour::onlyOnCustomMap;
  list.back().Description = "Makes NPC avoid obstacles. This setting affects performance";
  list.push_back(Setting("difficulty", {"Easy", "Normal", "Hard", "Extreme"}));
  // The override is an option index as well: 2 is "Hard". Tests expect it in Choice once the rows
  // have been built.
  list.back().PcChoiceOverride = 2;
  // Keeps the constructor's mode list, in capitals: offered in no mode.
  list.push_back(Setting("Explosive", {"Enabled", "Disabled"}));
  // Setting() has already overwritten the mode list with an empty one, which would offer the row
  // everywhere, so the constructor's list is taken from a fresh object.
  list.back().Gamemodes = LobbySetting().Gamemodes;
  return list;
}

// Scene 0: the lobby room with its settings window and row lists; scene 1 a map.
void RegisterContent() {
  Resources::Register(LobbySettingButton::kTemplatePath, content::BuildLobbySettingRow);
  // The builder runs on each load of scene 0, so coming back to the menu creates a new component
  // with the test values again.
  SceneManager::Register(0, "Menu", [] {
    SceneObject* canvas = DefaultControls::CreateCanvas("Canvas", 0, Vec2(1280.f, 720.f));
    SceneObject* window = DefaultControls::CreateRect(canvas, "SettingsWindow", Vec2(700.f, 600.f));
    SceneObject* list = DefaultControls::CreateRect(window, "List", Vec2(640.f, 560.f));
    list->AddComponent<ui::VerticalLayoutGroup>()->spacing = 4.f;
    SceneObject* single = DefaultControls::CreateRect(canvas, "SinglePlayerList", Vec2(640.f, 560.f));
    single->AddComponent<ui::VerticalLayoutGroup>();
    SceneObject* lobby = SceneObject::Create("LobbyRoom");
    lobby->AddComponent<NetworkObject>();
    // The test rows are assigned into the list the component already holds; the shared pointer
    // itself is not replaced.
    auto* settings = lobby->AddComponent<LobbySettings>();
    *settings->Settings = TestSettings();
    settings->SettingsWindow = window;
    settings->List = list;
    settings->SinglePlayerList = single;
    // The window starts hidden so that a test can see OpenSettings() turn it on.
    window->SetActive(false);
  });
  SceneManager::Register(1, "Map", [] { SceneObject::Create("Ground"); });
}

LobbySettings& Lobby() {
  // Valid while the lobby scene is loaded; once scene 1 has replaced it, instance is empty. In the
  // network tests, call it inside group.Run or group.Call so that it finds that peer's own lobby.
  return *LobbySettings::instance;
}
LobbySetting& Entry(size_t position) {
  // This is the position in the whole list, not among the rows shown. On a built-in map in
  // Demolition, difficulty is entry 4 but the third row.
  return Lobby().Settings->at(position);
}

std::vector<LobbySettingButton*> Rows(bool singlePlayer = false) {
  std::vector<LobbySettingButton*> rows;
  SceneObject* list = (singlePlayer ? Lobby().SinglePlayerList : Lobby().List).get();
  // Rows come back in child order, which is the order RowNames() compares. Every child of the list
  // is expected to carry a LobbySettingButton, as the callers use the pointers unchecked.
  for (Transform* t : list->transform().children()) rows.push_back(t->gameObject().GetComponent<LobbySettingButton>());
  return rows;
}
std::vector<std::string> RowNames(bool singlePlayer = false) {
  std::vector<std::string> names;
  for (LobbySettingButton* row : Rows(singlePlayer)) names.push_back(row->ls.SettingName);
  return names;
}
LobbySettingButton* Row(const std::string& name, bool singlePlayer = false) {
  for (LobbySettingButton* row : Rows(singlePlayer))
    if (row->ls.SettingName == name) return row;
  // Null means the setting is not offered in the current mode and map, so a test must set those up
  // and build the rows before using the result.
  return nullptr;
}
// The previous and next controls of a row.
SceneObject& Control(LobbySettingButton* row, int index) {
  // Child 1 of the row holds the controls; inside it, index 0 is the previous control and index 2
  // the next one.
  return row->transform().GetChild(1)->GetChild(index)->gameObject();
}

// The mode being set up and whether the selected map is a custom one.
void SetUpGame(Gamemode mode, bool customMap) {
  GamemodeManager::CurrentGamemode = mode;
  // Tests call this again after the fixture's constructor has, so the earlier answer is removed
  // before the new one goes in. The flag is captured by value because the function outlives this
  // call.
  Seams().selectedMapIsCustom.Uninstall();
  Seams().selectedMapIsCustom.Install([customMap] { return customMap; });
}

class LobbySettingsTest : public ::testing::Test {
 protected:
  LobbySettingsTest() {
    // The resolution matches the 1280 by 720 canvas of the scene. The scene is loaded last, since
    // it needs the registered content and builds its rows for the mode and map set here.
    render::Screen::SetResolution(1280, 720, false);
    SetUpGame(Gamemode::Demolition, false);
    RegisterContent();
    runtime.LoadSceneNow(0);
  }
  // Language and mode are statics that tests change, so they are put back for the next test. The
  // runtime member is destroyed after this body, so it still exists here.
  ~LobbySettingsTest() override {
    LanguageManager::Language = 0;
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
  }
  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = 1.f / 60.f;
    return o;
  }
  // Members are initialised before the constructor body runs, so the runtime is already there when
  // the body registers content and loads the scene.
  Runtime runtime{Options()};
};

TEST_F(LobbySettingsTest, GetSettingReadsTheListInForceByNameInAnyLetterCase) {
  engine::testing::LogCapture log;
  EXPECT_EQ(LobbySettings::GetSetting("Max Players"), -1);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "settings is null"));

  LobbySettings::settinsGlobal = Lobby().Settings;
  for (const char* name : {"Max Players", "MAX PLAYERS", "max players"}) EXPECT_EQ(LobbySettings::GetSetting(name), 1);
  EXPECT_EQ(LobbySettings::GetSetting("Time"), 0);
  log.Clear();
  // A name one letter short must not match as a prefix. The result is -1 both for an unknown name
  // and for no list in force; the logged error tells them apart.
  EXPECT_EQ(LobbySettings::GetSetting("Max Player"), -1);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "setting Max Player not found"));
}

TEST_F(LobbySettingsTest, RowsFollowTheModeAndTheSelectedMap) {
  struct Case {
    Gamemode mode;
    bool custom;
    std::vector<std::string> rows;
  };
  // "Explosive" keeps the constructor's modes, in capitals, and is never offered.
  for (const Case& c : {
           // Bots lists only deathmatch, so it shows in the second case alone; AI navmesh
           // generation needs a custom map, so it shows in the third alone.
           Case{Gamemode::Demolition, false, {"Max Players", "time", "difficulty"}},
           Case{Gamemode::Deathmatch, false, {"Max Players", "time", "Bots", "difficulty"}},
           Case{Gamemode::Siege, true, {"Max Players", "time", "AI navmesh generation", "difficulty"}},
       }) {
    SetUpGame(c.mode, c.custom);
    Lobby().OpenSinglePlayerSettings();
    EXPECT_EQ(RowNames(true), c.rows) << GamemodeName(c.mode) << (c.custom ? " on a custom map" : "");
  }
  // Each rebuild replaced the rows; the other list has none.
  EXPECT_TRUE(RowNames(false).empty());
}

TEST_F(LobbySettingsTest, AnOverrideShowsItsOptionAfterEveryRebuild) {
  Lobby().OpenSettings();
  EXPECT_TRUE(Lobby().SettingsWindow->activeSelf());
  EXPECT_EQ(Entry(4).Choice, 2);
  EXPECT_EQ(Row("difficulty")->Selected->text, "Hard");
  Row("difficulty")->SelectNext();
  EXPECT_EQ(Entry(4).Choice, 3);
  // The player's step from 2 to 3 does not survive: rebuilding the rows applies the override again
  // and puts the choice back to 2.
  Lobby().ReloadAllSettings(false);
  EXPECT_EQ(Entry(4).Choice, 2);
  EXPECT_EQ(Row("difficulty")->Selected->text, "Hard");
  Lobby().CloseSettings();
  EXPECT_FALSE(Lobby().SettingsWindow->activeSelf());
}

TEST_F(LobbySettingsTest, SelectingStopsAtTheEndsAndPutsTheChoiceInForce) {
  Lobby().OpenSettings();
  LobbySettingButton* time = Row("time");
  time->SelectPrevious();  // already the first option
  // A press that changes nothing must not put the list in force either, so the pointer is still
  // null here.
  EXPECT_EQ(LobbySettings::settinsGlobal, nullptr);
  EXPECT_EQ(Entry(1).Choice, 0);

  time->SelectNext();
  EXPECT_EQ(time->Selected->text, "Night");
  EXPECT_EQ(Entry(1).Choice, 1);
  // The pointers are compared, not the contents: the game reads the very list the menu edits, so
  // later choices need no copying.
  EXPECT_EQ(LobbySettings::settinsGlobal, Lobby().Settings);
  EXPECT_EQ(LobbySettings::GetSetting("time"), 1);
  time->SelectNext();  // already the last option
  EXPECT_EQ(Entry(1).Choice, 1);

  // The row's own previous control, clicked where the layout put it.
  ui::Canvas::ForceUpdateCanvases();
  // The click goes to a screen position, so the layout has to be up to date first. A whole frame
  // passes before the result is read.
  ASSERT_TRUE(ui::SimulatedInput::Click(Control(time, 0)));
  runtime.Frame();
  EXPECT_EQ(Entry(1).Choice, 0);
  EXPECT_EQ(time->Selected->text, "Day");
}

TEST_F(LobbySettingsTest, AChoiceOutsideItsOptionsShowsAnEmptyLabelAndReadsAsItIs) {
  // With two options the valid choices are 0 and 1, so 2 is the first value past the end; 7 and -3
  // lie further out on either side. None is clamped.
  for (int32_t choice : {2, 7, -3}) {
    Entry(1).Choice = choice;
    LobbySettings::settinsGlobal = Lobby().Settings;
    Lobby().ReloadAllSettings(false);
    EXPECT_EQ(Row("time")->Selected->text, "") << choice;
    EXPECT_EQ(LobbySettings::GetSetting("time"), choice);
  }
}

TEST_F(LobbySettingsTest, RowsShowNamesAndDescriptionsTranslatedAndOptionsAsWritten) {
  LanguageManager::Language = 1;
  // The custom map brings in the AI navmesh row, the one test setting with a description. Mode,
  // map and language are set before the rebuild that writes the labels.
  SetUpGame(Gamemode::Demolition, true);
  Lobby().ReloadAllSettings(false);
  LobbySettingButton* difficulty = Row("difficulty");
  EXPECT_EQ(difficulty->SettingName->text, "Сложность");
  EXPECT_EQ(difficulty->Selected->text, "Hard");
  EXPECT_EQ(Row("AI navmesh generation")->Description->text,
            LanguageManager::GetLocalizedString("makes npc avoid obstacles. this setting affects performance"));
  EXPECT_EQ(Row("Max Players")->SettingName->text, "Max Players");  // no key
}

TEST_F(LobbySettingsTest, TheListInForceOutlivesTheMenuAndResetsOnReturn) {
  // Holding the pointer keeps the old list alive, so a new list cannot turn up at the same address
  // and make the comparisons below pass by chance.
  std::shared_ptr<LobbySettingList> menuList = Lobby().Settings;
  // Leaving without a list in force keeps the scene's defaults in force.
  SceneManager::LoadScene(1);
  runtime.Frame();
  EXPECT_EQ(LobbySettings::settinsGlobal, menuList);
  EXPECT_EQ(LobbySettings::GetSetting("max players"), 1);

  SceneManager::LoadScene(0);
  runtime.Frame();
  EXPECT_EQ(LobbySettings::settinsGlobal, nullptr);
  // A choice made in the menu is the one read in the game.
  Lobby().OpenSettings();
  Row("time")->SelectNext();
  // The reloaded scene made a new component with its own list, so the pointer taken at the start
  // no longer applies.
  menuList = Lobby().Settings;
  SceneManager::LoadScene(1);
  runtime.Frame();
  EXPECT_FALSE(LobbySettings::instance);
  EXPECT_EQ(LobbySettings::settinsGlobal, menuList);
  EXPECT_EQ(LobbySettings::GetSetting("time"), 1);
}

// ---- a host and two clients ----

std::string UniqueAddress() {
  // Each test gets an address of its own, so peers of one test cannot meet those of another in the
  // same process.
  static std::atomic<int> counter{0};
  return "lobby-settings-" + std::to_string(counter++);
}

// The game's own menu scene on every peer, its lobby room carrying the test
// rows; the multiplayer manager over a loopback transport.
class LobbySettingsNetTest : public ::testing::Test {
 protected:
  // Declared before group on purpose: members are initialised in this order, and the peers' setup
  // reads the address.
  std::string address = UniqueAddress();
  engine::testing::PeerGroup group{
      3, [this](int peer) {
        // The order counts: content first, as it supplies the scenes, then the menu scene, then
        // the transport on the menu's network manager. The test rows go in last, over the menu's
        // own settings.
        content::Install();
        Runtime::Get().LoadSceneNow(0);
        MainMenu::networkManager->SetTransport(std::make_unique<LoopbackTransport>(address));
        MainMenu::PlayerName() = kNames[peer];
        *Lobby().Settings = TestSettings();
      }};
  static constexpr const char* kNames[] = {"Host", "Ann", "Bob"};

  // The central object comes once the host has started; it sends the
  // settings to every client whose connection completes.
  void Host() {
    group.Run(0, [] {
      Networking::SetRunningSingleplayer(false);
      ASSERT_TRUE(Networking::StartServer());
    });
  }
  void Join(int peer) {
    group.Run(peer, [peer] {
      Networking::SetRunningSingleplayer(false);
      // The name travels as UTF-16 little-endian bytes, so "Ann" becomes 41 00 6E 00 6E 00. It
      // must be set before the client starts.
      MainMenu::networkManager->connectionData = Utf16ToLeBytes(Utf8ToUtf16(kNames[peer]));
      ASSERT_TRUE(MainMenu::networkManager->StartClient());
    });
    ASSERT_TRUE(
        group.StepUntil(peer, [] { return MainMenu::networkManager->IsConnectedClient() && Networking::instance; }));
    // Being connected does not mean the settings have arrived, so two more steps give the host's
    // messages time to get through.
    group.Step(2);
  }
  std::vector<int32_t> Choices(int peer) {
    // The choices are copied out on the peer's own thread, so the test can compare them without
    // touching that peer's objects.
    return group.Call(peer, [] {
      std::vector<int32_t> out;
      for (const LobbySetting& s : *Lobby().Settings) out.push_back(s.Choice);
      return out;
    });
  }
  void ExpectAllAlike(const char* when) {
    const std::vector<int32_t> host = Choices(0);
    for (int peer : {1, 2}) EXPECT_EQ(Choices(peer), host) << "client " << peer << " " << when;
  }
};

TEST_F(LobbySettingsNetTest, AChangeOnTheHostReachesEveryClient) {
  Host();
  Join(1);
  Join(2);
  group.Run(0, [] {
    Lobby().OpenSettings();
    Row("time")->SelectNext();
  });
  group.Step(3);
  for (int peer : {1, 2}) {
    group.Run(peer, [] {
      EXPECT_EQ(Entry(1).Choice, 1);
      EXPECT_EQ(LobbySettings::GetSetting("time"), 1);
      // This client never opened its settings window in the test, yet its rows must be there and
      // show the received choice.
      ASSERT_NE(Row("time"), nullptr);
      EXPECT_EQ(Row("time")->Selected->text, "Night");
    });
  }
  ExpectAllAlike("after the change");
}

TEST_F(LobbySettingsNetTest, AClientJoiningLaterReceivesEverySettingOnlyItself) {
  Host();
  Join(1);
  group.Run(0, [] {
    Lobby().OpenSettings();
    Row("time")->SelectNext();
    Row("Max Players")->SelectNext();
  });
  group.Step(3);
  // A choice of client 1's own: only a resend to every client would overwrite it.
  group.Run(1, [] { Entry(2).Choice = 1; });
  Join(2);
  group.Step(3);
  // Max Players went from 1 to 2 and time from 0 to 1, while difficulty is 2 from the override
  // applied when the host opened its settings. The rest are defaults; client 1's own Bots choice
  // must not appear.
  EXPECT_EQ(Choices(2), (std::vector<int32_t>{2, 1, 0, 0, 2, 0}));
  EXPECT_EQ(group.Call(2, [] { return LobbySettings::GetSetting("MAX PLAYERS"); }), 2);
  EXPECT_EQ(group.Call(1, [] { return Entry(2).Choice; }), 1);
  // The host's own connection sends nothing.
  group.Run(0, [] { Lobby().newPlayer(NetworkManager::current()->LocalClientId()); });
  group.Step(3);
  EXPECT_EQ(group.Call(1, [] { return Entry(2).Choice; }), 1);
}

TEST_F(LobbySettingsNetTest, AChoiceOrPositionOutsideTheListFromTheWireIsHandled) {
  Host();
  Join(1);
  Join(2);
  // Each peer's log is read on its own thread.
  std::unique_ptr<engine::testing::LogCapture> logs[3];
  for (int peer : {1, 2}) group.Run(peer, [&] { logs[peer] = std::make_unique<engine::testing::LogCapture>(); });
  group.Run(0, [] {
    // A known position with an impossible choice is stored as it came; the two unknown positions
    // that follow are dropped with a warning.
    Lobby().UpdateSettingOnClients_ClientRpc(1, 7);
    Lobby().UpdateSettingOnClients_ClientRpc(42, 1);
    Lobby().UpdateSettingOnClients_ClientRpc(-1, 1);
    EXPECT_EQ(Entry(1).Choice, 0);  // the host's own copy of the call changes nothing
  });
  group.Step(3);
  for (int peer : {1, 2}) {
    group.Run(peer, [&] {
      EXPECT_TRUE(logs[peer]->Contains(LogLevel::Warning, "match setting 42 from the host is not known here"));
      EXPECT_TRUE(logs[peer]->Contains(LogLevel::Warning, "match setting -1 from the host is not known here"));
      // The capture is released on the thread that created it, not when the array goes out of
      // scope on the test's thread.
      logs[peer].reset();
      EXPECT_EQ(LobbySettings::GetSetting("time"), 7);
      EXPECT_EQ(Row("time")->Selected->text, "");
      // Max Players still has its default, so position -1 was not taken as the first entry.
      EXPECT_EQ(Entry(0).Choice, 1);
    });
  }
}

TEST_F(LobbySettingsNetTest, AnOverrideIsTheHostsToApplyAndClientsKeepWhatItSent) {
  Host();
  Join(1);
  Join(2);
  group.Run(0, [] { Lobby().OpenSettings(); });
  group.Step(3);
  EXPECT_EQ(Choices(0)[4], 2);
  ExpectAllAlike("after the host's rebuild");

  // This takes difficulty from 2 to 1, away from the override. A client that applied the override
  // itself would go back to 2, which the checks below would catch.
  group.Run(0, [] { Row("difficulty")->SelectPrevious(); });
  group.Step(3);
  ExpectAllAlike("after the host's choice");
  // A client's own rebuild keeps the host's value.
  group.Run(1, [] { Lobby().OpenSettings(); });
  EXPECT_EQ(Choices(1)[4], 1);
  ExpectAllAlike("after a client's rebuild");

  group.Run(0, [] { Lobby().ReloadAllSettings(false); });
  group.Step(3);
  EXPECT_EQ(Choices(0)[4], 2);
  ExpectAllAlike("after the host's second rebuild");
}

TEST_F(LobbySettingsNetTest, OnlyTheHostsRowsHaveControlsOnceTheCentralObjectExists) {
  auto controls = [](bool singlePlayer) {
    // An entry is true when both controls are shown. Comparing whole vectors also checks that
    // there are exactly three rows, so an empty list cannot pass.
    std::vector<bool> shown;
    for (LobbySettingButton* row : Rows(singlePlayer))
      shown.push_back(Control(row, 0).activeSelf() && Control(row, 2).activeSelf());
    return shown;
  };
  // Before any game, as on the single-player map screen.
  group.Run(1, [&] {
    Lobby().OpenSettings();
    EXPECT_EQ(controls(false), std::vector<bool>(3, true));
  });
  Host();
  Join(1);
  group.Run(0, [&] {
    Lobby().OpenSettings();
    EXPECT_EQ(controls(false), std::vector<bool>(3, true));
  });
  group.Run(1, [&] {
    Lobby().OpenSettings();
    EXPECT_EQ(controls(false), std::vector<bool>(3, false));
  });
}

TEST_F(LobbySettingsNetTest, AClientCannotChangeTheMatchSettings) {
  Host();
  Join(1);
  group.Run(1, [] {
    engine::testing::LogCapture log;
    // This is a copy, so setting its choice leaves the entry alone. The entry can only become 1 if
    // UpdateSetting() accepts the change, which it must refuse on a client.
    LobbySetting time = Entry(1);
    time.Choice = 1;
    Lobby().UpdateSetting(time);
    EXPECT_EQ(Entry(1).Choice, 0);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "setting time is the host's to change"));
  });
}

}  // namespace
