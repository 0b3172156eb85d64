/*
 * Checks the Russian translation table and the lookup built on it. The table tests read the rows
 * directly and pin keys, values and some neighbours, while the lookup tests first choose a
 * language and then ask for texts. The language is static state, so the fixture sets it to 0,
 * English, before and after each test that uses it. The last tests cover separate peers and the
 * manager object, which must survive scene loads as a single instance.
 */
#include "shell/language_manager.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/core/text.h"
#include "platform/scene/runtime.h"
#include "platform/testing/peer_group.h"

using namespace engine;

namespace {

// Language is per peer and outlives a test on this thread.
class LanguageTest : public ::testing::Test {
 protected:
  LanguageTest() { LanguageManager::Language = 0; }
  ~LanguageTest() override { LanguageManager::Language = 0; }
};

// Compares the key exactly, without lower-casing, and gives null when it is absent. The result
// points into the table itself, which lets a test step from a row to its neighbours.
const Translation* FindKey(std::string_view key) {
  for (const Translation& t : LanguageManager::RussianLanguage())
    if (t.key == key) return &t;
  return nullptr;
}

TEST(TranslationTable, HoldsUniqueLowerCaseKeysWithValues) {
  auto table = LanguageManager::RussianLanguage();
  // An exact count: adding or removing a row means changing this number too.
  EXPECT_EQ(table.size(), 198u);
  std::set<std::string_view> seen;
  for (const Translation& t : table) {
    EXPECT_TRUE(seen.insert(t.key).second) << "duplicate key \"" << t.key << "\"";
    // Lookups lower-case the text before they search, so a key with a capital letter could never
    // be found.
    EXPECT_EQ(ToLower(t.key), t.key) << "key not lower-case";
    EXPECT_FALSE(t.value.empty()) << "no value for \"" << t.key << "\"";
    // Sanitizing leaves valid UTF-8 as it is, so any difference means broken bytes in the value.
    EXPECT_EQ(SanitizeUtf8(t.value), t.value) << "value of \"" << t.key << "\" is not valid UTF-8";
  }
  EXPECT_EQ(table.front().key, "general");
  EXPECT_EQ(table.back().key, "makes npc avoid obstacles. this setting affects performance");
}

TEST(TranslationTable, KeepsKeysLetterForLetter) {
  // A lookup matches the whole text, so spelling, double blanks and the trailing blank in "delete
  // " are part of the key. Tidying a key would cut it off from the label that uses it.
  for (std::string_view key : {
           "sensetivity",
           "post-proccesing",
           "are you sure you want to delete ",
           "[q]spawn menu  [f]flashlight [g]drop weapon",
           "[w][a][s][d]tilt  [ctrl]descend  [space]ascend  [lmb]shoot",
           "[w][a][s][d]move  [lmb]shoot",
           "[w][a][s][d]move  [space]brake",
           "1 minute",
           "30 seconds",
           "15 seconds",
       })
    EXPECT_NE(FindKey(key), nullptr) << "missing \"" << key << "\"";
}

TEST(TranslationTable, CyrillicKeyStandsBesideItsLatinTwin) {
  const Translation* cyrillic = FindKey("\u0441lick to resupply");
  const Translation* latin = FindKey("click to resupply");
  ASSERT_NE(cyrillic, nullptr);
  ASSERT_NE(latin, nullptr);
  EXPECT_EQ(cyrillic->value, "Пополнить запас");
  EXPECT_EQ(latin->value, "Пополнить запасы");
  // The body-despawn labels sit right after "instant", the Cyrillic key before "pause menu".
  EXPECT_EQ((cyrillic + 1)->key, "pause menu");
  const Translation* instant = FindKey("instant");
  ASSERT_NE(instant, nullptr);
  EXPECT_EQ((instant + 1)->key, "1 minute");
  // Three durations lie between: "instant" is at +0, "1 minute" at +1, and the row after the
  // durations at +4.
  EXPECT_EQ((instant + 4)->key, "undo last spawn");
}

TEST(TranslationTable, GivenRowsAreUsedAsGiven) {
  struct Row {
    std::string_view key, value;
  };
  // Values are compared exactly. "refresh" and "update" share one value, so only the keys have to
  // be unique.
  for (const Row& row : {
           Row{"general", "Основное"},
           Row{"language", "Язык"},
           Row{"russian", "Русский"},
           Row{"version", "Версия"},
           Row{"high", "Высокоее"},
           Row{"refresh", "Обновить"},
           Row{"update", "Обновить"},
           Row{"1 minute", "1 минута"},
           Row{"30 seconds", "30 секунд"},
           Row{"15 seconds", "15 секунд"},
           Row{"please enter your name in the settings tab first",
               "Пожалуйста, сперва введите свое имя во вкладке 'Настройки'"},
       }) {
    const Translation* t = FindKey(row.key);
    ASSERT_NE(t, nullptr) << row.key;
    EXPECT_EQ(t->value, row.value) << row.key;
  }
  const Translation* latest = FindKey("make sure you have the latest version of the game installed.");
  ASSERT_NE(latest, nullptr);
  // Two zero-width spaces stand before the word. They are invisible in an editor, so they are
  // written as escapes here and are easily lost when the value is retyped.
  EXPECT_NE(latest->value.find("\u200B\u200Bпоследн"), std::string_view::npos);
}

TEST_F(LanguageTest, EnglishShowsEveryTextAsWritten) {
  // With language 0 nothing is looked up or lower-cased: "SETTINGS" stays in capitals and the
  // empty text stays empty.
  for (std::string_view text : {"Settings", "settings", "SETTINGS", "Ping", "", "Настройки"})
    EXPECT_EQ(LanguageManager::GetLocalizedString(text), text);
}

TEST_F(LanguageTest, RussianLooksUpTheLowerCasedText) {
  LanguageManager::ChangeLanguage(1);
  for (std::string_view text : {"Settings", "SETTINGS", "settings"})
    EXPECT_EQ(LanguageManager::GetLocalizedString(text), "Настройки") << text;
  // A text without a key comes back as it was written, not in the lower-case form used for the
  // search.
  EXPECT_EQ(LanguageManager::GetLocalizedString("Ping"), "Ping");
  EXPECT_EQ(LanguageManager::GetLocalizedString("Are you sure you want to delete "), "Вы уверены, что хотите удалить ");
  // Without its trailing blank the text is another key, which the table lacks.
  EXPECT_EQ(LanguageManager::GetLocalizedString("Are you sure you want to delete"), "Are you sure you want to delete");
  EXPECT_EQ(LanguageManager::GetLocalizedString("\u0421lick to resupply"), "Пополнить запас");
}

TEST_F(LanguageTest, EveryKeyTranslatesAndTranslatingTwiceIsHarmless) {
  LanguageManager::ChangeLanguage(1);
  for (const Translation& t : LanguageManager::RussianLanguage()) {
    EXPECT_EQ(LanguageManager::GetLocalizedString(ToUpper(t.key)), t.value) << t.key;
    // A translated text may be passed in again. A new row whose value, lower-cased, equals a key
    // with a different value would break this.
    EXPECT_EQ(LanguageManager::GetLocalizedString(t.value), t.value) << t.key;
  }
}

TEST_F(LanguageTest, ChangeLanguageSetsTheLanguageAndAnyNonZeroIsRussian) {
  LanguageManager::ChangeLanguage(0);
  EXPECT_EQ(LanguageManager::Language, 0);
  LanguageManager::ChangeLanguage(2);
  // The number is stored as given and not reduced to 1.
  EXPECT_EQ(LanguageManager::Language, 2);
  EXPECT_EQ(LanguageManager::GetLocalizedString("Back"), "Назад");
  LanguageManager::ChangeLanguage(0);
  EXPECT_EQ(LanguageManager::GetLocalizedString("Back"), "Back");
}

TEST(LanguagePerPeer, EachPeerKeepsItsOwnLanguage) {
  engine::testing::PeerGroup peers(2);
  peers.Run(0, [] { LanguageManager::ChangeLanguage(1); });
  EXPECT_EQ(peers.Call(0, [] { return LanguageManager::GetLocalizedString("Play"); }), "Играть");
  EXPECT_EQ(peers.Call(1, [] { return LanguageManager::GetLocalizedString("Play"); }), "Play");
}

class LanguageManagerObjectTest : public LanguageTest {
 protected:
  // The `runtime` member is built before this body runs, so the scenes are registered with a live
  // runtime. Scene 0 creates a manager on each load, and scene 1 has none, so after loading it
  // only persistence can keep the first one.
  LanguageManagerObjectTest() {
    SceneManager::Register(0, "Menu", [] { SceneObject::Create("Language")->AddComponent<LanguageManager>(); });
    SceneManager::Register(1, "Map", [] { SceneObject::Create("map-object"); });
    runtime.LoadSceneNow(0);
  }
  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = 1.f / 60.f;
    return o;
  }
  Runtime runtime{Options()};
};

TEST_F(LanguageManagerObjectTest, PersistsAcrossLoadsAndAReloadedMenuAddsNoSecondManager) {
  LanguageManager* first = LanguageManager::instance.get();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->gameObject().scene()->persistent());

  SceneManager::LoadScene(1);
  runtime.Frame();
  EXPECT_EQ(LanguageManager::instance.get(), first);

  SceneManager::LoadScene(0);
  runtime.Frame();
  runtime.Frame();
  EXPECT_EQ(LanguageManager::instance.get(), first);
  // `true` counts inactive objects as well, so a second manager that was merely switched off would
  // be noticed.
  EXPECT_EQ(FindObjectsOfType<LanguageManager>(true).size(), 1u);
}

}  // namespace
