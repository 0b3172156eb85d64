#pragma once
// Small helpers of the lobby screens: translated texts and references that may be empty.
#include <string>
#include <string_view>

#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/text.h"
#include "shell/language_manager.h"

namespace screen_text {

inline std::string Tr(std::string_view text) {
  return LanguageManager::GetLocalizedString(text);
}

inline void SetActive(const engine::Ref<engine::SceneObject>& o, bool active) {
  if (o) o->SetActive(active);
}

inline void SetText(const engine::Ref<engine::ui::Text>& t, const std::string& text) {
  if (t) t->text = text;
}

}  // namespace screen_text
