/*
 * Keeps the target graphic's tint in step with the control's state. LateUpdate applies it again,
 * so direct writes to interactable or colors show without a call.
 */
#include "platform/ui/selectable.h"

#include "platform/scene/scene_object.h"

namespace engine::ui {

Graphic* Selectable::target() const {
  if (Graphic* g = targetGraphic.get()) return g;
  return GetComponent<Graphic>();
}

void Selectable::OnPointerDown(const PointerEventData&) {
  pressed_ = true;
  ApplyTint();
}

void Selectable::OnPointerUp(const PointerEventData&) {
  pressed_ = false;
  ApplyTint();
}

// Drops a held press, so the control does not come back looking pressed.
void Selectable::OnDisable() {
  pressed_ = false;
  ApplyTint();
}

void Selectable::LateUpdate() {
  ApplyTint();
}

void Selectable::ApplyTint() {
  Graphic* g = target();
  if (!g) return;
  g->SetTint(!interactable ? colors.disabledColor : pressed_ ? colors.pressedColor : colors.normalColor);
}

}  // namespace engine::ui
