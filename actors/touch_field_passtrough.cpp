#include "actors/touch_field_passtrough.h"

#include "actors/fixed_touch_field.h"

using namespace engine;

void TouchFieldPasstrough::OnPointerDown(const ui::PointerEventData& e) {
  // A hidden look area takes no finger: it would never hear of its release.
  FixedTouchField* field = touchfield.get();
  if (field && field->isActiveAndEnabled()) field->OnPointerDown(e);
  cache = e;
}

void TouchFieldPasstrough::OnPointerUp(const ui::PointerEventData& e) {
  // Forgotten once released: the finger's id may later belong to another look.
  cache.reset();
  if (FixedTouchField* field = touchfield.get()) field->OnPointerUp(e);
}

void TouchFieldPasstrough::OnDisable() {
  if (!cache) return;
  const ui::PointerEventData e = *cache;
  cache.reset();
  if (FixedTouchField* field = touchfield.get()) field->OnPointerUp(e);
}
