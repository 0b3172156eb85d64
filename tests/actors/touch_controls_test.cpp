// The on-screen joystick, the look area and the pass-through of buttons,
// driven by fingers and keys through the input queue and the event system as
// on a device, in a headless 1280 x 720 scene laid out like the game's.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "actors/fixed_touch_field.h"
#include "actors/joystick.h"
#include "actors/touch_field_passtrough.h"
#include "platform/input/input.h"
#include "platform/render/screen.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/image.h"
#include "platform/ui/simulated_input.h"
#include "platform/ui/ui_rect.h"

using namespace engine;
using namespace engine::ui;

namespace {

// Checks how fingers and keys become a stick direction, a look movement and the ids of the fingers
// holding each control. Controls loads the scene and runs its first frame; a test then queues
// presses, moves or keys and runs a frame before it reads the results, while tests of the
// arithmetic call the pointer handlers or set the input themselves. PointerId, TouchDist and
// JoystickPointerId belong to the classes, not to one object, and an id of -1 means that no finger
// holds the control. Tests name devices from 1, but the first finger down gets pointer id 0 and
// the second 1.
constexpr int kScene = 1;
// Where the stick stands (canvas units, which are pixels at 1280 x 720) and its base's radius.
const Vec2 kStick{200.f, 200.f};
constexpr float kRadius = 100.f;
// A point of the look area, away from every control.
const Vec2 kLook{700.f, 400.f};

// The look area covers the whole canvas, so the other controls lie within its bounds. The tests
// need a press at kStick to reach the joystick and a press on Fire to reach the button, with the
// look area taking a press at kLook.
void BuildControls() {
  SceneObject* canvas = DefaultControls::CreateCanvas("GameCanvas", 0, Vec2(1280.f, 720.f));
  SceneObject* look = DefaultControls::CreateImage(canvas, "TouchField", Color::Clear());
  look->GetComponent<UiRect>()->Stretch();
  auto* field = look->AddComponent<FixedTouchField>();

  SceneObject* stick = DefaultControls::CreateRect(canvas, "FixedJoystick");
  // Anchored to the bottom left corner with its pivot in the middle, so kStick is the centre; a
  // side of 200 gives the radius of 100.
  stick->GetComponent<UiRect>()->Place(Vec2(0.f), Vec2(0.5f), kStick, Vec2(2.f * kRadius));
  auto* joystick = stick->AddComponent<FixedJoystick>();
  SceneObject* base = DefaultControls::CreateImage(stick, "Background", Color::Gray());
  base->GetComponent<UiRect>()->Stretch();
  SceneObject* knob = DefaultControls::CreateImage(base, "Handle", Color::White(), Vec2(80.f));
  // The knob takes no raycasts, so a press on it lands on the base underneath.
  knob->GetComponent<Image>()->raycastTarget = false;
  joystick->background = base->GetComponent<UiRect>();
  joystick->handle = knob->GetComponent<UiRect>();

  SceneObject* fire = DefaultControls::CreateButton(canvas, "Fire", "Fire");
  // Anchored to the bottom right corner: the centre is at (1080, 200) on a 1280 x 720 screen,
  // clear of both kStick and kLook.
  fire->GetComponent<UiRect>()->Place(Vec2(1.f, 0.f), Vec2(0.5f), Vec2(-200.f, 200.f), Vec2(120.f));
  fire->AddComponent<TouchFieldPasstrough>()->touchfield = field;

  SceneObject* chat = DefaultControls::CreateInputField(canvas, "ChatField");
  chat->GetComponent<UiRect>()->Place(Vec2(0.5f, 1.f), Vec2(0.5f), Vec2(0.f, -60.f), Vec2(300.f, 40.f));
}

RuntimeOptions Headless() {
  RuntimeOptions o;
  o.fixedFrameTime = 1.f / 60.f;
  return o;
}

// One peer showing the controls, past their first frame. Table cases make one each.
struct Controls {
  // The runtime is built by the initialiser, before the body registers and loads the scene. The
  // resolution matches the size given to the canvas, so the scale is 1 and a distance in pixels
  // can be compared with kRadius.
  Controls() : runtime(Headless()) {
    render::Screen::SetResolution(1280, 720, false);
    SceneManager::Register(kScene, "Touch", BuildControls);
    runtime.LoadSceneNow(kScene);
    runtime.Frame();
  }
  void Frame() { runtime.Frame(); }

  Runtime runtime;
};

// Finds inactive objects too, which lets a test hide a control and show it again by name. The name
// must exist, because the result is dereferenced as it is.
SceneObject& Object(const std::string& name) {
  return *SceneObject::Find(name, true);
}
// Looks the stick up anew on each call, so it stays right after a scene reload, where a kept
// reference would belong to the old scene.
Joystick& Stick() {
  return *Object("FixedJoystick").GetComponent<Joystick>();
}
FixedTouchField& Field() {
  return *Object("TouchField").GetComponent<FixedTouchField>();
}
// The knob's offset from the centre of the base in canvas units, so it does not grow with the
// screen: half a push reads 50 at 1920 x 1080 too.
Vec2 Knob() {
  return Stick().handle->anchoredPosition;
}

void ExpectNear(Vec2 actual, Vec2 expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
}

// ---- fingers ----

struct Step {
  // Down, Move and Up go through the input queue; Unseen calls the look area's handler directly.
  enum Kind { Down, Move, Up, Unseen } kind;
  int64_t device;  // Unseen: the pointer id of a press whose touch the device never reports
  Vec2 at;
};

TEST(TouchControls, EachFingerDrivesOnlyWhatItWentDownOn) {
  struct Case {
    const char* name;
    std::vector<Step> steps;  // one frame each
    Vec2 direction;
    Vec2 touchDist;  // of the last frame
    int lookFinger, stickFinger;
  };
  // A step is a frame, so touchDist is the movement of the last step alone: the first case goes
  // from (240, 200) to (280, 210) and expects (40, 10). The stick finger ends 560 right of and 220
  // above the stick, about 602 pixels away, so its direction is cut to length 1, about (0.93,
  // 0.37). In the last case the second finger is 60 pixels right of the centre, and its 0.6
  // replaces the first finger's (0, 0.5).
  const Case cases[] = {
      {"a look finger sliding onto the stick leaves it unmoved",
       {{Step::Down, 1, kLook}, {Step::Move, 1, kStick + Vec2(40.f, 0.f)}, {Step::Move, 1, kStick + Vec2(80.f, 10.f)}},
       Vec2(0.f),
       Vec2(40.f, 10.f),
       0,
       -1},
      {"the stick finger never looks",
       {{Step::Down, 1, kStick}, {Step::Move, 1, kLook}, {Step::Move, 1, kLook + Vec2(60.f, 20.f)}},
       glm::normalize(kLook + Vec2(60.f, 20.f) - kStick),
       Vec2(0.f),
       -1,
       0},
      {"a second look finger is ignored",
       {{Step::Down, 1, kLook}, {Step::Down, 2, kLook + Vec2(200.f, 0.f)}, {Step::Move, 2, kLook + Vec2(250.f, 50.f)}},
       Vec2(0.f),
       Vec2(0.f),
       0,
       -1},
      {"lifting the second look finger leaves the first looking",
       {{Step::Down, 1, kLook},
        {Step::Down, 2, kLook + Vec2(200.f, 0.f)},
        {Step::Up, 2, kLook + Vec2(200.f, 0.f)},
        {Step::Move, 1, kLook + Vec2(10.f, 5.f)}},
       Vec2(0.f),
       Vec2(10.f, 5.f),
       0,
       -1},
      {"a look finger gone without a release moves nothing, and keeps the look until released",
       {{Step::Unseen, 5, Vec2(600.f, 300.f)}, {Step::Down, 1, kLook}, {Step::Move, 1, kLook + Vec2(20.f, 0.f)}},
       Vec2(0.f),
       Vec2(0.f),
       5,
       -1},
      {"a second finger on the stick takes it over",
       {{Step::Down, 1, kStick + Vec2(0.f, 50.f)}, {Step::Down, 2, kStick + Vec2(60.f, 0.f)}},
       Vec2(0.6f, 0.f),
       Vec2(0.f),
       -1,
       1},
  };
  for (const Case& c : cases) {
    // New controls for each case, because a finger still down or a class-wide pointer id would
    // otherwise carry over into the next one.
    Controls fresh;
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case Step::Down:
          SimulatedInput::Press(s.device, s.at);
          break;
        case Step::Move:
          SimulatedInput::Move(s.device, s.at);
          break;
        case Step::Up:
          SimulatedInput::Release(s.device, s.at);
          break;
        // No device stands behind this pointer id, so later frames have no touch to follow. The
        // look area must then report no movement, yet hold on to id 5 and turn the real finger
        // away.
        case Step::Unseen: {
          PointerEventData e;
          e.pointerId = int(s.device);
          e.position = e.pressPosition = s.at;
          Field().OnPointerDown(e);
          break;
        }
      }
      fresh.Frame();
    }
    ExpectNear(Stick().Direction(), c.direction, c.name);
    // No case here changes the handle range or snaps an axis, so the knob stands at the direction
    // times the radius.
    ExpectNear(Knob(), c.direction * kRadius, c.name);
    ExpectNear(FixedTouchField::TouchDist, c.touchDist, c.name);
    EXPECT_EQ(FixedTouchField::PointerId, c.lookFinger) << c.name;
    EXPECT_EQ(Joystick::JoystickPointerId, c.stickFinger) << c.name;
  }
}

TEST(TouchControls, TheFirstLookIsMeasuredFromTheTouchDownAndNothingMovesWithoutAFinger) {
  Controls t;
  SimulatedInput::Press(1, kLook);
  // Press and move arrive in the same frame, so the movement has to be counted from the point of
  // the press. Starting from the position at the end of that frame would lose it.
  SimulatedInput::Move(1, kLook + Vec2(30.f, 10.f));
  t.Frame();
  ExpectNear(FixedTouchField::TouchDist, Vec2(30.f, 10.f), "first frame");
  t.Frame();
  ExpectNear(FixedTouchField::TouchDist, Vec2(0.f), "a finger held still");
  // Both offsets are from kLook: (25, 30) less the last (30, 10) gives (-5, 20).
  SimulatedInput::Move(1, kLook + Vec2(25.f, 30.f));
  t.Frame();
  ExpectNear(FixedTouchField::TouchDist, Vec2(-5.f, 20.f), "from the last frame's position");
  // Moved by 20 pixels and lifted within one frame: the release wins, and the move is not
  // reported.
  SimulatedInput::Move(1, kLook + Vec2(45.f, 30.f));
  SimulatedInput::Release(1, kLook + Vec2(45.f, 30.f));
  t.Frame();
  EXPECT_FALSE(Field().Pressed);
  ExpectNear(FixedTouchField::TouchDist, Vec2(0.f), "released");
  t.Frame();
  ExpectNear(FixedTouchField::TouchDist, Vec2(0.f), "no finger");
}

// ---- the stick's arithmetic ----

TEST(TouchControls, StickInputFollowsTheFingerWithinTheRim) {
  // One set of controls serves the whole table, since the handlers are called directly and each
  // case ends with a release that brings the stick back to rest.
  Controls t;
  struct Case {
    const char* name;
    int width, height;
    float deadZone, handleRange;
    AxisOptions axes;
    Vec2 push;  // screen pixels from the stick's centre
    Vec2 input;
    float knobRange;  // in radii
  };
  // The input is the push over the radius on screen, cut to length 1 beyond the rim: (300, 400) is
  // 500 long and gives (0.6, 0.8). The dead zone is a plain threshold and what passes it is not
  // rescaled: at 0.2, a push of 25 pixels reads 0.25 and one of 15 reads 0. At canvas scale 1.5
  // the radius is 150 pixels, so 75 is half.
  const Case cases[] = {
      {"at the rim", 1280, 720, 0.f, 1.f, AxisOptions::Both, Vec2(0.f, 100.f), Vec2(0.f, 1.f), 1.f},
      {"beyond the rim", 1280, 720, 0.f, 1.f, AxisOptions::Both, Vec2(300.f, 400.f), Vec2(0.6f, 0.8f), 1.f},
      {"inside the rim", 1280, 720, 0.f, 1.f, AxisOptions::Both, Vec2(-30.f, 40.f), Vec2(-0.3f, 0.4f), 1.f},
      {"inside the dead zone", 1280, 720, 0.2f, 1.f, AxisOptions::Both, Vec2(0.f, 15.f), Vec2(0.f), 1.f},
      {"just past the dead zone", 1280, 720, 0.2f, 1.f, AxisOptions::Both, Vec2(0.f, 25.f), Vec2(0.f, 0.25f), 1.f},
      {"Horizontal pushed straight up", 1280, 720, 0.f, 1.f, AxisOptions::Horizontal, Vec2(0.f, 80.f), Vec2(0.f), 1.f},
      {"Horizontal pushed up and right", 1280, 720, 0.f, 1.f, AxisOptions::Horizontal, Vec2(50.f, 50.f),
       Vec2(0.5f, 0.f), 1.f},
      {"Vertical pushed right", 1280, 720, 0.f, 1.f, AxisOptions::Vertical, Vec2(80.f, 0.f), Vec2(0.f), 1.f},
      {"canvas scale 1.5 (1920 x 1080)", 1920, 1080, 0.f, 1.f, AxisOptions::Both, Vec2(0.f, 75.f), Vec2(0.f, 0.5f),
       1.f},
      {"a handle range given negative travels half a radius", 1280, 720, 0.f, -0.5f, AxisOptions::Both,
       Vec2(0.f, 200.f), Vec2(0.f, 1.f), 0.5f},
  };
  for (const Case& c : cases) {
    render::Screen::SetResolution(c.width, c.height, false);
    Joystick& stick = Stick();
    stick.SetDeadZone(c.deadZone);
    stick.SetHandleRange(c.handleRange);
    stick.axisOptions = c.axes;
    PointerEventData e;
    e.pointerId = 3;
    // Read after the resolution is set, so the push starts from where the base stands on this
    // screen.
    e.position = stick.background->ScreenPosition() + c.push;
    stick.OnPointerDown(e);
    ExpectNear(stick.Direction(), c.input, c.name);
    // The handle range changes the knob's travel and not the input. The sign is dropped: at -0.5 a
    // full push reads 1 with the knob at 50 units.
    ExpectNear(Knob(), c.input * kRadius * c.knobRange, c.name);
    EXPECT_EQ(Joystick::JoystickPointerId, 3) << c.name;
    // The release must clear the input, the knob and the pointer id at once, with no frame in
    // between.
    stick.OnPointerUp(e);
    ExpectNear(stick.Direction(), Vec2(0.f), c.name);
    ExpectNear(Knob(), Vec2(0.f), c.name);
    EXPECT_EQ(Joystick::JoystickPointerId, -1) << c.name;
  }
}

TEST(TouchControls, SnappedAxesReadMinusOneZeroOrOne) {
  Controls t;
  // An angle of 0 points up and grows clockwise, so x takes the sine and y the cosine: 30 degrees
  // at length 0.8 is about (0.4, 0.69).
  auto at = [](float degreesRightOfUp, float length) {
    const float a = degreesRightOfUp * kDeg2Rad;
    return Vec2(std::sin(a), std::cos(a)) * length;
  };
  struct Case {
    const char* name;
    AxisOptions axes;
    Vec2 input;
    Vec2 direction;
  };
  // With Both, the angle decides which axes count: at 10 degrees the small x is dropped, at 30
  // both read 1. With a single-axis option the angle has no say, so the same 10 degrees give (1,
  // 1).
  const Case cases[] = {
      {"30 degrees right of up", AxisOptions::Both, at(30.f, 0.8f), Vec2(1.f, 1.f)},
      {"10 degrees right of up", AxisOptions::Both, at(10.f, 0.8f), Vec2(0.f, 1.f)},
      {"80 degrees: right", AxisOptions::Both, at(80.f, 0.5f), Vec2(1.f, 0.f)},
      {"150 degrees: down and right", AxisOptions::Both, at(150.f, 1.f), Vec2(1.f, -1.f)},
      {"170 degrees: down", AxisOptions::Both, at(170.f, 1.f), Vec2(0.f, -1.f)},
      {"-100 degrees: left", AxisOptions::Both, at(-100.f, 0.3f), Vec2(-1.f, 0.f)},
      {"Horizontal: the sign only", AxisOptions::Horizontal, Vec2(-0.2f, 0.f), Vec2(-1.f, 0.f)},
      {"Vertical: the sign only", AxisOptions::Vertical, Vec2(0.f, 0.1f), Vec2(0.f, 1.f)},
      {"not Both: the sign only, whatever the angle", AxisOptions::Horizontal, at(10.f, 0.5f), Vec2(1.f, 1.f)},
      {"0 stays 0", AxisOptions::Both, Vec2(0.f), Vec2(0.f)},
  };
  Joystick& stick = Stick();
  stick.SetSnapX(true);
  stick.SetSnapY(true);
  for (const Case& c : cases) {
    stick.axisOptions = c.axes;
    // Direction works from the input at the moment it is read, so setting the field is enough and
    // no frame is needed.
    stick.input = c.input;
    ExpectNear(stick.Direction(), c.direction, c.name);
  }
  // axisOptions is still Both from the last case. Now x passes through as 0.4, while y goes from
  // 0.69 to 1.
  stick.SetSnapX(false);
  stick.input = at(30.f, 0.8f);
  ExpectNear(stick.Direction(), Vec2(stick.input.x, 1.f), "only the snapped axis snaps");
}

// Two sticks without a usable radius, with different outcomes for the finger: outside a canvas it
// is not taken at all, while on a base of size zero it is taken but gives no input.
TEST(TouchControls, AStickWithoutCanvasOrSizeGivesNoInput) {
  Controls t;
  {
    engine::testing::LogCapture log;
    SceneObject* loose = SceneObject::Create("LooseJoystick");
    loose->AddComponent<UiRect>();
    auto* stick = loose->AddComponent<FixedJoystick>();
    SceneObject* base = DefaultControls::CreateImage(loose, "Background", Color::Gray());
    stick->background = base->GetComponent<UiRect>();
    t.Frame();
    EXPECT_TRUE(log.Contains(LogLevel::Error, "The Joystick is not placed inside a canvas"));
    PointerEventData e;
    e.pointerId = 2;
    e.position = Vec2(40.f, 0.f);
    stick->OnPointerDown(e);
    ExpectNear(stick->input, Vec2(0.f), "outside a canvas");
    EXPECT_EQ(Joystick::JoystickPointerId, -1);
    Destroy(loose);
    t.Frame();
  }
  // The base is stretched over the stick, so it shrinks to nothing with it. A plain division of 10
  // pixels by a radius of 0 would give infinity, and 0 by 0 would give NaN, so the stick has to
  // answer 0 by itself.
  Object("FixedJoystick").GetComponent<UiRect>()->sizeDelta = Vec2(0.f);
  PointerEventData e;
  e.pointerId = 2;
  e.position = kStick + Vec2(10.f, 0.f);
  Stick().OnPointerDown(e);
  EXPECT_EQ(Joystick::JoystickPointerId, 2);
  EXPECT_TRUE(std::isfinite(Stick().input.x) && std::isfinite(Stick().input.y));
  ExpectNear(Stick().input, Vec2(0.f), "a base of size zero");
  ExpectNear(Knob(), Vec2(0.f), "a base of size zero");
}

// ---- the movement keys ----

TEST(TouchControls, MovementKeysDriveTheStickWhileNoFingerHoldsIt) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    AxisOptions axes;
    bool snap, finger, typing;
    Vec2 direction;
  };
  // Two keys together keep the length of a walk: 0.99 / 1.414 is about 0.7 on each axis.
  const float diagonal = 0.99f / std::sqrt(2.f);
  // A closed axis is dropped before the length is set, so W+D on Horizontal gives the full 0.99
  // and not 0.7. Left Control raises the length from 0.99 to 1, but gives nothing without a
  // direction key.
  const Case cases[] = {
      {"W walks forward", {Key::W}, AxisOptions::Both, false, false, false, Vec2(0.f, 0.99f)},
      {"W+D walks diagonally", {Key::W, Key::D}, AxisOptions::Both, false, false, false, Vec2(diagonal, diagonal)},
      {"the arrows",
       {Key::DownArrow, Key::LeftArrow},
       AxisOptions::Both,
       false,
       false,
       false,
       Vec2(-diagonal, -diagonal)},
      {"W with Left Control runs", {Key::W, Key::LeftControl}, AxisOptions::Both, false, false, false, Vec2(0.f, 1.f)},
      {"Left Control alone stays", {Key::LeftControl}, AxisOptions::Both, false, false, false, Vec2(0.f)},
      {"a finger overrides the keys", {Key::W}, AxisOptions::Both, false, true, false, Vec2(-0.5f, 0.f)},
      {"keys while typing", {Key::W, Key::D}, AxisOptions::Both, false, false, true, Vec2(0.f)},
      {"Horizontal: W", {Key::W}, AxisOptions::Horizontal, false, false, false, Vec2(0.f)},
      {"Horizontal: W+D", {Key::W, Key::D}, AxisOptions::Horizontal, false, false, false, Vec2(0.99f, 0.f)},
      {"snapped like a finger", {Key::W, Key::D}, AxisOptions::Both, true, false, false, Vec2(1.f, 1.f)},
  };
  for (const Case& c : cases) {
    // The keys are not let go at the end of a case, so the next one needs new controls.
    Controls fresh;
    Joystick& stick = Stick();
    stick.axisOptions = c.axes;
    stick.SetSnapX(c.snap);
    stick.SetSnapY(c.snap);
    if (c.typing) {
      // The click puts the chat field in focus, and the frame lets that take effect before the
      // keys go down.
      ASSERT_TRUE(SimulatedInput::Click(Object("ChatField")));
      fresh.Frame();
    }
    if (c.finger) SimulatedInput::Press(1, kStick + Vec2(-50.f, 0.f));
    for (Key k : c.keys) Input::InjectKey(k, true);
    fresh.Frame();
    ExpectNear(stick.Direction(), c.direction, c.name);
    // The knob shows the input as it stands before snapping.
    ExpectNear(Knob(), stick.input * kRadius, c.name);
    // A walk must never count as a run (a run is longer than 0.99).
    if (!Input::GetKey(Key::LeftControl)) {
      // Measured on the input and not on Direction, which reads (1, 1) for snapped keys although
      // the walk is still 0.99 long.
      EXPECT_LE(glm::length(stick.input), 0.99f) << c.name;
    }
  }
}

TEST(TouchControls, AFingerTakesTheStickFromTheKeysAtOnceAndReleasedKeysStopIt) {
  Controls t;
  Input::InjectKey(Key::A, true);
  t.Frame();
  ExpectNear(Stick().Direction(), Vec2(-0.99f, 0.f), "A held");
  // A stays down meanwhile, so the finger has to win while it is there, and the key has to take
  // over again in the frame of the release.
  SimulatedInput::Press(1, kStick + Vec2(0.f, 30.f));
  t.Frame();
  ExpectNear(Stick().Direction(), Vec2(0.f, 0.3f), "a finger down");
  SimulatedInput::Release(1, kStick + Vec2(0.f, 30.f));
  t.Frame();
  ExpectNear(Stick().Direction(), Vec2(-0.99f, 0.f), "the finger lifted, A still held");
  Input::InjectKey(Key::A, false);
  t.Frame();
  ExpectNear(Stick().Direction(), Vec2(0.f), "every key released");
  ExpectNear(Knob(), Vec2(0.f), "every key released");
}

// ---- the pass-through and the fingers left behind ----

TEST(TouchControls, AButtonHiddenMidDragReleasesTheLookFinger) {
  Controls t;
  SceneObject& fire = Object("Fire");
  const Vec2 onFire = SimulatedInput::CenterOf(fire);
  // The press lands on the button, yet the pass-through makes the look area hold the finger.
  SimulatedInput::Press(1, onFire);
  t.Frame();
  EXPECT_EQ(FixedTouchField::PointerId, 0);
  SimulatedInput::Move(1, onFire + Vec2(-20.f, 0.f));
  t.Frame();
  ExpectNear(FixedTouchField::TouchDist, Vec2(-20.f, 0.f), "a look drag from the button");
  // No frame runs between the hiding and the check, so the hiding itself must give the finger up.
  // A look area that kept the id would ignore the next finger.
  fire.SetActive(false);
  EXPECT_EQ(FixedTouchField::PointerId, -1);
  SimulatedInput::Move(1, onFire + Vec2(-60.f, 0.f));
  t.Frame();
  ExpectNear(FixedTouchField::TouchDist, Vec2(0.f), "released with the button");
  // The first device is still down with id 0, so this one gets 1. Seeing 1 here shows that the
  // look area was free again.
  SimulatedInput::Press(2, kLook);
  t.Frame();
  EXPECT_EQ(FixedTouchField::PointerId, 1);
}

// If the button kept the id of its old finger, hiding it would release pointer 0, which by then
// belongs to a look begun on the look area.
TEST(TouchControls, AButtonReleasedForgetsItsFinger) {
  Controls t;
  SceneObject& fire = Object("Fire");
  SimulatedInput::Press(1, SimulatedInput::CenterOf(fire));
  t.Frame();
  SimulatedInput::Release(1, SimulatedInput::CenterOf(fire));
  t.Frame();
  // The same finger id, now looking from the look area.
  SimulatedInput::Press(1, kLook);
  t.Frame();
  ASSERT_EQ(FixedTouchField::PointerId, 0);
  fire.SetActive(false);
  EXPECT_EQ(FixedTouchField::PointerId, 0);
  EXPECT_TRUE(Field().Pressed);
}

TEST(TouchControls, FingersLeftBehindDoNotOutliveTheControls) {
  struct Case {
    const char* name;
    Vec2 held;
    std::function<void(Controls&)> leave;
  };
  const Case cases[] = {
      {"the next scene after leaving with a finger on the look area", kLook,
       [](Controls& t) { t.runtime.LoadSceneNow(kScene); }},
      {"the next scene after leaving with a finger on the stick", kStick + Vec2(90.f, 0.f),
       [](Controls& t) { t.runtime.LoadSceneNow(kScene); }},
      {"the stick hidden while held and shown again", kStick + Vec2(90.f, 0.f),
       [](Controls& t) {
         Object("FixedJoystick").SetActive(false);
         t.Frame();
         Object("FixedJoystick").SetActive(true);
       }},
      {"the look area hidden while looking and shown again", kLook,
       [](Controls& t) {
         Object("TouchField").SetActive(false);
         t.Frame();
         Object("TouchField").SetActive(true);
       }},
  };
  for (const Case& c : cases) {
    Controls fresh;
    SimulatedInput::Press(1, c.held);
    fresh.Frame();
    // Makes sure that the finger took hold first; otherwise the checks after leaving could pass
    // without anything having been let go.
    ASSERT_EQ(c.held == kLook ? FixedTouchField::PointerId : Joystick::JoystickPointerId, 0) << c.name;
    c.leave(fresh);
    fresh.Frame();
    // The instance must be the stick of the scene now shown, both after a reload and after the
    // stick was hidden and shown.
    EXPECT_EQ(Joystick::instance.get(), &Stick()) << c.name;
    ExpectNear(Stick().Direction(), Vec2(0.f), c.name);
    ExpectNear(Knob(), Vec2(0.f), c.name);
    EXPECT_EQ(Joystick::JoystickPointerId, -1) << c.name;
    // The first finger is still down somewhere; a new one looks.
    SimulatedInput::Press(2, kLook + Vec2(100.f, 0.f));
    // Press and move share a frame again, so the movement is 130 - 100 = 30, counted from this
    // finger's own press and not from where the first one was.
    SimulatedInput::Move(2, kLook + Vec2(130.f, 0.f));
    fresh.Frame();
    EXPECT_EQ(FixedTouchField::PointerId, 1) << c.name;
    ExpectNear(FixedTouchField::TouchDist, Vec2(30.f, 0.f), c.name);
  }
}

}  // namespace
