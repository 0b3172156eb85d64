// Input fields, toggles and sliders driven the way a player drives them.
#include <string>
#include <vector>

#include "platform/core/text.h"
#include "platform/ui/button.h"
#include "platform/ui/event_system.h"
#include "platform/ui/input_field.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "platform/ui/toggle.h"
#include "ui_test_fixture.h"

using namespace engine;
using namespace engine::ui;
using ui_test::UiTest;

namespace {

// One input field on a canvas, with its two events recorded in order. Simulated input is followed
// by a Frame before its effect is checked.
class InputFieldTest : public UiTest {
 protected:
  void SetUp() override {
    canvas = DefaultControls::CreateCanvas("Canvas");
    object = DefaultControls::CreateInputField(canvas, "Name", "Enter name");
    field = object->GetComponent<InputField>();
    field->onValueChanged.Subscribe([this](const std::string& s) { changes.push_back(s); });
    field->onEndEdit.Subscribe([this](const std::string& s) { ended.push_back(s); });
  }
  // The recorders go before the peer, whose shutdown ends the edit.
  void TearDown() override {
    // The lambdas hold this fixture and write to its vectors, which are destroyed before anything
    // the base class owns.
    field->onValueChanged.Clear();
    field->onEndEdit.Clear();
  }
  void Focus() {
    SimulatedInput::Click(*object);
    Frame();
  }
  SceneObject* canvas = nullptr;
  SceneObject* object = nullptr;
  InputField* field = nullptr;
  std::vector<std::string> changes, ended;
};

}  // namespace

TEST_F(InputFieldTest, TypingNeedsFocusAndReturnEndsTheEdit) {
  // Text typed with no field focused is dropped, not kept for later: the change list at the end
  // has no trace of it.
  SimulatedInput::Type("ignored");
  Frame();
  EXPECT_EQ(field->text(), "");
  Focus();
  EXPECT_TRUE(field->isFocused());
  // This flag follows the focus: set while the field is edited, cleared once Return ends the edit.
  EXPECT_TRUE(Input::System().textInputWanted);
  SimulatedInput::Type("Иван");
  Frame();
  EXPECT_EQ(field->text(), "Иван");
  EXPECT_EQ(field->textComponent->text, "Иван");
  EXPECT_FALSE(field->placeholder->enabled());
  SimulatedInput::PressKey(Key::Backspace);
  Frame();
  EXPECT_EQ(field->text(), "Ива");  // a whole two-byte letter goes
  SimulatedInput::PressKey(Key::Return);
  Frame();
  EXPECT_FALSE(field->isFocused());
  EXPECT_FALSE(Input::System().textInputWanted);
  // The four letters typed together raise one change, not four. Return adds no change, just the
  // end of the edit with the final text.
  EXPECT_EQ(changes, (std::vector<std::string>{"Иван", "Ива"}));
  EXPECT_EQ(ended, (std::vector<std::string>{"Ива"}));
}

TEST_F(InputFieldTest, PressingElsewhereEndsTheEdit) {
  int clicks = 0;
  SceneObject* ok = DefaultControls::CreateButton(canvas, "Ok", "Ok", [&] { ++clicks; });
  // Moves the button away from the field, so that the click lands on the button.
  RectOf(ok).anchoredPosition = Vec2(0.f, -100.f);
  Focus();
  SimulatedInput::Type("abc");
  // The typing and the click share one frame and are handled in order: "abc" is in the field
  // before the press takes the focus, so the edit ends with the full text. The same click still
  // counts for the button.
  SimulatedInput::Click(*ok);
  Frame();
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ended, (std::vector<std::string>{"abc"}));
  EXPECT_EQ(EventSystem::Get().selected(), ok);
}

// The strings in typed are sent one per frame, so a case can check that the limit counts what is
// already in the field. A limit of 0 means none.
struct LimitCase {
  const char* name;
  int limit;
  std::vector<std::string> typed;
  std::string expected;
};

class InputLimitTest : public InputFieldTest, public ::testing::WithParamInterface<LimitCase> {};

// The unit matters: a Cyrillic letter is two bytes in UTF-8 but one UTF-16 unit, so a limit of 5
// keeps five letters of "Привет", which are ten bytes.
TEST_P(InputLimitTest, StopsAtTheLimitInUtf16Units) {
  const LimitCase& c = GetParam();
  field->characterLimit = c.limit;
  Focus();
  for (const std::string& t : c.typed) {
    SimulatedInput::Type(t);
    Frame();
  }
  EXPECT_EQ(field->text(), c.expected);
  if (c.limit > 0) {
    EXPECT_LE(Utf16Length(field->text()), size_t(c.limit));
  }
}

// Text that does not fit is skipped without closing the field: in SurrogatePairNotSplit "ab" uses
// two of three units, the emoji needs two and is dropped, and "c" still takes the last one.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputLimitTest,
    ::testing::Values(LimitCase{"Cyrillic", 5, {"Привет"}, "Приве"},
                      LimitCase{"CyrillicAcrossEvents", 4, {"Пр", "ив", "ет"}, "Прив"},
                      // An emoji is two UTF-16 units: it does not fit in the one unit left, nor is it split.
                      LimitCase{"SurrogatePairNotSplit", 3, {"ab", "\xF0\x9F\x98\x80", "c"}, "abc"},
                      LimitCase{"SurrogatePairFits", 4, {"ab\xF0\x9F\x98\x80"}, "ab\xF0\x9F\x98\x80"},
                      LimitCase{"ControlCharactersDropped", 0, {"a\tb\nc\x7f"}, "abc"},
                      LimitCase{"NoLimit",
                                0,
                                {"Съешь же ещё этих мягких французских булок"},
                                "Съешь же ещё этих мягких французских булок"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputFieldTest, SetTextAppliesTheLimitAndSaysWhetherToNotify) {
  field->characterLimit = 3;
  // Passing false silences the event but not the limit: the six letters are cut to three. Without
  // the argument the event is raised, as the next call shows.
  field->SetText("Жёлтый", false);
  EXPECT_EQ(field->text(), "Жёл");
  EXPECT_TRUE(changes.empty());
  field->SetText("да");
  EXPECT_EQ(changes, (std::vector<std::string>{"да"}));
}

TEST_F(UiTest, ToggleFlipsOnClickAndRaisesItsEvent) {
  SceneObject* canvas = DefaultControls::CreateCanvas("Canvas");
  SceneObject* o = DefaultControls::CreateToggle(canvas, "Gore", "gore", true);
  auto* toggle = o->GetComponent<Toggle>();
  std::vector<bool> seen;
  toggle->onValueChanged.Subscribe([&](bool on) { seen.push_back(on); });
  Frame();
  EXPECT_TRUE(toggle->graphic->enabled());
  SimulatedInput::Click(*o);
  Frame();
  EXPECT_FALSE(toggle->isOn());
  EXPECT_FALSE(toggle->graphic->enabled());
  toggle->SetIsOn(true, false);  // from code, silently
  toggle->SetIsOn(true);         // no change, no event
  toggle->interactable = false;
  SimulatedInput::Click(*o);
  Frame();
  EXPECT_TRUE(toggle->isOn());
  // Just the first click is recorded: the silent set, the repeated set and the click on the
  // disabled toggle add nothing.
  EXPECT_EQ(seen, (std::vector<bool>{false}));
}

TEST_F(UiTest, SliderFollowsThePointerAndRaisesItsEvent) {
  SceneObject* canvas = DefaultControls::CreateCanvas("Canvas");
  SceneObject* o = DefaultControls::CreateSlider(canvas, "Volume", 0.f, 10.f, 5.f);
  // The slider covers x from 100 to 300 and y from 100 to 120 on screen, which the pointer
  // positions below rely on.
  RectOf(o).Place(Vec2(0.f), Vec2(0.f), Vec2(100.f, 100.f), Vec2(200.f, 20.f));
  auto* slider = o->GetComponent<Slider>();
  std::vector<float> seen;
  slider->onValueChanged.Subscribe([&](float v) { seen.push_back(v); });
  Frame();
  // The fill ends at the value's share of the range: 5 of 0 to 10 is 0.5.
  EXPECT_FLOAT_EQ(slider->fillRect->anchorMax.x, 0.5f);

  // (150 - 100) / 200 is 0.25, which on the range 0 to 10 gives 2.5.
  SimulatedInput::Press(1, Vec2(150.f, 110.f));  // a quarter of the way
  Frame();
  // The drag goes on outside the slider's rectangle: (400 - 100) / 200 is 1.5, held to 1, so the
  // value is 10.
  SimulatedInput::Move(1, Vec2(400.f, 110.f));  // past the right end: clamped
  Frame();
  SimulatedInput::Release(1, Vec2(400.f, 110.f));
  Frame();
  // The release at the same point changes no value, so it adds no third event.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FLOAT_EQ(seen[0], 2.5f);
  EXPECT_FLOAT_EQ(seen[1], 10.f);
  EXPECT_FLOAT_EQ(slider->handleRect->anchorMin.x, 1.f);

  slider->SetValue(3.f, false);
  slider->wholeNumbers = true;
  // Rounded to 6 before it is stored. This is the third event, as the set to 3 was silent.
  slider->SetValue(6.4f);
  EXPECT_FLOAT_EQ(slider->value(), 6.f);
  EXPECT_EQ(seen.size(), 3u);
  slider->SetValue(6.f);  // unchanged: no event
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(UiTest, ButtonTintsWhilePressedAndWhenDisabled) {
  SceneObject* canvas = DefaultControls::CreateCanvas("Canvas");
  SceneObject* o = DefaultControls::CreateButton(canvas, "B", "B");
  auto* b = o->GetComponent<ui::Button>();
  auto* g = b->target();
  SimulatedInput::Press(1, SimulatedInput::CenterOf(*o));
  Frame();
  // An exact match after one frame: the tint applies at once and does not fade in.
  EXPECT_EQ(g->drawColor(), b->colors.pressedColor);
  SimulatedInput::Release(1, SimulatedInput::CenterOf(*o));
  // Release and disabling come before the same frame, and the disabled colour is the one drawn.
  b->interactable = false;
  Frame();
  EXPECT_EQ(g->drawColor(), b->colors.disabledColor);
}
