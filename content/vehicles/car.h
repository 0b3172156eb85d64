#pragma once
// The car: "Vehicles/Car" (a networked Vehicle on four raycast wheels) and
// its wreck, "Vehicles/CarWreck".
#include "platform/core/math.h"

namespace engine {
class SceneObject;
}

namespace content {

constexpr const char* kCarTemplatePath = "Vehicles/Car";
constexpr const char* kCarWreckTemplatePath = "Vehicles/CarWreck";

void InstallVehicles();
// How high the car's root stands over level ground once it rests on its springs.
float CarRideHeight();
// A car placed with the scene (standing on its wheels at `position`).
engine::SceneObject* PlaceCar(const engine::Vec3& position, float yaw);

}  // namespace content
