// The main menu of scene 0, headless, clicked and typed into as a player would.
#include "shell/main_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/game_seams.h"
#include "content/content.h"
#include "modes/gamemode_manager.h"
#include "platform/net/network_manager.h"
#include "platform/scene/runtime.h"
#include "platform/storage/data_folder.h"
#include "platform/storage/prefs.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "platform/ui/canvas.h"
#include "platform/ui/input_field.h"
#include "platform/ui/simulated_input.h"
#include "shell/debug_console.h"
#include "shell/language_manager.h"
#include "shell/loading_screen.h"
#include "shell/main_menu_buttons.h"
#include "shell/player_name_field.h"
#include "world/map_creator.h"

using namespace engine;
using engine::storage::Prefs;
using engine::ui::SimulatedInput;

namespace {

constexpr int kMap = 900;  // a scene of its own, beside the built-in maps

// One peer (fresh statics on its own thread) with the game's content and a map scene.
class MainMenuTest : public ::testing::Test {
 protected:
  // `prepare` runs before the menu is first loaded (stored preferences).
  explicit MainMenuTest(std::function<void()> prepare = {})
      : peer(1, [this, prepare](int) {
          // Created first, so it also captures what is logged while the content is installed and
          // the menu loads.
          log = std::make_unique<engine::testing::LogCapture>();
          content::Install();
          SceneManager::Register(kMap, "TestMap", [] { SceneObject::Create("Ground"); });
          // Has to come before the load: DebugConsoleTest stores preferences here that the menu
          // acts on during its first visit.
          if (prepare) prepare();
          Runtime::Get().LoadSceneNow(0);
        }) {}

  // Runs `fn` on the peer and hands back its result. The engine's statics belong to the peer's
  // thread, so a test has to reach menus, preferences and seams through here.
  template <class F>
  auto On(F&& fn) {
    return peer.Call(0, std::forward<F>(fn));
  }
  void Frames(int n = 1) { peer.Step(n); }
  // Goes to the map scene and back to the menu.
  void Return() {
    // LoadScene only requests the load, which is carried out in a following frame; without the
    // step in between, the second request would come before the map was ever loaded.
    On([] { SceneManager::LoadScene(kMap); });
    Frames(1);
    On([] { SceneManager::LoadScene(0); });
    Frames(2);
  }
  // Clicks an active object by name; the click lands in the next frame.
  void Click(const char* name) {
    On([name] {
      SceneObject* o = SceneObject::Find(name);
      // A failed ASSERT leaves only this lambda. The frame below still runs and the test goes on.
      ASSERT_NE(o, nullptr) << name;
      ui::Canvas::ForceUpdateCanvases();  // where groups shown since the last frame put it
      ASSERT_TRUE(SimulatedInput::Click(*o)) << name;
    });
    Frames(1);
  }
  // Looks among inactive objects too and needs the whole parent chain to be active. An object that
  // does not exist counts as not shown, so EXPECT_FALSE(Shown(...)) also passes for a misspelt
  // name.
  static bool Shown(const char* name) {
    SceneObject* o = SceneObject::Find(name, true);
    return o && o->activeInHierarchy();
  }
  // Both helpers dereference what they find, so they may be used only on the peer and while the
  // menu scene is loaded. Groups includes inactive objects because the main menu may be hidden.
  static MainMenu& Menu() { return *MainMenu::instance; }
  static MainMenuButtons& Groups() { return *FindObjectOfType<MainMenuButtons>(true); }

  ~MainMenuTest() override {
    // The capture was created on the peer's thread, so it is released there too, while `peer`
    // still exists.
    peer.Run(0, [this] { log.reset(); });
  }

  // Must stay declared before `peer`: the setup passed to the peer's constructor assigns to it, so
  // it has to be constructed by then.
  std::unique_ptr<engine::testing::LogCapture> log;  // the peer's, read between frames
  engine::testing::PeerGroup peer;
};

TEST_F(MainMenuTest, OpensWithTheStoredNameTheVersionAndTheMainButtons) {
  Frames(1);
  On([] {
    EXPECT_TRUE(MainMenu::MenuWasLoaded);
    EXPECT_EQ(MainMenu::PlayerName(), "");
    EXPECT_EQ(Menu().Version->text, "Version " + engine::Application::version());
    for (const char* part : {"Title", "Buttons", "BgDarkening", "WebButtons", "MainButtons", "PlayerNameField"})
      EXPECT_TRUE(Shown(part)) << part;
    for (const char* hidden : {"GamemodeSelectionButtons", "BuildingModeSelection", "NotificationView", "Overlay"})
      EXPECT_FALSE(Shown(hidden)) << hidden;
    // Of the two managers the menu creates, the multiplayer one is current.
    EXPECT_EQ(net::NetworkManager::current(), MainMenu::networkManager.get());
    EXPECT_EQ(MainMenu::networkManager->gameObject().name, "NetworkManager");
    EXPECT_EQ(MainMenu::networkManagerSinglePlayer->gameObject().name, "NetworkManagerSinglePlayer");
    // The labels follow the language.
    auto label = [](const char* button) { return SceneObject::Find(button)->GetComponentInChildren<ui::Text>()->text; };
    // The labels change within the call, with no frame in between.
    LanguageManager::ChangeLanguage(1);
    EXPECT_EQ(label("Play"), "Играть");
    LanguageManager::ChangeLanguage(0);
    EXPECT_EQ(label("Play"), "Play");
  });
}

TEST_F(MainMenuTest, TheNameFieldStoresNamesOfThreeToTwelveCharacters) {
  Frames(1);
  struct Case {
    std::string typed;
    std::string error;
    std::string stored;  // the stored name afterwards
  };
  // The order matters: a refused name leaves the last accepted one stored, so each row's `stored`
  // depends on the rows before it. Length is counted in letters: "Ёж" is four bytes but only two
  // letters, and so too short.
  const Case cases[] = {
      {"Zed", "", "Zed"},
      {"ab", "The name is too short!", "Zed"},
      {"abcdefghijkl", "", "abcdefghijkl"},
      {"abcdefghijklm", "The name is too long!", "abcdefghijkl"},
      {"Александрина", "", "Александрина"},  // twelve Cyrillic letters, 24 bytes
      {"Ёж", "The name is too short!", "Александрина"},
  };
  for (const Case& c : cases) {
    On([&] {
      auto* field = FindObjectOfType<PlayerNameField>();
      // Setting the text this way also runs the field's change handling, which checks the name and
      // stores it.
      field->field->SetText(c.typed);
      EXPECT_EQ(field->ErrorMsg->text, c.error) << c.typed;
      EXPECT_EQ(Prefs::GetString("PlayerName"), c.stored) << c.typed;
      EXPECT_EQ(MainMenu::PlayerName(), c.stored) << c.typed;
    });
  }
  // Typed for real, and shown again from the store when the field comes back.
  On([] { FindObjectOfType<PlayerNameField>()->field->SetText("", false); });
  // The click gives the field the keyboard, and the typed letters arrive in the frame after Type.
  // "Боб" has exactly the three letters required.
  Click("InputField");
  On([] { SimulatedInput::Type("Боб"); });
  Frames(1);
  On([] {
    EXPECT_EQ(Prefs::GetString("PlayerName"), "Боб");
    SceneObject& field = FindObjectOfType<PlayerNameField>()->gameObject();
    // The store is changed while the field is off, so "Stored" can only appear if the field reads
    // the preference again when it is enabled.
    field.SetActive(false);
    Prefs::SetString("PlayerName", "Stored");
    field.SetActive(true);
    EXPECT_EQ(FindObjectOfType<PlayerNameField>()->field->text(), "Stored");
    EXPECT_EQ(FindObjectOfType<PlayerNameField>()->ErrorMsg->text, "");

    // This capture belongs to the block alone and catches the error from SetNickname, which
    // refuses "ab" and keeps the earlier name.
    engine::testing::LogCapture log;
    MainMenu::SetNickname("ab");
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Name is shorter than 3 letters"));
    EXPECT_EQ(MainMenu::PlayerName(), "Боб");
  });
}

TEST_F(MainMenuTest, APendingNotificationShowsOnEveryReturnUntilItsButtonClearsIt) {
  // The message is static and gets through the scene loads that Return makes.
  On([] { MainMenu::NotificationString() = "Kicked by the owner"; });
  Return();
  // The second visit shows that displaying the message does not use it up; only the OK button
  // clears it.
  for (int visit = 0; visit < 2; ++visit) {
    On([] {
      EXPECT_TRUE(Shown("NotificationView"));
      EXPECT_EQ(Menu().NotificationMessage->text, "Kicked by the owner");
      EXPECT_FALSE(Shown("Title"));
      EXPECT_FALSE(Shown("Buttons"));
    });
    if (visit == 0) Return();
  }
  Click("OK");
  On([] {
    EXPECT_FALSE(Shown("NotificationView"));
    EXPECT_TRUE(Shown("Title"));
    EXPECT_TRUE(Shown("Buttons"));
    EXPECT_EQ(MainMenu::NotificationString(), "");
  });
  Return();
  On([] { EXPECT_FALSE(Shown("NotificationView")); });
}

TEST_F(MainMenuTest, ReturningKeepsOneOfEachPersistentObject) {
  // Addresses are compared, not just counts: a new object that replaced the old one would leave
  // the count right but break pointers held elsewhere.
  auto originals = On([] {
    return std::vector<Object*>{MainMenu::networkManager.get(), MainMenu::networkManagerSinglePlayer.get(),
                                LoadingScreen::instance.get(), LanguageManager::instance.get()};
  });
  // Returning twice lets leftover copies pile up where the counts below would show them.
  Return();
  Return();
  On([&] {
    // Two is right here: one manager for multiplayer and one for single player.
    EXPECT_EQ(FindObjectsOfType<net::NetworkManager>(true).size(), 2u);
    EXPECT_EQ(FindObjectsOfType<LoadingScreen>(true).size(), 1u);
    EXPECT_EQ(FindObjectsOfType<LanguageManager>(true).size(), 1u);
    EXPECT_EQ((std::vector<Object*>{MainMenu::networkManager.get(), MainMenu::networkManagerSinglePlayer.get(),
                                    LoadingScreen::instance.get(), LanguageManager::instance.get()}),
              originals);
    EXPECT_EQ(net::NetworkManager::current(), MainMenu::networkManager.get());
  });
}

TEST_F(MainMenuTest, TheLoadingOverlayShowsUntilTheNextSceneLoadCompletes) {
  On([] {
    Menu().StartLoadingScreen();
    EXPECT_TRUE(LoadingScreen::IsLoading());
    // The load needs two frames. After the first it is still running and the overlay is up; after
    // the second the map is active and the overlay has closed by itself.
    SceneManager::LoadSceneAsync(kMap);
  });
  Frames(1);
  On([] { EXPECT_TRUE(LoadingScreen::IsLoading()); });  // shown while the load runs
  Frames(1);
  On([] {
    EXPECT_EQ(SceneManager::GetActiveScene()->buildIndex(), kMap);
    EXPECT_FALSE(LoadingScreen::IsLoading());
  });
}

TEST_F(MainMenuTest, MultiplayerNeedsANameAndOtherScreensOpenOnceTheyExist) {
  Frames(1);
  int browserOpened = 0;
  Click("Multiplayer");
  On([] {
    EXPECT_TRUE(Shown("NotificationView"));
    EXPECT_EQ(Menu().NotificationMessage->text, "Please enter your name in the settings tab first");
  });
  Click("OK");
  On([] {
    MainMenu::SetNickname("Zed");
    // An empty seam must be noticed before the menu hides anything, or the player would be left on
    // a blank screen. The check for "Title" after the next click covers this.
    Seams().toggleServerBrowser.Uninstall();  // as if there were no server browser
  });
  Click("Multiplayer");  // no server browser: nothing happens
  On([&] {
    EXPECT_TRUE(Shown("Title"));
    Seams().toggleServerBrowser.Install([&] { ++browserOpened; });
  });
  Click("Multiplayer");
  On([&] {
    // Exactly one: neither the click without a name nor the click without a browser counts.
    EXPECT_EQ(browserOpened, 1);
    EXPECT_FALSE(Shown("Title"));
    EXPECT_FALSE(Shown("NotificationView"));
  });
}

TEST_F(MainMenuTest, ModeButtonsOpenTheMapScreenWithTheirDefaultMap) {
  Frames(1);
  std::vector<std::string> calls;
  Click("Play");
  On([] {
    EXPECT_TRUE(Shown("GamemodeSelectionButtons"));
    EXPECT_FALSE(Shown("MainButtons"));
  });
  // Without a map screen on the peer nothing happens.
  On([] {
    // With both seams empty the mode button must leave the menu as it is. The recorders are
    // installed afterwards, so this click adds nothing to `calls`.
    Seams().openMapSelectionScreen.Uninstall();
    Seams().selectMap.Uninstall();
  });
  Click("Demolition");
  On([&] {
    EXPECT_TRUE(Shown("GamemodeSelectionButtons"));
    EXPECT_TRUE(Shown("Title"));
    GameSeams& s = Seams();
    s.openMapSelectionScreen.Install([&](bool custom, bool onlyCustom) {
      // Reads as "open", the mode number, then the two flags as digits: "open 0 10" is mode 0 with
      // custom true and onlyCustom false.
      calls.push_back(Str("open ", int(GamemodeManager::CurrentGamemode), " ", custom, onlyCustom));
    });
    s.selectMap.Install([&](std::string_view name) {
      calls.push_back(Str("select ", name));
      // Returning false tells the menu that the map is unknown, which brings the warning expected
      // for "Deathmatch" alone.
      return name != "PvP Arena";  // not among this build's maps
    });
  });
  struct Case {
    const char* button;
    bool building;  // in the building group
    std::vector<std::string> calls;
  };
  // Creating a map opens without custom maps and selects "Flat". Editing opens with custom maps
  // only and selects nothing, since the choice is left to the player.
  const Case cases[] = {
      {"Demolition", false, {"open 0 10", "select Big House"}},
      {"Siege", false, {"open 1 10", "select Big House"}},
      {"Deathmatch", false, {"open 3 10", "select PvP Arena"}},
      {"CreateNewMap", true, {"open 2 00", "select Flat"}},
      {"EditMap", true, {"open 2 11"}},
  };
  for (const Case& c : cases) {
    On([&] {
      // The previous case left the menu hidden, so each case shows it again and walks to its
      // group.
      Menu().ShowMenu();
      Groups().OpenModeSelection();
      if (c.building) {
        Groups().OpenBuildingModeSelection();
        // The edit button is hidden when no map file exists, and this test makes none, so it is
        // switched on by hand.
        SceneObject::Find("EditMap", true)->SetActive(true);
      }
      calls.clear();
      log->Clear();
      // Set after the groups are opened, because OpenModeSelection clears it. "EditMap" then has
      // to turn it off itself for the check below to pass.
      MapCreator::MapFirstCreated = true;
    });
    Click(c.button);
    // A new map is named in the create window first.
    if (std::string(c.button) == "CreateNewMap") {
      On([] {
        EXPECT_TRUE(Shown("CreateMapWindow"));
        SceneObject::Find("MapName")->GetComponent<ui::InputField>()->SetText("Fort");
      });
      // Only confirming the name opens the map screen, so `calls` for this case is filled here and
      // not by the first click.
      Click("Confirm");
    }
    On([&] {
      EXPECT_EQ(calls, c.calls) << c.button;
      // Editing an existing map is no new map.
      EXPECT_EQ(MapCreator::MapFirstCreated, std::string(c.button) != "EditMap") << c.button;
      EXPECT_FALSE(Shown("Title")) << c.button;
      EXPECT_EQ(log->Contains(LogLevel::Warning, "the default map \"PvP Arena\" is not among the maps"),
                std::string(c.button) == "Deathmatch")
          << c.button;
    });
  }
  // Choosing the mode group forgets the map being created or edited.
  On([&] {
    MapCreator::MapFirstCreated = true;
    MapCreator::CurrentSaveFile = std::make_shared<MapSaveFile>();
    Groups().OpenModeSelection();
    EXPECT_FALSE(MapCreator::MapFirstCreated);
    EXPECT_FALSE(MapCreator::CurrentSaveFile);
  });
}

TEST_F(MainMenuTest, TheEditButtonShowsOnlyWithAMapFileInTheMapsFolder) {
  Frames(1);
  struct Case {
    const char* file;  // under maps/
    bool shown;
  };
  // The files of earlier rows stay on disk, so each row is tested with all of them present and the
  // one that shows the button has to come last. It also shows that the extension is matched
  // without regard to case.
  const Case cases[] = {
      {nullptr, false},
      {"notes.kzt", false},            // directly in the maps folder
      {"Tower/Tower.kzt.txt", false},  // ".kzt" inside the name
      {"Tower/Tower.KZT", true},
  };
  for (const Case& c : cases) {
    On([&] {
      if (c.file) {
        std::filesystem::path p = storage::DataFolder::Path() / "maps" / c.file;
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the menu looks for it.
        std::ofstream(p) << "{}";
      }
      // The folder is examined when the building group opens, so the group is opened again for
      // each row.
      Groups().OpenModeSelection();
      Groups().OpenBuildingModeSelection();
      EXPECT_TRUE(Shown("BuildingModeSelection"));
      EXPECT_EQ(Shown("EditMap"), c.shown) << (c.file ? c.file : "empty");
      // The first row creates no folder, yet it must exist after the groups are opened.
      EXPECT_TRUE(std::filesystem::is_directory(storage::DataFolder::Path() / "maps"));
    });
  }
}

class DebugConsoleTest : public MainMenuTest {
 protected:
  DebugConsoleTest()
      : MainMenuTest([] {
          // The console needs both values, and they must be stored before the first menu load,
          // hence their place in `prepare`.
          Prefs::SetString("PlayerName", MainMenu::kDebugPlayerName);
          Prefs::SetInt("estr", 1);
        }) {}
};

TEST_F(DebugConsoleTest, OpensOnTheFirstVisitWithTheDebugNameAndPersists) {
  Frames(1);
  On([] {
    EXPECT_TRUE(Shown("DebugConsole"));
    Log::Info("a line for the console");
  });
  Return();
  On([] {
    auto consoles = FindObjectsOfType<DebugConsole>(true);
    ASSERT_EQ(consoles.size(), 2u);  // the persistent one, open, and the new scene's, closed
    // The persistent console comes first in the result. The line logged before the return is still
    // in its output, so it is the same console and not a fresh one.
    EXPECT_TRUE(consoles[0]->gameObject().activeSelf());
    EXPECT_FALSE(consoles[1]->gameObject().activeSelf());
    EXPECT_NE(consoles[0]->output->text.find("a line for the console"), std::string::npos);
  });
}

TEST_F(MainMenuTest, TheDebugConsoleStaysClosedWhenTheNameIsSetLater) {
  On([] {
    // The same two values as in DebugConsoleTest, but set after the first load. The return visit
    // must not open the console, so the first visit alone decides.
    MainMenu::SetNickname(MainMenu::kDebugPlayerName);
    Prefs::SetInt("estr", 1);
  });
  Return();
  On([] { EXPECT_FALSE(Shown("DebugConsole")); });
}

}  // namespace
