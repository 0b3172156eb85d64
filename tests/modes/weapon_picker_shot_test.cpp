// The open weapon picker drawn for real offscreen: both rows of tiles show,
// and the selected tile of each row carries the outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "content/content.h"
#include "content/maps/maps.h"
#include "content/match_settings.h"
#include "modes/deathmatch_weapon_selection.h"
#include "modes/gamemode_manager.h"
#include "netgame/lobby_settings.h"
#include "platform/render/render_system.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/png.h"
#include "platform/ui/simulated_input.h"

using namespace engine;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;

// A window large enough for the tiles' outlines to be whole pixels.
class PickerPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("LP_NUM_THREADS", "2", 0);
    RuntimeOptions o;
    o.headless = false;
    o.fixedFrameTime = 1.f / 60.f;
    runtime = std::make_unique<Runtime>(o);
    render::WindowOptions w;
    w.width = kWidth;
    w.height = kHeight;
    std::string error;
    window = render::RenderSystem::Open(w, &error);
    ASSERT_NE(window, nullptr) << error;
  }
  void TearDown() override {
    runtime.reset();
    LobbySettings::settinsGlobal = nullptr;
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
  }
  storage::Image Capture() {
    storage::Image shot;
    window->RequestCapture([&](const storage::Image& i) { shot = i; });
    runtime->Frame();
    return shot;
  }
  // The outline's orange.
  static bool Accent(const uint8_t* p) { return p[0] > 180 && p[1] > 70 && p[1] < 150 && p[2] < 80; }
  // Outline pixels in the box of `half` size around a screen point (pixels from the bottom).
  static int AccentNear(const storage::Image& shot, Vec2 centre, Vec2 half) {
    int n = 0;
    for (int y = std::max(0, int(centre.y - half.y)); y < std::min(kHeight, int(centre.y + half.y)); ++y)
      for (int x = std::max(0, int(centre.x - half.x)); x < std::min(kWidth, int(centre.x + half.x)); ++x)
        n += Accent(shot.pixel(x, kHeight - 1 - y));
    return n;
  }
  static int AccentAll(const storage::Image& shot) {
    return AccentNear(shot, Vec2(kWidth, kHeight) * 0.5f, Vec2(kWidth, kHeight));
  }

  std::unique_ptr<Runtime> runtime;
  render::RenderSystem* window = nullptr;
};

TEST_F(PickerPicture, TheOpenPickerShowsBothRowsWithTheOutlineOnTheSelectedTiles) {
  content::Install();
  LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>(content::MatchSettings());
  GamemodeManager::CurrentGamemode = Gamemode::Deathmatch;
  runtime->LoadSceneNow(content::kFlatScene);
  runtime->RunFrames(3);
  DeathmatchWeaponSelection* picker = DeathmatchWeaponSelection::Find();
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(picker->gameObject().activeInHierarchy());
  picker->PrimaryWeaponSelected(3);
  runtime->RunFrames(1);
  const storage::Image shot = Capture();

  const auto tile = [](const Ref<SceneObject>& list, size_t index) -> SceneObject& {
    return list->transform().children()[index]->gameObject();
  };
  ASSERT_EQ(picker->PrimaryWeaponsList->transform().children().size(), picker->PrimaryWeapons.size());
  ASSERT_EQ(picker->SecondaryWeaponsList->transform().children().size(), picker->SecondaryWeapons.size());
  // A tile is about 52 by 46 pixels here; its outline runs along its edge.
  const Vec2 half(30.f, 27.f);
  const Vec2 primary = ui::SimulatedInput::CenterOf(tile(picker->PrimaryWeaponsList, 3));
  const Vec2 secondary = ui::SimulatedInput::CenterOf(tile(picker->SecondaryWeaponsList, 0));
  const Vec2 unselected = ui::SimulatedInput::CenterOf(tile(picker->PrimaryWeaponsList, 1));
  EXPECT_GT(AccentNear(shot, primary, half), 120);
  EXPECT_GT(AccentNear(shot, secondary, half), 120);
  EXPECT_LT(AccentNear(shot, unselected, half), 10);
  // Nothing else on the screen is drawn in the outline's colour.
  EXPECT_LT(AccentAll(shot) - AccentNear(shot, primary, half) - AccentNear(shot, secondary, half), 40);
  // Both rows of tiles are drawn: each tile's middle differs from the window behind it.
  const uint8_t* back = shot.pixel(int(primary.x), kHeight - 1 - int(primary.y + 70.f));
  for (const Vec2& at : {primary, secondary}) {
    const uint8_t* p = shot.pixel(int(at.x), kHeight - 1 - int(at.y));
    EXPECT_GT(std::abs(p[0] - back[0]) + std::abs(p[1] - back[1]) + std::abs(p[2] - back[2]), 20);
  }
}

}  // namespace
