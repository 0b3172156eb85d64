/*
 * Finds the finger behind a pointer event by matching its position against the current touches.
 */
#include "actors/touch_finger.h"

#include "platform/input/input.h"

int FingerOf(const engine::ui::PointerEventData& e) {
  for (const engine::Touch& t : engine::Input::touches()) {
    const engine::Vec2 d = t.position - e.position;
    if (glm::dot(d, d) < 1e-10f) return t.fingerId;
  }
  return e.pointerId;
}
