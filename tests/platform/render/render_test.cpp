// The window drawn offscreen: frames, captures and screenshots for real.
#include <filesystem>

#include "offscreen.h"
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
  const auto path = std::filesystem::temp_directory_path() / ("rubble-shot-" + std::to_string(getpid()) + ".png");
  std::string error;
  ASSERT_TRUE(storage::WritePng(path, shot, &error)) << error;
  auto read = storage::ReadPng(path, &error);
  std::filesystem::remove(path);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->width, kWidth);
  EXPECT_EQ(read->height, kHeight);
  const uint8_t* p = read->pixel(kWidth / 2, kHeight / 2);
  EXPECT_EQ(p[0], 0);
  EXPECT_NEAR(p[1], 128, 1);
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[3], 255);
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

TEST(Headless, NothingIsDrawnAndTheScreenHasItsDefaultSize) {
  Runtime runtime;
  EXPECT_EQ(render::RenderSystem::Current(), nullptr);
  EXPECT_EQ(render::Screen::width(), 1280);
  EXPECT_EQ(render::Screen::height(), 720);
  runtime.RunFrames(2);
}
