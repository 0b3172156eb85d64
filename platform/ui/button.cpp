/*
 * Raises the click event, checking interactability at release rather than at press.
 */
#include "platform/ui/button.h"

namespace engine::ui {

void Button::OnPointerClick(const PointerEventData&) {
  if (IsInteractable()) onClick.Invoke();
}

}  // namespace engine::ui
