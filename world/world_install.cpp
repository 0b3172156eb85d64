/*
 * Binds the world's map screen, workshop panel, navigation and blocks to the two seam tables, so
 * callers reach them without including their headers. The lambdas capture nothing and look up the
 * current instance on each call. Installing therefore needs no screen or building to exist yet,
 * and a call made while one is absent does nothing or returns false.
 */
#include "world/world_install.h"

#include <memory>

#include "common/game_seams.h"
#include "platform/nav/nav_mesh.h"
#include "platform/nav/nav_surface.h"
#include "platform/net/network_manager.h"
#include "platform/scene/scene_object.h"
#include "world/building.h"
#include "world/map.h"
#include "world/map_creator.h"
#include "world/map_selection_screen.h"
#include "world/workshop_ui.h"
#include "world/world_seams.h"

void InstallWorldSeams() {
  GameSeams& game = Seams();
  game.openMapSelectionScreen.Install([](bool showCustomMaps, bool showOnlyCustomMaps) {
    if (MapSelectionScreen* screen = MapSelectionScreen::instance.get())
      screen->OpenMapSelecteionScreen(showCustomMaps, showOnlyCustomMaps);
  });
  game.selectMap.Install([](std::string_view name) {
    MapSelectionScreen* screen = MapSelectionScreen::instance.get();
    // A map can only come from a screen, so a non-null map also proves that screen is non-null
    // below.
    std::shared_ptr<Map> map = screen ? screen->GetMap(name) : nullptr;
    if (map) screen->OnMapSelected(map);
    return bool(map);
  });
  game.selectedMapIsCustom.Install([] {
    std::shared_ptr<Map> map = MapSelectionScreen::SelectedMap();
    return map && map->Custom;
  });
  game.mapLoadingStarted += [](bool customMap) {
    // Static, so the flag is kept even when no map screen exists to be marked as loading.
    MapSelectionScreen::PlayingOnCustomMap = customMap;
    if (MapSelectionScreen* screen = MapSelectionScreen::instance.get()) screen->LoadingStarted = true;
  };
  game.toggleWorkshop.Install([] {
    if (WorkshopUi* workshop = WorkshopUi::instance.get()) workshop->ToggleUi();
  });

  // Navigation: the bots live on the host, so clients build no mesh and move no agent.
  engine::nav::NavMesh::Get().SetActiveQuery([] {
    const engine::net::NetworkManager* manager = engine::net::NetworkManager::current();
    // No manager, or one not listening, counts as local play and gives true; a listening peer that
    // is not the host gives false.
    return !manager || !manager->IsListening() || manager->IsHost();
  });
  WorldSeams& world = WorldSeams::Get();
  world.hasNavMeshSurface.Install(
      [](engine::SceneObject& object) { return object.GetComponent<engine::nav::NavSurface>() != nullptr; });
  world.rebuildNavMesh.Install([](engine::SceneObject& object) {
    if (auto* surface = object.GetComponent<engine::nav::NavSurface>()) surface->Rebuild();
  });
  world.gameStartingOnMap.Install(MapCreator::OnGameStarting);
  world.fillMapSave.Install([] {
    if (Building* building = Building::instance.get()) building->OnSave();
  });
  world.awaitsBlockReplay.Install([](uint64_t clientId) {
    const Building* building = Building::instance.get();
    // False before the building spawns and on clients; on the server it stays true until this
    // client's replay is sent.
    return building && building->IsSpawned() && building->IsServer() && !building->ReplaySent(clientId);
  });
}
