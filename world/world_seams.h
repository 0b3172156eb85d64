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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/event.h"
#include "platform/core/math.h"
#include "platform/core/seam.h"
#include "platform/scene/runtime.h"

struct Map;

namespace engine {
class SceneObject;
namespace net {
class NetworkObject;
}
}  // namespace engine

// A grain, a reach and the most points a frame of damage a client makes itself
// (the weapon in its hands, a vehicle's ram).
struct ClientHitSource {
  float voxelSize = 0.f;
  float damageRadius = 0.f;
  int points = 1;
};

struct WorldSeams : engine::Subsystem {
  // ---- the networked game (netgame) ----
  // A single-player game is running (nothing is relayed). Default: false.
  engine::Seam<bool()> runningSingleplayer{"runningSingleplayer"};
  // The avatar of a connected client, or none. Absent: the caller takes its
  // network manager's player object of that client.
  engine::Seam<engine::net::NetworkObject*(uint64_t clientId)> getNetworkPlayer{"getNetworkPlayer"};
  // Host: the damage a connected client can make itself now; the host
  // accepts only such hits from it. None (the default): not known, any hit
  // within the manager's limits. Actors.
  engine::Seam<std::optional<std::vector<ClientHitSource>>(uint64_t clientId)> clientHitSources{"clientHitSources"};

  // ---- the main menu and the single-player start (content, netgame, shell) ----
  // Starts the local single-player host with the central object and the
  // player's record; false (the default) when it cannot start. Filled by content.
  engine::Seam<bool()> startSingleplayer{"startSingleplayer"};
  // Every peer shows the loading overlay for a map scene; clients take over the custom-map flag. Netgame.
  engine::Seam<void(bool customMap)> startMapLoading{"startMapLoading"};
  // Shows the main menu again. Shell.
  engine::Seam<void()> showMenu{"showMenu"};
  // Hides the main menu. Shell.
  engine::Seam<void()> hideMenu{"hideMenu"};
  // The map screen for the Building mode with "Flat" selected (MainMenu.OpenBuildingMode). Shell.
  engine::Seam<void()> openBuildingMode{"openBuildingMode"};
  // Rebuilds the single-player rows of the match settings. Netgame.
  engine::Seam<void()> reloadSinglePlayerSettings{"reloadSinglePlayerSettings"};
  // The match settings of the menu become the list in force for the game. Netgame.
  engine::Seam<void()> putMatchSettingsInForce{"putMatchSettingsInForce"};
  // The chosen option of the match setting in force with that name; -1 (the default) when there is none. Netgame.
  engine::Seam<int32_t(std::string_view name)> getSetting{"getSetting", [](std::string_view) { return -1; }};
  // Host: an object just spawned stays hidden from the clients still loading. Netgame.
  engine::Seam<void(engine::net::NetworkObject& object)> syncSpawnForLoadingPlayers{"syncSpawnForLoadingPlayers"};

  // ---- avatars and bots (actors) ----
  // The object carries a player's avatar. Default: it is a player object of the network.
  engine::Seam<bool(engine::SceneObject& object)> isPlayer{"isPlayer", DefaultIsPlayer};
  // The object carries a bot. Default: false.
  engine::Seam<bool(engine::SceneObject& object)> isAi{"isAi"};
  // Host: the avatar of that client is teleported there on its own peer.
  // False (the default) when the client has no avatar: nothing is sent.
  engine::Seam<bool(uint64_t clientId, engine::Vec3 position)> forcePlayerTeleport{"forcePlayerTeleport"};
  // The name of the item in the local player's hands; none (the default)
  // without a local inventory or with nothing in hands.
  engine::Seam<std::optional<std::string>()> itemInHands{"itemInHands"};
  // The button panel's six translation buttons / its remove and paint buttons shown or hidden.
  engine::Seam<void(bool shown)> toggleBuildingButtons{"toggleBuildingButtons"};
  engine::Seam<void(bool shown)> toggleStructureButtons{"toggleStructureButtons"};
  // A copy that is no real vehicle (the building tool's ghost) loses its
  // vehicle, so it counts toward no vehicle limit. Absent: nothing to strip.
  engine::Seam<void(engine::SceneObject& copy)> stripVehicle{"stripVehicle"};
  // The rocket launchers of a block go (blocks of the Building mode launch nothing).
  engine::Seam<void(engine::SceneObject& block)> removeMissileLaunchers{"removeMissileLaunchers"};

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
  // The end of every damage job and every build: cover walls re-test their openings (modes).
  engine::Event<> updateWallsAtPoints;
  // A bot cover wall made with a block: placed at the local pose (position,
  // Euler degrees, scale) relative to the block, then left standing on its
  // own. Absent: blocks come without cover walls.
  engine::Seam<void(engine::SceneObject& block, engine::Vec3 pos, engine::Vec3 rot, engine::Vec3 scl)> makeCoverWall{
      "makeCoverWall"};
  // A client's copy of a block: its breakable props play no effects of their own.
  engine::Seam<void(engine::SceneObject& block)> quietBreakableProps{"quietBreakableProps"};

  // ---- blocks (world) ----
  // Host: a client that joined is still to be sent its block replay (the
  // late-join snapshot names blocks' structures by the Ids that follow it).
  // Default: false.
  engine::Seam<bool(uint64_t clientId)> awaitsBlockReplay{"awaitsBlockReplay"};
  // Host: a client's block replay, with its structure Ids, has been sent.
  engine::Event<uint64_t> blockReplaySent;
  // The object carries a navigation-mesh surface. Default: false.
  engine::Seam<bool(engine::SceneObject& object)> hasNavMeshSurface{"hasNavMeshSurface"};
  // Rebuilds the navigation mesh of the surface on the object.
  engine::Seam<void(engine::SceneObject& object)> rebuildNavMesh{"rebuildNavMesh"};
  // A vehicle is on the object or one of its ancestors. Default: false.
  engine::Seam<bool(engine::SceneObject& object)> vehicleAbove{"vehicleAbove"};
  // The structures of a loaded scene have registered: level regions bake their levels of detail.
  engine::Event<> bakeLods;

  // ---- custom maps (world) ----
  // A game starts on the map screen's selection: the map creator picks the current map file.
  engine::Seam<void(const std::shared_ptr<Map>& map)> gameStartingOnMap{"gameStartingOnMap"};
  // The block registry's blocks, spawn points and Siege flag go into the current map file (Building.OnSave).
  engine::Seam<void()> fillMapSave{"fillMapSave"};

  // This peer's table.
  static WorldSeams& Get() { return engine::Runtime::Get().System<WorldSeams>(); }

 private:
  static bool DefaultIsPlayer(engine::SceneObject& object);
};
