// A custom map on "Flat" played in Demolition, drawn offscreen: when the
// host starts, its build menu stands up every block of the file from the
// game's catalogue and applies the file's lighting, which darkens the scene.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "content/maps/maps.h"
#include "drawn_screen.h"
#include "modes/gamemode_manager.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/render/light.h"
#include "platform/render/render_settings.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/png.h"
#include "world/build_menu.h"
#include "world/building.h"
#include "world/map_creator.h"

using namespace engine;

namespace {

class CustomMapShots : public DrawnScreen<640, 360> {
 protected:
  void TearDown() override {
    MapCreator::CurrentSaveFile.reset();
    DrawnScreen::TearDown();
  }
  // Flat through its icon camera, hosted, with `file` as the current map file (or none).
  storage::Image Play(std::shared_ptr<MapSaveFile> file, const char* name) {
    MapCreator::CurrentSaveFile = std::move(file);
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
    runtime_->LoadSceneNow(content::kFlatScene);
    auto* manager = SceneObject::Create("NetworkManager")->AddComponent<net::NetworkManager>();
    manager->SetTransport(std::make_unique<net::LoopbackTransport>("custom-map-shots"));
    net::NetworkManager::SetCurrent(manager);
    EXPECT_TRUE(manager->StartHost());
    content::ShowThroughIconCamera();
    runtime_->RunFrames(3);
    storage::Image shot = Capture();
    if (const char* dir = std::getenv("RUBBLE_SHOTS_DIR")) storage::WritePng(std::filesystem::path(dir) / name, shot);
    manager->Shutdown();
    runtime_->RunFrames(1);
    return shot;
  }
  static int Brightness(const storage::Image& i) {
    long sum = 0;
    for (int y = 0; y < kHeight; y += 8)
      for (int x = 0; x < kWidth; x += 8) {
        const Pixel p = At(i, x, y);
        sum += p[0] + p[1] + p[2];
      }
    return int(sum / ((kWidth / 8) * (kHeight / 8)));
  }
};

TEST_F(CustomMapShots, ItsBlocksStandAndItsLightingHolds) {
  const Vec3 upright(90.f, 0.f, 0.f);
  auto file = std::make_shared<MapSaveFile>("Yard");
  file->sceneid = content::kFlatScene;
  file->EnvLightIntensity = 0.4f;
  file->sunIntensity = 0.3f;
  file->blockSaves = {
      MapBlockSave(0, 1, Vec3(0.f, 1.5f, 6.f), upright, Vec3(1.f)),       // a brick wall
      MapBlockSave(5, 5, Vec3(4.2f, 1.5f, 6.f), upright, Vec3(1.f)),      // a plaster window wall
      MapBlockSave(6, 2, Vec3(-4.2f, 1.5f, 6.f), upright, Vec3(1.f)),     // a wooden door wall
      MapBlockSave(1, 0, Vec3(0.f, 0.1f, 2.f), Vec3(0.f), Vec3(1.f)),     // a concrete floor
      MapBlockSave(4, 0, Vec3(5.f, 0.725f, 1.f), Vec3(0.f), Vec3(1.f)),   // stairs
      MapBlockSave(2, 3, Vec3(-7.f, 1.5f, 3.f), upright, Vec3(1.f)),      // a metal pillar
      MapBlockSave(10, 0, Vec3(2.f, 0.4f, 1.f), Vec3(0.f), Vec3(0.f)),    // a crate
      MapBlockSave(11, 0, Vec3(-2.f, 0.45f, 1.f), Vec3(0.f), Vec3(0.f)),  // a barrel
      MapBlockSave(12, 0, Vec3(-5.f, 0.7f, -2.f), Vec3(0.f, 30.f, 0.f), Vec3(0.f)),
      MapBlockSave(13, 0, Vec3(0.f, 0.025f, -6.f), Vec3(0.f), Vec3(0.f)),
  };
  const size_t blocks = file->blockSaves.size();
  const storage::Image lit = Play(file, "custom_map.png");
  EXPECT_EQ(Building::instance->mapBlocks.size(), blocks);
  EXPECT_FLOAT_EQ(render::RenderSettings::Current().ambientIntensity, 0.4f);
  EXPECT_FLOAT_EQ(render::RenderSettings::Current().sun->intensity, 0.3f);

  const storage::Image plain = Play(nullptr, "flat.png");
  EXPECT_TRUE(Building::instance->mapBlocks.empty());
  EXPECT_LT(Brightness(lit), Brightness(plain) - 20);
}

}  // namespace
