// The window drawn offscreen: frames, captures, screenshots and touch events for real.
#include <SDL2/SDL.h>

#include <filesystem>

#include "offscreen.h"
#include "platform/input/input.h"
#include "platform/render/screen.h"
#include "platform/storage/png.h"

using namespace engine;
using render_test::Offscreen;

TEST_F(Offscreen, ScreenshotIsAPngOfTheWindowSize) {
  window->clearColor = Color(0.f, 0.5f, 1.f, 1.f);
  EXPECT_EQ(render::Screen::width(), kWidth);
  EXPECT_EQ(render::Screen::height(), kHeight);
  storage::Image shot = Capture();
  ASSERT_EQ(shot.width, kWidth);
  ASSERT_EQ(shot.height, kHeight);
  // The process id keeps test processes that run side by side from writing over each other's file.
  const auto path = std::filesystem::temp_directory_path() / ("rubble-shot-" + std::to_string(getpid()) + ".png");
  std::string error;
  ASSERT_TRUE(storage::WritePng(path, shot, &error)) << error;
  auto read = storage::ReadPng(path, &error);
  // Removed before the check, because a failing ASSERT leaves the test at once and the file would
  // stay behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->width, kWidth);
  EXPECT_EQ(read->height, kHeight);
  const uint8_t* p = read->pixel(kWidth / 2, kHeight / 2);
  EXPECT_EQ(p[0], 0);
  // 0.5 * 255 is 127.5, so 127 and 128 are both accepted.
  EXPECT_NEAR(p[1], 128, 1);
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[3], 255);
  // Exactly one: neither the fixture's set-up nor the code above runs a frame besides Capture.
  EXPECT_EQ(window->framesDrawn(), 1);
}

TEST_F(Offscreen, ResizingTheWindowResizesTheScreen) {
  render::Screen::SetResolution(96, 64, false);
  runtime->Frame();
  EXPECT_EQ(render::Screen::width(), 96);
  EXPECT_EQ(render::Screen::height(), 64);
  storage::Image shot = Capture();
  EXPECT_EQ(shot.width, 96);
  EXPECT_EQ(shot.height, 64);
}

TEST_F(Offscreen, FingersOfTwoTouchDevicesAreTwoTouches) {
  // SDL numbers fingers per touch device: finger 0 of one screen is not finger 0 of another.
  auto finger = [](Uint32 type, SDL_TouchID touch, SDL_FingerID id, float x) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = touch;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = 0.5f;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  };
  Input::System();  // in place for the first frame's input phase
  finger(SDL_FINGERDOWN, 1, 0, 0.25f);
  finger(SDL_FINGERDOWN, 2, 0, 0.75f);
  runtime->Frame();
  ASSERT_EQ(Input::touchCount(), 2);
  for (int i = 0; i < 2; ++i) {
    // Both fingers came in with SDL id 0, so the ids 0 and 1 seen here are Input's own, in order
    // of arrival.
    EXPECT_EQ(Input::GetTouch(i).fingerId, i);
    EXPECT_EQ(Input::GetTouch(i).phase, TouchPhase::Began);
  }
  // SDL gives x as a share of the window's width: 0.75 * 160 is pixel 120.
  EXPECT_NEAR(Input::GetTouch(1).position.x, 0.75f * kWidth, 1e-3f);
  finger(SDL_FINGERUP, 2, 0, 0.75f);
  runtime->Frame();
  // A lifted finger stays listed for the frame that reports its end, so the count is still 2.
  ASSERT_EQ(Input::touchCount(), 2);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
  EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Ended);
}

// A plain TEST, since the Offscreen fixture would open a window; the frames at the end must run
// without one.
TEST(Headless, NothingIsDrawnAndTheScreenHasItsDefaultSize) {
  Runtime runtime;
  EXPECT_EQ(render::RenderSystem::Current(), nullptr);
  EXPECT_EQ(render::Screen::width(), 1280);
  EXPECT_EQ(render::Screen::height(), 720);
  runtime.RunFrames(2);
}
