// The on-screen controls of the game scenes: every map scene carries them,
// and in a single-player game started from the menu a finger, the mouse and
// the movement keys drive the stick, while a finger on the rest of the screen
// only looks.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "actors/fixed_touch_field.h"
#include "actors/joystick.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "platform/input/input.h"
#include "platform/render/screen.h"
#include "platform/render/texture.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/data_folder.h"
#include "platform/ui/canvas.h"
#include "platform/ui/event_system.h"
#include "platform/ui/image.h"
#include "platform/ui/simulated_input.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

SceneObject* At(std::string_view path) {
  const size_t slash = path.find('/');
  SceneObject* o = SceneObject::Find(path.substr(0, slash), true);
  if (!o || slash == std::string_view::npos) return o;
  Transform* t = o->transform().Find(path.substr(slash + 1));
  return t ? &t->gameObject() : nullptr;
}

uint8_t AlphaAt(const render::Texture& t, int x, int y) {
  return t.pixels()[size_t(y * t.width() + x) * 4 + 3];
}

TEST(GameCanvas, EveryMapSceneHasTheTouchControls) {
  for (int scene : {content::kBigHouseScene, content::kPvpArenaScene, content::kFlatScene}) {
    SCOPED_TRACE(scene);
    RuntimeOptions o;
    o.fixedFrameTime = 1.f / 60.f;
    Runtime runtime(o);
    render::Screen::SetResolution(1280, 720, false);
    content::Install();
    runtime.LoadSceneNow(scene);
    runtime.Frame();

    SceneObject* canvasObject = At("GameCanvas");
    ASSERT_NE(canvasObject, nullptr);
    auto* canvas = canvasObject->GetComponent<ui::Canvas>();
    EXPECT_EQ(canvas->renderMode, ui::RenderMode::ScreenSpaceOverlay);
    EXPECT_EQ(canvas->referenceResolution, Vec2(1280.f, 720.f));

    // The look area: lowest, full screen, taking every touch no control takes.
    SceneObject* look = At("GameCanvas/TouchField");
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(&canvasObject->transform().children().front()->gameObject(), look);
    auto* field = look->GetComponent<FixedTouchField>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(look->GetComponent<ui::UiRect>()->ScreenRect().size, Vec2(1280.f, 720.f));
    EXPECT_EQ(ui::EventSystem::Get().Raycast(Vec2(900.f, 500.f)), look);

    // The stick in the lower-left, its round base and knob drawn from pictures made in code.
    SceneObject* stick = At("GameCanvas/FixedJoystick");
    ASSERT_NE(stick, nullptr);
    auto* joystick = stick->GetComponent<FixedJoystick>();
    ASSERT_NE(joystick, nullptr);
    EXPECT_EQ(Joystick::instance.get(), joystick);
    const ui::Rect area = stick->GetComponent<ui::UiRect>()->ScreenRect();
    EXPECT_LT(area.max().x, 640.f);
    EXPECT_LT(area.max().y, 360.f);
    EXPECT_EQ(ui::EventSystem::Get().Raycast(area.center()), At("GameCanvas/FixedJoystick/Background"));
    ASSERT_TRUE(joystick->background && joystick->handle);
    EXPECT_EQ(joystick->handle->transform().parent(), &joystick->background->transform());
    for (ui::UiRect* part : {joystick->background.get(), joystick->handle.get()}) {
      const auto& sprite = part->gameObject().GetComponent<ui::Image>()->sprite;
      ASSERT_NE(sprite, nullptr);
      EXPECT_EQ(AlphaAt(*sprite, 0, 0), 0) << part->gameObject().name;
      EXPECT_GT(AlphaAt(*sprite, sprite->width() / 2, sprite->height() / 2), 0) << part->gameObject().name;
    }

    // The diagnostic text: hidden, and written by the look area.
    SceneObject* debug = At("GameCanvas/DebugText");
    ASSERT_NE(debug, nullptr);
    EXPECT_FALSE(debug->activeSelf());
    EXPECT_EQ(field->DebugText.get(), debug->GetComponent<ui::Text>());
    EXPECT_EQ(debug->GetComponent<ui::Text>()->text, "Tf: -1\nJs: -1\nTouchCnt: 0");
  }
}

// A single-player Demolition game on "Big House", started from the menu as a player clicks through it.
class GameFromTheMenu : public ::testing::Test {
 protected:
  GameFromTheMenu() {
    storage::DataFolder::Set(root_);
    render::Screen::SetResolution(1280, 720, false);
    content::Install();
    runtime_.LoadSceneNow(0);
    runtime_.Frame();
    for (const char* path :
         {"MainButtons/Play", "GamemodeSelectionButtons/Demolition", "MapSelectionScreen/Panel/Play"}) {
      ui::Canvas::ForceUpdateCanvases();
      EXPECT_TRUE(ui::SimulatedInput::Click(*At(path))) << path;
      runtime_.Frame();
    }
    runtime_.RunFrames(40);
  }
  ~GameFromTheMenu() override { fs::remove_all(root_); }

  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = 1.f / 30.f;
    return o;
  }
  static Joystick& Stick() { return *Joystick::instance; }
  static Vec2 Centre() { return Stick().background->ScreenPosition(); }
  static float Rim() { return Stick().background->rect().size.x * 0.5f * Stick().HandleRange(); }
  static Vec2 Knob() { return Stick().handle->anchoredPosition; }

  fs::path root_ = fs::temp_directory_path() / ("rubble-gamecanvas-" + std::to_string(std::random_device()()));
  Runtime runtime_{Options()};
};

TEST_F(GameFromTheMenu, FingersMouseAndKeysMoveTheKnobUpToTheRim) {
  ASSERT_EQ(SceneManager::GetActiveScene()->buildIndex(), content::kBigHouseScene);
  ASSERT_TRUE(Joystick::instance);
  const Vec2 centre = Centre();

  // A finger on the stick, dragged far past the rim: the knob stops there.
  ui::SimulatedInput::Press(1, centre + Vec2(10.f, 10.f));
  ui::SimulatedInput::Move(1, centre + Vec2(0.f, 400.f));
  runtime_.Frame();
  EXPECT_FLOAT_EQ(glm::length(Stick().Direction()), 1.f);
  EXPECT_NEAR(Knob().y, Rim(), 1e-3f);
  EXPECT_NEAR(Knob().x, 0.f, 1e-3f);

  // A second finger dragging over the rest of the screen looks, and never moves the stick.
  ui::SimulatedInput::Press(2, Vec2(900.f, 400.f));
  runtime_.Frame();
  ui::SimulatedInput::Move(2, Vec2(850.f, 430.f));
  runtime_.Frame();
  EXPECT_EQ(FixedTouchField::TouchDist, Vec2(-50.f, 30.f));
  ui::SimulatedInput::Move(2, centre);
  runtime_.Frame();
  EXPECT_NEAR(Knob().y, Rim(), 1e-3f);
  EXPECT_NEAR(Knob().x, 0.f, 1e-3f);
  ui::SimulatedInput::Release(2, centre);
  ui::SimulatedInput::Release(1, centre + Vec2(0.f, 400.f));
  runtime_.Frame();
  EXPECT_EQ(Knob(), Vec2(0.f));

  // The mouse's left button drags the knob the same way.
  Input::InjectMouseButton(0, true, centre);
  Input::InjectMouseMove(centre + Vec2(-500.f, 0.f));
  runtime_.Frame();
  EXPECT_NEAR(Knob().x, -Rim(), 1e-3f);
  Input::InjectMouseButton(0, false, centre + Vec2(-500.f, 0.f));
  runtime_.Frame();
  EXPECT_EQ(Knob(), Vec2(0.f));

  // W walks the knob most of the way; Left Control takes it to the rim.
  Input::InjectKey(Key::W, true);
  runtime_.Frame();
  EXPECT_NEAR(Knob().y, 0.99f * Rim(), 1e-3f);
  Input::InjectKey(Key::LeftControl, true);
  runtime_.Frame();
  EXPECT_NEAR(Knob().y, Rim(), 1e-3f);
}

}  // namespace
