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
  // A change rebuilds the settings screen's rows and re-translates every
  // live label; the same language again does nothing.
  static void ChangeLanguage(int id);

  // Set by the settings screen: rebuilds its rows when one is live.
  using Hook = void (*)();
  static constinit thread_local Hook reloadSettingsScreen;

  void Awake() override;
};
