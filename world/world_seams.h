#pragma once
// Where the world reaches parts of the game that are built on top of it or
// beside it: the networked game's central object, the player's settings,
// voxel models, cover walls, navigation, vehicles, avatars and bots, level
// regions. Each part fills its entries while it is present on the peer (or
// replaces the call with a direct one); an empty entry means the part is
// absent and the world does without it.
#include <cstdint>
#include <functional>

#include "platform/core/math.h"

namespace engine {
class SceneObject;
namespace net {
class NetworkObject;
}
}  // namespace engine

struct WorldSeams {
  // ---- the networked game ----
  // A single-player game is running (nothing is relayed). Empty: not single player.
  std::function<bool()> runningSingleplayer;
  // The avatar of a connected client, or none. Empty: the current network
  // manager's player object of that client.
  std::function<engine::net::NetworkObject*(uint64_t clientId)> getNetworkPlayer;

  // ---- the main menu and the single-player start ----
  // Starts the local single-player host with the central object and the
  // player's record; false when it cannot start.
  std::function<bool()> startSingleplayer;
  // Every peer shows the loading overlay for a map scene; clients take over the custom-map flag.
  std::function<void(bool customMap)> startMapLoading;
  // Shows the main menu again.
  std::function<void()> showMenu;
  // Rebuilds the single-player rows of the match settings.
  std::function<void()> reloadSinglePlayerSettings;
  // The match settings of the menu become the list in force for the game.
  std::function<void()> putMatchSettingsInForce;

  // ---- settings ----
  // Debris shown by plate destruction: 0 none, 1 reduced, 2 ultra (0 until the settings apply).
  int DebrisQuality = 0;

  // ---- avatars and bots ----
  // The object carries a player's avatar. Empty: it is a player object of the network.
  std::function<bool(engine::SceneObject& object)> isPlayer;
  // The object carries a bot.
  std::function<bool(engine::SceneObject& object)> isAi;

  // ---- voxel models ----
  // Hits the voxel model on a root object, if it carries one.
  std::function<void(engine::SceneObject& root, float strength, engine::Vec3 point, engine::Vec3 normal)>
      addVoxelDestruction;
  // The root object carries a voxel fragment.
  std::function<bool(engine::SceneObject& root)> isVoxelFragment;
  // The voxel sound manager's debris sound; empty when that manager is absent.
  std::function<void(engine::Vec3 position)> playDebrisCollisionSound;

  // ---- cover walls, navigation, vehicles, level regions ----
  // Cover walls re-test their openings (the end of every damage job).
  std::function<void()> updateWallsAtPoints;
  // The object carries a navigation-mesh surface.
  std::function<bool(engine::SceneObject& object)> hasNavMeshSurface;
  // Rebuilds the navigation mesh of the surface on the object.
  std::function<void(engine::SceneObject& object)> rebuildNavMesh;
  // A vehicle is on the object or one of its ancestors.
  std::function<bool(engine::SceneObject& object)> vehicleAbove;
  // Level regions bake their levels of detail (after the structures of a loaded scene register).
  std::function<void()> bakeLods;

  // This peer's seams.
  static WorldSeams& Get() {
    thread_local WorldSeams seams;
    return seams;
  }
};
