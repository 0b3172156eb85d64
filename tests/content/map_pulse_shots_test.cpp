// The map screen drawn for real offscreen: mid-pulse, the selection's panel
// differs from its rest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "content/content.h"
#include "platform/anim/animator.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/data_folder.h"
#include "tests/platform/render/offscreen.h"
#include "world/map_selection_screen.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Takes three offscreen captures of the map screen and compares them pixel by pixel: one settled,
// one a few frames into a selection, and one after the animation has run out. Each run gets a
// randomly named data folder, removed once the base teardown is done.
class MapPulseShotTest : public render_test::Offscreen {
 protected:
  void TearDown() override {
    Offscreen::TearDown();
    fs::remove_all(root_);
  }
  fs::path root_ = fs::temp_directory_path() / ("rubble-pulse-" + std::to_string(std::random_device()()));
};

TEST_F(MapPulseShotTest, ThePanelMidPulseDiffersFromItsRest) {
  storage::DataFolder::Set(root_);
  content::Install();
  runtime->LoadSceneNow(0);
  MapSelectionScreen* screen = MapSelectionScreen::instance.get();
  ASSERT_NE(screen, nullptr);
  screen->OpenMapSelecteionScreen(false, false);
  runtime->RunFrames(30);
  const storage::Image rest = Capture();

  // Selecting the map that is already selected keeps the map the same in all three pictures, so
  // the pixels counted come from the pulse and not from another map's details.
  screen->OnMapSelected(screen->selectedMap);
  runtime->RunFrames(5);  // the animation phase of the first of them starts the pulse
  ASSERT_EQ(screen->selectedmapAnim->CurrentState().name, "Pulse");
  const storage::Image pulsing = Capture();
  int changed = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      Pixel p = At(rest, x, y), q = At(pulsing, x, y);
      // A pixel counts only when its summed channel difference exceeds 24, so a shift of 8 in each
      // channel is still ignored.
      changed += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24;
    }
  EXPECT_GT(changed, 40);
  runtime->RunFrames(30);
  const storage::Image after = Capture();
  int left = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      Pixel p = At(rest, x, y), q = At(after, x, y);
      left += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24;
    }
  EXPECT_EQ(left, 0) << "back at rest";
}

}  // namespace
