#pragma once
// SimulatedInput: pointer and keyboard input for headless runs and tests,
// through the same path as the window's (the input queue, then raycasts and
// routing in the next frame's input phase).
//
//   SimulatedInput::Click(*okButton);   // down and up at its centre
//   runtime.Frame();                    // the click lands here
//   SimulatedInput::Type("Привет");
//   SimulatedInput::PressKey(Key::Return);
#include <cstdint>
#include <string_view>

#include "platform/core/math.h"
#include "platform/input/input.h"

namespace engine {
class SceneObject;
}

namespace engine::ui {

class SimulatedInput {
 public:
  // The device id Click and Tap use (a finger of its own).
  static constexpr int64_t kTapDevice = 9000;

  // Centre of an object's rectangle in screen pixels; (0, 0) outside a canvas.
  static Vec2 CenterOf(const SceneObject& object);
  // A finger down and up at the centre of `object`; false (nothing queued) outside a canvas.
  static bool Click(const SceneObject& object);
  static void Tap(Vec2 position);
  // One finger, by a device id of the caller's choosing, held across frames.
  static void Press(int64_t device, Vec2 position) { Input::InjectTouchDown(device, position); }
  static void Move(int64_t device, Vec2 position) { Input::InjectTouchMove(device, position); }
  static void Release(int64_t device, Vec2 position) { Input::InjectTouchUp(device, position); }
  static void Type(std::string_view utf8) { Input::InjectText(utf8); }
  static void PressKey(Key key);
};

}  // namespace engine::ui
