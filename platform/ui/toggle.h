#pragma once
// Toggle: on or off, flipped by a click; `graphic` (the check mark) is shown while on.
#include "platform/core/event.h"
#include "platform/ui/selectable.h"

namespace engine::ui {

class Toggle : public Selectable, public PointerClickHandler {
 public:
  Ref<Graphic> graphic;
  Event<bool> onValueChanged;

  bool isOn() const { return isOn_; }
  // Raises onValueChanged when the state changes and `notify` is set.
  void SetIsOn(bool on, bool notify = true);

  void Start() override;
  void OnPointerClick(const PointerEventData& e) override;

 private:
  void ShowGraphic();
  bool isOn_ = false;
};

}  // namespace engine::ui
