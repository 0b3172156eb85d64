#pragma once
// The game modes. Their numbers travel between peers and are stored with
// lobbies, so they never change.
#include <cstdint>
#include <string_view>

enum class Gamemode : int32_t { Demolition = 0, Siege = 1, Building = 2, Deathmatch = 3 };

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
