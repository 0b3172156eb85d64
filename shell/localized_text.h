#pragma once
// LocalizedText: keeps a static label in the current language. It remembers
// the label as written and shows its translation, again after every change
// of language.
#include <string>
#include <vector>

#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/ui/text.h"

class LocalizedText : public engine::CloneableComponent<LocalizedText> {
 public:
  // Every label registered on this peer, in order of registration. Held by
  // handles, so a destroyed label reads as gone; such entries are dropped.
  static constinit thread_local std::vector<engine::Ref<LocalizedText>> localizedTexts;

  // Set with the scene; nothing reads it.
  std::string DesktopText;
  // The label as written, before translation.
  std::string original;
  // The text component it translates.
  engine::Ref<engine::ui::Text> text;

  void Localize();

  // Localize on every live registered label, in order, dropping the gone.
  static void LocalizeAll();

  void Awake() override;
  void OnEnable() override;

 private:
  void Register();
};
