// The joystick drawn for real offscreen: the knob sits at the centre of the
// base, and a finger dragged past the rim takes it to the rim.
#include <gtest/gtest.h>

#include "actors/joystick.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/image.h"
#include "platform/ui/simulated_input.h"
#include "platform/ui/ui_rect.h"
#include "tests/platform/render/offscreen.h"

using namespace engine;
using namespace engine::ui;

namespace {

class JoystickRender : public render_test::Offscreen {};

// Red knob, blue base, on a black screen; the base's centre 40 pixels from the
// left and bottom edges, its radius 30.
TEST_F(JoystickRender, TheKnobSitsAtTheCentreThenAtTheRimAfterADrag) {
  SceneObject* canvas = DefaultControls::CreateCanvas("GameCanvas");
  DefaultControls::CreatePanel(canvas, "Backdrop", Color::Black())->GetComponent<Image>()->raycastTarget = false;
  SceneObject* stick = DefaultControls::CreateRect(canvas, "FixedJoystick");
  stick->GetComponent<UiRect>()->Place(Vec2(0.f), Vec2(0.5f), Vec2(40.f), Vec2(60.f));
  auto* joystick = stick->AddComponent<FixedJoystick>();
  SceneObject* base = DefaultControls::CreateImage(stick, "Background", Color::Blue());
  base->GetComponent<UiRect>()->Stretch();
  SceneObject* knob = DefaultControls::CreateImage(base, "Handle", Color::Red(), Vec2(16.f));
  joystick->background = base->GetComponent<UiRect>();
  joystick->handle = knob->GetComponent<UiRect>();

  // Rows counted from the top; columns from the left.
  const int row = kHeight - 40;
  auto red = [](const Pixel& p) { return p[0] > 200 && p[2] < 60; };
  auto blue = [](const Pixel& p) { return p[2] > 200 && p[0] < 60; };

  storage::Image still = Capture();
  EXPECT_TRUE(red(At(still, 40, row)));
  EXPECT_TRUE(blue(At(still, 64, row)));

  ui::SimulatedInput::Press(1, Vec2(45.f, 40.f));
  ui::SimulatedInput::Move(1, Vec2(140.f, 40.f));
  storage::Image dragged = Capture();
  EXPECT_FLOAT_EQ(joystick->Horizontal(), 1.f);
  EXPECT_TRUE(blue(At(dragged, 40, row)));
  // The knob's centre is on the rim, half of it beyond the base.
  EXPECT_TRUE(red(At(dragged, 66, row)));
  EXPECT_TRUE(red(At(dragged, 74, row)));
  EXPECT_FALSE(red(At(dragged, 80, row)));
}

}  // namespace
