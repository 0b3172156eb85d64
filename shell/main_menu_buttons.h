#pragma once
// The main menu's three button groups, one shown at a time: the main
// buttons, the game modes, and the building mode's new-or-edit choice.
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"

class MainMenuButtons : public engine::Component {
 public:
  // Set with the scene.
  engine::Ref<engine::SceneObject> MainButtons;
  engine::Ref<engine::SceneObject> GamemodeSelectionButtons;
  engine::Ref<engine::SceneObject> BuildingModeSelection;
  // Edits an existing custom map; shown only when there is one.
  engine::Ref<engine::SceneObject> BuildingModeEditButton;

  void ToMainButtons();
  void OpenModeSelection();
  void OpenBuildingModeSelection();

  void Awake() override;

 private:
  void ShowOnly(const engine::Ref<engine::SceneObject>& group);
};
