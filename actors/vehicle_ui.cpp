/*
 * Switches the vehicle buttons to match the flags of the vehicle passed in; each call sets all
 * six, so none stays visible from a previous vehicle, and an unset button is skipped.
 */
#include "actors/vehicle_ui.h"

#include "platform/scene/scene_object.h"
#include "shell/settings_manager.h"

using namespace engine;

namespace {
void Show(const Ref<SceneObject>& object, bool shown) {
  if (SceneObject* o = object.get()) o->SetActive(shown);
}
}  // namespace

void VehicleUi::UpdateButtons(const VehicleView& vehicle) {
  Show(ResupplyButton, vehicle.ResupplyButton);
  Show(Crosshair, vehicle.Crosshair);
  Show(RotateButtons, vehicle.RotateButtons);
  Show(ShootButton, vehicle.ShootButton);
  Show(BrakeButton, vehicle.BrakeButton);
  Show(LeftShootButton, vehicle.ShootButton && SettingsManager::LeftShootButtonEnabled);
}
