/*
 * Runs one settings row from stored value to effect. Setup picks the on/off or choice look, loads
 * the value, shows it and applies it without storing; a press of a control changes the value,
 * shows it, stores it and applies it. The callback must be set before setup, or the first
 * application is lost.
 */
#include "shell/ui_setting_instance.h"

#include "platform/scene/scene_object.h"
#include "platform/storage/prefs.h"
#include "shell/language_manager.h"

using engine::storage::Prefs;

void UiSettingInstance::Begin(std::string_view name, std::string_view identifier, int defaultOption, bool choice) {
  if (engine::SceneObject* box = Checkbox.get()) box->SetActive(!choice);
  if (engine::SceneObject* list = OptionList.get()) list->SetActive(choice);
  // The name arrives translated, while the options stay untranslated and are translated when
  // shown.
  if (engine::ui::Text* label = OptionName.get()) label->text = std::string(name);
  saveId = std::string(identifier);
  selectedOption = Prefs::GetInt(saveId, defaultOption);
  ShowValue();
  Apply();
}

void UiSettingInstance::SetupSetting(std::string_view name, std::string_view identifier, int DefaultOption) {
  options.clear();
  Begin(name, identifier, DefaultOption, false);
}

void UiSettingInstance::SetupSetting(std::string_view name, std::string_view identifier,
                                     std::vector<std::string> choices, int defaultOption) {
  options = std::move(choices);
  Begin(name, identifier, defaultOption, true);
}

void UiSettingInstance::ShowValue() {
  if (engine::SceneObject* tick = Tick.get()) tick->SetActive(selectedOption != 0);
  if (engine::ui::Text* label = SelectedOptionLabel.get()) {
    // A stored index the options do not reach (the list changed since) shows nothing.
    const bool known = selectedOption >= 0 && size_t(selectedOption) < options.size();
    label->text = known ? LanguageManager::GetLocalizedString(options[size_t(selectedOption)]) : std::string();
  }
}

void UiSettingInstance::Apply() {
  if (apply) apply(saveId, selectedOption);
}

void UiSettingInstance::StoreAndApply() {
  ShowValue();
  Prefs::SetInt(saveId, selectedOption);
  Apply();
}

void UiSettingInstance::OnTicked() {
  // Any stored value other than 0 counts as on, so a stray 5 turns to 0 here, not to 6.
  selectedOption = selectedOption == 0 ? 1 : 0;
  StoreAndApply();
}

void UiSettingInstance::SelectNextOption() {
  const int last = int(options.size()) - 1;
  if (options.empty() || selectedOption >= last) return;
  // A negative index enters at the first option.
  selectedOption = selectedOption < 0 ? 0 : selectedOption + 1;
  StoreAndApply();
}

void UiSettingInstance::SelectPreviousOption() {
  const int last = int(options.size()) - 1;
  if (options.empty() || selectedOption <= 0) return;
  // With three options, a stored 7 moves to 2, the last one, and the next press to 1.
  selectedOption = selectedOption > last ? last : selectedOption - 1;
  StoreAndApply();
}
