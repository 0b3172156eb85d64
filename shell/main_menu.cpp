/*
 * Runs the menu screen and sets up the state that outlives it. Awake takes over the network
 * managers and loads the stored name before Start shows the menu and any waiting notification. The
 * buttons open other screens through the seam table and hide the menu as they do. The map modes
 * pass through OpenMode, which opens the screen first and then selects a default map.
 */
#include "shell/main_menu.h"

#include "common/game_seams.h"
#include "common/gamemode.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/prefs.h"
#include "shell/language_manager.h"
#include "shell/loading_screen.h"
#include "world/map_creator.h"

using engine::Log;
using engine::net::NetworkManager;

constinit thread_local engine::Ref<MainMenu> MainMenu::instance;
constinit thread_local engine::Ref<NetworkManager> MainMenu::networkManager;
constinit thread_local engine::Ref<NetworkManager> MainMenu::networkManagerSinglePlayer;
constinit thread_local bool MainMenu::MenuWasLoaded = false;

std::string& MainMenu::PlayerName() {
  thread_local std::string name;
  return name;
}

std::string& MainMenu::NotificationString() {
  thread_local std::string text;
  return text;
}

namespace {
constexpr const char* kMultiplayerManager = "NetworkManager";
constexpr const char* kSinglePlayerManager = "NetworkManagerSinglePlayer";

NetworkManager* ManagerOn(const char* objectName) {
  engine::SceneObject* o = engine::SceneObject::Find(objectName, true);
  NetworkManager* m = o ? o->GetComponent<NetworkManager>() : nullptr;
  if (!m) Log::Error(engine::Str("the main menu has no network manager on \"", objectName, "\""));
  return m;
}
}  // namespace

void MainMenu::SetNickname(std::string_view text) {
  // Counted in UTF-16 units, not bytes: three Cyrillic letters count as 3 and pass, though they
  // take six bytes in UTF-8. A refused name leaves the previous one in place.
  if (engine::Utf16Length(text) <= 2) {
    Log::Error("Name is shorter than 3 letters");
    return;
  }
  PlayerName() = std::string(text);
  engine::storage::Prefs::SetString("PlayerName", text);
}

void MainMenu::SetMenuActive(bool active) {
  for (const auto& part : {Title, Buttons, BgDarkening, webButtons})
    if (engine::SceneObject* o = part.get()) o->SetActive(active);
}

void MainMenu::ShowMenu() {
  SetMenuActive(true);
}

void MainMenu::HideMenu() {
  SetMenuActive(false);
}

void MainMenu::Notify(std::string_view message) {
  HideMenu();
  if (engine::ui::Text* text = NotificationMessage.get()) text->text = LanguageManager::GetLocalizedString(message);
  if (engine::SceneObject* view = NotificationView.get()) view->SetActive(true);
}

void MainMenu::ClearNotificationString() {
  NotificationString().clear();
}

void MainMenu::CloseNotification() {
  ClearNotificationString();
  if (engine::SceneObject* view = NotificationView.get()) view->SetActive(false);
  ShowMenu();
}

void MainMenu::Quit() {
  engine::Application::Quit();
}

void MainMenu::StartLoadingScreen() {
  LoadingScreen::StartLoading();
}

// Screens built by other parts of the game are opened through their seams;
// while a screen is absent its button does nothing.

void MainMenu::OpenSettings() {
  if (!Seams().openSettings.installed()) return;
  Seams().openSettings();
  HideMenu();
}

void MainMenu::OpenServerBrowser() {
  if (PlayerName().empty()) {
    Notify("Please enter your name in the settings tab first");
    return;
  }
  if (!Seams().toggleServerBrowser.installed()) return;
  Seams().toggleServerBrowser();
  HideMenu();
}

void MainMenu::OpenWorkshop() {
  if (!Seams().toggleWorkshop.installed()) return;
  HideMenu();
  Seams().toggleWorkshop();
}

void MainMenu::OpenMapSelectionScreen(Gamemode gamemode, bool showCustomMaps, bool showOnlyCustomMaps) {
  if (!Seams().openMapSelectionScreen.installed()) return;
  // Set before the screen opens, so that code run by the opening already sees the new mode.
  CurrentGamemode = gamemode;
  Seams().openMapSelectionScreen(showCustomMaps, showOnlyCustomMaps);
  HideMenu();
}

bool MainMenu::OpenMode(Gamemode gamemode, bool showCustomMaps, bool showOnlyCustomMaps, std::string_view defaultMap) {
  // Checked here as well because OpenMapSelectionScreen returns nothing and could not report that
  // no screen opened.
  if (!Seams().openMapSelectionScreen.installed()) return false;
  OpenMapSelectionScreen(gamemode, showCustomMaps, showOnlyCustomMaps);
  if (defaultMap.empty()) return true;
  // A default map that the screen does not list is left unselected.
  if (!Seams().selectMap(defaultMap))
    Log::Warning(engine::Str("the default map \"", defaultMap, "\" is not among the maps; none is selected"));
  return true;
}

void MainMenu::OpenDemolitionMode() {
  OpenMode(Gamemode::Demolition, true, false, "Big House");
}

void MainMenu::OpenSiegeMode() {
  OpenMode(Gamemode::Siege, true, false, "Big House");
}

void MainMenu::OpenDeathmatchMode() {
  OpenMode(Gamemode::Deathmatch, true, false, "PvP Arena");
}

void MainMenu::OpenBuildingMode() {
  OpenMode(Gamemode::Building, false, false, "Flat");
}

void MainMenu::OpenBuildingModeEdit() {
  // The empty default map makes OpenMode return before selecting one; the flag is reset just when
  // the screen did open.
  if (OpenMode(Gamemode::Building, true, true, {})) MapCreator::MapFirstCreated = false;
}

void MainMenu::TakeManagers() {
  // Back from a game the managers that persisted stay; the copies that came
  // with the reloaded scene go.
  const bool returning = bool(networkManager);
  // The handles still hold their old values in this loop. On the first visit both are empty, so
  // nothing is destroyed; on a return the two held managers are skipped and the scene's copies are
  // judged by name.
  for (NetworkManager* m : engine::FindObjectsOfType<NetworkManager>(true)) {
    if (m == networkManager.get() || m == networkManagerSinglePlayer.get()) continue;
    const std::string& name = m->gameObject().name;
    // A single-player copy is judged by its own handle, any other name by the multiplayer one, so
    // a manager that did not persist can be replaced by the scene's.
    const bool persisted = name == kSinglePlayerManager ? bool(networkManagerSinglePlayer) : returning;
    if (persisted) engine::Destroy(&m->gameObject());
  }
  networkManager = ManagerOn(kMultiplayerManager);
  networkManagerSinglePlayer = ManagerOn(kSinglePlayerManager);
  NetworkManager::SetCurrent(networkManager.get());
}

void MainMenu::Awake() {
  // The window keeps the screen awake while the game runs (SDL's default).
  Seams().unlockAndShowCursor();
  TakeManagers();
  PlayerName() = engine::storage::Prefs::GetString("PlayerName", "");
  // Limited to the first menu, because the console it activates persists and a later menu would
  // add a second. The test therefore comes before MenuWasLoaded is set, and after the name is
  // read.
  if (!MenuWasLoaded && PlayerName() == kDebugPlayerName && engine::storage::Prefs::GetInt("estr", 0) == 1) {
    if (engine::SceneObject* console = BuildDebugConsole.get()) {
      console->SetActive(true);
      engine::DontDestroyOnLoad(console);
    }
  }
  MenuWasLoaded = true;
  MapCreator::MapFirstCreated = false;
  instance = this;
}

void MainMenu::Start() {
  if (engine::ui::Text* version = Version.get())
    version->text = LanguageManager::GetLocalizedString("Version") + " " + engine::Application::version();
  ShowMenu();
  // Comes after ShowMenu because Notify hides the menu again; in the other order both would show
  // together. The string is not cleared here, so it returns at each menu start until the
  // notification is closed.
  if (!NotificationString().empty()) Notify(NotificationString());
}
