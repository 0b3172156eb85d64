// The create window of the map creator drawn for real offscreen: a refused
// name shows its message in the error line, in the error colour, under the
// name as typed.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "content/content.h"
#include "platform/render/render_system.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/png.h"
#include "platform/ui/canvas.h"
#include "platform/ui/input_field.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"
#include "world/map_creator.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

class CreateWindowDrawn : public ::testing::Test {
 protected:
  static constexpr int kWidth = 960, kHeight = 540;
  using Pixel = std::array<uint8_t, 4>;

  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("LP_NUM_THREADS", "2", 0);
    RuntimeOptions o;
    o.headless = false;
    o.fixedFrameTime = 1.f / 60.f;
    o.dataDir = root_;
    runtime_ = std::make_unique<Runtime>(o);
    render::WindowOptions w;
    w.width = kWidth;
    w.height = kHeight;
    std::string error;
    window_ = render::RenderSystem::Open(w, &error);
    ASSERT_NE(window_, nullptr) << error;
    content::Install();
  }
  void TearDown() override {
    runtime_.reset();
    fs::remove_all(root_);
  }
  storage::Image Capture() {
    storage::Image shot;
    window_->RequestCapture([&](const storage::Image& i) { shot = i; });
    runtime_->Frame();
    return shot;
  }
  static Pixel At(const storage::Image& i, int x, int yFromTop) {
    const uint8_t* p = i.pixel(x, yFromTop);
    return {p[0], p[1], p[2], p[3]};
  }
  static int Count(const storage::Image& i, const ui::Rect& r, const std::function<bool(Pixel)>& test) {
    int n = 0;
    for (int y = std::max(0, int(r.min.y)); y < std::min(kHeight, int(r.max().y)); ++y)
      for (int x = std::max(0, int(r.min.x)); x < std::min(kWidth, int(r.max().x)); ++x)
        n += test(At(i, x, kHeight - 1 - y));
    return n;
  }

  fs::path root_ = fs::temp_directory_path() / ("rubble-create-drawn-" + std::to_string(std::random_device()()));
  std::unique_ptr<Runtime> runtime_;
  render::RenderSystem* window_ = nullptr;
};

TEST_F(CreateWindowDrawn, ARefusedNameShowsItsMessageInTheErrorLine) {
  runtime_->LoadSceneNow(0);
  runtime_->Frame();
  MapCreator& creator = *FindObjectOfType<MapCreator>(true);
  creator.StartCreating();
  creator.MapName->SetText("My|Fort");
  creator.Create();
  ASSERT_EQ(creator.ErrorText->text, "Name contains invalid symbols!");
  runtime_->Frame();
  ui::Canvas::ForceUpdateCanvases();
  const storage::Image shot = Capture();
  ASSERT_GT(shot.width, 0);
  if (const char* dir = std::getenv("RUBBLE_SHOTS_DIR"))
    storage::WritePng(fs::path(dir) / "map_creator_error.png", shot);

  auto rectOf = [](const Component* c) { return c->GetComponent<ui::UiRect>()->ScreenRect(); };
  auto errorInk = [](Pixel p) { return p[0] > 170 && p[1] < 140 && p[2] < 130; };
  auto dark = [](Pixel p) { return p[0] < 60 && p[1] < 60 && p[2] < 70; };
  const ui::Rect error = rectOf(creator.ErrorText.get());
  EXPECT_GT(Count(shot, error, errorInk), 60);
  // The name as typed, dark on the pale field.
  const ui::Rect field = rectOf(creator.MapName.get());
  EXPECT_GT(Count(shot, field, dark), 30);
}

}  // namespace
