// The building tool's see-through copy of a car is no vehicle: it counts toward
// no vehicle limit and keeps no wheels, camera or sounds.
#include <gtest/gtest.h>

#include "actors/vehicle.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "content/vehicles/car.h"
#include "platform/audio/audio_source.h"
#include "platform/physics/wheel_collider.h"
#include "platform/render/camera.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "world/world_seams.h"

using namespace engine;

TEST(VehicleGhost, ACopyStrippedForTheGhostIsNoVehicle) {
  RuntimeOptions o;
  o.fixedFrameTime = 1.f / 60.f;
  Runtime runtime(o);
  content::Install();
  runtime.LoadSceneNow(content::kFlatScene);
  runtime.RunFrames(2);
  const int before = Vehicle::VehicleCount;

  // As the tool makes it: under a root that is off, so nothing in it wakes before it is stripped.
  SceneObject* root = SceneObject::Create("Ghost");
  root->SetActive(false);
  SceneObject* copy = Instantiate(*Resources::Load(content::kCarTemplatePath), &root->transform());
  WorldSeams::Get().stripVehicle(*copy);
  runtime.RunFrames(1);
  root->SetActive(true);
  runtime.RunFrames(3);

  EXPECT_EQ(Vehicle::VehicleCount, before);
  EXPECT_TRUE(copy->GetComponentsInChildren<Vehicle>(true).empty());
  EXPECT_TRUE(copy->GetComponentsInChildren<physics::WheelCollider>(true).empty());
  EXPECT_TRUE(copy->GetComponentsInChildren<render::Camera>(true).empty());
  EXPECT_TRUE(copy->GetComponentsInChildren<audio::AudioSource>(true).empty());
  Destroy(root);
  runtime.RunFrames(1);
  EXPECT_EQ(Vehicle::VehicleCount, before);
}
