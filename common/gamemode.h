#pragma once
// The game modes. Their numbers travel between peers and are stored with
// lobbies, so they never change.
#include <cstdint>

enum class Gamemode : int32_t { Demolition = 0, Siege = 1, Building = 2, Deathmatch = 3 };
