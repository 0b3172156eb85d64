// A registered structure drawn for real offscreen: its plates show, and a
// re-mesh leaves holes where plates were removed.
#include "platform/render/camera.h"
#include "tests/platform/render/offscreen.h"
#include "world_test_support.h"

using namespace world_test;
using render_test::Offscreen;

namespace {

class StructureRenderTest : public Offscreen {
 protected:
  void SetUp() override {
    Offscreen::SetUp();
    // A windowed peer would open the audio device; its pooled sources need none here.
    audio::AudioSystem::Get().Open(audio::AudioOutput::Silent);
  }
};

TEST_F(StructureRenderTest, ARegisteredStructureShowsItsPlatesAndItsHoles) {
  SceneObject* eye = SceneObject::Create("Main Camera");
  eye->SetTag("MainCamera");
  auto* camera = eye->AddComponent<render::Camera>();
  camera->clearFlags = render::CameraClearFlags::SolidColor;
  camera->backgroundColor = Color(0.f, 0.f, 1.f, 1.f);
  // 4 x 4 plates of half a metre, facing the camera 5 m ahead.
  SceneObject* wall =
      Wall("wall", Vec3(0.f, 0.f, 5.f), 4, 4, 0.5f, TestMaterial("Red", Color::Red()), Euler(0.f, 90.f, 0.f));
  SceneObject::Create("DestructionManager")->AddComponent<DestructionManager>();
  ASSERT_TRUE(DestructionManager::IsStructureInitialized(wall));

  std::vector<SceneObject*> plates = Plates(wall);
  auto pixelOf = [&](SceneObject* plate) {
    const Vec3 s = camera->WorldToScreenPoint(plate->transform().position());
    return std::pair<int, int>(int(s.x), kHeight - 1 - int(s.y));
  };
  const auto kept = pixelOf(plates[6]);
  const auto gone = pixelOf(plates[9]);
  storage::Image shot = Capture();
  EXPECT_EQ(At(shot, kept.first, kept.second), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(At(shot, gone.first, gone.second), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(At(shot, 2, 2), (Pixel{0, 0, 255, 255}));

  Destroy(plates[9]);
  Manager().OptimizeStructure(wall, false);
  shot = Capture();
  EXPECT_EQ(At(shot, kept.first, kept.second), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(At(shot, gone.first, gone.second), (Pixel{0, 0, 255, 255}));
}

}  // namespace
