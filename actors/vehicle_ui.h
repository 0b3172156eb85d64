#pragma once
// VehicleUi: the vehicle button group of the button panel (its `CarUi`),
// showing the buttons the current vehicle uses. VehicleView is what a
// vehicle tells the panel when the player gets in: its kind and its button
// flags, named as the buttons they show.
#include "platform/scene/component.h"
#include "platform/scene/object.h"

namespace engine {
class SceneObject;
}

enum class VehicleKind { Car, Tank, Helicopter, RocketTruck };

struct VehicleView {
  VehicleKind kind = VehicleKind::Car;
  bool ResupplyButton = false;
  bool Crosshair = false;
  bool RotateButtons = false;
  bool ShootButton = false;
  bool BrakeButton = false;
};

class VehicleUi : public engine::Component {
 public:
  // Set with the scene.
  engine::Ref<engine::SceneObject> ResupplyButton;
  engine::Ref<engine::SceneObject> Crosshair;
  engine::Ref<engine::SceneObject> RotateButtons;
  engine::Ref<engine::SceneObject> ShootButton;
  engine::Ref<engine::SceneObject> LeftShootButton;
  engine::Ref<engine::SceneObject> BrakeButton;

  // Each button shown by the vehicle's flag of its name; the left fire
  // button with the fire button and the player's left-button setting.
  void UpdateButtons(const VehicleView& vehicle);
};
