// A registered structure drawn for real offscreen: its plates show, and a
// re-mesh leaves holes where plates were removed.
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/render_settings.h"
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

TEST_F(StructureRenderTest, ADamagedWallDrawnWithoutItsHiddenFacesLooksAsItDoesWithThem) {
  SceneObject* eye = SceneObject::Create("Main Camera");
  eye->SetTag("MainCamera");
  auto* camera = eye->AddComponent<render::Camera>();
  camera->clearFlags = render::CameraClearFlags::SolidColor;
  camera->backgroundColor = Color(0.f, 0.f, 1.f, 1.f);
  // A lit wall seen at a slant under a sun with shadows, so that the sides of
  // its holes show and every face is shaded by its own normal.
  auto lit = std::make_shared<render::Material>(render::ShaderType::Standard, "Lit");
  lit->color = Color(0.9f, 0.8f, 0.6f, 1.f);
  render::RenderSettings::Current().ambientLight = Color(0.3f, 0.3f, 0.3f, 1.f);
  SceneObject* sunObject = SceneObject::Create("Sun");
  auto* sun = sunObject->AddComponent<render::Light>();
  sun->shadows = render::LightShadows::Hard;
  sunObject->transform().SetForward(Vec3(0.4f, -0.6f, 1.f));
  render::RenderSettings::Current().sun = sun;
  SceneObject* wall = Wall("wall", Vec3(0.f, 0.f, 4.f), 8, 8, 0.5f, lit, Euler(0.f, 60.f, 0.f), Vec3(1.f), 0.3f);
  SceneObject::Create("DestructionManager")->AddComponent<DestructionManager>();
  const storage::Image whole = Capture();

  // Holes: a blast through the middle and a shot near the rim.
  std::vector<HitInfo> blast;
  for (const Vec3& local : {Vec3(0.f), Vec3(0.f, 0.4f, 0.3f), Vec3(0.f, -0.5f, -0.2f)})
    blast.push_back(HitInfo::At(wall->transform().TransformPoint(local)));
  Manager().DoDamage(blast.front(), 0.125f, 0.5f, &blast);
  for (int frame = 0; frame < 30 && DestructionManager::DestructionThreadBusy; ++frame) runtime->Frame();
  Hit(wall->transform().TransformPoint(Vec3(0.f, 1.8f, -1.5f)), 0.125f, 0.3f);
  for (int frame = 0; frame < 30 && DestructionManager::DestructionThreadBusy; ++frame) runtime->Frame();
  ASSERT_FALSE(DestructionManager::DestructionThreadBusy);

  render::MeshFilter* filter = wall->GetComponent<render::MeshFilter>();
  const std::shared_ptr<render::Mesh> culled = filter->mesh;
  const storage::Image shot = Capture();
  filter->mesh = FreshMesh(wall, false);
  filter->mesh->SetVertexLayout(render::VertexLayout::Compact);
  const storage::Image every = Capture();
  filter->mesh = culled;
  EXPECT_EQ(SortedVertices(*culled), SortedVertices(*FreshMesh(wall)));
  EXPECT_EQ(DestructionManager::structures().Find(wall)->combined.plateCount(), int(Plates(wall).size()));
  EXPECT_LT(culled->vertexCount(), FreshMesh(wall, false)->vertexCount() * 3 / 5);

  auto differing = [](const storage::Image& a, const storage::Image& b) {
    int n = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4)
      for (size_t c = 0; c < 3; ++c)
        if (std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])) > 6) {
          ++n;
          break;
        }
    return n;
  };
  EXPECT_GT(differing(whole, shot), 200);  // the holes show
  EXPECT_LE(differing(every, shot), 20);   // the same picture, but for a few pixels on edges
}

}  // namespace
