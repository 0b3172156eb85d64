/*
 * Keeps the name field and the stored nickname in step: enabling loads the stored name, and a
 * change is checked for length before it is passed on. A rejected name shows a message and leaves
 * the stored one alone.
 */
#include "shell/player_name_field.h"

#include "platform/core/text.h"
#include "platform/storage/prefs.h"
#include "shell/language_manager.h"
#include "shell/main_menu.h"

namespace {
void ShowError(engine::ui::Text* error, std::string_view message) {
  if (error) error->text = message.empty() ? std::string() : LanguageManager::GetLocalizedString(message);
}
}  // namespace

void PlayerNameField::OnChanged() {
  engine::ui::InputField* input = field.get();
  if (!input) return;
  const std::string& text = input->text();
  // Counted in UTF-16 units, not bytes: a six-letter Cyrillic name is 12 bytes long but counts as
  // 6.
  const size_t length = engine::Utf16Length(text);
  if (length < kMinLength) {
    ShowError(ErrorMsg.get(), "The name is too short!");
  } else if (length > kMaxLength) {
    ShowError(ErrorMsg.get(), "The name is too long!");
  } else {
    ShowError(ErrorMsg.get(), {});
    MainMenu::SetNickname(text);
  }
}

void PlayerNameField::Awake() {
  // Lets the subscription check that the field still exists before calling it.
  engine::Ref<PlayerNameField> self(this);
  if (engine::ui::InputField* input = field.get())
    input->onValueChanged.Subscribe([self] { return bool(self); }, [self](const std::string&) { self->OnChanged(); });
}

void PlayerNameField::OnEnable() {
  if (engine::ui::InputField* input = field.get())
    input->SetText(engine::storage::Prefs::GetString("PlayerName", ""), false);
  ShowError(ErrorMsg.get(), {});
}
