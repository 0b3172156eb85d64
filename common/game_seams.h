#pragma once
// Where the shell, the networked game and the players reach the parts of the
// game built on top of them: chat, the lobby room and server browser,
// late-join sync, avatars, game-mode rules, the spawn menu, map selection,
// settings, the workshop panel, the in-game controls.
//
// Notifications (one thing happened; any number of parts react) are Events.
// Queries and commands (one answer) are Seams: installed once, and a call with
// nothing installed returns the default written beside it. Each folder
// installs its entries in its one install routine, called by content's
// install; the comment of every entry names the folder that fills it.
//
// One table per peer, made fresh with its runtime.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/event.h"
#include "platform/core/math.h"
#include "platform/core/seam.h"
#include "platform/scene/runtime.h"

struct PlayerData;
namespace engine {
struct Template;
}

struct GameSeams : engine::Subsystem {
  // ---- lobby room, server browser (netgame) ----
  // A game has started (or the lobby screen is gone). Default: false.
  engine::Seam<bool()> gameStarted{"gameStarted"};
  // This peer's connection completed: the lobby room stops its join time-out and hides its loading image.
  engine::Event<> lobbyRoomConnected;
  // This peer's connection ended: the lobby room leaves its lobby.
  engine::Event<> lobbyRoomQuit;
  // Host: a client left; the lobby room frees its seat (by the relay's identity, else by name).
  engine::Seam<void(const std::string& identity, const std::string& name)> freeLobbySeat{"freeLobbySeat"};
  // The match settings window closed; the lobby room shows its map information again.
  engine::Event<> lobbySettingsClosed;
  // Closes the chosen server's details window of the server browser.
  engine::Seam<void(bool reopenList)> closeChosenServerWindow{"closeChosenServerWindow"};
  // Absent: the menu's button does nothing.
  engine::Seam<void()> toggleServerBrowser{"toggleServerBrowser"};
  // The player ids of the lobby room's last lobby reply; an owner leaving removes them. Default: none.
  engine::Seam<std::vector<std::string>()> lobbyRoomPlayerIds{"lobbyRoomPlayerIds"};
  // The server browser's connection screen: a message, with its cancel button when asked.
  // Absent: the lobby room's loading image stands in.
  engine::Seam<void(const std::string& text, bool cancelButton)> enableConnectionScreen{"enableConnectionScreen"};
  engine::Seam<void()> disableConnectionScreen{"disableConnectionScreen"};

  // ---- chat (netgame) ----
  // Host: a system line in every player's chat (Chat.SendServerChatMessage); none in single player.
  engine::Seam<void(const std::string& text)> sendServerChatMessage{"sendServerChatMessage"};
  // A line in this peer's own chat box (Chat.WriteToBox); with no chat here it goes to the log.
  engine::Seam<void(const std::string& text)> writeToChatBox{"writeToChatBox"};

  // ---- late-join synchronisation (netgame: settings, environment, destruction snapshot) ----
  // Host: a client joined a started game; each part sends it what it needs, in subscription order.
  engine::Event<uint64_t> syncLateJoiner;

  // ---- match settings (netgame) ----
  // A setting in force took another choice (the host's, as told to a client): its name.
  engine::Event<const std::string&> matchSettingChanged;

  // ---- the player record (netgame) ----
  // A changed copy of a record goes to the host's player list. Default: dropped (no game running).
  engine::Seam<void(const PlayerData& changed)> writePlayerData{"writePlayerData"};

  // ---- in-game button panel (actors) ----
  // A transient message on the in-game screen for `seconds` (UiButtons.Notify).
  // Absent: nothing is shown.
  engine::Seam<void(const std::string& text, float seconds)> notify{"notify"};

  // ---- level environment (world) ----
  // The level's day or night follows the match settings (LevelSettings.UpdateEnvironment).
  engine::Seam<void()> updateEnvironment{"updateEnvironment"};

  // ---- avatars (actors) ----
  // Host: the avatar of a client whose connection completed has loaded.
  engine::Event<uint64_t> playerLoaded;
  // Host: a client left; its avatar's leave handling.
  engine::Event<uint64_t> playerDisconnected;

  // ---- game-mode rules (modes) ----
  // Siege, host: the rules check whether any player is still alive.
  engine::Seam<void()> checkAlivePlayers{"checkAlivePlayers"};
  // Where the local player appears and reappears. Default (Demolition's
  // rule): one of the objects tagged "Spawnpoint", drawn uniformly; the
  // origin when there is none.
  engine::Seam<engine::Vec3()> getSpawnPoint{"getSpawnPoint", DefaultSpawnPoint};
  // The local player has loaded the game scene (Siege waits for everybody).
  engine::Seam<void()> playerReady{"playerReady"};
  // A dead player respawns by himself after a while. Default: true.
  engine::Seam<bool()> respawnEnabled{"respawnEnabled", [] { return true; }};
  // Health comes back by itself after a while without damage. Default: true.
  engine::Seam<bool()> healthRegenEnabled{"healthRegenEnabled", [] { return true; }};
  // Seconds without damage before health comes back. Default: 5.
  engine::Seam<float()> healthRegenTime{"healthRegenTime", [] { return 5.f; }};
  // The vehicle limit follows the match setting (GamemodeManager.UpdateVehicleLimit).
  engine::Seam<void()> updateVehicleLimit{"updateVehicleLimit"};
  // Weapon hits, rockets and charges may hurt another player. Default: true.
  engine::Seam<bool()> pvpAllowed{"pvpAllowed", [] { return true; }};
  // Bots move and breach. Default: false (no rules, no bots).
  engine::Seam<bool()> aiEnabled{"aiEnabled"};
  // World height of the scene's water; below it counts as drowned. Default:
  // the lowest float (no water).
  engine::Seam<float()> getWaterLevel{"getWaterLevel", [] { return std::numeric_limits<float>::lowest(); }};

  // ---- spawn menu (world) ----
  // The button panel's spawn-menu button and the menu's closing when a vehicle is entered.
  engine::Seam<void()> toggleSpawnMenu{"toggleSpawnMenu"};
  engine::Seam<void()> closeSpawnMenu{"closeSpawnMenu"};
  // Default: false (no spawn menu).
  engine::Seam<bool()> spawnMenuOpened{"spawnMenuOpened"};
  // Default: 0, so no request is in range.
  engine::Seam<int()> spawnableItemCount{"spawnableItemCount"};
  // Host: spawns the item at `index` of the spawn menu's list for a client.
  engine::Seam<void(int index, engine::Vec3 position, uint64_t clientId)> spawnItem{"spawnItem"};
  // The spawnable template of that name (SpawnMenu.GetSpawnablePrefab). Default: none.
  engine::Seam<const engine::Template*(std::string_view name)> getSpawnablePrefab{"getSpawnablePrefab"};

  // ---- build menu, map icon (world) ----
  // The button panel's build-menu and material-menu buttons; absent: nothing.
  engine::Seam<void()> toggleBuildMenu{"toggleBuildMenu"};
  engine::Seam<void()> toggleMaterialMenu{"toggleMaterialMenu"};
  // Default: false (no build menu).
  engine::Seam<bool()> buildMenuOpened{"buildMenuOpened"};
  engine::Seam<bool()> materialMenuOpened{"materialMenuOpened"};
  // Host: renders the map's icon camera into the map's icon and saves it (ScreenshotCamera.CreateAndSaveIcon).
  engine::Seam<void()> createAndSaveIcon{"createAndSaveIcon"};

  // ---- Siege and Deathmatch rules (modes), for the button panel ----
  // One medical kit heals (SiegeManager.OnHeal); the kits left. Defaults: nothing, 0.
  engine::Seam<void()> siegeHeal{"siegeHeal"};
  engine::Seam<int()> siegeMedKits{"siegeMedKits"};
  // The Siege shop opens (SiegeShop.OpenShopUi); whether it is open. Defaults: nothing, false.
  engine::Seam<void()> openSiegeShop{"openSiegeShop"};
  engine::Seam<bool()> siegeShopOpened{"siegeShopOpened"};
  // Deathmatch: the picked loadout is given after a respawn (DeathmatchManager.SetLoadout).
  engine::Seam<void()> setDeathmatchLoadout{"setDeathmatchLoadout"};

  // ---- map selection, workshop (world) ----
  // Absent: the menu's mode buttons do nothing.
  engine::Seam<void(bool showCustomMaps, bool showOnlyCustomMaps)> openMapSelectionScreen{"openMapSelectionScreen"};
  // Selects a map of the open map screen by name; false when it lists no such map (the default).
  engine::Seam<bool(std::string_view name)> selectMap{"selectMap"};
  // The map selected on the map screen is a custom one. Default: false (no map selected).
  engine::Seam<bool()> selectedMapIsCustom{"selectedMapIsCustom"};
  // A client's map scene is about to load (the loading screen shows meanwhile).
  engine::Event<bool> mapLoadingStarted;
  // Absent: the menu's button does nothing.
  engine::Seam<void()> toggleWorkshop{"toggleWorkshop"};

  // ---- settings (shell), in-game controls (actors) ----
  // Absent: the menu's button does nothing. Shell.
  engine::Seam<void()> openSettings{"openSettings"};
  // A menu opened: it holds the pointer, freed and shown (the button panel's
  // cursor lock). Actors.
  engine::Seam<void()> unlockAndShowCursor{"unlockAndShowCursor"};
  // The menu closed: it no longer holds the pointer, which the panel locks
  // again only while the player looks with the mouse. Actors.
  engine::Seam<void()> lockAndHideCursor{"lockAndHideCursor"};
  // The Deathmatch weapon picker is open, so a closing menu leaves the pointer
  // free (UiButtons.DeathmatchWeaponSelectionOpened). Default: false. Actors.
  engine::Seam<bool()> deathmatchWeaponSelectionOpened{"deathmatchWeaponSelectionOpened"};
  // Shows or hides the part of the loaded scene's button panel that a player
  // setting governs: "lsb" the left shoot button, "jstick" the joystick's
  // pictures, "fpsCount" the frame counter, "ping" the ping text, "memDisp"
  // the memory display. The panel is found by type in the loaded scene, awake
  // or not, never through an earlier scene's panel. Returns whether a panel
  // was there; default false, and the setting then changes nothing. Actors.
  engine::Seam<bool(std::string_view settingId, bool on)> showButtonPanelPart{"showButtonPanelPart"};

  // ---- advertisements (shell) ----
  // An interstitial advertisement, paced by its delay (Ad.ShowAdWithDelay). Absent: none.
  engine::Seam<void()> showAdWithDelay{"showAdWithDelay"};
  // An interstitial is asked for after `seconds` (Ad.ShowAdAfterSeconds). Absent: none is shown.
  engine::Seam<void(float seconds)> showAdAfterSeconds{"showAdAfterSeconds"};
  // An interstitial advertisement now (Ad.ShowAd). Absent: none.
  engine::Seam<void()> showAd{"showAd"};

  // ---- pause menu (shell) ----
  // Toggles the pause panel of the live pause menu, if there is one; absent: nothing.
  engine::Seam<void()> togglePauseMenu{"togglePauseMenu"};
  // The pause panel is shown. Default: false.
  engine::Seam<bool()> pauseMenuOpened{"pauseMenuOpened"};
  // The interface language changed (raised by the language manager): labels
  // re-translate, the settings screen rebuilds its rows.
  engine::Event<> languageChanged;

 private:
  static engine::Vec3 DefaultSpawnPoint();
};

// This peer's table.
inline GameSeams& Seams() {
  return engine::Runtime::Get().System<GameSeams>();
}
