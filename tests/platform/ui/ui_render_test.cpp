// A canvas drawn for real (offscreen GL): the pixels an image and a text give.
#include "../render/offscreen.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"

using namespace engine;
using namespace engine::ui;
using render_test::Offscreen;

namespace {
bool Bright(const Offscreen::Pixel& p) {
  return p[0] > 128 && p[1] > 128 && p[2] > 128;
}
bool Black(const Offscreen::Pixel& p) {
  return p[0] < 8 && p[1] < 8 && p[2] < 8;
}
}  // namespace

TEST_F(Offscreen, CanvasDrawsAColouredImageAndALineOfText) {
  SceneObject* canvas = DefaultControls::CreateCanvas("Canvas");
  // A red square at the bottom-left, 40 px from each edge, half transparent green over its right half.
  SceneObject* red = DefaultControls::CreateImage(canvas, "Red", Color::Red(), Vec2(40.f));
  red->GetComponent<UiRect>()->Place(Vec2(0.f), Vec2(0.f), Vec2(10.f, 10.f), Vec2(40.f));
  SceneObject* green = DefaultControls::CreateImage(canvas, "Green", Color(0.f, 1.f, 0.f, 0.5f), Vec2(20.f, 40.f));
  green->GetComponent<UiRect>()->Place(Vec2(0.f), Vec2(0.f), Vec2(30.f, 10.f), Vec2(20.f, 40.f));
  // White text in the top-right quarter.
  SceneObject* label = DefaultControls::CreateText(canvas, "Label", "Жук", 24, TextAnchor::MiddleCenter);
  label->GetComponent<UiRect>()->Place(Vec2(1.f), Vec2(1.f), Vec2(0.f), Vec2(80.f, 60.f));
  label->GetComponent<Text>()->color = Color::White();

  storage::Image shot = Capture();
  ASSERT_EQ(shot.width, kWidth);
  // Screen y runs up; image rows run down.
  const Offscreen::Pixel r = At(shot, 20, kHeight - 1 - 30);
  EXPECT_EQ(r[0], 255);
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r[2], 0);
  const Offscreen::Pixel blend = At(shot, 40, kHeight - 1 - 30);
  EXPECT_NEAR(blend[0], 128, 2);
  EXPECT_NEAR(blend[1], 128, 2);
  EXPECT_TRUE(Black(At(shot, 60, kHeight - 1 - 30)));
  EXPECT_TRUE(Black(At(shot, 5, kHeight - 1 - 5)));

  // The text lights pixels inside its rectangle and none outside it.
  int inside = 0, outside = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool inText = x >= 80 && y < 60;
      const bool inImages = x < 60 && y >= kHeight - 60;
      if (inImages) continue;
      if (Bright(At(shot, x, y))) (inText ? inside : outside)++;
    }
  EXPECT_GT(inside, 40);
  EXPECT_EQ(outside, 0);
}

TEST_F(Offscreen, ClippedAndFilledImagesDrawOnlyTheirPart) {
  SceneObject* canvas = DefaultControls::CreateCanvas("Canvas");
  SceneObject* bar = DefaultControls::CreateImage(canvas, "Health", Color::White(), Vec2(100.f, 20.f));
  bar->GetComponent<UiRect>()->Place(Vec2(0.f), Vec2(0.f), Vec2(0.f), Vec2(100.f, 20.f));
  auto* fill = bar->GetComponent<Image>();
  fill->type = ImageType::Filled;
  fill->fillAmount = 0.25f;
  storage::Image shot = Capture();
  EXPECT_TRUE(Bright(At(shot, 20, kHeight - 10)));
  EXPECT_TRUE(Black(At(shot, 30, kHeight - 10)));
}
