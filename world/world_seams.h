#pragma once
// Where the world reaches parts of the game that are built on top of it or
// beside it: the networked game's central object, the main menu, voxel
// models, cover walls, navigation, vehicles, avatars and bots, level regions.
//
// Notifications are Events; queries and commands are Seams, installed once,
// whose call with nothing installed returns the default written beside it.
// Each folder installs its entries in its one install routine, called by
// content's install; the comment of every entry names the folder that fills it.
//
// One table per peer, made fresh with its runtime.
#include <cstdint>

#include "platform/core/event.h"
#include "platform/core/math.h"
#include "platform/core/seam.h"
#include "platform/scene/runtime.h"

namespace engine {
class SceneObject;
namespace net {
class NetworkObject;
}
}  // namespace engine

struct WorldSeams : engine::Subsystem {
  // ---- the networked game (netgame) ----
  // A single-player game is running (nothing is relayed). Default: false.
  engine::Seam<bool()> runningSingleplayer{"runningSingleplayer"};
  // The avatar of a connected client, or none. Absent: the caller takes its
  // network manager's player object of that client.
  engine::Seam<engine::net::NetworkObject*(uint64_t clientId)> getNetworkPlayer{"getNetworkPlayer"};

  // ---- the main menu and the single-player start (content, netgame, shell) ----
  // Starts the local single-player host with the central object and the
  // player's record; false (the default) when it cannot start. Filled by content.
  engine::Seam<bool()> startSingleplayer{"startSingleplayer"};
  // Every peer shows the loading overlay for a map scene; clients take over the custom-map flag. Netgame.
  engine::Seam<void(bool customMap)> startMapLoading{"startMapLoading"};
  // Shows the main menu again. Shell.
  engine::Seam<void()> showMenu{"showMenu"};
  // Rebuilds the single-player rows of the match settings. Netgame.
  engine::Seam<void()> reloadSinglePlayerSettings{"reloadSinglePlayerSettings"};
  // The match settings of the menu become the list in force for the game. Netgame.
  engine::Seam<void()> putMatchSettingsInForce{"putMatchSettingsInForce"};

  // ---- avatars and bots (actors) ----
  // The object carries a player's avatar. Default: it is a player object of the network.
  engine::Seam<bool(engine::SceneObject& object)> isPlayer{"isPlayer", DefaultIsPlayer};
  // The object carries a bot. Default: false.
  engine::Seam<bool(engine::SceneObject& object)> isAi{"isAi"};

  // ---- game-mode rules (modes) ----
  // Host: a client's damage may hurt another player's avatar (its own always may). Default: true.
  engine::Seam<bool()> pvpAllowed{"pvpAllowed", [] { return true; }};

  // ---- voxel models (voxel) ----
  // Hits the voxel model on a root object, if it carries one.
  engine::Seam<void(engine::SceneObject& root, float strength, engine::Vec3 point, engine::Vec3 normal)>
      addVoxelDestruction{"addVoxelDestruction"};
  // The root object carries a voxel fragment. Default: false.
  engine::Seam<bool(engine::SceneObject& root)> isVoxelFragment{"isVoxelFragment"};
  // The voxel sound manager's debris sound; nothing plays while that manager is absent.
  engine::Seam<void(engine::Vec3 position)> playDebrisCollisionSound{"playDebrisCollisionSound"};

  // ---- cover walls (world), navigation (world over the platform's), vehicles (actors), level regions (world) ----
  // The end of every damage job: cover walls re-test their openings.
  engine::Event<> updateWallsAtPoints;
  // The object carries a navigation-mesh surface. Default: false.
  engine::Seam<bool(engine::SceneObject& object)> hasNavMeshSurface{"hasNavMeshSurface"};
  // Rebuilds the navigation mesh of the surface on the object.
  engine::Seam<void(engine::SceneObject& object)> rebuildNavMesh{"rebuildNavMesh"};
  // A vehicle is on the object or one of its ancestors. Default: false.
  engine::Seam<bool(engine::SceneObject& object)> vehicleAbove{"vehicleAbove"};
  // The structures of a loaded scene have registered: level regions bake their levels of detail.
  engine::Event<> bakeLods;

  // This peer's table.
  static WorldSeams& Get() { return engine::Runtime::Get().System<WorldSeams>(); }

 private:
  static bool DefaultIsPlayer(engine::SceneObject& object);
};
