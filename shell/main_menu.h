#pragma once
// The main menu of build scene 0, and the program-wide values the networked
// game reads: the two network managers, the player's name and the
// notification to show when the menu next opens.
#include <string>
#include <string_view>

#include "common/gamemode.h"
#include "platform/net/network_manager.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/ui/text.h"

class MainMenu : public engine::Component {
 public:
  // The menu of the loaded scene 0 (none while a game scene is loaded).
  static constinit thread_local engine::Ref<MainMenu> instance;
  // Multiplayer and local single-player managers; they persist across scene loads.
  static constinit thread_local engine::Ref<engine::net::NetworkManager> networkManager;
  static constinit thread_local engine::Ref<engine::net::NetworkManager> networkManagerSinglePlayer;
  // The player's name (preference "PlayerName"), 3 to 12 characters once set.
  static std::string& PlayerName();
  // The menu woke at least once since the program started.
  static constinit thread_local bool MenuWasLoaded;
  // Shown the next time the menu opens, until the notification window's button clears it.
  static std::string& NotificationString();

  // The player name that opens the on-screen log console (with the preference "estr" = 1).
  static constexpr std::string_view kDebugPlayerName = "RubbleDebug";

  // Set with the scene.
  engine::Ref<engine::SceneObject> Title;
  engine::Ref<engine::ui::Text> Version;
  engine::Ref<engine::SceneObject> Buttons;
  engine::Ref<engine::SceneObject> BgDarkening;
  engine::Ref<engine::SceneObject> webButtons;
  engine::Ref<engine::SceneObject> NotificationView;
  engine::Ref<engine::ui::Text> NotificationMessage;
  engine::Ref<engine::SceneObject> BuildDebugConsole;

  // Names of 2 characters or fewer are refused (logged), the rest stored.
  static void SetNickname(std::string_view text);
  static const std::string& GetPlayerName() { return PlayerName(); }

  void ShowMenu();
  void HideMenu();
  // Hides the menu and shows the translated message in the notification window.
  void Notify(std::string_view message);
  void ClearNotificationString();
  // The notification window's button: clears the notification and shows the menu again.
  void CloseNotification();
  void Quit();
  void StartLoadingScreen();
  void OpenSettings();
  void OpenServerBrowser();
  void OpenWorkshop();
  void OpenMapSelectionScreen(Gamemode gamemode, bool showCustomMaps, bool showOnlyCustomMaps);
  void OpenDemolitionMode();
  void OpenSiegeMode();
  void OpenDeathmatchMode();
  void OpenBuildingMode();
  void OpenBuildingModeEdit();

  void Awake() override;
  void Start() override;

 private:
  void SetMenuActive(bool active);
  void TakeManagers();
  // Opens the map screen for a mode with its default map; false when there is no map screen.
  bool OpenMode(Gamemode gamemode, bool showCustomMaps, bool showOnlyCustomMaps, std::string_view defaultMap);
};
