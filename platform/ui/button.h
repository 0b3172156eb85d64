#pragma once
// Button: raises `onClick` when clicked (pressed and released on it) while interactable.
#include "platform/core/event.h"
#include "platform/ui/selectable.h"

namespace engine::ui {

class Button : public Selectable, public PointerClickHandler {
 public:
  Event<> onClick;

  void OnPointerClick(const PointerEventData& e) override;
};

}  // namespace engine::ui
