#pragma once
// The interface speaks English (texts as written in the scenes and the code)
// or Russian, looked up in one fixed table keyed by the lower-case English text.
#include <span>
#include <string>
#include <string_view>

#include "platform/scene/component.h"
#include "platform/scene/object.h"

struct Translation {
  std::string_view key;    // English, lower-case
  std::string_view value;  // Russian
};

class LanguageManager : public engine::Component {
 public:
  // The first manager woken; it persists across scene loads.
  static constinit thread_local engine::Ref<LanguageManager> instance;
  // 0 English; any other value Russian.
  static constinit thread_local int Language;

  // The translation table in the order it is filled.
  static std::span<const Translation> RussianLanguage();

  // English as written for language 0; otherwise the table's entry for the
  // lower-cased text, falling back to the text itself.
  static std::string GetLocalizedString(std::string_view text);
  // A change raises the language-changed event of the seam table (labels
  // re-translate, the settings screen rebuilds its rows); the same language
  // again does nothing.
  static void ChangeLanguage(int id);

  void Awake() override;
};
