#pragma once
// DesktopKeys: the keys and the mouse of a desktop, beside the button panel,
// which reads none itself. On a touch device no key is ever held, so nothing
// here acts.
//
// - Left Shift held in play (no menu holds the pointer, no secondary screen
//   or pause menu open, the window focused) locks the pointer, and the camera
//   reads the mouse; meanwhile the left button presses the current fire
//   button (on foot, or the vehicle's when it shows one). Letting go of
//   Shift, a menu opening or losing focus frees it and lets go of a held fire.
//   Otherwise the mouse is a finger on the on-screen controls.
// - Q and F press the spawn-menu and flashlight buttons while those are shown.
// - In a vehicle: W/S and the up/down arrows work the forward and back pedals
//   (car, tank, truck), Space the brake (car, truck) or the ascent
//   (helicopter, forward pedal), Left Control the descent (back pedal).
//   Steering comes from the joystick's own reading of the keys.
#include "platform/scene/component.h"

class UiButtons;

class DesktopKeys : public engine::Component {
 public:
  bool pointerLocked() const { return locked_; }

  void Update() override;
  void OnDisable() override;

 private:
  enum class Fire { None, OnFoot, Vehicle };
  void Unlock(UiButtons* panel);
  void PressFire(UiButtons& panel);
  void ReleaseFire(UiButtons* panel);
  void Pedals(UiButtons& panel, bool typing);
  static void Hold(UiButtons& panel, bool key, bool& mine, bool down, void (UiButtons::*press)(),
                   void (UiButtons::*release)());

  bool locked_ = false;
  Fire fire_ = Fire::None;
  // The pedals these keys pressed (a finger on the on-screen pedal is left alone).
  bool forward_ = false, back_ = false, brake_ = false;
};
