#pragma once
// UiSettingInstance: one row of the settings screen (template "Ui/Setting"):
// an on/off tick or a choice between previous and next controls. The row
// stores its value under its identifier and has it applied at every change.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/ui/text.h"

class UiSettingInstance : public engine::Component {
 public:
  // Set with the template.
  engine::Ref<engine::ui::Text> OptionName;
  engine::Ref<engine::SceneObject> Checkbox;
  engine::Ref<engine::SceneObject> OptionList;
  engine::Ref<engine::ui::Text> SelectedOptionLabel;
  engine::Ref<engine::SceneObject> Tick;

  // Set at run time: the setting's identifier, its stored value and, for a
  // choice, the option labels untranslated.
  std::string saveId;
  int selectedOption = 0;
  std::vector<std::string> options;
  // Whoever makes the row says who applies its value.
  std::function<void(std::string_view settingId, int setting)> apply;

  // An on/off row, then a choice row; both load the stored value and apply it.
  void SetupSetting(std::string_view name, std::string_view identifier, int DefaultOption);
  void SetupSetting(std::string_view name, std::string_view identifier, std::vector<std::string> options,
                    int defaultOption);

  // Bound to the row's controls. Choices do not wrap around; a stored value
  // outside the options moves only into them.
  void OnTicked();
  void SelectNextOption();
  void SelectPreviousOption();

 private:
  void Begin(std::string_view name, std::string_view identifier, int defaultOption, bool choice);
  void ShowValue();
  void StoreAndApply();
  void Apply();
};
