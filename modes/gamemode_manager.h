#pragma once
// The game-mode manager's state that the menu, the map screen, the lobby and
// the central object read before any mode's rules run.
#include "common/gamemode.h"

class GamemodeManager {
 public:
  // The mode of the game being set up or played: written before its scene
  // loads, by the main menu's mode buttons and, on a joining client, from
  // the lobby; it never changes while a game scene runs.
  static inline constinit thread_local Gamemode CurrentGamemode = Gamemode::Demolition;
};
