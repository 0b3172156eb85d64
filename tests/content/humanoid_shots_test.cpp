// The figure drawn for real offscreen: standing and mid-stride differ at the legs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "content/figures/humanoid.h"
#include "platform/anim/animator.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/scene/scene_object.h"
#include "tests/platform/render/offscreen.h"

using namespace engine;

namespace {

using HumanoidShotTest = render_test::Offscreen;

TEST_F(HumanoidShotTest, StandingAndMidStrideDifferAtTheLegs) {
  // Seen from its left side, framed from the feet to the head.
  SceneObject* eye = SceneObject::Create("Main Camera");
  eye->SetTag("MainCamera");
  auto* camera = eye->AddComponent<render::Camera>();
  camera->clearFlags = render::CameraClearFlags::SolidColor;
  camera->backgroundColor = Color(0.6f, 0.8f, 1.f, 1.f);
  eye->transform().SetPositionAndRotation(Vec3(-2.4f, 0.9f, 0.f), LookRotation(Vec3(1.f, 0.f, 0.f)));
  SceneObject* sun = SceneObject::Create("Sun");
  sun->AddComponent<render::Light>();
  sun->transform().SetRotation(Euler(50.f, 60.f, 0.f));

  SceneObject* figure = SceneObject::Create("Figure");
  content::BuildHumanoid(*figure);
  auto* animator = figure->GetComponent<anim::Animator>();
  runtime->RunFrames(3);
  const storage::Image standing = Capture();
  const storage::Image background = [&] {
    figure->SetActive(false);
    storage::Image shot = Capture();
    figure->SetActive(true);
    return shot;
  }();
  EXPECT_GT(ChangedPixels(standing, background), 400) << "the figure shows";

  animator->SetFloat("Forward", 3.f * content::kHumanoidSpeedModifier);
  animator->Play("Walk", 0, 0.f);  // both legs at their widest
  const storage::Image striding = Capture();
  // The legs are the lower half of the picture; the head and chest barely move.
  EXPECT_GT(ChangedPixels(standing, striding, kHeight / 2, kHeight), 300);
  EXPECT_LT(ChangedPixels(standing, striding, 0, kHeight / 4), 40);
}

}  // namespace
