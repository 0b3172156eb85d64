#pragma once
// Joystick: the on-screen stick that moves the player and steers vehicles.
// A finger dragging on it gives `input`, each axis in [-1, 1], and the knob
// follows the finger up to the rim. The stick remembers its finger in
// `JoystickPointerId` and the look area (FixedTouchField) remembers its own,
// so neither takes the other's finger.
//
// On a desktop the movement keys (W/A/S/D, the arrows) move the stick while no
// finger holds it: they give a walk of length 0.99, a run (length 1) with Left
// Control.
//
// Variants override the first-frame set-up (Start), the pointer-down handler,
// HandleInput and the pointer-up handler; the drag handler is the same for all.
#include "actors/touch_finger.h"
#include "platform/core/math.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/ui/pointer_event.h"

namespace engine::render {
class Camera;
}
namespace engine::ui {
class Canvas;
class UiRect;
}  // namespace engine::ui

// Which axes the stick reports.
enum class AxisOptions { Both = 0, Horizontal = 1, Vertical = 2 };

class Joystick : public engine::Component,
                 public TouchFingerIds,
                 public engine::ui::PointerDownHandler,
                 public engine::ui::DragHandler,
                 public engine::ui::PointerUpHandler {
 public:
  // The scene's joystick; set when it wakes.
  static constinit thread_local engine::Ref<Joystick> instance;

  // How far the knob travels, in units of the background's radius.
  float handleRange = 1.f;
  // Input lengths up to this count as no input.
  float deadZone = 0.f;
  AxisOptions axisOptions = AxisOptions::Both;
  // Report the axis as -1, 0 or 1.
  bool snapX = false;
  bool snapY = false;
  // The stick's base and its knob (a child of the base); set with the scene.
  engine::Ref<engine::ui::UiRect> background;
  engine::Ref<engine::ui::UiRect> handle;
  // Found on the first frame: the joystick's own rectangle, the root canvas
  // above it, and the camera the canvas renders through (overlays: none).
  engine::Ref<engine::ui::UiRect> baseRect;
  engine::Ref<engine::ui::Canvas> canvas;
  engine::Ref<engine::render::Camera> cam;
  engine::Vec2 input{0.f};

  // The finger that moves the stick is `JoystickPointerId` (TouchFingerIds).

  // Runs before the body and the vehicles read the stick in their steps.
  static constexpr int kInitPriority = -500;

  float Horizontal() const;
  float Vertical() const;
  engine::Vec2 Direction() const { return {Horizontal(), Vertical()}; }
  float HandleRange() const { return handleRange; }
  void SetHandleRange(float value);
  float DeadZone() const { return deadZone; }
  void SetDeadZone(float value);
  bool SnapX() const { return snapX; }
  void SetSnapX(bool value) { snapX = value; }
  bool SnapY() const { return snapY; }
  void SetSnapY(bool value) { snapY = value; }

  int InitPriority() const override { return kInitPriority; }
  void Awake() override;
  void Start() override;
  void OnPointerDown(const engine::ui::PointerEventData& e) override;
  void OnDrag(const engine::ui::PointerEventData& e) final;
  bool UseDragThreshold() const final { return false; }
  void OnPointerUp(const engine::ui::PointerEventData& e) override;
  void FixedUpdate() override;
  void Update() override;
  void OnDisable() override;
  void OnDestroy() override;

 protected:
  // Shapes `input` from the drag: no input inside the dead zone, and the knob
  // stops at the rim. `normalised` is `input` of length 1 (zero for none).
  virtual void HandleInput(float magnitude, engine::Vec2 normalised, engine::Vec2 radius,
                           const engine::render::Camera* camera);
  // Snaps one axis to -1, 0 or 1; with both axes reported, the stick snaps to eight directions.
  float SnapFloat(float value, AxisOptions snapAxis) const;
  // Half the background's size, in canvas units.
  engine::Vec2 Radius() const;

 private:
  // Free again: no finger, no input, the knob centred.
  void Release();
  // The movement keys drive the stick while no finger holds it.
  void ApplyKeys();
  void PlaceHandle(engine::Vec2 radius);
};

// The stick placed once, where it stays.
class FixedJoystick : public Joystick {};
