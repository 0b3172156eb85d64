#include "shell/localized_text.h"

#include <algorithm>

#include "platform/scene/scene_object.h"
#include "shell/language_manager.h"

constinit thread_local std::vector<engine::Ref<LocalizedText>> LocalizedText::localizedTexts;

void LocalizedText::Register() {
  std::erase_if(localizedTexts, [](const engine::Ref<LocalizedText>& t) { return !t; });
  if (std::find(localizedTexts.begin(), localizedTexts.end(), this) == localizedTexts.end())
    localizedTexts.emplace_back(this);
}

void LocalizedText::Awake() {
  text = GetComponent<engine::ui::Text>();
  // A copy of a label keeps the original it was made with, not the
  // translation it happened to show.
  if (original.empty() && text) original = text->text;
  Register();
  Localize();
}

void LocalizedText::OnEnable() {
  if (original.empty() && text) original = text->text;
  text = GetComponent<engine::ui::Text>();
  Register();
  Localize();
}

void LocalizedText::Localize() {
  if (!text) text = GetComponent<engine::ui::Text>();
  if (!text) return;
  text->text = LanguageManager::GetLocalizedString(original);
}

void LocalizedText::LocalizeAll() {
  std::erase_if(localizedTexts, [](const engine::Ref<LocalizedText>& t) { return !t; });
  // Index by index: a label's translation must not invalidate the walk.
  for (size_t i = 0; i < localizedTexts.size(); ++i)
    if (LocalizedText* t = localizedTexts[i].get()) t->Localize();
}
