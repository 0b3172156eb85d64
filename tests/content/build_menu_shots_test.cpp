// The build menu drawn for real offscreen over "Flat" in the Building mode:
// opened from the button panel's seam, it shows a row per block and the
// outline around the selected row only, and the material panel its rows;
// fingers and the mouse work it alike.
#include <cstdlib>
#include <filesystem>

#include "actors/ui_buttons.h"
#include "common/game_seams.h"
#include "content/build_catalogue.h"
#include "content/maps/maps.h"
#include "drawn_screen.h"
#include "modes/gamemode_manager.h"
#include "netgame/networking.h"
#include "platform/input/input.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/png.h"
#include "platform/ui/simulated_input.h"
#include "world/build_menu.h"
#include "world/build_menu_item.h"

using namespace engine;

namespace {

class BuildMenuShots : public DrawnScreen<960, 540> {
 protected:
  void SetUp() override {
    DrawnScreen::SetUp();
    Networking::SetRunningSingleplayer(true);
    GamemodeManager::CurrentGamemode = Gamemode::Building;
    runtime_->LoadSceneNow(content::kFlatScene);
    runtime_->RunFrames(3);
  }
  void TearDown() override {
    DrawnScreen::TearDown();
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
  }

  storage::Image Capture(const char* name) {
    storage::Image shot = DrawnScreen::Capture();
    if (const char* dir = std::getenv("RUBBLE_SHOTS_DIR")) storage::WritePng(std::filesystem::path(dir) / name, shot);
    return shot;
  }
  static Pixel At(const storage::Image& i, Vec2 p) { return DrawnScreen::At(i, int(p.x), kHeight - 1 - int(p.y)); }
  // The outline's warm orange.
  static bool Orange(const Pixel& p) { return p[0] > 180 && p[1] > 90 && p[1] < 160 && p[2] < 80; }
  // A point on the top strip of a row's outline frame, in screen pixels.
  static Vec2 OnTopStrip(SceneObject& row) {
    const ui::Rect r = row.GetComponent<ui::UiRect>()->ScreenRect();
    return Vec2(r.center().x, r.max().y - 1.f);
  }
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
  runtime_->RunFrames(1);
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
  runtime_->RunFrames(1);
  const storage::Image materials = Capture("build_menu_materials.png");
  // The first catalogue entry is selected; rows stand in name order.
  ASSERT_EQ(menu.SelectedMaterial, &menu.materials->Items.front());
  for (SceneObject* row : menu.MaterialRows())
    EXPECT_EQ(Orange(At(materials, OnTopStrip(*row))),
              row->GetComponent<BuildMenuItem>()->item == menu.SelectedMaterial)
        << row->GetComponent<BuildMenuItem>()->item->Name;
}

TEST_F(BuildMenuShots, FingersAndTheMouseWorkThePanelAlike) {
  BuildMenu& menu = *BuildMenu::instance;
  auto tap = [&](const SceneObject& o) {
    ASSERT_TRUE(ui::SimulatedInput::Click(o));
    runtime_->RunFrames(2);
  };
  auto mouse = [&](const SceneObject& o) {
    const Vec2 at = ui::SimulatedInput::CenterOf(o);
    Input::InjectMouseButton(0, true, at);
    runtime_->RunFrames(1);
    Input::InjectMouseButton(0, false, at);
    runtime_->RunFrames(2);
  };
  auto named = [](const char* name) -> SceneObject& { return *SceneObject::Find(name, true); };
  auto row = [&](const char* name) -> SceneObject& {
    for (SceneObject* r : menu.BlockRows())
      if (r->GetComponent<BuildMenuItem>()->item->Name == name) return *r;
    return *menu.BlockRows().front();
  };

  tap(*UiButtons::instance->BuildingMenuButton);
  ASSERT_TRUE(menu.BuildMenuOpened());
  mouse(named("CategoryProps"));
  EXPECT_FALSE(row("Wall").activeSelf());
  EXPECT_TRUE(row("Crate").activeSelf());
  tap(row("Barrel"));
  EXPECT_EQ(menu.Selected->Name, "Barrel");
  mouse(row("Crate"));
  EXPECT_EQ(menu.Selected->Name, "Crate");
  tap(named("RotateRight"));
  mouse(named("RotateRight"));
  EXPECT_EQ(menu.Rotation, Vec3(0.f, 45.f, 0.f));
  tap(named("SnappingToggle"));
  EXPECT_TRUE(menu.Snapping);
  mouse(named("AlwaysFaceUpToggle"));
  EXPECT_FALSE(menu.AlwaysFaceUp);
  mouse(named("CategoryBlocks"));
  EXPECT_TRUE(row("Wall").activeSelf());
  EXPECT_FALSE(row("Crate").activeSelf());
  tap(named("Close"));
  EXPECT_FALSE(menu.BuildMenuOpened());
}

}  // namespace
