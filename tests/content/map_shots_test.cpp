// Each map drawn for real offscreen from its own icon camera: its buildings
// show (the picture changes where they stand when they are hidden), and the
// plain map shows sky above and ground below.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "content/content.h"
#include "content/maps/maps.h"
#include "content/nav_debug.h"
#include "platform/jobs/jobs.h"
#include "platform/nav/nav_mesh.h"
#include "platform/render/camera.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/data_folder.h"
#include "platform/storage/prefs.h"
#include "tests/platform/render/offscreen.h"
#include "world/destruction_manager.h"

using namespace engine;

namespace {

class MapShotTest : public render_test::Offscreen {
 protected:
  ~MapShotTest() override { std::filesystem::remove_all(root_); }

  storage::Image Shoot(int sceneIndex) {
    // A data folder of its own, where the player has chosen soft shadows.
    storage::DataFolder::Set(root_);
    storage::Prefs::SetInt("ShadowQ", 2);
    content::Install();
    runtime->LoadSceneNow(sceneIndex);
    SceneObject* icon = SceneObject::Find("ScreenshotCamera");
    EXPECT_NE(icon, nullptr);
    if (!icon) return {};
    icon->GetComponent<render::Camera>()->SetEnabled(true);
    return Capture();
  }

  // The share of pixels that differ by more than a little between two pictures.
  static float Changed(const storage::Image& a, const storage::Image& b) {
    int changed = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        Pixel p = At(a, x, y), q = At(b, x, y);
        int d = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
        changed += d > 24;
      }
    return float(changed) / float(kWidth * kHeight);
  }

  std::filesystem::path root_ =
      std::filesystem::temp_directory_path() / ("rubble-mapshots-" + std::to_string(std::random_device()()));

  static void HideStructures() {
    for (const auto& record : DestructionManager::structures().records())
      if (record->structure) record->structure->SetActive(false);
  }
};

TEST_F(MapShotTest, BigHouseShowsItsBuildings) {
  storage::Image shot = Shoot(content::kBigHouseScene);
  HideStructures();
  // The house, its yard and the garage fill much of the picture.
  EXPECT_GT(Changed(shot, Capture()), 0.2f);
}

TEST_F(MapShotTest, PvpArenaShowsItsBuildings) {
  storage::Image shot = Shoot(content::kPvpArenaScene);
  HideStructures();
  EXPECT_GT(Changed(shot, Capture()), 0.2f);
}

TEST_F(MapShotTest, FlatShowsSkyAboveAndGroundBelow) {
  storage::Image shot = Shoot(content::kFlatScene);
  Pixel sky = At(shot, kWidth / 2, 2), ground = At(shot, kWidth / 2, kHeight - 3);
  EXPECT_GT(sky[2], sky[1]);        // blue
  EXPECT_GT(ground[1], ground[2]);  // green
  EXPECT_GT(ground[1], ground[0]);
}

TEST_F(MapShotTest, TheNavigationDebugViewColoursTheGarden) {
  jobs::SetInlineMode(true);
  content::EnableNavDebug();
  storage::Image shot = Shoot(content::kBigHouseScene);
  for (int i = 0; i < 10 && !nav::NavMesh::Get().idle(); ++i) runtime->Frame();
  shot = Capture();
  // Points of the front garden, left and right of the path, grass without the view.
  int blue = 0;
  for (auto [x, y] : {std::pair(40, 72), std::pair(100, 70), std::pair(125, 77)}) {
    const Pixel p = At(shot, x, y);
    blue += p[2] > p[1] + 30 && p[2] > p[0] + 30;
  }
  EXPECT_GE(blue, 2);
  SceneObject* view = SceneObject::Find("NavDebugView");
  ASSERT_NE(view, nullptr);
  view->SetActive(false);
  shot = Capture();
  const Pixel grass = At(shot, 40, 72);
  EXPECT_GT(grass[1], grass[2]);
  jobs::SetInlineMode(false);
}

}  // namespace
