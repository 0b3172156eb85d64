/*
 * Each frame turns the state of keys and mouse into calls on the button panel. The pointer lock is
 * settled first, because the mouse fires only while this component holds it; the panel buttons and
 * pedals follow. The lock, the fire press and the pedal presses are remembered between frames, so
 * that a release matches what was pressed even if the player has changed vehicles meanwhile.
 */
#include "actors/desktop_keys.h"

#include "actors/ui_buttons.h"
#include "platform/input/cursor.h"
#include "platform/input/input.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/event_system.h"

using namespace engine;

namespace {

bool Shown(const UiButtons::ObjectRef& button) {
  const SceneObject* o = button.get();
  return o && o->activeInHierarchy();
}

}  // namespace

void DesktopKeys::Update() {
  UiButtons* panel = UiButtons::instance.get();
  if (!panel) {
    Unlock(nullptr);
    return;
  }
  const bool typing = ui::EventSystem::Typing();
  const bool look = Input::GetKey(Key::LeftShift) && !typing && Input::hasFocus() && !UiButtons::MenuHoldsCursor &&
                    !panel->SecondaryUiOpened() && !panel->PauseMenuOpened();
  if (look && !locked_) {
    Cursor::SetLockState(CursorLockMode::Locked);
    locked_ = true;
  } else if (!look) {
    Unlock(panel);
  }
  if (locked_) {
    if (Input::GetMouseButtonDown(0)) PressFire(*panel);
    if (Input::GetMouseButtonUp(0)) ReleaseFire(panel);
  }
  if (!typing) {
    if (Input::GetKeyDown(Key::Q) && Shown(panel->SpawnMenuButton)) panel->OpenSpawnMenu();
    if (Input::GetKeyDown(Key::F) && Shown(panel->FlashlightButton)) panel->ToggleFlashlight();
  }
  Pedals(*panel, typing);
}

void DesktopKeys::OnDisable() {
  Unlock(UiButtons::instance.get());
}

void DesktopKeys::Unlock(UiButtons* panel) {
  // Runs in every frame without a look, so a cursor state set elsewhere must be left alone unless
  // the lock is ours.
  if (!locked_) return;
  locked_ = false;
  Cursor::SetLockState(CursorLockMode::None);
  ReleaseFire(panel);
}

void DesktopKeys::PressFire(UiButtons& panel) {
  if (fire_ != Fire::None) return;
  // In a vehicle without a ShootButton nothing is pressed and `fire_` stays None, so the later
  // release calls nothing.
  if (!panel.vehicle) {
    panel.ShootDown();
    fire_ = Fire::OnFoot;
  } else if (panel.vehicle->ShootButton) {
    panel.VehicleShootDown();
    fire_ = Fire::Vehicle;
  }
}

void DesktopKeys::ReleaseFire(UiButtons* panel) {
  const Fire held = fire_;
  // Cleared before the panel is checked: with the panel gone, a press left standing would block
  // every later PressFire.
  fire_ = Fire::None;
  if (!panel) return;
  if (held == Fire::OnFoot) panel->ShootUp();
  if (held == Fire::Vehicle) panel->VehicleShootUp();
}

void DesktopKeys::Pedals(UiButtons& panel, bool typing) {
  bool forward = false, back = false, brake = false;
  // While typing or on foot all three stay false, which makes Hold release any pedal these keys
  // still press.
  if (panel.vehicle && !typing) {
    const bool w = Input::GetKey(Key::W) || Input::GetKey(Key::UpArrow);
    const bool s = Input::GetKey(Key::S) || Input::GetKey(Key::DownArrow);
    switch (panel.vehicle->kind) {
      case VehicleKind::Helicopter:
        forward = Input::GetKey(Key::Space);
        back = Input::GetKey(Key::LeftControl);
        break;
      case VehicleKind::Tank:
        forward = w;
        back = s;
        break;
      case VehicleKind::Car:
      case VehicleKind::RocketTruck:
        forward = w;
        back = s;
        brake = Input::GetKey(Key::Space);
        break;
    }
  }
  Hold(panel, forward, forward_, panel.Accelerating, &UiButtons::CarAccelerateDown, &UiButtons::CarAccelerateUp);
  Hold(panel, back, back_, panel.Deaccelerating, &UiButtons::CarDecelerateDown, &UiButtons::CarDecelerateUp);
  // Any brake amount above zero counts as down, so Space does not press again over it.
  Hold(panel, brake, brake_, panel.CarBrakes > 0.f, &UiButtons::CarBrakeDown, &UiButtons::CarBrakeUp);
}

// A held key presses its pedal whenever it is up (also after a finger let go of it), and
// lets go only of a press of its own: a finger that held the pedal first keeps it.
void DesktopKeys::Hold(UiButtons& panel, bool key, bool& mine, bool down, void (UiButtons::*press)(),
                       void (UiButtons::*release)()) {
  if (key && !down) {
    (panel.*press)();
    mine = true;
  } else if (!key && mine) {
    (panel.*release)();
    mine = false;
  }
}
