#pragma once
// LobbySettingButton: one row of the match settings (template "Ui/LobbySetting"):
// the setting's name, its chosen option between previous and next controls,
// and its description. The row's second child holds the previous control
// (its child 0) and the next control (its child 2).
#include "netgame/lobby_setting.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/ui/text.h"

class LobbySettingButton : public engine::Component {
 public:
  // Set with the template.
  engine::Ref<engine::ui::Text> SettingName;
  engine::Ref<engine::ui::Text> Selected;
  engine::Ref<engine::ui::Text> Description;
  // The setting shown.
  LobbySetting ls;

  void Setup(const LobbySetting& l);
  void SelectNext();
  void SelectPrevious();

  // Builds the row template's object.
  static void BuildTemplate(engine::SceneObject& root);

 private:
  void Select(int step);
};
