/*
 * Switches the main menu between its button groups: whichever group is opened becomes active and
 * the other two inactive. Waking opens the main buttons.
 */
#include "shell/main_menu_buttons.h"

#include "world/map_creator.h"
#include "world/map_storage.h"

void MainMenuButtons::ShowOnly(const engine::Ref<engine::SceneObject>& group) {
  // A group the scene did not set is skipped.
  for (const auto& g : {MainButtons, GamemodeSelectionButtons, BuildingModeSelection})
    if (engine::SceneObject* o = g.get()) o->SetActive(g == group);
}

void MainMenuButtons::ToMainButtons() {
  ShowOnly(MainButtons);
}

void MainMenuButtons::OpenModeSelection() {
  // Both statics outlive this menu, so a save file left from an earlier visit would still be set
  // here.
  MapCreator::MapFirstCreated = false;
  MapCreator::CurrentSaveFile.reset();
  ShowOnly(GamemodeSelectionButtons);
}

void MainMenuButtons::OpenBuildingModeSelection() {
  ShowOnly(BuildingModeSelection);
  // There is a map to edit when a map folder holds a map file.
  if (engine::SceneObject* edit = BuildingModeEditButton.get()) edit->SetActive(!MapStorage::List().empty());
}

void MainMenuButtons::Awake() {
  ToMainButtons();
}
