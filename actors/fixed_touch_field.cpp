#include "actors/fixed_touch_field.h"

#include "actors/touch_finger.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/ui/text.h"

using namespace engine;

thread_local Vec2 FixedTouchField::TouchDist{0.f};

void FixedTouchField::Awake() {
  // The last scene's look area may have gone with a finger on it.
  Release();
}

void FixedTouchField::Update() {
  const std::vector<Touch>& touches = Input::touches();
  if (ui::Text* text = DebugText.get())
    text->text = Str("Tf: ", PointerId, "\nJs: ", JoystickPointerId, "\nTouchCnt: ", touches.size());
  if (Pressed) {
    const Touch* looking = nullptr;
    for (const Touch& t : touches)
      if (t.fingerId == PointerId) looking = &t;
    if (PointerId >= 0 && looking) {
      if (ui::Text* text = DebugText.get()) text->color = Color::White();
      TouchDist = looking->position - PointerOld;
      PointerOld = looking->position;
    } else {
      // The finger vanished without a release: it moves nothing until released.
      TouchDist = Vec2(0.f);
    }
  } else {
    TouchDist = Vec2(0.f);
  }
  jstickPointer = JoystickPointerId;
  cameraPointer = PointerId;
}

void FixedTouchField::OnPointerDown(const ui::PointerEventData& e) {
  const int id = FingerOf(e);
  if (id == JoystickPointerId || PointerId != -1 || Pressed) return;
  Pressed = true;
  PointerId = id;
  PointerOld = e.position;
}

void FixedTouchField::OnPointerUp(const ui::PointerEventData& e) {
  if (FingerOf(e) != PointerId) return;
  Pressed = false;
  PointerId = -1;
}

void FixedTouchField::OnDisable() {
  // A hidden look area gets no release from the pointer; let go now.
  Release();
}

void FixedTouchField::OnDestroy() {
  Release();
}

void FixedTouchField::Release() {
  Pressed = false;
  PointerId = -1;
  TouchDist = Vec2(0.f);
}
