// The build menu drawn for real offscreen over "Flat" in the Building mode:
// opened from the button panel's seam, it shows a row per block and the
// outline around the selected row only, and the material panel its rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "common/game_seams.h"
#include "content/build_catalogue.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "modes/gamemode_manager.h"
#include "netgame/networking.h"
#include "platform/render/render_system.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/data_folder.h"
#include "platform/storage/png.h"
#include "platform/ui/ui_rect.h"
#include "world/build_menu.h"
#include "world/build_menu_item.h"

using namespace engine;

namespace {

constexpr int kWidth = 960, kHeight = 540;

class BuildMenuShots : public ::testing::Test {
 protected:
  using Pixel = std::array<uint8_t, 4>;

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
    storage::DataFolder::Set(root_);
    Networking::SetRunningSingleplayer(true);
    GamemodeManager::CurrentGamemode = Gamemode::Building;
    content::Install();
    runtime->LoadSceneNow(content::kFlatScene);
    runtime->RunFrames(3);
  }
  void TearDown() override {
    runtime.reset();
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
    std::filesystem::remove_all(root_);
  }

  storage::Image Capture(const char* name) {
    storage::Image shot;
    window->RequestCapture([&](const storage::Image& i) { shot = i; });
    runtime->Frame();
    if (const char* dir = std::getenv("RUBBLE_SHOTS_DIR")) storage::WritePng(std::filesystem::path(dir) / name, shot);
    return shot;
  }
  static Pixel At(const storage::Image& i, Vec2 p) {
    const uint8_t* px = i.pixel(int(p.x), kHeight - 1 - int(p.y));
    return {px[0], px[1], px[2], px[3]};
  }
  // The outline's warm orange.
  static bool Orange(const Pixel& p) { return p[0] > 180 && p[1] > 90 && p[1] < 160 && p[2] < 80; }
  // A point on the top strip of a row's outline frame, in screen pixels.
  static Vec2 OnTopStrip(SceneObject& row) {
    const ui::Rect r = row.GetComponent<ui::UiRect>()->ScreenRect();
    return Vec2(r.center().x, r.max().y - 1.f);
  }

  std::unique_ptr<Runtime> runtime;
  render::RenderSystem* window = nullptr;
  std::filesystem::path root_ =
      std::filesystem::temp_directory_path() / ("rubble-menushots-" + std::to_string(std::random_device()()));
};

TEST_F(BuildMenuShots, TheOpenPanelShowsTheRowsAndOutlinesTheSelectedOne) {
  BuildMenu& menu = *BuildMenu::instance;
  ASSERT_EQ(menu.BlockRows().size(), content::BlockCatalogue()->Items.size());
  ASSERT_EQ(menu.MaterialRows().size(), content::BuildMaterialCatalogue()->Items.size());
  const storage::Image closed = Capture("build_menu_closed.png");

  Seams().toggleBuildMenu();
  EXPECT_TRUE(Seams().buildMenuOpened());
  // "Crate" is the third row in name order ("Barrel", "Car", "Crate", ...).
  BuildItem& crate = menu.blocks->Items[10];
  ASSERT_EQ(crate.Name, "Crate");
  menu.Select(crate);
  runtime->RunFrames(1);
  const storage::Image open = Capture("build_menu_open.png");

  int rowsOnScreen = 0;
  for (SceneObject* row : menu.BlockRows()) {
    const ui::Rect r = row->GetComponent<ui::UiRect>()->ScreenRect();
    if (r.min.y < 0.f || r.max().y > float(kHeight)) continue;
    ++rowsOnScreen;
    const bool selected = row->GetComponent<BuildMenuItem>()->item == &crate;
    EXPECT_EQ(Orange(At(open, OnTopStrip(*row))), selected) << row->GetComponent<BuildMenuItem>()->item->Name;
    EXPECT_FALSE(Orange(At(closed, OnTopStrip(*row))));
  }
  EXPECT_GE(rowsOnScreen, 6);

  Seams().toggleMaterialMenu();
  EXPECT_FALSE(Seams().buildMenuOpened());
  EXPECT_TRUE(Seams().materialMenuOpened());
  runtime->RunFrames(1);
  const storage::Image materials = Capture("build_menu_materials.png");
  // The first catalogue entry is selected; rows stand in name order.
  ASSERT_EQ(menu.SelectedMaterial, &menu.materials->Items.front());
  for (SceneObject* row : menu.MaterialRows())
    EXPECT_EQ(Orange(At(materials, OnTopStrip(*row))),
              row->GetComponent<BuildMenuItem>()->item == menu.SelectedMaterial)
        << row->GetComponent<BuildMenuItem>()->item->Name;
}

}  // namespace
