#pragma once
// The built-in maps: their catalogue and their scenes.
#include "world/map.h"

namespace content {

// Build indexes of the map scenes. They travel between peers and are stored
// in custom map files, so they never change.
constexpr int kBigHouseScene = 1;
constexpr int kPvpArenaScene = 2;
constexpr int kFlatScene = 3;

// The built-in maps in catalogue order.
Maps BuiltInMaps();
// Registers the map scenes on the current peer.
void InstallMaps();
// The loaded map without a game (`--map`): nobody plays, so the local
// player's body is switched off, and the map shows through its own icon camera.
void ShowThroughIconCamera();

namespace maps {
void BuildBigHouse();
void BuildPvpArena();
void BuildFlat();
}  // namespace maps

}  // namespace content
