// The first-person camera on the game's own player object, in a real physics
// world with fixed frame and step times: look by finger and by mouse, the
// death camera, the recoil spring and roll, the aim assist toward stand-in
// bots, and the shake.
#include "actors/player_camera_control.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "actors/fixed_touch_field.h"
#include "actors/player_inventory.h"
#include "actors/weapon_controller.h"
#include "platform/core/time.h"
#include "platform/input/cursor.h"
#include "platform/input/input.h"
#include "platform/scene/routine.h"
#include "platform/ui/simulated_input.h"
#include "player_test_support.h"
#include "shell/settings_manager.h"

using namespace player_test;
using engine::ui::SimulatedInput;

namespace {

// A point of the look area, away from every control.
const Vec2 kLook{700.f, 400.f};
// The body floats here, its eyes one metre above its centre, so that heights around them are exact.
const Vec3 kBodyAt{0.f, 5.f, 0.f};
constexpr float kEyes = 1.f;
constexpr float kThird = 1.f / 3.f;

// The direction of a view `pitch` degrees down and `yaw` degrees right of +z.
Vec3 Direction(float pitch, float yaw) {
  const float p = pitch * kDeg2Rad, y = yaw * kDeg2Rad;
  return Vec3(std::sin(y) * std::cos(p), -std::sin(p), std::cos(y) * std::cos(p));
}
float Signed(float degrees) {
  return DeltaAngle(0.f, degrees);
}
void ExpectNear(Vec3 actual, Vec3 expected, float tolerance, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Runs a shake as an explosion would.
class ShakeOwner : public Component {};

class CameraTest : public BodyTest {
 protected:
  CameraTest() {
    WithoutGravity();
    ActorSeams& seams = ActorSeams::Get();
    // The inventory finds the building hammer in the player's own catalogue.
    seams.weapons.Install([]() -> const std::vector<WeaponPtr>* {
      const WeaponController* controller = WeaponController::instance.get();
      return controller ? &controller->weapons : nullptr;
    });
    seams.aimAssistTargets.Install([this] {
      std::vector<AimAssistTarget> live;
      for (const Bot& b : bots)
        if (b.object) live.push_back({b.object.get(), b.raySource});
      return live;
    });
    Control().camPos = Vec3(0.f, kEyes, 0.f);
    Hold(false);
    Rest();
  }
  ~CameraTest() override {
    SettingsManager::SensetivityMultip = 1.f;
    SettingsManager::AimAssist = false;
    Input::InjectKey(Key::LeftShift, false);
    Cursor::SetLockState(CursorLockMode::None);
  }

  static PlayerCameraControl& Control() { return *PlayerCameraControl::instance; }
  static Transform& Eyes() { return Control().transform(); }
  static float Pitch() { return PlayerCameraControl::eulerConvert(Eyes().localEulerAngles()).x; }
  static float Yaw() { return Signed(Body().transform().localEulerAngles().y); }
  static Vec3 EyePosition() { return Eyes().position(); }

  // A level view along +z, nothing pulling or rolling it, the body still at kBodyAt.
  void Rest() {
    PlayerCameraControl& c = Control();
    c.rot = Vec3(0.f);
    c.TargetRecoil = c.Recoil = Vec2(0.f);
    c.Z = 0.f;
    c.AssistLock = false;
    Place(kBodyAt);
    runtime.RunFrames(1);
  }
  // One finger across the look area: down, one move by `by`, up.
  void Drag(Vec2 by, Vec2 from = kLook) {
    SimulatedInput::Press(1, from);
    runtime.RunFrames(1);
    SimulatedInput::Move(1, from + by);
    runtime.RunFrames(1);
    SimulatedInput::Release(1, from + by);
    runtime.RunFrames(1);
  }
  // The mouse moved by `by` in one frame.
  void MoveMouse(Vec2 by) {
    Input::InjectMouseMotion(by);
    runtime.RunFrames(1);
  }

  // A stand-in bot: its object at `at` (with a body-sized box unless `solid` is false) and
  // a ray source a third of a metre above, so that its aim point is `at`.
  struct Bot {
    Ref<SceneObject> object;
    Vec3 raySource;
  };
  Vec3 AddBot(Vec3 at, bool solid = true) {
    SceneObject* o = SceneObject::Create("Bot");
    o->layer = Layers::Bot;
    o->transform().SetPosition(at);
    if (solid) o->AddComponent<physics::BoxCollider>(Vec3(0.6f, 1.8f, 0.6f));
    bots.push_back({o, at + Vec3(0.f, kThird, 0.f)});
    return bots.back().raySource - Vec3(0.f, kThird, 0.f);
  }
  void ClearBots() {
    for (Bot& b : bots) Destroy(b.object.get());
    bots.clear();
  }
  // A bot `metres` ahead of the eyes and `degrees` to the right, at their height.
  Vec3 BotAhead(float metres, float degrees, bool solid = true) {
    return AddBot(EyePosition() + Direction(0.f, degrees) * metres, solid);
  }

  // Puts the building hammer, or another weapon, in the player's hands.
  static void Hold(bool hammer) {
    PlayerInventory& inventory = *PlayerInventory::instance;
    inventory.GiveItem(hammer ? "BuildingHammer" : "Pistol");
    for (size_t i = 0; i < inventory.items.size(); ++i)
      if ((inventory.items[i]->Name() == "BuildingHammer") == hammer) {
        inventory.SelectWeapon(int(i), true);
        break;
      }
    ASSERT_EQ(inventory.GetWeaponInHands() == "BuildingHammer", hammer);
  }

  std::vector<Bot> bots;
};

// ---- look ----

TEST_F(CameraTest, DragsAndTheShiftedMouseTurnTheViewWithinItsLimits) {
  struct Case {
    const char* name;
    float multiplier;
    Vec2 drag;
    Vec2 mouse;
    bool shift;
    bool locked;       // the pointer, as the button panel leaves it
    float pitch, yaw;  // after, degrees (negative pitch looks up)
  };
  const Case cases[] = {
      {"100 px up at multiplier 1 looks 50 degrees up", 1.f, {0.f, 100.f}, {}, false, false, -50.f, 0.f},
      {"the multiplier scales the drag", 2.f, {0.f, 50.f}, {}, false, false, -50.f, 0.f},
      {"a small multiplier", 0.1f, {0.f, -100.f}, {}, false, false, 5.f, 0.f},
      {"straight up stops at -90", 1.f, {0.f, 300.f}, {}, false, false, -90.f, 0.f},
      {"straight down stops at 90", 1.f, {0.f, -300.f}, {}, false, false, 90.f, 0.f},
      {"a right drag turns right", 1.f, {60.f, 0.f}, {}, false, false, 0.f, 30.f},
      {"a left drag turns left", 1.f, {-60.f, 0.f}, {}, false, false, 0.f, -30.f},
      {"the mouse with Left Shift: a degree a pixel", 1.f, {}, {30.f, 20.f}, true, true, -20.f, 30.f},
      {"Left Shift with the pointer free (a menu or a text field has it) turns nothing",
       1.f,
       {},
       {30.f, 20.f},
       true,
       false,
       0.f,
       0.f},
      {"the mouse alone turns nothing", 1.f, {}, {30.f, 20.f}, false, false, 0.f, 0.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rest();
    SettingsManager::SensetivityMultip = c.multiplier;
    if (c.drag != Vec2(0.f)) Drag(c.drag, c.drag.y < 0.f ? kLook + Vec2(0.f, 300.f) : kLook);
    if (c.shift) Input::InjectKey(Key::LeftShift, true);
    if (c.locked) Cursor::SetLockState(CursorLockMode::Locked);
    if (c.mouse != Vec2(0.f)) MoveMouse(c.mouse);
    Input::InjectKey(Key::LeftShift, false);
    Cursor::SetLockState(CursorLockMode::None);
    runtime.RunFrames(1);
    EXPECT_NEAR(Pitch(), c.pitch, 1e-3f);
    EXPECT_NEAR(Yaw(), c.yaw, 1e-3f);
    ExpectNear(Eyes().forward(), Direction(c.pitch, c.yaw), 1e-5f, "where the eyes look");
  }
}

TEST_F(CameraTest, LookingStraightUpAndDownKeepsTheYawAndTheRollOutOfIt) {
  Drag(Vec2(60.f, 0.f));
  ASSERT_NEAR(Yaw(), 30.f, 1e-3f);
  // Up to the top and down to the bottom with the view rolled, then level again.
  Control().Z = 3.f;
  Drag(Vec2(0.f, 300.f), Vec2(700.f, 100.f));
  EXPECT_NEAR(Pitch(), -90.f, 1e-3f);
  Control().Z = -3.f;
  Drag(Vec2(0.f, -360.f), Vec2(700.f, 500.f));
  EXPECT_NEAR(Pitch(), 90.f, 1e-3f);
  Drag(Vec2(0.f, 180.f), Vec2(700.f, 100.f));
  Control().Z = 0.f;
  runtime.RunFrames(1);
  EXPECT_NEAR(Pitch(), 0.f, 1e-3f);
  EXPECT_NEAR(Yaw(), 30.f, 1e-3f);
  // The eyes turn no yaw of their own: the body alone does.
  ExpectNear(Eyes().localRotation() * kVecForward, kVecForward, 1e-5f, "the eyes' own forward");
  ExpectNear(Eyes().forward(), Direction(0.f, 30.f), 1e-5f, "where the eyes look");
}

TEST_F(CameraTest, DeadTheDeathCameraTakesTheAnglesWithoutRecoilOrRoll) {
  Drag(Vec2(40.f, 60.f));
  Control().TargetRecoil = Vec2(2.f, 1.f);
  Control().Recoil = Vec2(1.f, 0.5f);
  Control().Z = 3.f;
  Body().OnDeath(false);
  ASSERT_FALSE(Eyes().gameObject().activeInHierarchy());
  Drag(Vec2(20.f, 20.f));
  const Vec3 rot = Control().rot;
  EXPECT_NEAR(rot.x, -40.f, 1e-3f) << "the look goes on while dead";
  EXPECT_NEAR(rot.y, 30.f, 1e-3f);
  EXPECT_GT(Control().Recoil.x, 0.f);
  EXPECT_NE(Control().Z, 0.f);
  Transform& deathCam = Body().DeathCam->transform();
  ExpectNear(deathCam.forward(), Direction(-40.f, 30.f), 1e-5f, "the death camera's view");
  ExpectNear(deathCam.up(), Euler(-40.f, 30.f, 0.f) * kVecUp, 1e-5f, "no roll");

  // Alive again, the eyes go on from the same angles.
  Body().Respawn();
  Control().TargetRecoil = Control().Recoil = Vec2(0.f);
  Control().Z = 0.f;
  runtime.RunFrames(2);
  EXPECT_NEAR(Pitch(), -40.f, 1e-3f);
  EXPECT_NEAR(Yaw(), 30.f, 1e-3f);
}

// ---- recoil and roll ----

TEST_F(CameraTest, AShotKicksAndRollsTheViewAndAllSettlesBackToRest) {
  PlayerCameraControl::ApplyRecoil(Vec3(2.f, 1.f, 3.f));
  EXPECT_EQ(Control().TargetRecoil, Vec2(2.f, 1.f));
  const float roll = Control().Z;
  EXPECT_GE(roll, -3.f);
  EXPECT_LE(roll, 3.f);
  runtime.RunFrames(20);
  EXPECT_LT(Pitch(), -0.1f) << "lifted";
  EXPECT_LT(Yaw(), -0.05f) << "turned";
  EXPECT_NEAR(Signed(Eyes().localEulerAngles().z), Control().Z, 1e-3f) << "rolled by the current roll";
  EXPECT_LT(std::fabs(Control().Z), std::fabs(roll) + 1e-6f);
  runtime.RunFrames(2500);
  EXPECT_NEAR(glm::length(Control().TargetRecoil), 0.f, 1e-4f);
  EXPECT_NEAR(glm::length(Control().Recoil), 0.f, 1e-4f);
  EXPECT_NEAR(Control().Z, 0.f, 1e-4f);
  EXPECT_NEAR(Pitch(), 0.f, 1e-3f);
  EXPECT_NEAR(Yaw(), 0.f, 1e-3f);
  ExpectNear(Eyes().up(), kVecUp, 1e-5f, "no roll left");

  // Each shot's roll is a new draw within its bounds.
  std::vector<float> rolls;
  for (int i = 0; i < 40; ++i) {
    PlayerCameraControl::ApplyRecoil(Vec3(0.f, 0.f, 3.f));
    rolls.push_back(Control().Z);
    EXPECT_GE(Control().Z, -3.f);
    EXPECT_LE(Control().Z, 3.f);
  }
  EXPECT_NE(*std::min_element(rolls.begin(), rolls.end()), *std::max_element(rolls.begin(), rolls.end()));
}

TEST_F(CameraTest, TheSpringReturnsByTheFrameAndFollowsAndUnrollsByThePhysicsStep) {
  struct Case {
    float frame;  // the physics step stays 0.02 s
  };
  for (const Case& c : {Case{0.02f}, Case{0.01f}, Case{0.04f}}) {
    SCOPED_TRACE(c.frame);
    Rest();
    runtime.SetFixedFrameTime(c.frame);
    Control().TargetRecoil = Vec2(2.f, 1.f);
    Control().Recoil = Vec2(0.5f, 0.25f);
    Control().Z = 3.f;
    runtime.RunFrames(1);
    const Vec2 target = Vec2(2.f, 1.f) * (1.f - c.frame);
    EXPECT_NEAR(Control().TargetRecoil.x, target.x, 1e-5f);
    EXPECT_NEAR(Control().TargetRecoil.y, target.y, 1e-5f);
    const Vec2 recoil = Vec2(0.5f, 0.25f) + (target - Vec2(0.5f, 0.25f)) * 0.02f;
    EXPECT_NEAR(Control().Recoil.x, recoil.x, 1e-5f);
    EXPECT_NEAR(Control().Recoil.y, recoil.y, 1e-5f);
    EXPECT_NEAR(Control().Z, 3.f * (1.f - 2.f * 0.02f), 1e-5f);
  }
  runtime.SetFixedFrameTime(kFrame);
}

TEST_F(CameraTest, ShotsWithoutACameraChangeNothing) {
  Destroy(&Eyes().gameObject());
  runtime.RunFrames(1);
  ASSERT_FALSE(PlayerCameraControl::instance);
  PlayerCameraControl::ApplyRecoil(Vec3(2.f, 1.f, 3.f));
  runtime.RunFrames(1);
}

// ---- aim assist ----

TEST_F(CameraTest, TheAssistPullsOnlyTowardAVisibleBotInRangeInFrontOutsideTheDeadZone) {
  struct Case {
    const char* name;
    Vec3 bot;      // from the eyes
    float yaw;     // the view's, degrees; the bot sits the other way from the centre
    bool wall;     // a wall half-way
    bool hammer;   // the building hammer selected
    bool setting;  // the player's aim assist
    bool assisted;
  };
  const Case cases[] = {
      {"in view, 3 degrees off the centre", {0.f, 0.f, 10.f}, 3.f, false, false, true, true},
      {"behind a wall", {0.f, 0.f, 10.f}, 3.f, true, false, true, false},
      {"behind the camera", {0.f, 0.f, -10.f}, 3.f, false, false, true, false},
      {"51 m away", {0.f, 0.f, 51.f}, 3.f, false, false, true, false},
      {"exactly 50 m away", {0.f, 0.f, 50.f}, 3.f, false, false, true, true},
      {"with the building hammer selected", {0.f, 0.f, 10.f}, 3.f, false, true, true, false},
      {"with the setting off", {0.f, 0.f, 10.f}, 3.f, false, false, false, false},
      {"inside the dead zone", {0.f, 0.f, 10.f}, 0.3f, false, false, true, false},
      {"outside the radius", {0.f, 0.f, 10.f}, 15.f, false, false, true, false},
      {"above the horizon: the pitch stays signed", {0.f, 0.5f, 10.f}, 0.f, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rest();
    ClearBots();
    const Vec3 aim = AddBot(EyePosition() + c.bot);
    SceneObject* wall = c.wall ? Block(EyePosition() + c.bot * 0.5f, Vec3(4.f, 4.f, 0.2f)) : nullptr;
    Hold(c.hammer);
    SettingsManager::AimAssist = c.setting;
    Control().rot.y = c.yaw;
    runtime.RunFrames(1);
    const Vec3 before = Eyes().forward();
    const Vec3 after = Euler(Control().rot.x, Control().rot.y, 0.f) * kVecForward;
    EXPECT_EQ(Control().AssistLock, c.assisted);
    if (c.assisted) {
      EXPECT_EQ(Control().point, aim);
      EXPECT_GE(Control().distance, 6.f);
      EXPECT_LE(Control().distance, 90.f);
      EXPECT_GE(Control().rot.x, -90.f);
      EXPECT_LE(Control().rot.x, 90.f);
      // Toward the bot, by one frame's pull.
      EXPECT_LT(Angle(after, aim - EyePosition()), Angle(before, aim - EyePosition()));
      EXPECT_NEAR(Angle(before, after) * kDeg2Rad, Control().AimAssistSpeed * kFrame, 1e-4f);
    } else {
      EXPECT_NEAR(Angle(before, after), 0.f, 1e-3f) << "the view stays";
    }
    if (wall) Destroy(wall);
  }
}

TEST_F(CameraTest, OfTwoCandidatesTheOneNearerTheCentreWinsAndATieKeepsTheEarlier) {
  SettingsManager::AimAssist = true;
  struct Case {
    const char* name;
    bool tie;
    bool nearFirst;  // the bot nearer the centre (in a tie, nearer the eyes) is listed first
  };
  const Case cases[] = {{"the one nearer the centre listed second", false, false},
                        {"the one nearer the centre listed first", false, true},
                        {"a tie: the nearer bot listed first", true, true},
                        {"a tie: the farther bot listed first", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rest();
    ClearBots();
    const Vec3 eye = EyePosition();
    ASSERT_EQ(eye, kBodyAt + Vec3(0.f, kEyes, 0.f));
    // A tie: two bots in line with the eyes, on the same spot of the screen, without colliders so
    // that neither hides the other. Otherwise one 3 degrees right of the centre and one 5 left.
    auto nearer = [&] { return c.tie ? AddBot(eye + Vec3(1.f, 0.f, 20.f), false) : BotAhead(12.f, 3.f); };
    auto other = [&] { return c.tie ? AddBot(eye + Vec3(2.f, 0.f, 40.f), false) : BotAhead(10.f, -5.f); };
    const Vec3 listedFirst = c.nearFirst ? nearer() : other();
    const Vec3 listedSecond = c.nearFirst ? other() : nearer();
    const Vec3 expected = c.tie || c.nearFirst ? listedFirst : listedSecond;
    if (c.tie) {
      ASSERT_EQ(expected.y, eye.y) << "aim points at exactly the eyes' height";
    }
    runtime.RunFrames(1);
    ASSERT_TRUE(Control().AssistLock);
    EXPECT_EQ(Control().point, expected);
  }
}

TEST_F(CameraTest, TheAssistsHoldShrinksTheRecoilToAQuarterEachFrameAndLetsGoInTheDeadZone) {
  for (bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "free");
    Rest();
    ClearBots();
    SettingsManager::AimAssist = held;
    BotAhead(10.f, 3.f);
    runtime.RunFrames(1);
    ASSERT_EQ(Control().AssistLock, held);
    Control().TargetRecoil = Vec2(1.f, 0.5f);
    Control().Recoil = Vec2(0.8f, 0.4f);
    runtime.RunFrames(1);
    const Vec2 target = Vec2(1.f, 0.5f) * (1.f - kFrame);
    const Vec2 r = held ? Vec2(0.8f, 0.4f) / 4.f : Vec2(0.8f, 0.4f);
    const Vec2 recoil = r + (target - r) * kFrame;
    EXPECT_NEAR(Control().Recoil.x, recoil.x, 1e-6f);
    EXPECT_NEAR(Control().Recoil.y, recoil.y, 1e-6f);
  }
  // Pulled in until the bot sits inside the dead zone; then the view is free.
  Control().TargetRecoil = Control().Recoil = Vec2(0.f);
  SettingsManager::AimAssist = true;
  int frames = 0;
  runtime.RunFrames(1);
  while (Control().AssistLock && frames < 100) {
    runtime.RunFrames(1);
    ++frames;
  }
  EXPECT_FALSE(Control().AssistLock);
  EXPECT_GT(frames, 1);
  EXPECT_LT(Control().distance, 6.f);
}

// ---- shake ----

TEST_F(CameraTest, AShakeEndsExactlyAtRestAndEndsWithItsOwner) {
  const Vec3 rest = Control().camPos;
  for (bool ownerGoes : {false, true}) {
    SCOPED_TRACE(ownerGoes ? "owner destroyed half-way" : "run its course");
    SceneObject* explosion = SceneObject::Create("Explosion");
    RoutineHandle shake = explosion->AddComponent<ShakeOwner>()->StartRoutine(Control().ShakeCamera(0.45f, 0.2f));
    int shaken = 0;
    for (int frame = 0; frame < (ownerGoes ? 11 : 30); ++frame) {
      runtime.RunFrames(1);
      const Vec3 offset = Eyes().localPosition() - rest;
      EXPECT_LE(std::fabs(offset.x), 0.2f + 1e-6f);
      EXPECT_LE(std::fabs(offset.y), 0.2f + 1e-6f);
      EXPECT_EQ(offset.z, 0.f);
      shaken += offset != Vec3(0.f);
    }
    if (ownerGoes) {
      EXPECT_EQ(shaken, 11);
      Destroy(explosion);
      runtime.RunFrames(1);
    } else {
      // 0.45 s of 0.02 s frames: the shake's 23 frames, then rest.
      EXPECT_GE(shaken, 22);
      EXPECT_LE(shaken, 23);
      EXPECT_FALSE(shake.IsRunning());
      Destroy(explosion);
    }
    EXPECT_EQ(Eyes().localPosition(), rest);
    runtime.RunFrames(3);
    EXPECT_EQ(Eyes().localPosition(), rest);
  }
}

// ---- the scene's camera ----

TEST_F(CameraTest, TheRigsCameraIsTheInstanceWithTheAssistsSceneValuesAndTheNextSceneTakesOver) {
  PlayerCameraControl& c = Control();
  const Ref<PlayerCameraControl> first(c);
  EXPECT_EQ(&c.gameObject(), &Body().Camera->gameObject());
  EXPECT_EQ(c.cam.get(), Body().Camera.get());
  EXPECT_EQ(c.AimAssistRadius, 90.f);
  EXPECT_EQ(c.AimAssistDeathZoneRadius, 6.f);
  EXPECT_EQ(c.AimAssistSpeed, 0.5f);
  EXPECT_EQ(c.AimAssistRange, 50.f);
  EXPECT_EQ(c.sensitivity, 10.f);
  runtime.LoadSceneNow(kScene);
  EXPECT_FALSE(first);
  ASSERT_TRUE(PlayerCameraControl::instance);
  EXPECT_EQ(PlayerCameraControl::instance->cam.get(), PlayerController::instance->Camera.get());
}

}  // namespace
