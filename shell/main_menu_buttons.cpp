#include "shell/main_menu_buttons.h"

#include <system_error>

#include "common/game_seams.h"
#include "common/map_files.h"

namespace {
namespace fs = std::filesystem;

// A map file in one of the maps folder's sub-folders.
bool AnyCustomMap() {
  std::error_code ec;
  for (fs::directory_iterator folder(MapsFolder(), ec), end; !ec && folder != end; folder.increment(ec)) {
    if (!folder->is_directory(ec)) continue;
    for (fs::directory_iterator file(folder->path(), ec); !ec && file != end; file.increment(ec))
      if (file->is_regular_file(ec) && IsMapFile(file->path())) return true;
    ec.clear();
  }
  return false;
}
}  // namespace

void MainMenuButtons::ShowOnly(const engine::Ref<engine::SceneObject>& group) {
  for (const auto& g : {MainButtons, GamemodeSelectionButtons, BuildingModeSelection})
    if (engine::SceneObject* o = g.get()) o->SetActive(g == group);
}

void MainMenuButtons::ToMainButtons() {
  ShowOnly(MainButtons);
}

void MainMenuButtons::OpenModeSelection() {
  if (Seams().setMapFirstCreated) Seams().setMapFirstCreated(false);
  if (Seams().clearCurrentSaveFile) Seams().clearCurrentSaveFile();
  ShowOnly(GamemodeSelectionButtons);
}

void MainMenuButtons::OpenBuildingModeSelection() {
  ShowOnly(BuildingModeSelection);
  if (engine::SceneObject* edit = BuildingModeEditButton.get()) edit->SetActive(AnyCustomMap());
}

void MainMenuButtons::Awake() {
  ToMainButtons();
}
