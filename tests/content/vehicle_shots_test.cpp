// The car on Flat drawn for real offscreen: seated, its own camera shows it
// from behind, red on the plain.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "actors/player_controller.h"
#include "actors/vehicle.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "platform/render/camera.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/data_folder.h"
#include "tests/platform/render/offscreen.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

class VehicleShotTest : public render_test::Offscreen {
 protected:
  void TearDown() override {
    Offscreen::TearDown();
    fs::remove_all(root_);
  }
  // Pixels of the car's red paint.
  static int Red(const storage::Image& shot) {
    int n = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const Pixel p = At(shot, x, y);
        n += p[0] > 120 && p[1] < 90 && p[2] < 90;
      }
    return n;
  }
  fs::path root_ = fs::temp_directory_path() / ("rubble-car-" + std::to_string(std::random_device()()));
};

TEST_F(VehicleShotTest, SeatedOnFlatTheCarsCameraShowsTheCar) {
  storage::DataFolder::Set(root_);
  content::Install();
  runtime->LoadSceneNow(content::kFlatScene);
  runtime->RunFrames(20);
  Vehicle* car = FindObjectOfType<Vehicle>();
  ASSERT_NE(car, nullptr);
  PlayerController* body = PlayerController::instance.get();
  ASSERT_NE(body, nullptr);
  car->EnterVehicle(*body);
  runtime->RunFrames(150);  // the camera springs from the player's eyes to its rest
  EXPECT_EQ(render::Camera::main(), car->Camera.get());
  const storage::Image seated = Capture();
  EXPECT_GT(Red(seated), kWidth * kHeight / 40);
  // Out again: the player's own view is back.
  car->OnExitVehicle(*body);
  runtime->RunFrames(3);
  EXPECT_NE(render::Camera::main(), car->Camera.get());
  EXPECT_TRUE(body->gameObject().activeSelf());
}

}  // namespace
