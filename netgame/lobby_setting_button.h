#pragma once
// LobbySettingButton: one row of the match settings (template "Ui/LobbySetting"):
// the setting's name, its chosen option between previous and next controls,
// and its description. The row's second child holds the previous control
// (its child 0) and the next control (its child 2).
//
// The row knows nothing of the lobby or the game: whoever builds it says
// whether its choice may be changed and who hears of a change.
#include <functional>

#include "netgame/lobby_setting.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/ui/text.h"

class LobbySettingButton : public engine::Component {
 public:
  static constexpr const char* kTemplatePath = "Ui/LobbySetting";

  // Set with the template.
  engine::Ref<engine::ui::Text> SettingName;
  engine::Ref<engine::ui::Text> Selected;
  engine::Ref<engine::ui::Text> Description;
  // Asked on every Setup whether the controls show; none: they always do.
  std::function<bool()> editable;
  // Hears the setting after each change of its choice.
  std::function<void(const LobbySetting&)> onChosen;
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
