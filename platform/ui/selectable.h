#pragma once
// Selectable: the base of controls (button, toggle, slider, input field). It
// takes the press of its object, tints its target graphic by state, and is
// selected (given focus) when pressed. A control that is not interactable
// still takes the press, so nothing under it reacts, but does nothing.
#include "platform/core/math.h"
#include "platform/scene/component.h"
#include "platform/ui/graphic.h"
#include "platform/ui/pointer_event.h"

namespace engine::ui {

struct ColorBlock {
  Color normalColor = Color::White();
  Color pressedColor{0.784f, 0.784f, 0.784f, 1.f};
  Color disabledColor{0.784f, 0.784f, 0.784f, 0.502f};
};

class Selectable : public Component, public PointerDownHandler, public PointerUpHandler, public SelectHandler {
 public:
  bool interactable = true;
  // The graphic tinted by state; none: the graphic on this object.
  Ref<Graphic> targetGraphic;
  ColorBlock colors;

  bool IsInteractable() const { return interactable && isActiveAndEnabled(); }
  bool pressed() const { return pressed_; }
  Graphic* target() const;

  void OnPointerDown(const PointerEventData& e) override;
  void OnPointerUp(const PointerEventData& e) override;
  void OnDisable() override;
  void LateUpdate() override;

 protected:
  void ApplyTint();

 private:
  bool pressed_ = false;
};

}  // namespace engine::ui
