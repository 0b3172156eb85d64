// Touches with finger ids, the mouse as a finger, keys and axes.
#include "platform/input/input.h"

#include <gtest/gtest.h>

#include "platform/input/cursor.h"
#include "platform/scene/runtime.h"

using namespace engine;

namespace {
// Tests inject raw events, run a frame and then read what Input reports for that frame. Anything
// that lasts one frame, such as a key going down or a finger ending, must be read before the next
// Frame().
class InputTest : public ::testing::Test {
 protected:
  InputTest()
      : runtime([] {
          RuntimeOptions o;
          // A fixed step of 0.1 s makes the easing of the axes exact enough to check.
          o.fixedFrameTime = 0.1f;
          return o;
        }()) {}
  void Frame() { runtime.Frame(); }
  Runtime runtime;
};
}  // namespace

// The ids 500 and 77 belong to the device. Fingers get small ids of their own in order of arrival,
// 0 and then 1.
TEST_F(InputTest, FingersTakeTheLowestFreeIdAndReportPhases) {
  Input::InjectTouchDown(500, Vec2(10.f, 10.f));
  Input::InjectTouchDown(77, Vec2(50.f, 50.f));
  Frame();
  ASSERT_EQ(Input::touchCount(), 2);
  EXPECT_EQ(Input::GetTouch(0).fingerId, 0);
  EXPECT_EQ(Input::GetTouch(1).fingerId, 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);

  Input::InjectTouchMove(500, Vec2(15.f, 12.f));
  Input::InjectTouchMove(500, Vec2(20.f, 14.f));
  Input::InjectTouchUp(77, Vec2(50.f, 50.f));
  Frame();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
  // The delta spans the whole frame: (20, 14) - (10, 10) = (10, 4), not just the last move's (5,
  // 2).
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vec2(10.f, 4.f));
  // A lifted finger stays in the list for this frame so that its end can be seen.
  EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Ended);
  // Two moves of one finger in a frame arrive as one event.
  int moves = 0;
  for (const InputEvent& e : Input::events())
    if (e.type == InputEventType::TouchMove) ++moves;
  EXPECT_EQ(moves, 1);

  // The ended finger is gone next frame; its id goes to the next new finger.
  Input::InjectTouchDown(900, Vec2(1.f, 1.f));
  Frame();
  ASSERT_EQ(Input::touchCount(), 2);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vec2(0.f));
  EXPECT_EQ(Input::GetTouch(1).fingerId, 1);
}

TEST_F(InputTest, LeftMouseButtonActsAsAFinger) {
  Input::InjectTouchDown(3, Vec2(5.f, 5.f));  // finger 0 already down
  Input::InjectMouseButton(0, true, Vec2(100.f, 200.f));
  Frame();
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  EXPECT_TRUE(Input::GetMouseButton(0));
  ASSERT_EQ(Input::touchCount(), 2);
  // The touch holds id 0, so the mouse gets 1.
  EXPECT_EQ(Input::GetTouch(1).fingerId, 1);
  EXPECT_EQ(Input::GetTouch(1).position, Vec2(100.f, 200.f));
  Input::InjectMouseMove(Vec2(110.f, 190.f));
  Frame();
  EXPECT_FALSE(Input::GetMouseButtonDown(0));
  EXPECT_EQ(Input::GetTouch(1).deltaPosition, Vec2(10.f, -10.f));
  EXPECT_EQ(Input::mouseDelta(), Vec2(10.f, -10.f));
  // Ten pixels give 1, a tenth per pixel.
  EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), 1.f);
  Input::InjectMouseButton(0, false, Vec2(110.f, 190.f));
  Input::InjectMouseButton(1, true, Vec2(110.f, 190.f));  // the right button is no finger
  Frame();
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
  EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Ended);
  Frame();
  // Only the touch from the start is left, though the right button is held.
  EXPECT_EQ(Input::touchCount(), 1);
  EXPECT_TRUE(Input::GetMouseButton(1));
}

TEST_F(InputTest, KeysAreDownForOneFrameAndHeldUntilUp) {
  Input::InjectKey(Key::H, true);
  Frame();
  EXPECT_TRUE(Input::GetKeyDown(Key::H));
  EXPECT_TRUE(Input::GetKey(Key::H));
  Input::InjectKey(Key::H, true, true);  // auto-repeat: still held, not down again
  Frame();
  EXPECT_FALSE(Input::GetKeyDown(Key::H));
  EXPECT_TRUE(Input::GetKey(Key::H));
  Input::InjectKey(Key::H, false);
  Frame();
  EXPECT_TRUE(Input::GetKeyUp(Key::H));
  EXPECT_FALSE(Input::GetKey(Key::H));
  Frame();
  // The release is reported for one frame, just like the press.
  EXPECT_FALSE(Input::GetKeyUp(Key::H));
  EXPECT_FALSE(Input::anyKey());
}

TEST_F(InputTest, AxesEaseTowardTheKeysAndRawAxesDoNot) {
  Input::InjectKey(Key::D, true);
  Frame();  // 0.1 s at 3 per second
  EXPECT_FLOAT_EQ(Input::GetAxisRaw("Horizontal"), 1.f);
  EXPECT_NEAR(Input::GetAxis("Horizontal"), 0.3f, 1e-5f);
  for (int i = 0; i < 5; ++i) Frame();
  // Six frames at 0.3 would make 1.8; the axis stops at 1.
  EXPECT_FLOAT_EQ(Input::GetAxis("Horizontal"), 1.f);
  // Reversing goes through zero at once.
  Input::InjectKey(Key::D, false);
  Input::InjectKey(Key::LeftArrow, true);
  Frame();
  // From 1 the value drops to 0 and then eases 0.3 the other way. Without that jump it would be
  // 0.7 here.
  EXPECT_NEAR(Input::GetAxis("Horizontal"), -0.3f, 1e-5f);
  // An unknown axis name reads as zero.
  EXPECT_EQ(Input::GetAxis("NoSuchAxis"), 0.f);
}

// Pieces injected before the same frame are joined in order.
TEST_F(InputTest, TypedTextIsKeptForOneFrame) {
  Input::InjectText("Да");
  Input::InjectText("!");
  Frame();
  EXPECT_EQ(Input::inputString(), "Да!");
  Frame();
  EXPECT_EQ(Input::inputString(), "");
}

TEST_F(InputTest, ALockedCursorReportsMotionOnlyAndPressesNothingOnTheScreen) {
  Input::InjectMouseButton(0, true, Vec2(100.f, 100.f));
  Frame();
  ASSERT_EQ(Input::touchCount(), 1);
  // Locking ends the mouse's finger, so what it pressed gets its release.
  Cursor::SetLockState(CursorLockMode::Locked);
  EXPECT_FALSE(Cursor::visible());
  Frame();
  ASSERT_EQ(Input::touchCount(), 1);
  // The mouse finger is canceled and not ended, so a reader can tell this from a normal release.
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Canceled);
  Input::InjectMouseButton(0, false, Vec2(300.f, 300.f));
  Input::InjectMouseMotion(Vec2(7.f, -3.f));
  Frame();
  EXPECT_EQ(Input::mouseDelta(), Vec2(7.f, -3.f));
  // The release carried (300, 300), but a locked cursor keeps the position it had when it was
  // locked. Motion still arrives through mouseDelta().
  EXPECT_EQ(Input::mousePosition(), Vec2(100.f, 100.f));
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
  Input::InjectMouseButton(0, true, Vec2(500.f, 500.f));
  Frame();
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  // While locked, the button itself still works; only the finger is missing.
  EXPECT_EQ(Input::touchCount(), 0);
  // Released before unlocking, so that the next press is a new one.
  Input::InjectMouseButton(0, false, Vec2(500.f, 500.f));
  Frame();
  // Free again, the button is a finger once more.
  Cursor::SetLockState(CursorLockMode::None);
  EXPECT_TRUE(Cursor::visible());
  Input::InjectMouseButton(0, true, Vec2(20.f, 30.f));
  Frame();
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).position, Vec2(20.f, 30.f));
}

// No key or button release is injected here: the lost focus alone must produce them. The mouse
// finger ends normally, where locking the cursor cancels it.
TEST_F(InputTest, LosingFocusLetsGoOfEverythingHeld) {
  Input::InjectKey(Key::LeftShift, true);
  Input::InjectMouseButton(0, true, Vec2(10.f, 10.f));
  Frame();
  EXPECT_TRUE(Input::hasFocus());
  Input::InjectFocus(false);
  Frame();
  EXPECT_FALSE(Input::hasFocus());
  EXPECT_TRUE(Input::GetKeyUp(Key::LeftShift));
  EXPECT_FALSE(Input::GetKey(Key::LeftShift));
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  Input::InjectFocus(true);
  Frame();
  EXPECT_TRUE(Input::hasFocus());
}
