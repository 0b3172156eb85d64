// The build menu drawn for real offscreen over "Flat" in the Building mode:
// opened from the button panel's seam, it shows a row per block and the
// outline around the selected row only, and the material panel its rows;
// fingers and the mouse work it alike.
#include <cstdlib>
#include <filesystem>

#include "actors/player_camera_control.h"
#include "actors/player_inventory.h"
#include "actors/ui_buttons.h"
#include "actors/vehicle.h"
#include "actors/weapon_controller.h"
#include "common/game_seams.h"
#include "content/build_catalogue.h"
#include "content/maps/maps.h"
#include "drawn_screen.h"
#include "modes/gamemode_manager.h"
#include "netgame/networking.h"
#include "platform/input/input.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/physics/wheel_collider.h"
#include "platform/render/render_settings.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/png.h"
#include "platform/ui/simulated_input.h"
#include "platform/ui/slider.h"
#include "world/build_menu.h"
#include "world/build_menu_item.h"
#include "world/building.h"
#include "world/map_creator.h"

using namespace engine;

namespace {

// Each test starts with the flat scene loaded in the Building mode and the panel closed. Tests
// that need a network session call Host themselves.
class BuildMenuShots : public DrawnScreen<960, 540> {
 protected:
  void SetUp() override {
    DrawnScreen::SetUp();
    Networking::SetRunningSingleplayer(true);
    // The mode is set before the scene loads so that the scene comes up in it.
    GamemodeManager::CurrentGamemode = Gamemode::Building;
    runtime_->LoadSceneNow(content::kFlatScene);
    runtime_->RunFrames(3);
  }
  void TearDown() override {
    // The host is shut down while its scene still exists, since the base TearDown comes later. The
    // save file and the game mode are static and would otherwise carry over into the next test.
    if (host_) host_->Shutdown();
    MapCreator::CurrentSaveFile.reset();
    DrawnScreen::TearDown();
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
  }

  // As the game plays the Building mode: this peer hosts.
  void Host() {
    host_ = SceneObject::Create("NetworkManager")->AddComponent<net::NetworkManager>();
    host_->SetTransport(std::make_unique<net::LoopbackTransport>("build-menu-shots"));
    net::NetworkManager::SetCurrent(host_);
    ASSERT_TRUE(host_->StartHost());
    runtime_->RunFrames(3);
  }
  // Not owned: the component belongs to its scene object. It stays null in tests that never call
  // Host.
  net::NetworkManager* host_ = nullptr;

  storage::Image Capture(const char* name) {
    storage::Image shot = DrawnScreen::Capture();
    // The picture is written to disk only when the environment variable names a folder; the checks
    // use the returned image either way.
    if (const char* dir = std::getenv("RUBBLE_SHOTS_DIR")) storage::WritePng(std::filesystem::path(dir) / name, shot);
    return shot;
  }
  // Interface coordinates count up from the bottom and image rows down from the top, so y = 0 maps
  // to row 539 of 540.
  static Pixel At(const storage::Image& i, Vec2 p) { return DrawnScreen::At(i, int(p.x), kHeight - 1 - int(p.y)); }
  // The outline's warm orange.
  static bool Orange(const Pixel& p) { return p[0] > 180 && p[1] > 90 && p[1] < 160 && p[2] < 80; }
  // A point on the top strip of a row's outline frame, in screen pixels.
  static Vec2 OnTopStrip(SceneObject& row) {
    const ui::Rect r = row.GetComponent<ui::UiRect>()->ScreenRect();
    // One pixel below the top edge, because the edge itself would already fall on the row of
    // pixels above the frame.
    return Vec2(r.center().x, r.max().y - 1.f);
  }
};

TEST_F(BuildMenuShots, TheOpenPanelShowsTheRowsAndOutlinesTheSelectedOne) {
  BuildMenu& menu = *BuildMenu::instance;
  ASSERT_EQ(menu.BlockRows().size(), content::BlockCatalogue()->Items.size());
  ASSERT_EQ(menu.MaterialRows().size(), content::BuildMaterialCatalogue()->Items.size());
  // Taken before anything opens, as the baseline showing that the orange comes from the outline
  // and not from the scene behind it.
  const storage::Image closed = Capture("build_menu_closed.png");

  Seams().toggleBuildMenu();
  EXPECT_TRUE(Seams().buildMenuOpened());
  // "Crate" is the third row in name order ("Barrel", "Car", "Crate", ...).
  BuildItem& crate = menu.blocks->Items[10];
  // The index follows catalogue order, which differs from the order of the rows, so the name is
  // checked before the item is used.
  ASSERT_EQ(crate.Name, "Crate");
  // Pass the catalogue's own element: the loop below finds the selected row by comparing item
  // addresses, and a copy would match none.
  menu.Select(crate);
  runtime_->RunFrames(1);
  const storage::Image open = Capture("build_menu_open.png");

  int rowsOnScreen = 0;
  for (SceneObject* row : menu.BlockRows()) {
    const ui::Rect r = row->GetComponent<ui::UiRect>()->ScreenRect();
    // Rows scrolled partly or wholly out of the picture are skipped, since their strip could lie
    // outside the image.
    if (r.min.y < 0.f || r.max().y > float(kHeight)) continue;
    ++rowsOnScreen;
    const bool selected = row->GetComponent<BuildMenuItem>()->item == &crate;
    // Checks both directions: the selected row must be orange and the others must not be.
    EXPECT_EQ(Orange(At(open, OnTopStrip(*row))), selected) << row->GetComponent<BuildMenuItem>()->item->Name;
    EXPECT_FALSE(Orange(At(closed, OnTopStrip(*row))));
  }
  // Keeps the loop from passing on a list that is mostly off screen.
  EXPECT_GE(rowsOnScreen, 6);

  Seams().toggleMaterialMenu();
  EXPECT_FALSE(Seams().buildMenuOpened());
  EXPECT_TRUE(Seams().materialMenuOpened());
  runtime_->RunFrames(1);
  const storage::Image materials = Capture("build_menu_materials.png");
  // The first catalogue entry is selected; rows stand in name order.
  ASSERT_EQ(menu.SelectedMaterial, &menu.materials->Items.front());
  // No row is skipped here, so the material list has to fit the picture without scrolling.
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
  // The point is worked out once, so press and release land on the same spot even if the layout
  // moves between them. The frame in between lets the interface see the button held down.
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
    // An unknown name falls back to the first row, so a wrong name shows up as a failed
    // expectation rather than a null dereference.
    return *menu.BlockRows().front();
  };

  tap(*UiButtons::instance->BuildingMenuButton);
  ASSERT_TRUE(menu.BuildMenuOpened());
  // Choosing a category hides the rows of other categories by deactivating them, which is why
  // activeSelf is enough to tell.
  mouse(named("CategoryProps"));
  EXPECT_FALSE(row("Wall").activeSelf());
  EXPECT_TRUE(row("Crate").activeSelf());
  tap(row("Barrel"));
  EXPECT_EQ(menu.Selected->Name, "Barrel");
  mouse(row("Crate"));
  EXPECT_EQ(menu.Selected->Name, "Crate");
  tap(named("RotateRight"));
  mouse(named("RotateRight"));
  // One tap and one mouse click add up to 45 degrees. A device whose click was lost or counted
  // twice would give another angle.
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

TEST_F(BuildMenuShots, TheHostsAmbientSliderDarkensTheDrawnScene) {
  BuildMenu& menu = *BuildMenu::instance;
  // The map being edited: a file on Flat.
  MapCreator::CurrentSaveFile = std::make_shared<MapSaveFile>("Edited");
  MapCreator::CurrentSaveFile->sceneid = content::kFlatScene;
  Host();
  auto named = [](const char* name) -> SceneObject& { return *SceneObject::Find(name, true); };
  ASSERT_TRUE(ui::SimulatedInput::Click(*UiButtons::instance->BuildingMenuButton));
  runtime_->RunFrames(2);
  ASSERT_TRUE(ui::SimulatedInput::Click(named("MapSettingsTabButton")));
  runtime_->RunFrames(2);
  ASSERT_TRUE(menu.MapSettingsTab->activeSelf());
  // The panel closed again, so only the scene differs between the shots.
  auto sceneShot = [&](const char* name) {
    // Expects the panel to be open on entry and leaves it open again, so the slider can be reached
    // after the first shot.
    menu.ToggleMenu();
    runtime_->RunFrames(2);
    storage::Image shot = Capture(name);
    menu.ToggleMenu();
    runtime_->RunFrames(2);
    return shot;
  };
  const storage::Image before = sceneShot("lighting_before.png");
  const float ambient = render::RenderSettings::Current().ambientIntensity;

  // A finger on the slider's left end: the ambient light all but off.
  SceneObject& slider = menu.EnvLightingIntensitySlider->gameObject();
  const ui::Rect r = slider.GetComponent<ui::UiRect>()->ScreenRect();
  // Two pixels inside the left edge, so that the press still hits the slider. The value is
  // therefore near zero but not exactly zero, hence the loose bound of 0.2 below.
  const Vec2 at(r.min.x + 2.f, r.center().y);
  ui::SimulatedInput::Press(ui::SimulatedInput::kTapDevice, at);
  runtime_->RunFrames(2);
  ui::SimulatedInput::Release(ui::SimulatedInput::kTapDevice, at);
  runtime_->RunFrames(3);
  const float now = render::RenderSettings::Current().ambientIntensity;
  EXPECT_LT(now, 0.2f);
  // Guards against a scene whose ambient light was below 0.2 from the start.
  EXPECT_LT(now, ambient);
  // The drawn light and the map's saved value must agree, or the edit would be lost on reload.
  EXPECT_FLOAT_EQ(MapCreator::CurrentSaveFile->EnvLightIntensity, now);
  const storage::Image after = sceneShot("lighting_after.png");
  // The ground under the crosshair is darker.
  const Pixel b = DrawnScreen::At(before, kWidth / 2, kHeight * 3 / 4),
              a = DrawnScreen::At(after, kWidth / 2, kHeight * 3 / 4);
  // The three channels together must drop by more than 15 out of 765, so slight rendering noise
  // cannot pass for darkening. The sampled pixel is a quarter of the height up from the bottom,
  // which is ground.
  EXPECT_LT(int(a[0]) + a[1] + a[2], int(b[0]) + b[1] + b[2] - 15);
}

TEST_F(BuildMenuShots, AHammeredCarRowPlacesACarAndItsGhostIsNone) {
  BuildMenu& menu = *BuildMenu::instance;
  Building& tool = *Building::instance;
  Host();
  ASSERT_NE(PlayerInventory::instance.get(), nullptr);
  PlayerInventory& inventory = *PlayerInventory::instance;
  // The hammer is looked up by name because SelectWeapon takes a slot index. If no slot holds it,
  // the assertion after the loop stops the test.
  for (size_t i = 0; i < inventory.items.size(); ++i)
    if (inventory.items[i]->Name() == Building::kHammerName) inventory.SelectWeapon(int(i), false);
  ASSERT_EQ(inventory.GetWeaponInHands(), Building::kHammerName);
  // Turns the view 35 degrees down so that the crosshair meets the ground within reach of the
  // tool.
  PlayerCameraControl::instance->rot.x = 35.f;
  runtime_->RunFrames(5);

  // The scene may already hold vehicles, so later checks compare against this count rather than a
  // fixed number.
  const int vehiclesBefore = Vehicle::VehicleCount;
  ASSERT_TRUE(ui::SimulatedInput::Click(*UiButtons::instance->BuildingMenuButton));
  runtime_->RunFrames(2);
  ASSERT_TRUE(ui::SimulatedInput::Click(*SceneObject::Find("CategoryVehicles", true)));
  runtime_->RunFrames(2);
  SceneObject* carRow = nullptr;
  // Takes the last active row, which is the car only while its category holds a single block. The
  // check against item 12 below catches a second one.
  for (SceneObject* r : menu.BlockRows())
    if (r->activeSelf()) carRow = r;
  ASSERT_NE(carRow, nullptr);
  ASSERT_TRUE(ui::SimulatedInput::Click(*carRow));
  runtime_->RunFrames(2);
  ASSERT_EQ(menu.Selected, &menu.blocks->Items[12]);
  menu.ToggleMenu();
  runtime_->RunFrames(5);
  ASSERT_TRUE(tool.BuildGhost);
  EXPECT_TRUE(tool.BuildGhost->GetComponentsInChildren<Vehicle>(true).empty());
  // A ghost that carried a real Vehicle would raise the count before anything was built.
  EXPECT_EQ(Vehicle::VehicleCount, vehiclesBefore);
  ASSERT_TRUE(tool.CanBuild());

  // The button is held for two frames and then released, so the press is seen as one shot.
  WeaponController::instance->OnShootButtonDown();
  runtime_->RunFrames(2);
  WeaponController::instance->OnShootButtonUp();
  runtime_->RunFrames(4);
  std::vector<SceneObject*> cars;
  // Entries that are no longer live are passed over, so only blocks still standing count.
  tool.mapBlocks.ForEach([&](const BlockRegistry::Entry& e) {
    if (e.live() && e.value.id == 12) cars.push_back(e.key.get());
  });
  ASSERT_EQ(cars.size(), 1u);
  auto* car = cars[0]->GetComponent<Vehicle>();
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(Vehicle::VehicleCount, vehiclesBefore + 1);
  // Standing on its wheels, as the Building mode keeps blocks: still.
  EXPECT_FALSE(cars[0]->GetComponentsInChildren<physics::WheelCollider>(true).empty());
  runtime_->RunFrames(30);
  // After another 30 frames, a car that had dropped through the ground would be below zero.
  EXPECT_GT(cars[0]->transform().position().y, 0.f);
}

}  // namespace
