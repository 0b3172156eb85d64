#pragma once
// InputField: one line of text entry. Pressing it gives it focus (and asks
// for text entry: the on-screen keyboard on touch devices); typed text is
// appended, Backspace removes the last character, Return or a press
// elsewhere ends the edit. `characterLimit` counts UTF-16 code units (0: no
// limit); a character that would pass it is not taken, and a surrogate pair
// is never split. Control characters are dropped.
#include <string>
#include <string_view>

#include "platform/core/event.h"
#include "platform/input/input.h"
#include "platform/ui/selectable.h"

namespace engine::ui {

class Text;

class InputField : public Selectable, public PointerClickHandler {
 public:
  Ref<Text> textComponent;
  Ref<Graphic> placeholder;  // shown while the text is empty
  int characterLimit = 0;
  Event<const std::string&> onValueChanged;
  Event<const std::string&> onEndEdit;

  const std::string& text() const { return text_; }
  // Applies the character limit; raises onValueChanged when the text changes and `notify` is set.
  void SetText(std::string_view text, bool notify = true);
  bool isFocused() const { return focused_; }
  void ActivateInputField();
  // Ends the edit (raising onEndEdit) when the field has focus.
  void DeactivateInputField();

  // Typed text and editing keys, routed by the event system to the focused field.
  void ProcessText(std::string_view utf8);
  void ProcessKey(Key key);

  void Start() override;
  void LateUpdate() override;
  void OnDisable() override;
  void OnPointerClick(const PointerEventData& e) override;
  void OnSelect() override;
  void OnDeselect() override;

 private:
  void Show();
  std::string text_;
  bool focused_ = false;
};

}  // namespace engine::ui
