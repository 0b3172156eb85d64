// The settings screen and the stored preferences: what each setting does,
// how its row behaves, the first-start language, the hidden tap sequence,
// what a scene gets when its screen wakes, the volume, and a later peer on
// the same data folder.
#include "shell/settings_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/game_seams.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "platform/audio/audio_listener.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/post_effects.h"
#include "platform/render/render_settings.h"
#include "platform/render/system_language.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/data_folder.h"
#include "platform/storage/prefs.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "platform/ui/canvas.h"
#include "platform/ui/scroll_rect.h"
#include "platform/ui/simulated_input.h"
#include "platform/ui/slider.h"
#include "shell/language_manager.h"
#include "shell/main_menu.h"
#include "shell/player_name_field.h"
#include "shell/ui_setting_instance.h"
#include "shell/volume_slider.h"

using namespace engine;
using engine::render::LightShadows;
using engine::render::QualitySettings;
using engine::storage::Prefs;
using engine::ui::SimulatedInput;

namespace {

// A lit scene with both post objects; a scene whose screen has nothing around it.
constexpr int kLitScene = 900;
constexpr int kBareScene = 901;
// "Flat" with a probe before everything else.
constexpr int kProbedFlat = 902;

// What a component saw before its first frame.
struct Seen {
  // The defaults differ from the values the waking test expects (2, 0.1, Hard and 300), so a probe
  // that never ran fails every comparison instead of passing by chance.
  int debrisQuality = -1;
  float sensitivity = -1.f;
  LightShadows shadows = LightShadows::None;
  int frameRate = 0;
};
// One copy per thread: the probe writes it on the thread that runs the scene, so a test has to
// read it inside a peer callback, not from the test body.
thread_local Seen tSeen;

// Both scenes that use it create it first, so what it records in Start cannot depend on the
// objects built after it having started.
class Probe : public Component {
 public:
  void Start() override {
    tSeen.debrisQuality = SettingsManager::DebrisQuality;
    tSeen.sensitivity = SettingsManager::SensetivityMultip;
    // A scene without an object named Sun leaves the default in place; one that has it must carry
    // a Light on that same object, because the component is used unchecked.
    if (SceneObject* sun = SceneObject::Find("Sun")) tSeen.shadows = sun->GetComponent<render::Light>()->shadows;
    tSeen.frameRate = Application::targetFrameRate();
  }
};

// Has to run in each peer's setup before LoadSceneNow is given one of these ids, since the
// builders registered here are what creates the scene's objects.
void RegisterTestScenes() {
  SceneManager::Register(kLitScene, "Lit", [] {
    SceneObject::Create("Probe")->AddComponent<Probe>();
    auto* sun = SceneObject::Create("Sun")->AddComponent<render::Light>();
    // Soft is not what the default ShadowQ gives. A sun found at None after loading therefore
    // proves that the setting was applied and not merely left alone.
    sun->shadows = LightShadows::Soft;
    SceneObject* color = SceneObject::Create("ColorAdjPp");
    color->AddComponent<render::ColorAdjustments>();
    SceneObject* bloom = SceneObject::Create("BloomPp");
    bloom->AddComponent<render::Bloom>();
    content::BuildSettingsScreen(color, bloom);
  });
  SceneManager::Register(kBareScene, "Bare", [] { SceneObject::Create("Settings")->AddComponent<SettingsManager>(); });
  SceneManager::Register(kProbedFlat, "Probed flat", [] {
    SceneObject::Create("Probe")->AddComponent<Probe>();
    content::maps::BuildFlat();
  });
}

// Needs a loaded scene that has a settings screen. Call it again after loading another scene
// rather than keeping the reference, because the instance belongs to the scene.
SettingsManager& Screen() {
  return *SettingsManager::instance;
}

// Looks at direct children of the rows' parent and skips those that are not setting rows, such as
// the name field. Gives null for an unknown id. The pointer does not outlive a rebuild of the
// rows, so fetch it again after a language change or a reload.
UiSettingInstance* Row(std::string_view id) {
  for (Transform* t : Screen().SettingsParent->transform().children())
    if (auto* row = t->gameObject().GetComponent<UiSettingInstance>(); row && row->saveId == id) return row;
  return nullptr;
}

// Setting rows in hierarchy order. The list can be shorter than the parent's child count, because
// other children are left out.
std::vector<UiSettingInstance*> Rows() {
  std::vector<UiSettingInstance*> out;
  for (Transform* t : Screen().SettingsParent->transform().children())
    if (auto* row = t->gameObject().GetComponent<UiSettingInstance>()) out.push_back(row);
  return out;
}

// One peer with the game's content; `prepare` runs before `scene` loads.
class SettingsTest : public ::testing::Test {
 protected:
  explicit SettingsTest(int scene = kLitScene, std::function<void()> prepare = {}, float frameTime = 1.f / 60.f)
      : peer(
            1,
            [this, scene, prepare](int) {
              // Created before the content is installed, so that messages logged during
              // installation and loading are captured too.
              log = std::make_unique<engine::testing::LogCapture>();
              content::Install();
              RegisterTestScenes();
              // The default is an empty function, and calling an empty std::function throws.
              if (prepare) prepare();
              Runtime::Get().LoadSceneNow(scene);
            },
            Options(frameTime)) {}
  ~SettingsTest() override {
    // The capture was made in a peer callback and is released in one as well. This has to happen
    // in the destructor body, while the peer still exists.
    peer.Run(0, [this] { log.reset(); });
  }
  // Static because the constructor calls it while the members are still being initialised.
  static engine::testing::PeerGroupOptions Options(float frameTime) {
    engine::testing::PeerGroupOptions o;
    o.frameTime = frameTime;
    return o;
  }

  // Runs fn in the peer and hands back its result. The screen, the preferences and the settings'
  // statics belong to the peer, so tests reach them through here.
  template <class F>
  auto On(F&& fn) {
    return peer.Call(0, std::forward<F>(fn));
  }
  void Frames(int n = 1) { peer.Step(n); }

  // Must stay declared before peer. The setup function runs inside peer's constructor and assigns
  // log; with the order reversed it would write to a member not yet constructed, whose own
  // initialisation would then empty it.
  std::unique_ptr<engine::testing::LogCapture> log;
  engine::testing::PeerGroup peer;
};

TEST_F(SettingsTest, EachSettingReachesItsStaticTheRendererOrTheScene) {
  using Read = std::function<float()>;
  // Each reader turns its result into a float so that one table can hold them all. They look the
  // value up at the time of the call, so they must be called inside the peer and after the setting
  // was applied.
  const Read limit = [] { return float(QualitySettings::Current().masterTextureLimit); };
  const Read despawn = [] { return SettingsManager::BodyDespawnTime; };
  const Read sensitivity = [] { return SettingsManager::SensetivityMultip; };
  const Read shadows = [] { return float(int(Screen().sun->shadows)); };
  const Read lod = [] { return QualitySettings::Current().lodBias; };
  const Read antiAliasing = [] { return float(int(QualitySettings::Current().antiAliasing)); };
  const Read gore = [] { return float(SettingsManager::Gore); };
  const Read autoReload = [] { return float(SettingsManager::AutoReload); };
  const Read aimAssist = [] { return float(SettingsManager::AimAssist); };
  const Read normals = [] { return float(render::ShaderKeywords::IsEnabled("_SHADERNORMALS")); };
  const Read debris = [] { return float(SettingsManager::DebrisQuality); };
  const Read colour = [] { return float(Screen().ColorAdjPp->activeSelf()); };
  const Read bloom = [] { return float(Screen().BloomPp->activeSelf()); };
  const Read language = [] { return float(LanguageManager::Language); };
  const Read netStats = [] { return float(SettingsManager::EnableNetStats); };
  struct Case {
    const char* id;
    std::optional<int> before;  // applied first, so that a change shows
    int value;
    // Refers to one of the named readers above, which must live as long as the table.
    const Read& read;
    float expected;
  };
  // Values are option indexes, not the resulting quantities. TextureQ counts down: index 2 gives a
  // limit of 5 - 2 = 3, and index 5 gives 0. Indexes outside the options leave the earlier result:
  // TextureQ 1 gives 4, and neither 6 nor -1 moves it. On/off settings take any nonzero value as
  // on, including 7 and -3. The last entry expects netStats to stay off even when 1 is applied.
  const Case cases[] = {
      {"TextureQ", {}, 2, limit, 3.f},
      {"TextureQ", {}, 5, limit, 0.f},
      {"TextureQ", {}, 0, limit, 5.f},
      {"TextureQ", 1, 6, limit, 4.f},
      {"TextureQ", 1, -1, limit, 4.f},
      {"bodyDespawn", {}, 0, despawn, 0.f},
      {"bodyDespawn", {}, 2, despawn, 30.f},
      {"bodyDespawn", {}, 4, despawn, -1.f},
      {"bodyDespawn", 1, 5, despawn, 60.f},
      {"sens", {}, 0, sensitivity, 0.1f},
      {"sens", {}, 8, sensitivity, 2.f},
      {"sens", 2, 9, sensitivity, 0.5f},
      {"sens", 2, -1, sensitivity, 0.5f},
      {"ShadowQ", {}, 1, shadows, float(int(LightShadows::Hard))},
      {"ShadowQ", {}, 0, shadows, float(int(LightShadows::None))},
      {"ShadowQ", 2, 3, shadows, float(int(LightShadows::Soft))},
      {"lod", {}, 3, lod, 4.f},
      {"lod", 1, 4, lod, 2.f},
      {"AntiAl", {}, 1, antiAliasing, float(int(render::AntiAliasing::FXAA))},
      {"AntiAl", {}, 2, antiAliasing, float(int(render::AntiAliasing::MSAA))},
      {"AntiAl", 1, 3, antiAliasing, float(int(render::AntiAliasing::FXAA))},
      {"gore", 0, 7, gore, 1.f},
      {"gore", 1, 0, gore, 0.f},
      {"autRld", 0, 7, autoReload, 1.f},
      {"aimAs", 0, -3, aimAssist, 1.f},
      {"TextureN", 0, 7, normals, 1.f},
      {"TextureN", 1, 0, normals, 0.f},
      {"DebrisQ", {}, 2, debris, 2.f},
      {"ColorGrd", 0, 7, colour, 1.f},
      {"ColorGrd", 1, 0, colour, 0.f},
      {"bloom", 0, 1, bloom, 1.f},
      {"language", {}, 1, language, 1.f},
      {"language", {}, 0, language, 0.f},
      {"netStats", {}, 1, netStats, 0.f},
  };
  On([&] {
    // All cases run on one screen with no reset between them, so each starts from what the
    // previous one left. A new case whose expected value could already be in force needs a before
    // value.
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.value));
      if (c.before) Screen().ApplySetting(c.id, *c.before);
      Screen().ApplySetting(c.id, c.value);
      EXPECT_FLOAT_EQ(c.read(), c.expected);
    }
  });
}

TEST_F(SettingsTest, ButtonPanelSettingsActOnlyThroughAPanelOfTheLoadedScene) {
  // Five ids but four statics below: jstick has no static in this check and is observed only
  // through the calls to the panel.
  const char* ids[] = {"lsb", "jstick", "fpsCount", "ping", "memDisp"};
  auto statics = [] {
    return std::vector<bool>{SettingsManager::LeftShootButtonEnabled, SettingsManager::EnableFrameCounter,
                             SettingsManager::EnablePing, SettingsManager::EnableMemoryDisplay};
  };
  On([&] {
    // No panel in this scene: the statics keep what they had.
    for (const char* id : ids) Screen().ApplySetting(id, 1);
    // The parentheses matter: this builds four elements, all false, while braces would build a
    // list of two.
    EXPECT_EQ(statics(), std::vector<bool>(4, false));

    std::vector<std::pair<std::string, bool>> calls;
    // In place of the panel's own entry.
    Seams().showButtonPanelPart.Uninstall();
    // The return value reports that a panel took the request. With true the statics follow the
    // setting; without a panel, as above, they keep their values.
    Seams().showButtonPanelPart.Install([&](std::string_view id, bool on) {
      calls.emplace_back(std::string(id), on);
      return true;
    });
    // 7 stands for any nonzero value: the panel must receive plain true, not the number.
    for (const char* id : ids) Screen().ApplySetting(id, 7);
    EXPECT_EQ(statics(), std::vector<bool>(4, true));
    for (const char* id : ids) Screen().ApplySetting(id, 0);
    EXPECT_EQ(statics(), std::vector<bool>(4, false));
    // Five ids in two rounds make ten calls. This is an ASSERT because the loop below indexes up
    // to calls[9].
    ASSERT_EQ(calls.size(), 10u);
    // The first round fills entries 0 to 4 and the second 5 to 9, so i and i + 5 are the same id
    // switched on and then off.
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(calls[i], std::make_pair(std::string(ids[i]), true));
      EXPECT_EQ(calls[i + 5], std::make_pair(std::string(ids[i]), false));
    }
    // The handler holds a reference to the local calls, so it must be gone before this function
    // returns.
    Seams().showButtonPanelPart.Uninstall();
  });
}

TEST_F(SettingsTest, TheTickTogglesStoresAndApplies) {
  On([] {
    UiSettingInstance& gore = *Row("gore");
    EXPECT_TRUE(gore.Checkbox->activeSelf());
    EXPECT_FALSE(gore.OptionList->activeSelf());
    EXPECT_EQ(gore.OptionName->text, "Gore");
    // The default, applied but not stored.
    EXPECT_TRUE(gore.Tick->activeSelf());
    EXPECT_TRUE(SettingsManager::Gore);
    EXPECT_FALSE(Prefs::HasKey("gore"));
    // The row starts ticked by default, so the first tick writes 0 and the second writes 1.
    for (int expected : {0, 1}) {
      gore.OnTicked();
      EXPECT_EQ(gore.Tick->activeSelf(), expected == 1);
      EXPECT_EQ(Prefs::GetInt("gore", -1), expected);
      EXPECT_EQ(SettingsManager::Gore, expected == 1);
    }
    // A stored 7 is on, and a tick turns it off.
    Prefs::SetInt("gore", 7);
    // Rebuilds the display from the stored values. The gore reference taken above is not used
    // after this point; the row is looked up again.
    Screen().ReloadSettings();
    EXPECT_TRUE(Row("gore")->Tick->activeSelf());
    Row("gore")->OnTicked();
    EXPECT_EQ(Prefs::GetInt("gore", -1), 0);
  });
}

TEST_F(SettingsTest, ChoicesStepWithoutWrappingAndStoreNothingAtTheirEnds) {
  On([] {
    UiSettingInstance& shadows = *Row("ShadowQ");
    EXPECT_FALSE(shadows.Checkbox->activeSelf());
    EXPECT_TRUE(shadows.OptionList->activeSelf());
    // The position in this list is both selectedOption and the stored number, so Hard is stored as
    // 1. Reordering the options would change the meaning of values already saved.
    EXPECT_EQ(shadows.options, (std::vector<std::string>{"Disabled", "Hard", "Soft"}));
    EXPECT_EQ(shadows.SelectedOptionLabel->text, "Disabled");
    EXPECT_EQ(Screen().sun->shadows, LightShadows::None);

    // Already at index 0, so the step must neither wrap to Soft nor write a key that the player
    // never chose.
    shadows.SelectPreviousOption();
    EXPECT_FALSE(Prefs::HasKey("ShadowQ"));
    EXPECT_EQ(shadows.selectedOption, 0);

    shadows.SelectNextOption();
    EXPECT_EQ(shadows.SelectedOptionLabel->text, "Hard");
    EXPECT_EQ(Prefs::GetInt("ShadowQ", -1), 1);
    EXPECT_EQ(Screen().sun->shadows, LightShadows::Hard);
    shadows.SelectNextOption();
    EXPECT_EQ(shadows.SelectedOptionLabel->text, "Soft");
    EXPECT_EQ(Screen().sun->shadows, LightShadows::Soft);

    // With the key removed, any write becomes visible: if the step at the last option stored 2
    // again, HasKey would turn true.
    Prefs::DeleteKey("ShadowQ");
    shadows.SelectNextOption();
    EXPECT_EQ(shadows.selectedOption, 2);
    EXPECT_FALSE(Prefs::HasKey("ShadowQ"));
    shadows.SelectPreviousOption();
    EXPECT_EQ(Prefs::GetInt("ShadowQ", -1), 1);
    EXPECT_EQ(Screen().sun->shadows, LightShadows::Hard);
  });
}

// Covers a stored number that fits no option, on both sides of the range, with one step in each
// direction.
TEST_F(SettingsTest, AStoredChoiceOutsideItsOptionsShowsNothingAndMovesOnlyIntoThem) {
  struct Case {
    int stored;
    int step;  // +1 next, -1 previous
    int after;
    const char* label;  // shown afterwards
  };
  // A step towards the options lands on the nearest one: from 99, previous gives 2, the last
  // index, not 98. A step away leaves the number as it is, so 99 stays stored and the label stays
  // empty.
  const Case cases[] = {
      {-1, +1, 0, "Disabled"},
      {-1, -1, -1, ""},
      {99, -1, 2, "Soft"},
      {99, +1, 99, ""},
  };
  On([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.stored) + (c.step > 0 ? " next" : " previous"));
      // Hard is the middle option. Had the bad value been clamped to either end, the sun would
      // show None or Soft instead.
      Screen().sun->shadows = LightShadows::Hard;
      Prefs::SetInt("ShadowQ", c.stored);
      Screen().ReloadSettings();
      UiSettingInstance& row = *Row("ShadowQ");
      EXPECT_EQ(row.selectedOption, c.stored);
      EXPECT_EQ(row.SelectedOptionLabel->text, "");
      EXPECT_EQ(Screen().sun->shadows, LightShadows::Hard);  // applied, and out of range it changes nothing
      if (c.step > 0)
        row.SelectNextOption();
      else
        row.SelectPreviousOption();
      EXPECT_EQ(row.selectedOption, c.after);
      // The fallback -100 equals no case's result, so a missing key cannot pass for a stored -1.
      EXPECT_EQ(Prefs::GetInt("ShadowQ", -100), c.after);
      EXPECT_EQ(row.SelectedOptionLabel->text, c.label);
    }
  });
}

TEST_F(SettingsTest, TheLanguageRowChangedWhileOpenRebuildsTheRowsOnceInRussian) {
  On([] {
    int changes = 0;
    // The subscription handle is kept because the callback refers to the local counter and has to
    // be removed before this function ends.
    const auto counting = Seams().languageChanged += [&changes] { ++changes; };
    Screen().OpenSettings();
    const size_t children = Screen().SettingsParent->transform().children().size();
    const std::vector<UiSettingInstance*> shown = Rows();
    // Ref can tell that its object was destroyed, where the raw pointers in shown would simply
    // dangle. The check below relies on a Ref turning false.
    const std::vector<Ref<UiSettingInstance>> before(shown.begin(), shown.end());
    EXPECT_EQ(Row("language")->SelectedOptionLabel->text, "English");

    // This call ends with the very row it was made on being destroyed, so its pointer must not be
    // used afterwards.
    Row("language")->SelectNextOption();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(LanguageManager::Language, 1);
    EXPECT_EQ(Prefs::GetInt("language", -1), 1);
    for (const auto& row : before) EXPECT_FALSE(row);
    // An equal child count shows that the old rows have already left the parent and that the new
    // set was added once, not twice.
    EXPECT_EQ(Screen().SettingsParent->transform().children().size(), children);
    EXPECT_EQ(Rows().size(), before.size());
    EXPECT_EQ(Row("language")->OptionName->text, "Язык");
    EXPECT_EQ(Row("language")->SelectedOptionLabel->text, "Русский");
    EXPECT_EQ(Row("ShadowQ")->SelectedOptionLabel->text, "Выключено");
    EXPECT_TRUE(Screen().SettingsOpened());

    Row("language")->SelectPreviousOption();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(Row("language")->OptionName->text, "Language");
    Seams().languageChanged.Unsubscribe(counting);
  });
}

TEST_F(SettingsTest, OpeningScrollsToTheTopAndClosingTogglesALivePauseMenu) {
  Frames(1);
  On([] {
    int toggled = 0;
    // Counts calls in place of a real pause menu. Opening must not call it, which is why the count
    // is still 1 after one open and one close.
    Seams().togglePauseMenu.Install([&toggled] { ++toggled; });
    SettingsManager& screen = Screen();
    EXPECT_FALSE(screen.SettingsOpened());
    screen.OpenSettings();
    EXPECT_TRUE(screen.SettingsOpened());
    auto* scroll = screen.SettingsParent->GetComponentInParent<ui::ScrollRect>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 1.f);
    // 1 is the top and 0 the bottom. Scrolling away first gives the second opening something to
    // reset, and the next check confirms that the position really moved.
    scroll->SetVerticalNormalizedPosition(0.f);
    EXPECT_LT(scroll->verticalNormalizedPosition(), 0.5f);

    screen.CloseSettings();
    EXPECT_FALSE(screen.SettingsOpened());
    EXPECT_EQ(toggled, 1);
    screen.OpenSettings();
    EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 1.f);
    Seams().togglePauseMenu.Uninstall();
  });
}

// ---- the tap sequence on the title, at the game's physics step ----

class TapSequence : public SettingsTest {
 protected:
  // At 0.02 s a frame, 50 frames make one second. The panel is opened first because the title that
  // receives the taps is inside it.
  TapSequence() : SettingsTest(kLitScene, {}, 0.02f) {
    On([] { Screen().OpenSettings(); });
    Frames(1);
  }
  // A tap on the title; it lands in the frame this runs.
  void Tap() {
    On([] {
      // Brings the layout up to date before the click, so that it is aimed at where the title now
      // is.
      ui::Canvas::ForceUpdateCanvases();
      Transform* title = Screen().transform().Find("SettingsPanel/Window/Title");
      ASSERT_NE(title, nullptr);
      // A failed ASSERT leaves only this lambda; the frame after it still runs.
      ASSERT_TRUE(SimulatedInput::Click(title->gameObject()));
    });
    Frames(1);
  }
  // `count` taps, `gap` frames from one to the next.
  void Taps(int count, int gap = 25) {
    // Tap runs one frame itself, so gap - 1 idle frames put consecutive taps exactly gap frames
    // apart. The default of 25 frames is half a second. There is no wait before the first tap.
    for (int i = 0; i < count; ++i) {
      if (i > 0) Frames(gap - 1);
      Tap();
    }
  }
  // Gives -1 when the key was never written, which keeps "not stored" apart from a stored 0.
  int Flag() {
    return On([] { return Prefs::GetInt("estr", -1); });
  }
  int Logged() {
    return On([this] { return log->Count(":0"); });
  }
};

TEST_F(TapSequence, TenTapsWithinASecondOfEachOtherSetTheFlagAndAnEleventhClearsIt) {
  Taps(9);
  EXPECT_EQ(Flag(), 0);
  // 24 idle frames plus the tap's own frame keep the same 25-frame spacing as the taps before.
  Frames(24);
  Tap();
  EXPECT_EQ(Flag(), 1);
  EXPECT_EQ(Logged(), 1);
  Frames(24);
  Tap();
  EXPECT_EQ(Flag(), 0);
  // Still 1: setting the flag logged one match, and clearing it adds none.
  EXPECT_EQ(Logged(), 1);
}

TEST_F(TapSequence, APauseOfASecondStartsTheCountAgain) {
  struct Case {
    int gapFrames;  // before the tenth tap, at 0.02 s a frame
    int flag;
  };
  // 50 frames are 1.00 s, which already restarts the count, so that tap is a first one and the
  // flag stays 0. 49 frames are 0.98 s, and the tap still counts as the tenth.
  for (const Case& c : {Case{50, 0}, Case{49, 1}}) {
    SCOPED_TRACE(c.gapFrames);
    // 60 frames are 1.2 s, long enough to end whatever count the previous case left behind.
    Frames(60);
    Taps(9);
    Frames(c.gapFrames - 1);
    Tap();
    EXPECT_EQ(Flag(), c.flag);
  }
  // After the pause the count began at that tap: nine more make ten.
  Frames(60);
  Taps(9);
  // 49 idle frames and the tap's own make a full second, so the tap counts as one. The nine that
  // follow start on the very next frame and bring the count to ten.
  Frames(49);
  Tap();
  Taps(9);
  EXPECT_EQ(Flag(), 1);
}

// ---- first start ----

TEST(SettingsFirstStart, ARussianSpeakingDeviceStartsInRussianUnlessEnglishWasChosen) {
  struct Case {
    const char* system;
    std::optional<int> stored;
    std::optional<int> storedAfter;
    const char* label;
  };
  // Ukrainian, Russian and Belarusian devices get Russian, and that choice is stored as 1.
  // Otherwise English is used and nothing is written. In the last case a stored 0 wins over the
  // device's language.
  const Case cases[] = {
      {"uk", {}, 1, "Язык"},      {"ru", {}, 1, "Язык"},    {"be", {}, 1, "Язык"},
      {"en", {}, {}, "Language"}, {"", {}, {}, "Language"}, {"uk", 0, 0, "Language"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.system) + (c.stored ? " stored" : ""));
    engine::testing::PeerGroup peer(1, [&](int) {
      content::Install();
      // Has to come before the scene loads, because the first-start choice is made during loading.
      render::SystemLanguage::Override(c.system);
      if (c.stored) Prefs::SetInt("language", *c.stored);
      Runtime::Get().LoadSceneNow(0);
    });
    peer.Run(0, [&] {
      EXPECT_EQ(Prefs::HasKey("language"), c.storedAfter.has_value());
      EXPECT_EQ(Prefs::GetInt("language", -1), c.storedAfter.value_or(-1));
      // With nothing stored the language in force is 0, although the key itself reads as missing.
      EXPECT_EQ(LanguageManager::Language, c.storedAfter.value_or(0));
      EXPECT_EQ(Row("language")->OptionName->text, c.label);
    });
  }
}

// ---- waking ----

TEST(SettingsWake, StoredValuesReachTheSceneBeforeItsFirstFrame) {
  engine::testing::PeerGroup peer(1, [](int) {
    content::Install();
    RegisterTestScenes();
    // Starts from values the screen has to replace: the frame rate goes from 60 to 300, and
    // vertical sync from 1 to 0.
    Application::SetTargetFrameRate(60);
    QualitySettings::Current().vSyncCount = 1;
    Prefs::SetInt("DebrisQ", 2);
    Prefs::SetInt("sens", 0);
    Prefs::SetInt("ShadowQ", 1);
    Runtime::Get().LoadSceneNow(kProbedFlat);
  });
  peer.Step(1);
  peer.Run(0, [] {
    EXPECT_EQ(tSeen.debrisQuality, 2);
    EXPECT_FLOAT_EQ(tSeen.sensitivity, 0.1f);
    EXPECT_EQ(tSeen.shadows, LightShadows::Hard);
    EXPECT_EQ(tSeen.frameRate, 300);
    EXPECT_EQ(QualitySettings::Current().vSyncCount, 0);
    EXPECT_FALSE(Screen().SettingsOpened());
    EXPECT_EQ(Screen().sun.get(), SceneObject::Find("Sun")->GetComponent<render::Light>());
    // The name field belongs to the menu's screen only.
    EXPECT_TRUE(FindObjectsOfType<PlayerNameField>(true).empty());

    Runtime::Get().LoadSceneNow(0);
    Transform& rows = Screen().SettingsParent->transform();
    // GetChild(0) below needs at least one child, hence an ASSERT.
    ASSERT_GT(rows.childCount(), 0);
    EXPECT_NE(rows.GetChild(0)->gameObject().GetComponent<PlayerNameField>(), nullptr);
    int fields = 0;
    // Each comparison adds 0 or 1. Together with the check above, a sum of 1 means that the field
    // is the first row and appears nowhere else.
    for (Transform* row : rows.children()) fields += row->gameObject().GetComponent<PlayerNameField>() != nullptr;
    EXPECT_EQ(fields, 1);
    EXPECT_FALSE(Screen().SettingsOpened());
  });
}

TEST(SettingsWake, AScreenWithNothingAroundItNeitherFailsNorLosesValues) {
  engine::testing::PeerGroup peer(1, [](int) {
    content::Install();
    RegisterTestScenes();
    Prefs::SetInt("DebrisQ", 2);
    Prefs::SetInt("sens", 8);
    Prefs::SetInt("ShadowQ", 2);
    Prefs::SetInt("ColorGrd", 1);
    Prefs::SetFloat("Volume", 0.3f);
    Runtime::Get().LoadSceneNow(kBareScene);
  });
  peer.Step(2);
  peer.Run(0, [] {
    SettingsManager& screen = Screen();
    EXPECT_FALSE(screen.sun);
    EXPECT_FALSE(screen.SettingsOpened());
    // There is no panel to show and no menu to return to; getting past these two calls is itself
    // the check.
    screen.OpenSettings();
    screen.CloseSettings();
    EXPECT_EQ(SettingsManager::DebrisQuality, 2);
    EXPECT_FLOAT_EQ(SettingsManager::SensetivityMultip, 2.f);
    EXPECT_FLOAT_EQ(audio::AudioListener::volume(), 0.3f);
    // Shadows and colour grading have nothing to act on in this scene, yet their stored numbers
    // must survive for the next scene that does.
    EXPECT_EQ(Prefs::GetInt("ShadowQ", -1), 2);
    EXPECT_EQ(Prefs::GetInt("ColorGrd", -1), 1);
  });
}

// ---- volume ----

TEST(SettingsVolume, TheStoredVolumeReachesTheListenerWithOrWithoutASlider) {
  struct Case {
    int scene;
    float stored;
    float heard;
  };
  // Stored volumes are clamped to 0..1 when applied: 7 is heard as 1, and -2 as 0. The bare scene
  // has no slider, so there the screen alone must deliver the value.
  const Case cases[] = {{kLitScene, 0.3f, 0.3f},
                        {kBareScene, 0.3f, 0.3f},
                        {kLitScene, 7.f, 1.f},
                        {kBareScene, -2.f, 0.f},
                        {kLitScene, 1.f, 1.f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scene) + " " + std::to_string(c.stored));
    engine::testing::PeerGroup peer(1, [&](int) {
      content::Install();
      RegisterTestScenes();
      Prefs::SetFloat("Volume", c.stored);
      // 0.5 matches no expected result, so every case, including the one at full volume, shows
      // that the listener was really set.
      audio::AudioListener::SetVolume(0.5f);
      Runtime::Get().LoadSceneNow(c.scene);
    });
    peer.Run(0, [&] {
      EXPECT_FLOAT_EQ(audio::AudioListener::volume(), c.heard);
      // Ends this case only; the loop goes on with the next one.
      if (c.scene != kLitScene) return;
      // The slider wakes with the panel, shows the volume, and stores only what the player moves it to.
      Screen().OpenSettings();
      auto* slider = FindObjectOfType<VolumeSlider>()->GetComponentInChildren<ui::Slider>();
      EXPECT_FLOAT_EQ(slider->value(), c.heard);
      // Showing the slider must not write back: with 7 stored, the slider reads 1 while the
      // preference stays 7.
      EXPECT_FLOAT_EQ(Prefs::GetFloat("Volume", -1.f), c.stored);
      slider->SetValue(0.25f);
      EXPECT_FLOAT_EQ(audio::AudioListener::volume(), 0.25f);
      EXPECT_FLOAT_EQ(Prefs::GetFloat("Volume", -1.f), 0.25f);
    });
  }
}

// ---- a later peer ----

TEST(SettingsStore, ANewPeerOnTheSameDataFolderFindsEveryChoice) {
  // A null folder leaves the peer with its own. The pointer is read only when the setup runs, so
  // the path must still exist then.
  auto setup = [](const std::filesystem::path* folder) {
    return [folder](int) {
      // Comes first, so that installing and loading already read the preferences from the shared
      // folder.
      if (folder) storage::DataFolder::Set(*folder);
      content::Install();
      RegisterTestScenes();
      Runtime::Get().LoadSceneNow(kLitScene);
    };
  };
  struct Values {
    std::vector<int> stored;
    std::vector<float> applied;
    bool operator==(const Values&) const = default;
  };
  const std::vector<std::string> ids = {"language", "gore",    "autRld",   "aimAs",    "bodyDespawn",
                                        "sens",     "lsb",     "jstick",   "TextureQ", "TextureN",
                                        "ShadowQ",  "DebrisQ", "FoliageQ", "lod",      "AntiAl",
                                        "ColorGrd", "bloom",   "fpsCount", "ping"};
  // Takes both the stored numbers and their effects, so that the comparison catches a value that
  // was saved but not applied again. It has to run inside the peer being examined.
  auto read = [&] {
    Values v;
    for (const std::string& id : ids) v.stored.push_back(Prefs::GetInt(id, -100));
    const QualitySettings& q = QualitySettings::Current();
    v.applied = {float(LanguageManager::Language),
                 float(SettingsManager::Gore),
                 float(SettingsManager::AutoReload),
                 float(SettingsManager::AimAssist),
                 SettingsManager::BodyDespawnTime,
                 SettingsManager::SensetivityMultip,
                 float(q.masterTextureLimit),
                 float(render::ShaderKeywords::IsEnabled("_SHADERNORMALS")),
                 float(int(Screen().sun->shadows)),
                 float(SettingsManager::DebrisQuality),
                 q.lodBias,
                 float(int(q.antiAliasing)),
                 float(Screen().ColorAdjPp->activeSelf()),
                 float(Screen().BloomPp->activeSelf()),
                 audio::AudioListener::volume()};
    return v;
  };
  engine::testing::PeerGroup first(1, setup(nullptr));
  const Values chosen = first.Call(0, [&] {
    // Every row moved off its default, as a player would (the language row rebuilds them all).
    std::vector<std::string> rows;
    // Ids are collected rather than pointers, because stepping the language row destroys every row
    // in the middle of the loop.
    for (UiSettingInstance* row : Rows()) rows.push_back(row->saveId);
    for (const std::string& id : rows) {
      UiSettingInstance* row = Row(id);
      // A row without options is a checkbox. For the others, index 0 can only move forward and any
      // higher index can move back, so no row is caught at an end where a step stores nothing.
      if (row->options.empty())
        row->OnTicked();
      else if (row->selectedOption == 0)
        row->SelectNextOption();
      else
        row->SelectPreviousOption();
    }
    // The panel is closed, so the slider is inactive and is found only with true.
    FindObjectOfType<VolumeSlider>(true)->UpdateVolume(0.4f);
    return read();
  });
  // Catches an id in the list that no row stored; two peers that both lack a key would otherwise
  // compare equal.
  for (int v : chosen.stored) EXPECT_NE(v, -100);
  // The first group stays alive to the end of the test, which keeps both its folder and the path
  // passed here valid.
  engine::testing::PeerGroup second(1, setup(&first.dataDir(0)));
  EXPECT_EQ(second.Call(0, read), chosen);
}

}  // namespace
