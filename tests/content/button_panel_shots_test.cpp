// The button panel drawn for real offscreen over "Flat", at 640 x 360: the
// crosshair at the centre, the fire button and the health bar where their
// rectangles are, the bar's fill following the health, and no bar in the
// Building mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "actors/ui_buttons.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "modes/gamemode_manager.h"
#include "netgame/networking.h"
#include "platform/render/render_system.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/data_folder.h"
#include "platform/ui/image.h"
#include "platform/ui/ui_rect.h"
#include "tests/platform/render/offscreen.h"

using namespace engine;

namespace {

constexpr int kWidth = 640, kHeight = 360;

// Owns the offscreen window's runtime and a temporary data folder for each test; the scene itself
// is loaded by LoadFlat, since the tests differ in game mode.
class PanelShots : public ::testing::Test {
 protected:
  using Pixel = std::array<uint8_t, 4>;

  void SetUp() override {
    render_test::OpenOffscreen(kWidth, kHeight, runtime, window);
    // Redirects saved data before any content loads, so that a test neither reads nor changes the
    // player's own files.
    storage::DataFolder::Set(root_);
  }
  void TearDown() override {
    // The runtime goes first, so nothing is still using the folder when it is removed. The static
    // game mode is put back for the tests that follow.
    runtime.reset();
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
    std::filesystem::remove_all(root_);
  }

  void LoadFlat(Gamemode mode) {
    Networking::SetRunningSingleplayer(true);
    // Set before the scene loads, because the panel's contents depend on the mode.
    GamemodeManager::CurrentGamemode = mode;
    content::Install();
    runtime->LoadSceneNow(content::kFlatScene);
    runtime->RunFrames(3);
  }
  storage::Image Capture() { return render_test::CaptureFrame(*runtime, *window); }
  // A pixel by screen position (y up, as the interface counts).
  static Pixel At(const storage::Image& i, Vec2 p) {
    // Screen y counts up but image rows count down: y = 0 reads row 359.
    const uint8_t* px = i.pixel(int(p.x), kHeight - 1 - int(p.y));
    return {px[0], px[1], px[2], px[3]};
  }
  static int Difference(const Pixel& a, const Pixel& b) {
    // Sums the differences of red, green and blue and leaves alpha out. The bytes are promoted to
    // int, so a negative difference doesn't wrap: (10, 20, 30) against (40, 10, 30) gives 40.
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
  }
  // Green must lead both other channels by more than 60, so greyish or pale pixels don't count.
  static bool Green(const Pixel& p) { return p[1] > p[0] + 60 && p[1] > p[2] + 60; }
  static ui::Rect RectOf(const char* name) {
    return SceneObject::Find(name, true)->GetComponent<ui::UiRect>()->ScreenRect();
  }

  std::unique_ptr<Runtime> runtime;
  // Filled in by OpenOffscreen and not owned here; don't use it once the runtime is reset.
  render::RenderSystem* window = nullptr;
  // The random suffix keeps test runs at the same time out of each other's folders.
  std::filesystem::path root_ =
      std::filesystem::temp_directory_path() / ("rubble-panelshots-" + std::to_string(std::random_device()()));
};

TEST_F(PanelShots, CrosshairFireButtonAndHealthBarShowWhereTheyStand) {
  LoadFlat(Gamemode::Demolition);
  UiButtons& panel = *UiButtons::instance;
  const Vec2 centre(kWidth / 2.f, kHeight / 2.f);
  const ui::Rect fire = RectOf("RightShootButton");
  // Measured at full health, so the points derived from it below stay fixed when the fill shrinks.
  const ui::Rect fill = panel.HealthFill->GetComponent<ui::UiRect>()->ScreenRect();
  EXPECT_GT(fire.center().x, kWidth * 0.75f);
  EXPECT_LT(fire.center().y, kHeight * 0.5f);
  EXPECT_NEAR(fill.center().x, centre.x, 1.f);

  const storage::Image shown = Capture();
  panel.crosshair->gameObject().SetActive(false);
  panel.RightShootButton->SetActive(false);
  // Comparing shots with and without the widgets shows that they were drawn, whatever the scene
  // behind them looks like.
  const storage::Image hidden = Capture();
  EXPECT_GT(Difference(At(shown, centre), At(hidden, centre)), 60) << "the crosshair";
  EXPECT_GT(Difference(At(shown, fire.center()), At(hidden, fire.center())), 60) << "the fire button";

  // At half health the fill should end between these two points: the one at 25% stays green and
  // the one at 75% does not.
  const Vec2 quarter(fill.min.x + fill.width() * 0.25f, fill.center().y);
  const Vec2 threeQuarters(fill.min.x + fill.width() * 0.75f, fill.center().y);
  EXPECT_TRUE(Green(At(shown, quarter)));
  EXPECT_TRUE(Green(At(shown, threeQuarters)));
  panel.UpdateHealth(0.5f);
  const storage::Image half = Capture();
  EXPECT_TRUE(Green(At(half, quarter)));
  EXPECT_FALSE(Green(At(half, threeQuarters)));
}

TEST_F(PanelShots, TheBuildingModeShowsNoHealthBar) {
  LoadFlat(Gamemode::Building);
  // The rectangle can be read even though the bar is inactive, which gives the exact spot where a
  // wrongly drawn fill would appear.
  const ui::Rect fill = UiButtons::instance->HealthFill->GetComponent<ui::UiRect>()->ScreenRect();
  const storage::Image shot = Capture();
  EXPECT_FALSE(Green(At(shot, fill.center())));
  // Asks for the state in the hierarchy, so hiding a parent of the bar also counts.
  EXPECT_FALSE(SceneObject::Find("HealthBar", true)->activeInHierarchy());
}

}  // namespace
