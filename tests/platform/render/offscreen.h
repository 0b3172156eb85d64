#pragma once
// A peer with a real window drawn offscreen (SDL's offscreen driver over EGL,
// Mesa's llvmpipe in CI), for pixel checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/render/render_system.h"
#include "platform/scene/runtime.h"

namespace render_test {

class Offscreen : public ::testing::Test {
 protected:
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 120;

  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    engine::RuntimeOptions o;
    o.headless = false;
    o.fixedFrameTime = 1.f / 60.f;
    runtime = std::make_unique<engine::Runtime>(o);
    engine::render::WindowOptions w;
    w.width = kWidth;
    w.height = kHeight;
    std::string error;
    window = engine::render::RenderSystem::Open(w, &error);
    ASSERT_NE(window, nullptr) << error;
  }
  void TearDown() override { runtime.reset(); }

  // Draws one frame and returns what it showed.
  engine::storage::Image Capture() {
    engine::storage::Image shot;
    window->RequestCapture([&](const engine::storage::Image& i) { shot = i; });
    runtime->Frame();
    return shot;
  }
  static const uint8_t* At(const engine::storage::Image& i, int x, int yFromTop) { return i.pixel(x, yFromTop); }

  std::unique_ptr<engine::Runtime> runtime;
  engine::render::RenderSystem* window = nullptr;
};

}  // namespace render_test
