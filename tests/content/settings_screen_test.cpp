// The settings screen as the game builds it: in the menu and in every map
// scene, with the rows of its table; used by a player with the mouse and a
// finger from the main menu; kept over a restart and held in a game; and
// drawn for real offscreen.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "content/content.h"
#include "content/maps/maps.h"
#include "platform/audio/audio_listener.h"
#include "platform/input/input.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/post_effects.h"
#include "platform/render/render_settings.h"
#include "platform/render/render_system.h"
#include "platform/render/renderer.h"
#include "platform/render/screen.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/data_folder.h"
#include "platform/storage/prefs.h"
#include "platform/testing/peer_group.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/scroll_rect.h"
#include "platform/ui/simulated_input.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"
#include "shell/language_manager.h"
#include "shell/localized_text.h"
#include "shell/main_menu.h"
#include "shell/player_name_field.h"
#include "shell/settings_manager.h"
#include "shell/ui_setting_instance.h"
#include "shell/volume_slider.h"
#include "tests/content/drawn_screen.h"

using namespace engine;
using engine::storage::Prefs;
using engine::ui::SimulatedInput;
namespace fs = std::filesystem;

namespace {

// "Root/child/...": the first object of that name, then the path below it.
SceneObject* At(std::string_view path) {
  // Without a slash, find gives npos and the first substr is the whole path, so the root itself is
  // returned. "MainButtons/Settings" splits into the root "MainButtons" and the path "Settings"
  // below it. Null if either part is missing.
  const size_t slash = path.find('/');
  SceneObject* o = SceneObject::Find(path.substr(0, slash), true);
  if (!o || slash == std::string_view::npos) return o;
  Transform* t = o->transform().Find(path.substr(slash + 1));
  return t ? &t->gameObject() : nullptr;
}

// Dereferences the instance unchecked, so a scene that carries the settings screen must be loaded
// first.
SettingsManager& Screen() {
  return *SettingsManager::instance;
}

// The path starts below the settings screen's own object, not at a scene root as in At. Null if
// nothing is there.
SceneObject* Part(std::string_view path) {
  Transform* t = Screen().transform().Find(path);
  return t ? &t->gameObject() : nullptr;
}

// The id is also the key the choice is stored under in Prefs. Children without the component, such
// as headings and the name field, are passed over. Most callers use the result unchecked, so an
// unknown id crashes the test instead of failing it.
UiSettingInstance* Row(std::string_view id) {
  for (Transform* t : Screen().SettingsParent->transform().children())
    if (auto* row = t->gameObject().GetComponent<UiSettingInstance>(); row && row->saveId == id) return row;
  return nullptr;
}

std::string TextIn(SceneObject* o) {
  ui::Text* t = o ? o->GetComponentInChildren<ui::Text>(true) : nullptr;
  return t ? t->text : "<none>";
}

// The rows of the table as shown: labels as "# text", settings as "id: label", tick rows marked "[x]".
std::vector<std::string> Shown() {
  std::vector<std::string> out;
  for (Transform* t : Screen().SettingsParent->transform().children()) {
    SceneObject& o = t->gameObject();
    // The order of the tests matters: whatever is neither the name field nor a setting falls
    // through and is reported as a heading.
    if (o.GetComponent<PlayerNameField>()) {
      out.push_back("name field");
    } else if (auto* row = o.GetComponent<UiSettingInstance>()) {
      // A row without options is taken for a tick row, so a choice row that lost its options would
      // show up here with an unexpected "[x]".
      out.push_back(row->saveId + ": " + row->OptionName->text + (row->options.empty() ? " [x]" : ""));
    } else {
      out.push_back("# " + TextIn(&o));
    }
  }
  return out;
}

// Compared as a whole with Shown, so order, ids, labels and the kind of each row all count. The
// labels are also the keys the Russian check looks up, so they must be spelled exactly as the game
// spells them. The menu's name field is left out and put in front where needed.
const std::vector<std::string> kTable = {
    "# General",
    "language: Language",
    "gore: Gore [x]",
    "autRld: Auto reload [x]",
    "aimAs: Aim assist [x]",
    "bodyDespawn: Body despawn time",
    "# Controls",
    "sens: Sensetivity",
    "lsb: Left shoot button [x]",
    "jstick: Joystick visible [x]",
    "# Graphics",
    "TextureQ: Texture quality",
    "TextureN: Texture depth",
    "ShadowQ: Shadow quality",
    "DebrisQ: Debris quality",
    "FoliageQ: Foliage quality",
    "lod: Draw distance",
    "# Post-proccesing",
    "AntiAl: Anti-aliasing",
    "ColorGrd: Color adjustments [x]",
    "bloom: Bloom [x]",
    "# Debug",
    "fpsCount: FPS counter [x]",
    "ping: Ping [x]",
};

TEST(SettingsScreen, TheMenuAndEveryMapSceneCarryItWithTheRowsOfTheTable) {
  for (int scene : {0, content::kBigHouseScene, content::kPvpArenaScene, content::kFlatScene}) {
    SCOPED_TRACE(scene);
    // A new peer for each scene, so that no scene sees objects or choices left by the one before.
    engine::testing::PeerGroup peer(1, [scene](int) {
      content::Install();
      Runtime::Get().LoadSceneNow(scene);
    });
    peer.Step(1);
    peer.Run(0, [scene] {
      // A failed assertion leaves only this lambda, and the loop goes on with the next scene. It
      // guards the dereference in Screen just below.
      ASSERT_TRUE(SettingsManager::instance);
      SettingsManager& screen = Screen();
      EXPECT_EQ(screen.transform().GetChild(0)->gameObject().name, "SettingsPanel");
      EXPECT_FALSE(screen.SettingsOpened());
      std::vector<std::string> expected = kTable;
      // The player's name can be entered in the menu only, and its field comes before the first
      // heading.
      if (scene == 0) expected.insert(expected.begin(), "name field");
      EXPECT_EQ(Shown(), expected);
      // Choice rows list their options; a stored choice shows its option.
      EXPECT_EQ(Row("sens")->SelectedOptionLabel->text, "70%");
      EXPECT_EQ(Row("TextureQ")->options.size(), 6u);
      EXPECT_EQ(Row("bodyDespawn")->SelectedOptionLabel->text, "1 minute");

      // The volume above the rows, and the static labels follow the language.
      SceneObject* volume = Part("SettingsPanel/Window/AudioSlider");
      ASSERT_NE(volume, nullptr);
      EXPECT_NE(volume->GetComponent<VolumeSlider>(), nullptr);
      for (const char* label : {"SettingsPanel/Window/Title/Text", "SettingsPanel/Window/AudioSlider/Label",
                                "SettingsPanel/Window/Close/Text"})
        EXPECT_NE(Part(label)->GetComponent<LocalizedText>(), nullptr) << label;

      // The menu has no effect objects, so the screen must work with these references empty. In a
      // map scene they must be set, and the assertion there protects the component lookups that
      // follow.
      if (scene == 0) {
        EXPECT_FALSE(screen.ColorAdjPp || screen.BloomPp);
      } else {
        ASSERT_TRUE(screen.ColorAdjPp && screen.BloomPp && screen.sun);
        EXPECT_NE(screen.ColorAdjPp->GetComponent<render::ColorAdjustments>(), nullptr);
        EXPECT_NE(screen.BloomPp->GetComponent<render::Bloom>(), nullptr);
        // Off until the player turns them on.
        EXPECT_FALSE(screen.ColorAdjPp->activeSelf() || screen.BloomPp->activeSelf());
        EXPECT_EQ(screen.sun->gameObject().name, "Sun");
      }
    });
  }
}

// ---- a player at the menu, with the mouse and a finger ----

class SettingsFromTheMenu : public ::testing::Test {
 protected:
  SettingsFromTheMenu()
      : peer(1, [](int) {
          // Set before the scene is built, so the layout and the positions injected by the tests
          // share the same 1280 by 720 pixels.
          render::Screen::SetResolution(1280, 720, false);
          content::Install();
          Runtime::Get().LoadSceneNow(0);
        }) {
    peer.Step(1);
  }
  // Runs the function inside the only peer and hands back its result. The game's state, such as
  // the screen's instance or the preferences, is to be read through here and not from the test
  // body.
  template <class F>
  auto On(F&& fn) {
    return peer.Call(0, std::forward<F>(fn));
  }
  void Frames(int n = 1) { peer.Step(n); }

  // A press and release of the left button over the object; it lands in the next frame.
  void MouseClick(std::string_view what, std::function<SceneObject*()> find) {
    // The object is looked up inside the peer at the moment of the click, which is why callers
    // pass a function and not a pointer. A failed assertion leaves only this lambda; the frame
    // after it still runs.
    On([&] {
      // Brings the layout up to date first, as the centre would otherwise be computed from
      // rectangles older than the last scroll or change.
      ui::Canvas::ForceUpdateCanvases();
      SceneObject* o = find();
      ASSERT_NE(o, nullptr) << what;
      ASSERT_TRUE(o->activeInHierarchy()) << what;
      const Vec2 at = SimulatedInput::CenterOf(*o);
      Input::InjectMouseMove(at);
      Input::InjectMouseButton(0, true, at);
      Input::InjectMouseButton(0, false, at);
    });
    Frames(1);
  }
  void Wheel(float steps) {
    On([steps] {
      // The wheel goes to whatever is under the pointer, so the pointer is first put over the
      // rows. Positive steps scroll up and negative ones down.
      Input::InjectMouseMove(SimulatedInput::CenterOf(*Part("SettingsPanel/Window/Rows")));
      Input::InjectMouseWheel(Vec2(0.f, steps));
    });
    Frames(1);
  }
  // 1 is the top of the list, and the value falls as the rows are scrolled down.
  static float ScrollPosition() {
    return Part("SettingsPanel/Window/Rows")->GetComponent<ui::ScrollRect>()->verticalNormalizedPosition();
  }
  // Wheels down until the row sits inside the scroll view.
  void WheelTo(const char* id) {
    // One notch at a time, measured again after each, so a row is not jumped over. It only goes
    // down: rows must be visited in table order, or the list wheeled back up first.
    for (int i = 0; i < 40; ++i) {
      const bool inside = On([id] {
        ui::Canvas::ForceUpdateCanvases();
        const ui::Rect view = Part("SettingsPanel/Window/Rows")->GetComponent<ui::UiRect>()->ScreenRect();
        const ui::Rect row = Row(id)->GetComponent<ui::UiRect>()->ScreenRect();
        // The whole height of the row must be inside, not just its centre, so that its buttons are
        // not cut off by the edge of the view.
        return row.min.y >= view.min.y && row.max().y <= view.max().y;
      });
      if (inside) return;
      Wheel(-1.f);
    }
    // Not fatal: the test goes on, and the click that follows will probably fail as well.
    ADD_FAILURE() << id << " never came into view";
  }

  engine::testing::PeerGroup peer;
};

TEST_F(SettingsFromTheMenu, APlayerOpensScrollsChangesRowsSwitchesToRussianAndClosesBackToTheMenu) {
  MouseClick("Settings", [] { return At("MainButtons/Settings"); });
  On([] {
    EXPECT_TRUE(Screen().SettingsOpened());
    // The menu's buttons give way while the screen is open and must come back on closing.
    EXPECT_FALSE(MainMenu::instance->Buttons->activeSelf());
    EXPECT_FLOAT_EQ(ScrollPosition(), 1.f);
  });

  // A tick with the mouse.
  MouseClick("gore", [] { return Row("gore")->Checkbox.get(); });
  On([] {
    // The default of -1 tells a stored 0 from a key that was never written. The setting starts
    // switched on, so one click stores 0.
    EXPECT_EQ(Prefs::GetInt("gore", -1), 0);
    EXPECT_FALSE(SettingsManager::Gore);
    EXPECT_FALSE(Row("gore")->Tick->activeSelf());
  });

  // The wheel scrolls down, a finger drags back up.
  Wheel(-3.f);
  const float wheeled = On([] { return ScrollPosition(); });
  EXPECT_LT(wheeled, 1.f);
  On([] {
    const Vec2 from = SimulatedInput::CenterOf(*Part("SettingsPanel/Window/Rows"));
    // One finger, id 7, goes down at the centre and is drawn 400 pixels down in two moves. The
    // content follows the finger, which brings the rows above back into view and raises the scroll
    // position.
    SimulatedInput::Press(7, from);
    SimulatedInput::Move(7, from + Vec2(0.f, -40.f));
    SimulatedInput::Move(7, from + Vec2(0.f, -400.f));
  });
  // The finger is lifted only after a frame has run, so the drag is handled while it is still
  // down.
  Frames(1);
  On([] { SimulatedInput::Release(7, SimulatedInput::CenterOf(*Part("SettingsPanel/Window/Rows"))); });
  Frames(1);
  EXPECT_GT(On([] { return ScrollPosition(); }), wheeled);

  // Rows further down: the previous option with a finger, the next ones with the mouse.
  WheelTo("sens");
  On([] {
    ui::Canvas::ForceUpdateCanvases();
    // Asserts that something took the tap, so a covered or missing button fails here and not at
    // the stored value.
    ASSERT_TRUE(SimulatedInput::Click(Row("sens")->OptionList->transform().Find("Previous")->gameObject()));
  });
  Frames(1);
  On([] {
    // One option back from the default: 70% is index 3, so index 2 is stored, shown as "50%" and
    // applied as a factor of 0.5.
    EXPECT_EQ(Prefs::GetInt("sens", -1), 2);
    EXPECT_FLOAT_EQ(SettingsManager::SensetivityMultip, 0.5f);
    EXPECT_EQ(Row("sens")->SelectedOptionLabel->text, "50%");
  });
  // Both rows lie below "sens", in this order, as WheelTo does not scroll back up.
  WheelTo("ShadowQ");
  MouseClick("shadows", [] { return &Row("ShadowQ")->OptionList->transform().Find("Next")->gameObject(); });
  WheelTo("DebrisQ");
  MouseClick("debris", [] { return &Row("DebrisQ")->OptionList->transform().Find("Next")->gameObject(); });
  // The volume slider, pressed at a third of its length.
  On([] {
    ui::Canvas::ForceUpdateCanvases();
    // The slider lies above the scrolling rows, so it can be pressed wherever the list stands. The
    // point is a third along its width and at half its height.
    const ui::Rect r = Part("SettingsPanel/Window/AudioSlider/Slider")->GetComponent<ui::UiRect>()->ScreenRect();
    const Vec2 at = r.min + Vec2(r.size.x / 3.f, r.size.y / 2.f);
    Input::InjectMouseMove(at);
    Input::InjectMouseButton(0, true, at);
    Input::InjectMouseButton(0, false, at);
  });
  Frames(1);
  On([] {
    // Each was moved one option on: shadows from 0 to 1, debris from 1 to 2.
    EXPECT_EQ(Prefs::GetInt("ShadowQ", -1), 1);
    EXPECT_EQ(Prefs::GetInt("DebrisQ", -1), 2);
    EXPECT_EQ(SettingsManager::DebrisQuality, 2);
    // The stored value and the listener's volume are checked apart, as one could change without
    // the other. The tolerance allows about 0.28 to 0.38.
    EXPECT_NEAR(Prefs::GetFloat("Volume", -1.f), 1.f / 3.f, 0.05f);
    EXPECT_NEAR(audio::AudioListener::volume(), 1.f / 3.f, 0.05f);
  });

  // Back to the top, then Russian: every label of the screen changes.
  for (int i = 0; i < 40 && On([] { return ScrollPosition(); }) < 1.f; ++i) Wheel(2.f);
  // Language is the first setting, and MouseClick does not scroll, hence the way back to the top
  // before it.
  MouseClick("language", [] { return &Row("language")->OptionList->transform().Find("Next")->gameObject(); });
  On([] {
    EXPECT_EQ(LanguageManager::Language, 1);
    EXPECT_TRUE(Screen().SettingsOpened());
    EXPECT_EQ(TextIn(Part("SettingsPanel/Window/Title")), "Настройки");
    EXPECT_EQ(TextIn(Part("SettingsPanel/Window/AudioSlider/Label")), "Громкость");
    EXPECT_EQ(TextIn(Part("SettingsPanel/Window/Close")), "Назад");
    EXPECT_EQ(TextIn(At("PlayerNameField/Label")), "Имя игрока");
    std::vector<std::string> russian;
    for (const std::string& line : kTable) {
      // Cuts the label out of a table line. In "gore: Gore [x]" the colon is at 4 and " [x]" at
      // 10, so 10 - 4 - 2 = 4 characters from position 6 give "Gore". Without a tick mark find
      // returns npos, the length becomes huge, and substr stops at the end of the line.
      const size_t colon = line.find(": ");
      const std::string english =
          line[0] == '#' ? line.substr(2) : line.substr(colon + 2, line.find(" [x]") - colon - 2);
      const std::string shown = LanguageManager::GetLocalizedString(english);
      // Only the ping display's label has no translation.
      EXPECT_EQ(shown != english, english != "Ping") << english;
      // Puts the line together again in the form Shown uses, with the id and the tick mark
      // untouched and only the label translated.
      russian.push_back(line[0] == '#' ? "# " + shown
                                       : line.substr(0, colon + 2) + shown + (line.ends_with(" [x]") ? " [x]" : ""));
    }
    russian.insert(russian.begin(), "name field");
    EXPECT_EQ(Shown(), russian);
    // The chosen options must follow the language too, not just the labels, and keep the choices
    // made before the switch.
    EXPECT_EQ(Row("language")->SelectedOptionLabel->text, "Русский");
    EXPECT_EQ(Row("ShadowQ")->SelectedOptionLabel->text, "Жёсткие");
    EXPECT_EQ(Row("DebrisQ")->SelectedOptionLabel->text, "Ультра");
    // Changing the language must not reset the rows: gore was switched off earlier and stays off.
    EXPECT_FALSE(Row("gore")->Tick->activeSelf());
  });

  MouseClick("close", [] { return Part("SettingsPanel/Window/Close"); });
  On([] {
    EXPECT_FALSE(Screen().SettingsOpened());
    EXPECT_TRUE(MainMenu::instance->Buttons->activeInHierarchy());
    EXPECT_TRUE(MainMenu::instance->Title->activeInHierarchy());
    EXPECT_EQ(TextIn(At("MainButtons/Play")), "Играть");
  });

  // After a restart the choices are kept, and a game holds them.
  engine::testing::PeerGroup restarted(1, [this](int) {
    // Points the new peer at the first one's data before anything is installed or loaded, so that
    // its start already reads the stored choices. Set later, it would come up with the defaults.
    storage::DataFolder::Set(peer.dataDir(0));
    content::Install();
    Runtime::Get().LoadSceneNow(0);
  });
  restarted.Step(1);
  restarted.Run(0, [] {
    EXPECT_EQ(LanguageManager::Language, 1);
    EXPECT_EQ(TextIn(At("MainButtons/Play")), "Играть");
    EXPECT_FALSE(Row("gore")->Tick->activeSelf());
    EXPECT_EQ(Row("ShadowQ")->SelectedOptionLabel->text, "Жёсткие");
    // Goes into the game from the menu, as a player would, so the choices have to survive a scene
    // change as well as the restart.
    SceneManager::LoadScene(content::kBigHouseScene);
  });
  // The load is only requested above; these steps let it happen before the active scene is
  // checked.
  restarted.Step(2);
  restarted.Run(0, [] {
    ASSERT_EQ(SceneManager::GetActiveScene()->buildIndex(), content::kBigHouseScene);
    // Stored index 1 stands for hard shadows, and the map's own sun must have taken it over.
    EXPECT_EQ(SceneObject::Find("Sun")->GetComponent<render::Light>()->shadows, render::LightShadows::Hard);
    EXPECT_EQ(SettingsManager::DebrisQuality, 2);
    EXPECT_FLOAT_EQ(SettingsManager::SensetivityMultip, 0.5f);
    EXPECT_FALSE(SettingsManager::Gore);
    EXPECT_NEAR(audio::AudioListener::volume(), 1.f / 3.f, 0.05f);
  });
}

// ---- drawn offscreen ----

using SettingsDrawn = DrawnScreen<640, 360>;

TEST_F(SettingsDrawn, ShadowQualityDisabledAndSoftDifferUnderABoxsShadow) {
  runtime_->LoadSceneNow(content::kFlatScene);
  content::ShowThroughIconCamera();
  // A tall box on the plain in front of the icon camera, its shadow long on the bright ground.
  SceneObject* box = SceneObject::Create("Box");
  box->transform().SetPosition(Vec3(0.f, 5.f, 8.f));
  box->transform().SetLocalScale(Vec3(3.f, 10.f, 3.f));
  box->AddComponent<render::MeshFilter>()->mesh = render::Mesh::Cube();
  auto grey = std::make_shared<render::Material>(render::ShaderType::Standard, "Grey");
  grey->color = Color(0.6f, 0.6f, 0.6f, 1.f);
  box->AddComponent<render::MeshRenderer>()->SetSharedMaterial(grey);
  Screen().ApplySetting("ShadowQ", 2);
  // This first picture is thrown away; the one compared is taken once the scene has been drawn
  // with the new setting.
  Capture();
  const storage::Image soft = Capture();
  Screen().ApplySetting("ShadowQ", 0);
  const storage::Image none = Capture();
  int darker = 0, lighter = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Pixel s = At(soft, x, y), n = At(none, x, y);
      // The difference of the three channels' sums, positive where the soft picture is darker. The
      // margin of 30 is about 10 per channel: 200 against 150 in each gives 150 and counts, a
      // difference of 5 in each gives 15 and does not.
      const int d = (n[0] + n[1] + n[2]) - (s[0] + s[1] + s[2]);
      darker += d > 30;
      lighter += d < -30;
    }
  // The shadow is a patch of ground and box side, only darker.
  EXPECT_GT(darker, kWidth * kHeight / 1000);
  // Shadows only take light away. A single brighter pixel would mean that the setting changed
  // something else in the picture.
  EXPECT_EQ(lighter, 0);
}

TEST_F(SettingsDrawn, TheOpenScreenShowsItsRowsAndATick) {
  runtime_->LoadSceneNow(0);
  runtime_->Frame();
  Screen().OpenSettings();
  // The rectangles read below must match what is drawn, so the layout is settled before the
  // capture.
  ui::Canvas::ForceUpdateCanvases();
  const storage::Image shot = Capture();
  auto rectOf = [](SceneObject* o) { return o->GetComponent<ui::UiRect>()->ScreenRect(); };
  // The colour of the text: close to white, with a slightly lower bound for blue.
  auto ink = [](Pixel p) { return p[0] > 170 && p[1] > 170 && p[2] > 160; };
  // An orange: strong red, medium green and little blue. The upper bound on green keeps the
  // near-white text from counting.
  auto accent = [](Pixel p) { return p[0] > 180 && p[1] > 80 && p[1] < 160 && p[2] < 90; };

  // The gore row's tick, in the accent colour, filling most of its square.
  const ui::Rect tick = rectOf(Row("gore")->Tick.get());
  // At least 70% of the square must be filled, which an outline or a stray patch would not reach.
  EXPECT_GT(Count(shot, tick, accent), int(tick.size.x * tick.size.y * 0.7f));
  // Every row in view shows its name.
  for (const char* id : {"language", "gore", "autRld", "aimAs"}) {
    SCOPED_TRACE(id);
    // Twenty bright pixels are few for a word but more than an empty or unreadable label would
    // give.
    EXPECT_GT(Count(shot, rectOf(&Row(id)->OptionName->gameObject()), ink), 20);
  }
  EXPECT_GT(Count(shot, rectOf(&Row("language")->SelectedOptionLabel->gameObject()), ink), 20);

  // Closed, the menu is back where the tick was.
  Screen().CloseSettings();
  // The tick's rectangle was copied while the screen was open, so the same spot can be measured
  // now. Below 20% leaves room for some similar colour in the menu behind.
  const storage::Image closed = Capture();
  EXPECT_LT(Count(closed, tick, accent), int(tick.size.x * tick.size.y * 0.2f));
}

}  // namespace
