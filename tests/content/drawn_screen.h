#pragma once
// A screen of the game drawn offscreen at a size of its own, with the content
// installed, in a data folder of its own that goes with the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "content/content.h"
#include "platform/render/render_system.h"
#include "platform/scene/runtime.h"
#include "platform/ui/ui_rect.h"
#include "tests/platform/render/offscreen.h"

template <int Width, int Height>
class DrawnScreen : public ::testing::Test {
 protected:
  static constexpr int kWidth = Width, kHeight = Height;
  using Pixel = std::array<uint8_t, 4>;

  void SetUp() override {
    render_test::OpenOffscreen(kWidth, kHeight, runtime_, window_, root_);
    content::Install();
  }
  void TearDown() override {
    runtime_.reset();
    std::filesystem::remove_all(root_);
  }
  engine::storage::Image Capture() { return render_test::CaptureFrame(*runtime_, *window_); }
  static Pixel At(const engine::storage::Image& i, int x, int yFromTop) {
    const uint8_t* p = i.pixel(x, yFromTop);
    return {p[0], p[1], p[2], p[3]};
  }
  // Pixels of a screen rectangle (y up) that pass a test.
  static int Count(const engine::storage::Image& i, const engine::ui::Rect& r, const std::function<bool(Pixel)>& test) {
    int n = 0;
    for (int y = std::max(0, int(r.min.y)); y < std::min(kHeight, int(r.max().y)); ++y)
      for (int x = std::max(0, int(r.min.x)); x < std::min(kWidth, int(r.max().x)); ++x)
        n += test(At(i, x, kHeight - 1 - y));
    return n;
  }

  std::filesystem::path root_ =
      std::filesystem::temp_directory_path() / ("rubble-drawn-" + std::to_string(std::random_device()()));
  std::unique_ptr<engine::Runtime> runtime_;
  engine::render::RenderSystem* window_ = nullptr;
};
