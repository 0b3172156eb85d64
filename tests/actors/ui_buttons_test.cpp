// The in-game button panel on the object tree of a game canvas built as the
// map scenes build it, headless, one physics step a frame: the pedals, the
// interaction flag, the first-frame layout by mode, the drop rule, vehicles,
// the frame counter and notifications, the rocket-truck fields, and the
// desktop keys and mouse.
#include "actors/ui_buttons.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actors/actor_seams.h"
#include "actors/actors_install.h"
#include "actors/desktop_keys.h"
#include "actors/joystick.h"
#include "actors/player_controller.h"
#include "actors/player_inventory.h"
#include "common/game_seams.h"
#include "content/actors/local_player.h"
#include "content/maps/map_scene.h"
#include "content/weapons/weapon_catalogue.h"
#include "modes/gamemode_manager.h"
#include "netgame/networking.h"
#include "platform/core/text.h"
#include "platform/input/cursor.h"
#include "platform/input/input.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/render/screen.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/peer_group.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/simulated_input.h"
#include "platform/ui/text.h"
#include "shell/settings_manager.h"

using namespace engine;

namespace {

// Checks that buttons, pedals, displays and desktop input leave the panel in the right state and
// pass the right calls on. Panel sets the mode and the settings, loads the scene, puts counters
// into the seams and may start a host, all before the first frame, because the first layout
// depends on the mode, the host and the settings. Tests then press fingers, inject keys or call
// the panel's methods, and read its fields, the visible objects or the counts in Calls. The host
// warning needs two peers, so it uses a peer group in place of Panel.
constexpr int kScene = 1;
// The frame counts in the tests stand for times: 10 frames are 0.2 s and 50 are one second.
constexpr float kFrame = 0.02f;

// Holds no network manager: Panel adds one when it hosts, and the test with two peers gives each
// its own, with a transport.
void BuildPanelScene() {
  content::maps::BuildGround("Ground", 100.f, Color::Gray());
  content::maps::Spawnpoint(Vec3(0.f, content::kSpawnHeight, 0.f), 0.f);
  content::BuildLocalPlayer();
  content::maps::BuildGameCanvas();
}

// What the panel passed on, through the seams.
struct Calls {
  int shootDowns = 0, shootUps = 0, spawnMenus = 0, closeSpawnMenus = 0, launches = 0, targets = 0;
  std::vector<Vec3> launchTargets;
  // The entries capture this, so the object must stay where it is while they are installed. Panel
  // calls it after the scene is loaded, so that these entries replace the weapon controller's and
  // are not replaced by them.
  void Install() {
    ActorSeams& a = ActorSeams::Get();
    // In place of the weapon controller's own entries.
    a.onShootButtonDown.Uninstall();
    a.onShootButtonUp.Uninstall();
    a.onShootButtonDown.Install([this] { ++shootDowns; });
    a.onShootButtonUp.Install([this] { ++shootUps; });
    // Keeps the target as well as the count, so a test can check how the window's fields turn into
    // a position.
    a.launchMissiles.Install([this](Vec3 target, int) {
      ++launches;
      launchTargets.push_back(target);
    });
    a.setMissileTarget.Install([this](Vec3, bool) { ++targets; });
    GameSeams& g = Seams();
    g.toggleSpawnMenu.Install([this] { ++spawnMenus; });
    g.closeSpawnMenu.Install([this] { ++closeSpawnMenus; });
  }
};

// The tables fill these fields by position, so their order matters. The defaults make a
// single-player Demolition host with both counters off.
struct PanelSetup {
  Gamemode mode = Gamemode::Demolition;
  bool host = true;
  bool singlePlayer = true;
  bool frameCounter = false;
  bool ping = false;
};

// One peer showing a game canvas past its first frame; table cases make one each.
class Panel {
 public:
  // The mode and the settings are class-wide values and are written before the scene loads, so
  // that neither the load nor the first frame sees what an earlier test left there.
  explicit Panel(const PanelSetup& setup = {}) : runtime_(Options()) {
    Networking::SetRunningSingleplayer(setup.singlePlayer);
    GamemodeManager::CurrentGamemode = setup.mode;
    SettingsManager::EnableFrameCounter = setup.frameCounter;
    SettingsManager::EnablePing = setup.ping;
    SettingsManager::LeftShootButtonEnabled = true;
    render::Screen::SetResolution(1280, 720, false);
    // As the game installs them: the panel's own entries, and the weapons.
    InstallActorsSeams();
    content::InstallWeapons();
    SceneManager::Register(kScene, "Panel", BuildPanelScene);
    runtime_.LoadSceneNow(kScene);
    calls.Install();
    if (setup.host) {
      auto* manager = SceneObject::Create("NetworkManager")->AddComponent<net::NetworkManager>();
      // Made current and started before the first frame, so that the layout already finds a host.
      // With host off no manager is made, and the panel lays itself out as on a client.
      net::NetworkManager::SetCurrent(manager);
      EXPECT_TRUE(manager->StartHost());
    }
    runtime_.Frame();
  }
  // The mode is not part of the scene and would outlast this panel, so it is put back for the test
  // that runs next.
  ~Panel() { GamemodeManager::CurrentGamemode = Gamemode::Demolition; }

  // Follows the instance on each call; it is valid only while a scene with the panel is loaded.
  UiButtons& p() { return *UiButtons::instance; }
  void Frames(int n = 1) { runtime_.RunFrames(n); }
  // Searches inactive objects too and fails on an unknown name, so a misspelt part cannot pass as
  // hidden. A part under a hidden parent counts as hidden.
  static bool Shown(const char* name) {
    SceneObject* o = SceneObject::Find(name, true);
    EXPECT_NE(o, nullptr) << name;
    return o && o->activeInHierarchy();
  }

  // Declared before runtime_ and so destroyed after it: an entry called while the runtime shuts
  // down still finds its counters alive.
  Calls calls;

 private:
  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = kFrame;
    return o;
  }
  Runtime runtime_;
};

// A held pedal climbs by 3 a second, which is 0.06 a frame: 10 frames give 0.6 and 5 give 0.3,
// while 30 would give 1.8 and stop at 1.
TEST(UiButtonsPedals, RiseFallCancelSnapAndClamp) {
  Panel panel;
  UiButtons& p = panel.p();
  // Held 0.2 s from rest.
  p.CarAccelerateDown();
  panel.Frames(10);
  EXPECT_NEAR(p.Acceleration, 0.6f, 1e-5f);
  // Released: back to 0 in 0.2 s, never below.
  p.CarAccelerateUp();
  // Checked after each frame, because a step that overshoots could dip below 0 and be back at 0 by
  // the end.
  for (int i = 0; i < 10; ++i) {
    panel.Frames();
    EXPECT_GE(p.Acceleration, 0.f);
  }
  EXPECT_EQ(p.Acceleration, 0.f);
  // Both held keep a value inside the range.
  p.CarAccelerateSideDown();
  panel.Frames(5);
  const float held = p.SideAcceleration;
  EXPECT_NEAR(held, 0.3f, 1e-5f);
  // The two directions cancel out while both are held, so the value stays at 0.3 and does not fall
  // back to 0 as it does once they are released.
  p.CarDeaccelerateSideDown();
  panel.Frames(10);
  EXPECT_NEAR(p.SideAcceleration, held, 1e-5f);
  // Below 0.05 after a release step: exactly 0.
  p.CarAccelerateSideUp();
  p.CarDeaccelerateSideUp();
  // Written straight into the field, so that a single release step is enough to get below 0.05 and
  // set off the snap.
  p.SideAcceleration = 0.1f;
  panel.Frames();
  EXPECT_EQ(p.SideAcceleration, 0.f);
  // Clamped at both ends.
  p.CarAccelerateDown();
  panel.Frames(30);
  EXPECT_EQ(p.Acceleration, 1.f);
  p.CarAccelerateUp();
  p.CarDecelerateDown();
  // From 1 to -1 is a distance of 2, about 34 frames at 0.06 each; 60 leave room to run into the
  // lower limit.
  panel.Frames(60);
  EXPECT_EQ(p.Acceleration, -1.f);
}

// Counts the physics steps in which the flag is up.
class InteractProbe : public Component {
 public:
  int steps = 0;
  // Runs in the physics step, so it counts steps and not frames. The instance is tested first
  // because it can be null when no panel is loaded.
  void FixedUpdate() override {
    if (UiButtons::instance && UiButtons::instance->Interacted) ++steps;
  }
};

TEST(UiButtonsInteract, TheFlagHoldsTwoPhysicsStepsAndASecondPressClearsAtTheEarlierEnd) {
  Panel panel;
  auto* probe = SceneObject::Create("Probe")->AddComponent<InteractProbe>();
  panel.p().OnInteract();
  panel.Frames(5);
  EXPECT_EQ(probe->steps, 2);
  EXPECT_FALSE(panel.p().Interacted);

  probe->steps = 0;
  // The second press comes one step after the first and does not extend the flag, which still ends
  // with the first press, after 2 steps in all. A restarted count would give 1 + 2 = 3.
  panel.p().OnInteract();
  panel.Frames(1);
  panel.p().OnInteract();
  panel.Frames(5);
  EXPECT_EQ(probe->steps, 2);
}

TEST(UiButtonsLayout, TheFirstFrameFollowsTheModeTheHostAndTheSettings) {
  struct Case {
    PanelSetup setup;
    bool screenshot, healthBar, spawnMenu, buildMenu, chat, siege, fps, ping;
  };
  // In these rows chat is the opposite of single player, the siege parts follow the mode, and the
  // spawn menu and the building menu do not show together. One mode can differ between peers: in
  // Building the single-player host gets the screenshot button and the client does not.
  const Case cases[] = {
      {{Gamemode::Demolition, true, true, false, false}, false, true, true, false, false, false, false, false},
      {{Gamemode::Building, true, true, true, false}, true, false, false, true, false, false, true, false},
      {{Gamemode::Building, false, false, false, true}, false, false, false, true, true, false, false, true},
      {{Gamemode::Siege, true, false, false, false}, false, true, false, false, true, true, false, false},
      {{Gamemode::Deathmatch, false, false, true, true}, false, true, false, false, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(GamemodeName(c.setup.mode)) + (c.setup.host ? " host" : " client"));
    Panel panel(c.setup);
    EXPECT_EQ(Panel::Shown("ScreenshotButton"), c.screenshot);
    EXPECT_EQ(Panel::Shown("HealthBar"), c.healthBar);
    EXPECT_EQ(Panel::Shown("SpawnMenuButton"), c.spawnMenu);
    EXPECT_EQ(Panel::Shown("BuildingMenuButton"), c.buildMenu);
    EXPECT_EQ(Panel::Shown("BuildingButtons"), c.buildMenu);
    EXPECT_EQ(Panel::Shown("ChatButton"), c.chat);
    EXPECT_EQ(Panel::Shown("SiegeText"), c.siege);
    EXPECT_EQ(Panel::Shown("CurrencyText"), c.siege);
    EXPECT_EQ(Panel::Shown("HealButton"), c.siege);
    EXPECT_EQ(Panel::Shown("FpsCounter"), c.fps);
    // The ping shows only on a client.
    EXPECT_EQ(Panel::Shown("Ping"), c.ping && !c.setup.host);
    // These parts wait for their occasion, such as a weapon that may be dropped or a vehicle, so
    // the first frame hides them in each of the modes.
    EXPECT_FALSE(Panel::Shown("DropWeaponButton"));
    EXPECT_FALSE(Panel::Shown("ResupplyButton"));
    EXPECT_FALSE(Panel::Shown("ThrowButton"));
    EXPECT_FALSE(Panel::Shown("CarUi"));
  }
}

// Puts `name` in the player's hands, giving it first.
void Hold(const std::string& name) {
  PlayerInventory& inventory = *PlayerInventory::instance;
  // Selection goes by position in items, so the weapon has to be in the inventory before the loop
  // can find its index.
  inventory.GiveItem(name);
  for (size_t i = 0; i < inventory.items.size(); ++i)
    if (inventory.items[i]->Name() == name) inventory.SelectWeapon(int(i), false);
  // A failed ASSERT returns from this helper alone; the test that called it goes on.
  ASSERT_EQ(inventory.GetWeaponInHands(), name);
}

TEST(UiButtonsDrop, OnlyWeaponsOutsideTheLoadoutAndNeverTheHammersInSiege) {
  struct Case {
    Gamemode mode;
    const char* weapon;
    bool dropped;
  };
  // The answer depends on the mode as well as on the weapon: the Crossbow goes in Demolition and
  // Siege but stays in Building.
  const Case cases[] = {
      {Gamemode::Demolition, "Crossbow", true},      {Gamemode::Demolition, "Pistol", false},
      {Gamemode::Siege, "Crossbow", true},           {Gamemode::Siege, "SledgeHammer", false},
      {Gamemode::Siege, "BuildingHammer", false},    {Gamemode::Building, "Crossbow", false},
      {Gamemode::Deathmatch, "Flamethrower", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(GamemodeName(c.mode)) + " " + c.weapon);
    PanelSetup setup;
    setup.mode = c.mode;
    Panel panel(setup);
    Hold(c.weapon);
    // Only a weapon that may go shows the button.
    EXPECT_EQ(Panel::Shown("DropWeaponButton"), c.dropped);
    // Called directly, also in the cases where the button is hidden, so the rule has to hold
    // inside the method and not just in what is shown.
    panel.p().DropButtonPressed();
    EXPECT_EQ(PlayerInventory::instance->HasItem(c.weapon), !c.dropped);
  }
}

TEST(UiButtonsInventory, TheStripButtonsSwitchWeaponsAndTheAmmunitionTextIsThePanels) {
  Panel panel;
  PlayerInventory& inventory = *PlayerInventory::instance;
  EXPECT_EQ(inventory.AmmoText.get(), panel.p().ammotext.get());
  // Holding two weapons in turn makes sure that there are at least two to switch between.
  Hold("Crossbow");
  Hold("Pistol");
  const int at = inventory.selctedWeaponid;
  ui::SimulatedInput::Click(*SceneObject::Find("NextWeaponButton"));
  panel.Frames();
  // The index wraps round: with n weapons, next leads from n - 1 to 0.
  EXPECT_EQ(inventory.selctedWeaponid, (at + 1) % int(inventory.items.size()));
  ui::SimulatedInput::Click(*SceneObject::Find("PreviousWeaponButton"));
  panel.Frames();
  EXPECT_EQ(inventory.selctedWeaponid, at);
  EXPECT_FALSE(panel.p().ammotext->text.empty());
}

TEST(UiButtonsVehicles, LayoutsAndHintsPerKind) {
  struct Case {
    VehicleView view;
    const char* hint;
    bool shoot, leftShoot, brake, rotate, resupply;
  };
  // The hints agree with the buttons: the brake key is named in the two rows that show a brake
  // button, and the left mouse button in the two that show the fire buttons.
  const Case cases[] = {
      {{VehicleKind::Car, false, false, false, false, true},
       "[W][A][S][D]Move  [SPACE]Brake",
       false,
       false,
       true,
       false,
       false},
      {{VehicleKind::Tank, true, true, true, true, false},
       "[W][A][S][D]Move  [LMB]Shoot",
       true,
       true,
       false,
       true,
       true},
      {{VehicleKind::Helicopter, false, true, false, true, false},
       "[W][A][S][D]Tilt  [CTRL]Descend  [SPACE]Ascend  [LMB]Shoot",
       true,
       true,
       false,
       false,
       false},
      {{VehicleKind::RocketTruck, false, false, false, false, true},
       "[W][A][S][D]Move  [SPACE]Brake",
       false,
       false,
       true,
       false,
       false},
  };
  // One panel serves all rows, so an exit that left a part in the wrong state would also upset the
  // next row.
  Panel panel;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    panel.p().OnEnterVehicle(c.view);
    EXPECT_TRUE(Panel::Shown("CarUi"));
    for (const char* onFoot : {"Crosshair", "RightShootButton", "LeftShootButton", "JumpButton", "WeaponsList",
                               "SpawnMenuButton", "FlashlightButton", "AmmunitionHud"})
      EXPECT_FALSE(Panel::Shown(onFoot)) << onFoot;
    EXPECT_EQ(Panel::Shown("VehicleShootButton"), c.shoot);
    EXPECT_EQ(Panel::Shown("VehicleLeftShootButton"), c.leftShoot);
    EXPECT_EQ(Panel::Shown("BrakeButton"), c.brake);
    EXPECT_EQ(Panel::Shown("RotateButtons"), c.rotate);
    EXPECT_EQ(Panel::Shown("VehicleResupplyButton"), c.resupply);
    EXPECT_EQ(panel.p().PcHintText->text, c.hint);
    panel.p().ExitVehicleButton();
    EXPECT_FALSE(Panel::Shown("CarUi"));
    // The spawn menu button comes back because the default setup is one that shows it, and the
    // left fire button because Panel turns its setting on.
    for (const char* onFoot : {"Crosshair", "RightShootButton", "LeftShootButton", "JumpButton", "SpawnMenuButton"})
      EXPECT_TRUE(Panel::Shown(onFoot)) << onFoot;
    EXPECT_EQ(panel.p().PcHintText->text, "[Q]Spawn menu  [F]Flashlight");
  }
  // One call for each of the four rides.
  EXPECT_EQ(panel.calls.closeSpawnMenus, 4);
}

TEST(UiButtonsVehicles, PedalsBrakeAndFireAreLetGoAcrossEnterAndExitWithFingersDown) {
  Panel panel;
  UiButtons& p = panel.p();
  // A finger holds the fire button on foot, then the player gets in.
  ui::SimulatedInput::Press(1, ui::SimulatedInput::CenterOf(*SceneObject::Find("RightShootButton")));
  panel.Frames();
  EXPECT_EQ(panel.calls.shootDowns, 1);
  // Releases may have been passed on before this point, so the check below counts from here.
  const int ups = panel.calls.shootUps;
  p.OnEnterVehicle({VehicleKind::Tank, false, true, true, true, true});
  // The finger is still down but its button is now hidden, so the panel has to send the release
  // itself, at once and a single time.
  EXPECT_EQ(panel.calls.shootUps, ups + 1) << "the hidden fire button is let go";
  ui::SimulatedInput::Release(1, Vec2(0.f));
  panel.Frames();

  // Fingers on every vehicle control, then the exit button.
  const char* held[] = {"AccelerateButton", "RotateLeftButton", "VehicleShootButton", "BrakeButton"};
  // Goes from the tank straight to the car, with no exit in between.
  p.OnEnterVehicle({VehicleKind::Car, false, true, true, true, true});
  int finger = 10;
  for (const char* name : held)
    ui::SimulatedInput::Press(finger++, ui::SimulatedInput::CenterOf(*SceneObject::Find(name)));
  panel.Frames();
  EXPECT_TRUE(p.Accelerating && p.SideDeaccelerating && p.VehicleShootButtonDown);
  EXPECT_EQ(p.CarBrakes, 1.f);
  p.ExitVehicleButton();
  // Read before another frame runs and with the four fingers still down, so the exit has to clear
  // these states by itself and cannot wait for releases.
  EXPECT_FALSE(p.Accelerating || p.Deaccelerating || p.SideAccelerating || p.SideDeaccelerating ||
               p.VehicleShootButtonDown);
  EXPECT_EQ(p.CarBrakes, 0.f);
  // The next vehicle neither drives, pans nor brakes by itself.
  p.OnEnterVehicle({VehicleKind::Car, false, true, true, true, true});
  // 20 frames at 0.06 would take a pedal left on all the way to 1, so a hold that survived the
  // exit could not go unnoticed.
  panel.Frames(20);
  EXPECT_EQ(p.Acceleration, 0.f);
  EXPECT_EQ(p.SideAcceleration, 0.f);
  EXPECT_EQ(p.CarBrakes, 0.f);
}

TEST(UiButtonsDisplays, TheFrameCounterKeepsItsColourOnABoundAndRoundsHalvesToEven) {
  Panel panel(PanelSetup{Gamemode::Demolition, true, true, true, false});
  UiButtons& p = panel.p();
  ui::Text& text = *p.fpsCounter;
  const Color blue(0.f, 0.f, 1.f, 1.f), green(0.f, 1.f, 0.f, 1.f), red(1.f, 0.f, 0.f, 1.f);
  const Color yellow(1.f, 0.92156863f, 0.015686275f, 1.f);
  struct Case {
    float before, at;
    Color colourBefore;
    const char* shown;
  };
  // The cases give blue above 61, green down to 40, yellow down to 25 and red below. A rate
  // exactly on a bound keeps the colour it had, so each bound is reached from both sides: 61 stays
  // blue after 70 and green after 50.
  const Case cases[] = {
      {70.f, 61.f, blue, "61 fps"},   {50.f, 61.f, green, "61 fps"},  {50.f, 40.f, green, "40 fps"},
      {30.f, 40.f, yellow, "40 fps"}, {30.f, 25.f, yellow, "25 fps"}, {10.f, 25.f, red, "25 fps"},
  };
  // Rates set with the window just started, so the frame shows them as they are.
  auto show = [&](float rate) {
    // An empty time window and frame count keep the coming frame from replacing the rate set here
    // with one of its own.
    p.m_lastFramerate = rate;
    p.m_timeCounter = 0.f;
    p.m_frameCounter = 0;
    panel.Frames();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    show(c.before);
    EXPECT_EQ(text.color, c.colourBefore);
    show(c.at);
    EXPECT_EQ(text.color, c.colourBefore);
    EXPECT_EQ(text.text, c.shown);
  }
  // A half goes to the even neighbour: 60.5 gives 60 and 61.5 gives 62. Rounding halves up would
  // show 61 for the first.
  show(60.5f);
  EXPECT_EQ(text.text, "60 fps");
  show(61.5f);
  EXPECT_EQ(text.text, "62 fps");
}

TEST(UiButtonsDisplays, ANotificationIsReplacedRestartedAndHiddenAtItsTimeOut) {
  Panel panel;
  UiButtons& p = panel.p();
  // 0.1 s is 5 frames. The second message comes after 3, and 4 more make 7 since the first, so
  // nothing would show if the first time still ran. Another 2 make 6 since the second message,
  // past its own end.
  p.Notify("Map saved", 0.1f);
  EXPECT_TRUE(Panel::Shown("Notification"));
  panel.Frames(3);
  p.Notify("Loading", 0.1f);
  EXPECT_EQ(p.Notification->text, "Loading");
  panel.Frames(4);
  EXPECT_TRUE(Panel::Shown("Notification")) << "the new message restarts the time";
  panel.Frames(2);
  EXPECT_FALSE(Panel::Shown("Notification"));
  // Through the seam, as other parts show it.
  Seams().notify("Map icon saved", 1.f);
  EXPECT_EQ(p.Notification->text, "Map icon saved");
}

TEST(UiButtonsDisplays, UpdateHealthFillsTheBarAndTintsTheBloodScreen) {
  Panel panel;
  panel.p().UpdateHealth(0.25f);
  EXPECT_FLOAT_EQ(panel.p().HealthFill->fillAmount, 0.25f);
  // The opacity is what health leaves of 1: 1 - 0.25 = 0.75, so the tint grows as health falls.
  EXPECT_FLOAT_EQ(panel.p().BloodScreen->color.a, 0.75f);
}

TEST(UiButtonsSeams, TheSettingsAndTheBodyReachThePanelOfTheLoadedScene) {
  Panel panel;
  GameSeams& game = Seams();
  ActorSeams& actors = ActorSeams::Get();
  UiButtons& p = panel.p();
  // The joystick's pictures go, the stick stays: a finger still moves it.
  EXPECT_TRUE(game.showButtonPanelPart("jstick", false));
  auto* base = p.Joystick->GetComponent<ui::Image>();
  // The joystick object carries the base's image itself, and the knob has to be its first child
  // for this lookup to find it.
  auto* knob = p.Joystick->transform().children().front()->gameObject().GetComponent<ui::Image>();
  EXPECT_EQ(base->drawColor().a, 0.f);
  EXPECT_EQ(knob->drawColor().a, 0.f);
  const Vec2 stick = ui::SimulatedInput::CenterOf(*p.Joystick);
  // The pictures are drawn with alpha 0 while their objects stay active. The base must therefore
  // still take the press, which it could not do if the part were hidden by deactivating it.
  ui::SimulatedInput::Press(1, stick);
  ui::SimulatedInput::Move(1, stick + Vec2(60.f, 0.f));
  panel.Frames();
  EXPECT_GT(::Joystick::instance->Horizontal(), 0.f);
  ui::SimulatedInput::Release(1, stick);
  game.showButtonPanelPart("jstick", true);
  EXPECT_GT(base->drawColor().a, 0.f);
  for (const char* id : {"fpsCount", "ping", "lsb"}) {
    SCOPED_TRACE(id);
    // The three ids lead to three different objects; whatever is not one of the first two falls
    // through to the left fire button.
    SceneObject* part = std::string(id) == "fpsCount" ? &p.fpsCounter->gameObject()
                        : std::string(id) == "ping"   ? &p.ping->gameObject()
                                                      : p.LeftShootButton.get();
    game.showButtonPanelPart(id, true);
    // activeSelf reads the part's own switch, so the state of its parents has no influence on the
    // check.
    EXPECT_TRUE(part->activeSelf());
    game.showButtonPanelPart(id, false);
    EXPECT_FALSE(part->activeSelf());
  }
  actors.showPlayerInterface(false);
  EXPECT_FALSE(Panel::Shown("PlayerInterface"));
  actors.showPlayerInterface(true);
  actors.updateHealth(0.5f);
  EXPECT_FLOAT_EQ(p.HealthFill->fillAmount, 0.5f);
  EXPECT_TRUE(actors.canWalk());
  game.notify("Map saved", 2.f);
  EXPECT_EQ(p.Notification->text, "Map saved");
}

TEST(UiButtonsRocketTruck, OnlyFiniteInvariantDecimalsAreSent) {
  // A comma-decimal locale, where the platform has one: the fields stay invariant.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // Takes the first of these locales that the platform has. With none of them the locale stays as
  // it was, and the cases below must still hold.
  for (const char* name : {"de_DE.UTF-8", "ru_RU.UTF-8", "fr_FR.UTF-8"})
    if (std::setlocale(LC_ALL, name)) break;
  struct Case {
    const char* x;
    bool sent;
  };
  // Spaces around a number are accepted. 1e40 is beyond the largest float, about 3.4e38, so it is
  // not finite as a float, and "1,5" is refused even where the locale writes decimals with a
  // comma.
  const Case cases[] = {{"1.5", true},  {" -20.25 ", true}, {"abc", false}, {"nan", false},
                        {"inf", false}, {"1e40", false},    {"1,5", false}, {"", false}};
  Panel panel;
  UiButtons& p = panel.p();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // Opened again for each case, because the calls below close the window even when nothing is
    // sent.
    p.MLRSWindow->SetActive(true);
    p.MLRSx->SetText(c.x);
    p.MLRSY->SetText("3");
    p.MLRSTimer->SetText("10");
    // The counters run on through the cases, so each case compares with its own start.
    const int launches = panel.calls.launches, targets = panel.calls.targets;
    p.MLRSLaunchButtonPressed();
    p.SendMLRSData();
    EXPECT_FALSE(p.MLRSWindow->activeSelf());
    EXPECT_EQ(panel.calls.launches - launches, c.sent ? 1 : 0);
    EXPECT_EQ(panel.calls.targets - targets, c.sent ? 1 : 0);
  }
  // Calling front() on an empty vector is undefined, so the test stops here if nothing was
  // launched.
  ASSERT_FALSE(panel.calls.launchTargets.empty());
  // These are the fields of the first case: the x field goes to x, the second field goes to z, and
  // the height is 0.
  EXPECT_EQ(panel.calls.launchTargets.front(), Vec3(1.5f, 0.f, 3.f));
  // A timer that is no integer stops the launch too.
  p.MLRSx->SetText("1");
  // The x field is valid again, so it is the timer that has to stop this launch.
  p.MLRSTimer->SetText("2.5");
  const int launches = panel.calls.launches;
  p.MLRSLaunchButtonPressed();
  EXPECT_EQ(panel.calls.launches, launches);
  std::setlocale(LC_ALL, before.c_str());
}

// ---- the host warning, between a host and a client ----

// The warning as a peer shows it: empty while hidden.
std::string Warning() {
  // Gives an empty string when there is no panel, no message object or a hidden message, so it can
  // be asked of either peer at any point of the test.
  SceneObject* o = UiButtons::instance ? UiButtons::instance->HostUnresponsiveMsg.get() : nullptr;
  if (!o || !o->activeInHierarchy()) return "";
  return o->GetComponentInChildren<ui::Text>(true)->text;
}

TEST(UiButtonsHostWarning, AQuietLiveLinkShowsNoWarningAndAStoppedHostDoesAfterFiveSecondsCountingUp) {
  // Gives each run within the process an address of its own, so that repeated runs do not meet on
  // the same loopback.
  static std::atomic<int> counter{0};
  const std::string address = Str("panel-", counter++);
  engine::testing::PeerGroupOptions options;
  options.frameTime = kFrame;
  engine::testing::PeerGroup group(
      2,
      [address](int) {
        Networking::SetRunningSingleplayer(false);
        GamemodeManager::CurrentGamemode = Gamemode::Demolition;
        render::Screen::SetResolution(1280, 720, false);
        SceneManager::Register(kScene, "Panel", BuildPanelScene);
        Runtime::Get().LoadSceneNow(kScene);
        auto* manager = SceneObject::Create("NetworkManager")->AddComponent<net::NetworkManager>();
        // Both peers get the same address, which is how the client reaches the host.
        manager->SetTransport(std::make_unique<net::LoopbackTransport>(address));
        net::NetworkManager::SetCurrent(manager);
      },
      options);
  // The host has to be listening before the client tries to connect, and the quiet period starts
  // once the connection stands.
  ASSERT_TRUE(group.Call(0, [] { return net::NetworkManager::current()->StartHost(); }));
  ASSERT_TRUE(group.Call(1, [] { return net::NetworkManager::current()->StartClient(); }));
  ASSERT_TRUE(group.StepUntil(1, [] { return net::NetworkManager::current()->IsConnectedClient(); }));
  // Ten quiet seconds: the ping never changes on the loopback, and nothing is wrong.
  for (int i = 0; i < 500; ++i) {
    // 500 frames of 0.02 s are twice the five-second limit, so a warning that took an unchanged
    // ping for silence would show up in this loop.
    group.Step(1);
    ASSERT_EQ(group.Call(1, Warning), "") << "frame " << i;
  }
  // The host stops: only the client runs.
  auto clientFrames = [&](int n) {
    // Step lets both peers run, whereas this gives frames to the client alone, so from the
    // client's side the host falls silent.
    for (int i = 0; i < n; ++i) group.Run(1, [] { Runtime::Get().Frame(); });
  };
  // 240 frames are 4.8 s, just short of the limit. The 12 after them make 5.04 s and show 5, and
  // another 50 make 6.04 s and show 6: the text counts whole seconds.
  clientFrames(240);
  EXPECT_EQ(group.Call(1, Warning), "");
  clientFrames(12);
  EXPECT_EQ(group.Call(1, Warning), "Host is not responding 5");
  clientFrames(50);
  EXPECT_EQ(group.Call(1, Warning), "Host is not responding 6");
  // The host is heard again: the warning goes; the host itself never shows one.
  group.Step(1);
  EXPECT_EQ(group.Call(1, Warning), "");
  // 300 frames alone are 6 s, longer than the silence that brought up the client's warning.
  for (int i = 0; i < 300; ++i) group.Run(0, [] { Runtime::Get().Frame(); });
  EXPECT_EQ(group.Call(0, Warning), "");
}

// ---- desktop keys and mouse ----

class Desktop : public ::testing::Test {
 protected:
  // Built in place inside the optional, since the entries in the seams hold the address of the
  // panel's Calls and a moved panel would leave them pointing at the old one.
  Desktop() { panel.emplace(); }
  UiButtons& p() { return panel->p(); }
  // The frame after the change lets the panel act on it before the call returns. The method hides
  // the type of the same name, hence engine::Key here; in Key::Q the lookup before the :: passes
  // over functions and finds the type.
  void Key(engine::Key key, bool down) {
    Input::InjectKey(key, down);
    panel->Frames();
  }
  // Down and up are separate calls, so a test can keep the button held while something else
  // changes. The point is the middle of the 1280 x 720 screen.
  void Click(bool down) {
    Input::InjectMouseButton(0, down, Vec2(640.f, 360.f));
    panel->Frames();
  }
  static bool Locked() { return Cursor::lockState() == CursorLockMode::Locked; }
  std::optional<Panel> panel;
};

TEST_F(Desktop, ThePointerLocksOnlyWhileShiftIsHeldAndNoMenuHoldsIt) {
  EXPECT_FALSE(Locked());
  Key(Key::LeftShift, true);
  EXPECT_TRUE(Locked());
  EXPECT_FALSE(Cursor::visible());
  Key(Key::LeftShift, false);
  EXPECT_FALSE(Locked());
  EXPECT_TRUE(Cursor::visible());

  // A menu opening frees it at once, and holds it until it closes.
  Key(Key::LeftShift, true);
  // Shift is still down here, so the menu's hold has to win over it, first without a frame and
  // then through the two that follow.
  UiButtons::UnlockAndShowCursor();
  EXPECT_FALSE(Locked());
  panel->Frames(2);
  EXPECT_FALSE(Locked());
  // Ends the menu's hold. Shift was down all along, so the lock comes back without a new press.
  UiButtons::LockAndHideCursor();
  panel->Frames();
  EXPECT_TRUE(Locked());
  // The rocket-truck window is a secondary screen.
  p().MLRSWindow->SetActive(true);
  // The test does not call UnlockAndShowCursor this time: the open window alone must free the
  // pointer in the next frame, and closing it brings the lock back.
  panel->Frames();
  EXPECT_FALSE(Locked());
  p().MLRSWindow->SetActive(false);
  panel->Frames();
  EXPECT_TRUE(Locked());
  // Losing focus frees it (and lets go of Shift).
  Input::InjectFocus(false);
  panel->Frames();
  EXPECT_FALSE(Locked());
  // Getting the focus back is not enough to lock again: the loss let go of Shift, so it would have
  // to be pressed anew.
  Input::InjectFocus(true);
  panel->Frames();
  EXPECT_FALSE(Locked());
}

TEST_F(Desktop, TheLeftButtonFiresOnlyWhileLockedAndIsLetGoWithTheLock) {
  Calls& calls = panel->calls;
  // Free: the mouse is a finger on the screen's look area, and fires nothing.
  Click(true);
  Click(false);
  EXPECT_EQ(calls.shootDowns, 0);
  Key(Key::LeftShift, true);
  Click(true);
  EXPECT_EQ(calls.shootDowns, 1);
  Click(false);
  EXPECT_EQ(calls.shootUps, 1);
  // Held fire is let go when Shift is.
  Click(true);
  // The mouse button is still down when the lock ends, so the release is sent here. The mouse
  // release that follows must not be passed on a second time, which is why the count stays at 2.
  Key(Key::LeftShift, false);
  EXPECT_EQ(calls.shootUps, 2);
  Click(false);
  EXPECT_EQ(calls.shootUps, 2);
  // In a vehicle with a fire button, its fire button; without one, nothing.
  p().OnEnterVehicle({VehicleKind::Tank, false, true, false, true, false});
  // Shift stays down from here on, also through the change of vehicle, so the last click is made
  // with the pointer locked as well.
  Key(Key::LeftShift, true);
  Click(true);
  EXPECT_TRUE(p().VehicleShootButtonDown);
  Click(false);
  EXPECT_FALSE(p().VehicleShootButtonDown);
  p().OnExitVehicle();
  p().OnEnterVehicle({VehicleKind::Car, false, false, false, false, true});
  // In a vehicle without a fire button the click must not fall back to the weapon used on foot.
  const int downs = calls.shootDowns;
  Click(true);
  EXPECT_FALSE(p().VehicleShootButtonDown);
  EXPECT_EQ(calls.shootDowns, downs);
  Click(false);
}

TEST_F(Desktop, QAndFActOnlyWhileTheirButtonsAreShown) {
  Calls& calls = panel->calls;
  PlayerController& body = *PlayerController::instance;
  Key(Key::Q, true);
  Key(Key::Q, false);
  EXPECT_EQ(calls.spawnMenus, 1);
  Key(Key::F, true);
  Key(Key::F, false);
  EXPECT_TRUE(body.Flaslight->activeSelf());
  // Entering a vehicle hides both buttons. The flashlight was turned on above and has to stay on,
  // so an F key that still worked would show in the last check.
  p().OnEnterVehicle({VehicleKind::Car, false, false, false, false, true});
  Key(Key::Q, true);
  Key(Key::Q, false);
  Key(Key::F, true);
  Key(Key::F, false);
  EXPECT_EQ(calls.spawnMenus, 1);
  EXPECT_TRUE(body.Flaslight->activeSelf());
}

TEST_F(Desktop, ThePedalKeysFollowTheVehicleKind) {
  struct Case {
    VehicleKind kind;
    engine::Key key;
    bool forward, back, brake;
  };
  // Space brakes in a car and a rocket truck, climbs in a helicopter and does nothing in a tank. W
  // works a pedal in a car but none in a helicopter, where it tilts.
  const Case cases[] = {
      {VehicleKind::Car, Key::W, true, false, false},
      {VehicleKind::Car, Key::DownArrow, false, true, false},
      {VehicleKind::Car, Key::Space, false, false, true},
      {VehicleKind::Tank, Key::UpArrow, true, false, false},
      {VehicleKind::Tank, Key::Space, false, false, false},
      {VehicleKind::Helicopter, Key::Space, true, false, false},
      {VehicleKind::Helicopter, Key::LeftControl, false, true, false},
      {VehicleKind::Helicopter, Key::W, false, false, false},
      {VehicleKind::RocketTruck, Key::Space, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    SCOPED_TRACE(int(c.key));
    // All flags of the view are off, yet Space must still brake in a car, so the keys are seen to
    // follow the kind and not the buttons that are shown.
    p().OnEnterVehicle({c.kind, false, false, false, false, false});
    Key(c.key, true);
    EXPECT_EQ(p().Accelerating, c.forward);
    EXPECT_EQ(p().Deaccelerating, c.back);
    EXPECT_EQ(p().CarBrakes, c.brake ? 1.f : 0.f);
    Key(c.key, false);
    // Letting the key go must lift the pedal within the same frame, or the next case would start
    // with one held.
    EXPECT_FALSE(p().Accelerating || p().Deaccelerating);
    EXPECT_EQ(p().CarBrakes, 0.f);
    p().OnExitVehicle();
  }
  // On foot the keys work no pedal.
  Key(Key::W, true);
  EXPECT_FALSE(p().Accelerating);
  Key(Key::W, false);
}

TEST_F(Desktop, APedalKeyLeavesTheOnScreenPedalsFingerAlone) {
  p().OnEnterVehicle({VehicleKind::Car, false, false, false, false, true});
  // A finger holds the pedal; a key pressed and let go meanwhile does not lift it.
  p().CarAccelerateDown();
  p().CarBrakeDown();
  Key(Key::W, true);
  Key(Key::Space, true);
  Key(Key::W, false);
  Key(Key::Space, false);
  // W and Space have been pressed and let go on top of the finger's hold, so this would fail if a
  // key and a finger shared a single flag.
  EXPECT_TRUE(p().Accelerating);
  EXPECT_EQ(p().CarBrakes, 1.f);
  p().CarAccelerateUp();
  p().CarBrakeUp();
  // A key held through a finger's tap keeps its pedal down, and its release lifts it.
  Key(Key::S, true);
  // The same rule the other way round: the finger's release must not cancel the key. The pedal
  // comes up when the last of the two lets go.
  p().CarDecelerateDown();
  p().CarDecelerateUp();
  panel->Frames();
  EXPECT_TRUE(p().Deaccelerating);
  Key(Key::S, false);
  EXPECT_FALSE(p().Deaccelerating);
}

}  // namespace
