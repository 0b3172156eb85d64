/*
 * Keeps the edited text and focus flag, and mirrors the text into the linked components through
 * Show. Focus can start from a click or from selection and can end from several callbacks; they
 * all meet in the activate and deactivate methods, whose focus checks stop repeated or nested
 * calls.
 */
#include "platform/ui/input_field.h"

#include "platform/core/text.h"
#include "platform/ui/event_system.h"
#include "platform/ui/text.h"

namespace engine::ui {

void InputField::SetText(std::string_view value, bool notify) {
  std::string clean = SanitizeUtf8(value);
  if (characterLimit > 0) clean = TruncateUtf16(clean, size_t(characterLimit));
  // Compared after cleaning and truncation, so input that differs only beyond the limit raises no
  // event.
  if (clean == text_) return;
  text_ = std::move(clean);
  Show();
  if (notify) onValueChanged.Invoke(text_);
}

void InputField::ActivateInputField() {
  if (!IsInteractable() || focused_) return;
  // Set before SetSelected, because the resulting OnSelect calls this method again. Text input is
  // requested last, since a previously focused field turns it off when deselected.
  focused_ = true;
  EventSystem::Get().SetSelected(&gameObject());
  Input::SetTextInputWanted(true);
}

void InputField::DeactivateInputField() {
  if (!focused_) return;
  // Cleared first so that OnDeselect returns at once and onEndEdit is raised a single time.
  focused_ = false;
  Input::SetTextInputWanted(false);
  if (EventSystem::Get().selected() == &gameObject()) EventSystem::Get().SetSelected(nullptr);
  onEndEdit.Invoke(text_);
}

void InputField::ProcessText(std::string_view utf8) {
  if (!focused_) return;
  std::string next = text_;
  size_t units = Utf16Length(next);
  size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t c = DecodeUtf8(utf8, pos);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) continue;
    const size_t need = c >= 0x10000 ? 2 : 1;
    // With limit 5 and 4 units used, a character needing a surrogate pair stops the loop, and the
    // rest of the input is dropped too.
    if (characterLimit > 0 && units + need > size_t(characterLimit)) break;
    AppendUtf8(next, c);
    units += need;
  }
  if (next == text_) return;
  text_ = std::move(next);
  Show();
  onValueChanged.Invoke(text_);
}

void InputField::ProcessKey(Key key) {
  if (!focused_) return;
  if (key == Key::Return || key == Key::KeypadEnter) {
    DeactivateInputField();
    return;
  }
  if (key == Key::Backspace && !text_.empty()) {
    // Drop the last whole code point.
    size_t cut = text_.size() - 1;
    while (cut > 0 && (uint8_t(text_[cut]) & 0xC0) == 0x80) --cut;
    // For bytes 61 C3 A9 the loop steps back from A9 to C3, so cut is 1 and "a" remains.
    text_.resize(cut);
    Show();
    onValueChanged.Invoke(text_);
  }
}

void InputField::Show() {
  if (Text* t = textComponent.get()) t->text = text_;
  if (Graphic* p = placeholder.get()) p->SetEnabled(text_.empty());
}

void InputField::Start() {
  Show();
}

void InputField::LateUpdate() {
  Selectable::LateUpdate();
  if (focused_ && !IsInteractable()) DeactivateInputField();
}

void InputField::OnDisable() {
  Selectable::OnDisable();
  DeactivateInputField();
}

void InputField::OnPointerClick(const PointerEventData&) {
  ActivateInputField();
}
void InputField::OnSelect() {
  ActivateInputField();
}
void InputField::OnDeselect() {
  DeactivateInputField();
}

}  // namespace engine::ui
