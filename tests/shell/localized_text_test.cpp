/*
 * Checks that labels show their text in the current language and go back to the text they were
 * written with. A language change travels from LanguageManager through the languageChanged seam to
 * the labels listed in a static registry. The fixture therefore resets the language, installs the
 * seams and clears the registry before a test creates labels. Creation, late activation, copying
 * and destruction are each followed by a change, to see who still answers.
 */
#include "shell/localized_text.h"

#include <gtest/gtest.h>

#include "common/game_seams.h"
#include "platform/scene/runtime.h"
#include "platform/ui/default_controls.h"
#include "shell/language_manager.h"
#include "shell/shell_install.h"

using namespace engine;
using engine::ui::DefaultControls;
using engine::ui::Text;

namespace {

// Kept outside the fixture so that the subscribed handler needs no capture and holds no pointer to
// a test object.
thread_local int tSettingsReloads = 0;

class LocalizedTextTest : public ::testing::Test {
 protected:
  LocalizedTextTest() {
    LanguageManager::Language = 0;
    // Labels follow the language through the shell's subscription; the
    // settings screen's rebuild stands beside them as one more subscriber.
    InstallShellSeams();
    Seams().languageChanged += [] { ++tSettingsReloads; };
    tSettingsReloads = 0;
    // The registry is static; emptying it lets the tests compare its size with the number of
    // labels they made.
    LocalizedText::localizedTexts.clear();
    canvas = DefaultControls::CreateCanvas("Canvas");
  }
  ~LocalizedTextTest() override { LanguageManager::Language = 0; }
  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = 1.f / 60.f;
    return o;
  }
  // A static label as a scene gives it: the text, then its translator.
  SceneObject* Label(const std::string& written, SceneObject* parent = nullptr) {
    SceneObject* o = DefaultControls::CreateText(parent ? parent : canvas, written, written);
    o->AddComponent<LocalizedText>();
    return o;
  }
  static std::string Shown(SceneObject* o) { return o->GetComponent<Text>()->text; }

  Runtime runtime{Options()};
  SceneObject* canvas = nullptr;
};

TEST_F(LocalizedTextTest, AChangeRebuildsTheSettingsRowsAndReTranslatesLiveLabels) {
  SceneObject* play = Label("Play");
  // "BACK" finds the key "back" by its lower-case form, yet English must bring back "BACK", so the
  // label has to remember the written text and not the key.
  SceneObject* back = Label("BACK");
  SceneObject* ping = Label("Ping 20");
  EXPECT_EQ(Shown(play), "Play");

  LanguageManager::ChangeLanguage(1);
  EXPECT_EQ(tSettingsReloads, 1);
  EXPECT_EQ(Shown(play), "Играть");
  EXPECT_EQ(Shown(back), "Назад");
  EXPECT_EQ(Shown(ping), "Ping 20");  // no key: stays as written

  // The same language again does nothing, not even rebuild the rows.
  play->GetComponent<Text>()->text = "changed by hand";
  LanguageManager::ChangeLanguage(1);
  EXPECT_EQ(tSettingsReloads, 1);
  EXPECT_EQ(Shown(play), "changed by hand");

  LanguageManager::ChangeLanguage(0);
  EXPECT_EQ(tSettingsReloads, 2);
  EXPECT_EQ(Shown(play), "Play");
  EXPECT_EQ(Shown(back), "BACK");
}

TEST_F(LocalizedTextTest, ALabelEnabledFirstAfterAChangeShowsTheCurrentLanguage) {
  SceneObject* window = DefaultControls::CreateRect(canvas, "Window");
  window->SetActive(false);
  SceneObject* quit = Label("Quit", window);
  // Under an inactive window the label has not awoken, so it misses the change to 1 and must
  // translate itself when the window opens. The later change to 0 shows that it follows the
  // language from then on.
  EXPECT_FALSE(quit->GetComponent<LocalizedText>()->awoken());

  LanguageManager::ChangeLanguage(1);
  window->SetActive(true);
  EXPECT_EQ(Shown(quit), "Выход");
  LanguageManager::ChangeLanguage(0);
  EXPECT_EQ(Shown(quit), "Quit");
}

TEST_F(LocalizedTextTest, DestroyedLabelsLeaveTheRegistry) {
  SceneObject* kept = Label("Play");
  SceneObject* gone = Label("Back");
  ASSERT_EQ(LocalizedText::localizedTexts.size(), 2u);
  Destroy(gone);
  LanguageManager::ChangeLanguage(1);
  EXPECT_EQ(Shown(kept), "Играть");
  // The entry is gone before the next frame frees the object. One left behind would make the
  // second change touch a dead label.
  EXPECT_EQ(LocalizedText::localizedTexts.size(), 1u);
  runtime.Frame();  // the destroyed label's memory goes
  LanguageManager::ChangeLanguage(0);
  EXPECT_EQ(Shown(kept), "Play");
  EXPECT_EQ(LocalizedText::localizedTexts.size(), 1u);
}

TEST_F(LocalizedTextTest, ACopyOfATranslatedLabelKeepsItsEnglishOriginal) {
  SceneObject* label = Label("Settings");
  LanguageManager::ChangeLanguage(1);
  ASSERT_EQ(Shown(label), "Настройки");
  // The copy is made while Russian is shown. If it took the visible text as its original, it could
  // not return to "Settings".
  SceneObject* copy = Instantiate(*label, &canvas->transform());
  EXPECT_EQ(Shown(copy), "Настройки");
  LanguageManager::ChangeLanguage(0);
  EXPECT_EQ(Shown(copy), "Settings");
  EXPECT_EQ(LocalizedText::localizedTexts.size(), 2u);
}

TEST_F(LocalizedTextTest, ALabelWithoutATextDoesNothing) {
  SceneObject* bare = SceneObject::Create("Bare");
  auto* l = bare->AddComponent<LocalizedText>();
  LanguageManager::ChangeLanguage(1);
  EXPECT_FALSE(l->text);
  EXPECT_EQ(l->original, "");
}

}  // namespace
