#pragma once
// A peer with a real window drawn offscreen (SDL's offscreen driver over EGL,
// Mesa's llvmpipe in CI), for pixel checks.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/render/render_system.h"
#include "platform/scene/runtime.h"

namespace render_test {

// Opens a peer with a window of this size drawn offscreen, in dataDir when one is given.
// Open it on the test's own thread: SDL keeps per-thread data it never frees for threads it did not start.
// A window that cannot open fails the test (fatally: a fixture's test body is then skipped).
inline void OpenOffscreen(int width, int height, std::unique_ptr<engine::Runtime>& runtime,
                          engine::render::RenderSystem*& window, const std::filesystem::path& dataDir = {}) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // A few rasteriser threads: enough to draw as the game does, few enough for
  // parallel test runs.
  setenv("LP_NUM_THREADS", "2", 0);
  engine::RuntimeOptions o;
  o.headless = false;
  o.fixedFrameTime = 1.f / 60.f;
  if (!dataDir.empty()) o.dataDir = dataDir;
  runtime = std::make_unique<engine::Runtime>(o);
  engine::render::WindowOptions w;
  w.width = width;
  w.height = height;
  std::string error;
  window = engine::render::RenderSystem::Open(w, &error);
  ASSERT_NE(window, nullptr) << error;
}

// Draws one frame and returns what it showed.
inline engine::storage::Image CaptureFrame(engine::Runtime& runtime, engine::render::RenderSystem& window) {
  engine::storage::Image shot;
  window.RequestCapture([&](const engine::storage::Image& i) { shot = i; });
  runtime.Frame();
  return shot;
}

class Offscreen : public ::testing::Test {
 public:
  using Pixel = std::array<uint8_t, 4>;

 protected:
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 120;

  void SetUp() override { OpenOffscreen(kWidth, kHeight, runtime, window); }
  void TearDown() override { runtime.reset(); }

  engine::storage::Image Capture() { return CaptureFrame(*runtime, *window); }
  // Pixels that differ by more than a little between two shots, in rows [top, bottom) from the top.
  static int ChangedPixels(const engine::storage::Image& a, const engine::storage::Image& b, int top = 0,
                           int bottom = kHeight) {
    int changed = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const Pixel p = At(a, x, y), q = At(b, x, y);
        changed += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24;
      }
    return changed;
  }
  // A copy of one pixel (the image may be a temporary), by a row counted from the top.
  static Pixel At(const engine::storage::Image& i, int x, int yFromTop) {
    const uint8_t* p = i.pixel(x, yFromTop);
    return {p[0], p[1], p[2], p[3]};
  }

  std::unique_ptr<engine::Runtime> runtime;
  engine::render::RenderSystem* window = nullptr;
};

}  // namespace render_test
