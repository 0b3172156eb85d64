#pragma once
// The game modes. Their numbers travel between peers and are stored with
// lobbies, so they never change.
#include <cstdint>
#include <string_view>

enum class Gamemode : int32_t { Demolition = 0, Siege = 1, Building = 2, Deathmatch = 3 };

// The mode of the game being set up or played (GamemodeManager::CurrentGamemode):
// written before its scene loads, by the main menu's mode buttons and, on a
// joining client, from the lobby; it never changes while a game scene runs.
// It lives below the game folders because the menu, the lobby, the central
// object and the map screen read it long before any mode's rules exist.
inline constinit thread_local Gamemode CurrentGamemode = Gamemode::Demolition;

constexpr std::string_view GamemodeName(Gamemode mode) {
  switch (mode) {
    case Gamemode::Demolition:
      return "Demolition";
    case Gamemode::Siege:
      return "Siege";
    case Gamemode::Building:
      return "Building";
    case Gamemode::Deathmatch:
      return "Deathmatch";
  }
  return "Demolition";
}
