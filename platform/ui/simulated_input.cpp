/*
 * Turns positions and keys into injected input events, with each down queued before its up.
 */
#include "platform/ui/simulated_input.h"

#include "platform/scene/scene_object.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_rect.h"

namespace engine::ui {

Vec2 SimulatedInput::CenterOf(const SceneObject& object) {
  Rect rect;
  RectFrame frame;
  Canvas* canvas = nullptr;
  if (!UiRect::Locate(object, rect, frame, &canvas)) return Vec2(0.f);
  // The frame takes the rectangle into canvas units, and the scale factor takes those to screen
  // pixels.
  return frame.Apply(rect).center() * canvas->scaleFactor();
}

bool SimulatedInput::Click(const SceneObject& object) {
  Rect rect;
  RectFrame frame;
  // Checked here because CenterOf answers (0, 0) outside a canvas, which is also a real screen
  // position.
  if (!UiRect::Locate(object, rect, frame)) return false;
  Tap(CenterOf(object));
  return true;
}

void SimulatedInput::Tap(Vec2 position) {
  Input::InjectTouchDown(kTapDevice, position);
  Input::InjectTouchUp(kTapDevice, position);
}

void SimulatedInput::PressKey(Key key) {
  Input::InjectKey(key, true);
  Input::InjectKey(key, false);
}

}  // namespace engine::ui
