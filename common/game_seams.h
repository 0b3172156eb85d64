#pragma once
// Calls from the shell and the networked game into the parts of the game
// built on top of them: chat, the lobby room and server browser, late-join
// sync, avatars, game-mode rules, the spawn menu, map selection, settings,
// the workshop panel, the in-game controls. Each part fills its entries
// while it is present on the peer (or replaces the call with a direct one);
// an empty entry means the part is absent, and the caller does without it.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/gamemode.h"
#include "platform/core/math.h"

struct GameSeams {
  // ---- lobby room, server browser ----
  // A game has started (or the lobby screen is gone).
  std::function<bool()> gameStarted;
  // This peer's connection completed: the lobby room stops its join time-out and hides its loading image.
  std::function<void()> lobbyRoomConnected;
  // This peer's connection ended: the lobby room leaves its lobby.
  std::function<void()> lobbyRoomQuit;
  // Closes the chosen server's details window of the server browser.
  std::function<void(bool reopenList)> closeChosenServerWindow;
  std::function<void()> toggleServerBrowser;

  // ---- chat ----
  // A system line in every player's chat.
  std::function<void(const std::string& text)> sendServerChatMessage;

  // ---- late-join synchronisation ----
  // Host: every match setting, the environment, then the destruction snapshot, for a client joining a started game.
  std::function<void(uint64_t clientId)> syncLateJoiner;

  // ---- avatars ----
  // Host: the avatar of a client whose connection completed has loaded.
  std::function<void(uint64_t clientId)> playerLoaded;
  // Host: a client left; its avatar's leave handling.
  std::function<void(uint64_t clientId)> playerDisconnected;

  // ---- game-mode rules ----
  // The mode of the game being set up or played (set before its scene loads).
  Gamemode currentGamemode = Gamemode::Demolition;
  // Siege, host: the rules check whether any player is still alive.
  std::function<void()> checkAlivePlayers;

  // ---- spawn menu ----
  std::function<int()> spawnableItemCount;
  // Host: spawns the item at `index` of the spawn menu's list for a client.
  std::function<void(int index, engine::Vec3 position, uint64_t clientId)> spawnItem;

  // ---- map selection, workshop ----
  std::function<void(bool showCustomMaps, bool showOnlyCustomMaps)> openMapSelectionScreen;
  // Selects a map of the open map screen by name; false when it lists no such map.
  std::function<bool(std::string_view name)> selectMap;
  // The map selected on the map screen is a custom one. Empty: no map selected, which counts as not custom.
  std::function<bool()> selectedMapIsCustom;
  // A client's map scene is about to load (the loading screen shows meanwhile).
  std::function<void(bool customMap)> mapLoadingStarted;
  std::function<void()> toggleWorkshop;

  // ---- settings, controls ----
  std::function<void()> openSettings;
  // Frees and shows the pointer.
  std::function<void()> unlockAndShowCursor;
};

// This peer's seams.
inline GameSeams& Seams() {
  thread_local GameSeams seams;
  return seams;
}
