// The first-person view drawn for real offscreen, on the game's own player
// object and look area: a finger's drag turns what is drawn at the centre of
// the screen as the look's angles say (signs and rotation order end to end).
#include <gtest/gtest.h>

#include <cmath>

#include "actors/player_camera_control.h"
#include "actors/player_controller.h"
#include "actors/ui_buttons.h"
#include "content/actors/local_player.h"
#include "content/maps/map_scene.h"
#include "platform/physics/physics.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/image.h"
#include "platform/ui/simulated_input.h"
#include "tests/platform/render/offscreen.h"

using namespace engine;
using engine::ui::SimulatedInput;

namespace {

constexpr int kScene = 1;

void BuildScene() {
  content::maps::BuildGround("Ground", 200.f, Color::Gray());
  content::maps::Spawnpoint(Vec3(0.f, content::kSpawnHeight, 0.f), 0.f);
  content::BuildLocalPlayer();
  content::maps::BuildGameCanvas();
}

// A small unlit cube `metres` from the eyes, `pitch` degrees down and `yaw` right of +z.
void Marker(const Vec3& eye, float pitch, float yaw, Color color) {
  const float p = pitch * kDeg2Rad, y = yaw * kDeg2Rad;
  const Vec3 direction(std::sin(y) * std::cos(p), -std::sin(p), std::cos(y) * std::cos(p));
  SceneObject* cube = SceneObject::Create("Marker");
  cube->transform().SetPosition(eye + direction * 10.f);
  cube->transform().SetLocalScale(Vec3(0.6f));
  cube->AddComponent<render::MeshFilter>()->mesh = render::Mesh::Cube();
  auto material = std::make_shared<render::Material>(render::ShaderType::Unlit);
  material->color = color;
  cube->AddComponent<render::MeshRenderer>()->SetSharedMaterial(material);
}

class CameraShot : public render_test::Offscreen {
 protected:
  // The 3 x 3 pixels around the screen's centre all pass `test`.
  template <class Test>
  bool CentreIs(const storage::Image& shot, Test test) {
    for (int y = kHeight / 2 - 1; y <= kHeight / 2 + 1; ++y)
      for (int x = kWidth / 2 - 1; x <= kWidth / 2 + 1; ++x)
        if (!test(At(shot, x, y))) return false;
    return true;
  }
  // One finger across the look area, in screen pixels (y up), away from the stick.
  void Drag(Vec2 from, Vec2 by) {
    SimulatedInput::Press(1, from);
    runtime->Frame();
    SimulatedInput::Move(1, from + by);
    runtime->Frame();
    SimulatedInput::Release(1, from + by);
    runtime->Frame();
  }
};

TEST_F(CameraShot, AnUpwardDragOf100PixelsCentresWhatIs50DegreesAboveTheHorizon) {
  physics::Physics::SetGravity(Vec3(0.f));
  SceneManager::Register(kScene, "Camera", BuildScene);
  runtime->LoadSceneNow(kScene);
  // The panel's crosshair would cover the very pixels the view is judged by.
  UiButtons::instance->crosshair->gameObject().SetActive(false);
  runtime->Frame();
  const Vec3 eye = PlayerCameraControl::instance->transform().position();
  Marker(eye, -50.f, 0.f, Color::Red());
  Marker(eye, -50.f, 20.f, Color::Green());
  auto red = [](const Pixel& p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; };
  auto green = [](const Pixel& p) { return p[1] > 200 && p[0] < 60 && p[2] < 60; };

  storage::Image level = Capture();
  EXPECT_FALSE(CentreIs(level, red));
  EXPECT_FALSE(CentreIs(level, green));

  Drag(Vec2(120.f, 10.f), Vec2(0.f, 100.f));
  storage::Image up = Capture();
  EXPECT_TRUE(CentreIs(up, red)) << "the pitch turns on the eyes' own axis, upward";

  // 40 pixels to the right turn the body 20 degrees right, under the same pitch.
  Drag(Vec2(60.f, 60.f), Vec2(40.f, 0.f));
  storage::Image right = Capture();
  EXPECT_TRUE(CentreIs(right, green)) << "the yaw turns the body, outside the pitch";
  EXPECT_FALSE(CentreIs(right, red));
}

}  // namespace
