#pragma once
// FixedTouchField: the look area, covering the screen under the other
// controls. One finger at a time looks; `TouchDist` is its movement in screen
// pixels since the previous frame, read by the camera, the hand sway and the
// vehicles. A finger that holds the joystick never looks.
#include "actors/touch_finger.h"
#include "platform/core/math.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/ui/pointer_event.h"

namespace engine::ui {
class Text;
}

class FixedTouchField : public engine::Component,
                        public TouchFingerIds,
                        public engine::ui::PointerDownHandler,
                        public engine::ui::PointerUpHandler {
 public:
  // The look finger's movement this frame; zero while no finger looks.
  static thread_local engine::Vec2 TouchDist;
  // The look finger's position in the previous frame.
  engine::Vec2 PointerOld{0.f};
  bool Pressed = false;
  // Copies of the two fingers' ids, for display.
  int jstickPointer = -1;
  int cameraPointer = -1;
  // A diagnostic text (normally hidden); set with the scene.
  engine::Ref<engine::ui::Text> DebugText;

  // Computes this frame's TouchDist before the camera, the hand sway and the vehicles read it.
  static constexpr int kInitPriority = -500;

  int InitPriority() const override { return kInitPriority; }
  void Awake() override;
  void Update() override;
  void OnPointerDown(const engine::ui::PointerEventData& e) override;
  void OnPointerUp(const engine::ui::PointerEventData& e) override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  // Free again: no finger looks and nothing moves.
  void Release();
};
