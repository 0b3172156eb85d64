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
#include "tests/content/drawn_screen.h"
#include "world/map_creator.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

using CreateWindowDrawn = DrawnScreen<960, 540>;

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
