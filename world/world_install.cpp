#include "world/world_install.h"

#include <memory>

#include "common/game_seams.h"
#include "world/map.h"
#include "world/map_selection_screen.h"
#include "world/workshop_ui.h"

void InstallWorldSeams() {
  GameSeams& game = Seams();
  game.openMapSelectionScreen.Install([](bool showCustomMaps, bool showOnlyCustomMaps) {
    if (MapSelectionScreen* screen = MapSelectionScreen::instance.get())
      screen->OpenMapSelecteionScreen(showCustomMaps, showOnlyCustomMaps);
  });
  game.selectMap.Install([](std::string_view name) {
    MapSelectionScreen* screen = MapSelectionScreen::instance.get();
    std::shared_ptr<Map> map = screen ? screen->GetMap(name) : nullptr;
    if (map) screen->OnMapSelected(map);
    return bool(map);
  });
  game.selectedMapIsCustom.Install([] {
    std::shared_ptr<Map> map = MapSelectionScreen::SelectedMap();
    return map && map->Custom;
  });
  game.mapLoadingStarted += [](bool customMap) {
    MapSelectionScreen::PlayingOnCustomMap = customMap;
    if (MapSelectionScreen* screen = MapSelectionScreen::instance.get()) screen->LoadingStarted = true;
  };
  game.toggleWorkshop.Install([] {
    if (WorkshopUi* workshop = WorkshopUi::instance.get()) workshop->ToggleUi();
  });
}
