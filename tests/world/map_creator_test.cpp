/*
 * Drives the map creator against a throwaway data folder and checks both what its windows show and
 * what is left on disk. Two fixtures share the work: a small one with two hand-registered scenes
 * covers the lifetime and paths of the current map, a larger one loads the game's real menu scene.
 * Tests of the larger one put map folders on disk, open the selection screen so that it lists
 * them, select one, press the creator's buttons, then compare the folder's contents with an
 * earlier snapshot. The current map, the first-created flag and the game mode are static, so the
 * fixtures reset those they touch when a test ends.
 */
#include "world/map_creator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>

#include "common/game_seams.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "modes/gamemode_manager.h"
#include "platform/scene/runtime.h"
#include "platform/storage/data_folder.h"
#include "platform/storage/files.h"
#include "platform/testing/log_capture.h"
#include "world/map.h"
#include "world/map_selection_screen.h"
#include "world/map_storage.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

// Bare runtime with two scenes: number 0 holds nothing but a MapCreator, number 1 has none. That
// is enough to tell a load of the menu from a load of any other scene.
class MapCreatorTest : public ::testing::Test {
 protected:
  MapCreatorTest() {
    storage::DataFolder::Set(root_);
    SceneManager::Register(0, "MainMenu", [] { SceneObject::Create("MapCreator")->AddComponent<MapCreator>(); });
    SceneManager::Register(1, "Flat", [] { SceneObject::Create("Ground"); });
  }
  // CurrentSaveFile is static and outlives the fixture, so a map left here would be the current
  // one at the start of the next test.
  ~MapCreatorTest() override {
    MapCreator::CurrentSaveFile.reset();
    fs::remove_all(root_);
  }

  // The random suffix keeps test processes that run side by side out of each other's folder, which
  // matters because the destructor deletes it whole.
  fs::path root_ = fs::temp_directory_path() / ("rubble-creator-" + std::to_string(std::random_device()()));
  Runtime runtime_;
};

// Going to scene 1 must keep the map, since that is where it gets played or edited; coming back to
// scene 0 must drop it.
TEST_F(MapCreatorTest, TheCurrentMapEndsWhenTheMenuSceneHasLoaded) {
  runtime_.LoadSceneNow(0);
  MapCreator::CurrentSaveFile = std::make_shared<MapSaveFile>("Fort");
  runtime_.LoadSceneNow(1);
  EXPECT_TRUE(MapCreator::CurrentSaveFile);
  runtime_.LoadSceneNow(0);
  EXPECT_FALSE(MapCreator::CurrentSaveFile);
}

// The first check needs no current map at all. After that the same save file stays in place and
// only its FileName changes, so the paths have to be worked out from the name at each call.
TEST_F(MapCreatorTest, CurrentMapPathsComeOnlyFromASafeName) {
  EXPECT_FALSE(MapCreator::GetCurrentMapSavePath());
  MapCreator::CurrentSaveFile = std::make_shared<MapSaveFile>("Fort");
  EXPECT_EQ(MapCreator::GetCurrentMapFolderPath(), root_ / "maps" / "Fort");
  EXPECT_EQ(MapCreator::GetCurrentMapSavePath(), root_ / "maps" / "Fort" / "Fort.kzt");
  // Joined to the maps folder unchecked, these would give the maps folder itself, its parent, a
  // path two levels up, and /tmp/x alone, because an absolute right-hand side replaces the left in
  // a filesystem path.
  for (const char* hostile : {"", "..", "../../home", "/tmp/x"}) {
    MapCreator::CurrentSaveFile->FileName = hostile;
    EXPECT_FALSE(MapCreator::GetCurrentMapFolderPath()) << hostile;
    EXPECT_FALSE(MapCreator::GetCurrentMapSavePath()) << hostile;
  }
}

}  // namespace

// ---- the map creator of the game's menu scene, over a temporary maps folder ----

namespace {

constexpr float kFrame = 1.f / 30.f;

struct Notice {
  std::string text;
  float seconds;
};

// Runs the installed game content headless with a fixed frame time. Notices are caught in notices_
// instead of being shown, and log_ records what is logged, so a test can check what the player
// would be told.
class MapCreatorMenu : public ::testing::Test {
 protected:
  MapCreatorMenu() {
    storage::DataFolder::Set(root_);
    // Asked for only after the data folder is set, so that maps_ lies under root_ and goes away
    // with it.
    maps_ = MapStorage::Folder();
    content::Install();
    // The handler in place is taken out first, so that notices reach this fixture's list. The
    // lambda holds this, so it is of use only while the fixture lives.
    Seams().notify.Uninstall();
    Seams().notify.Install([this](const std::string& text, float seconds) { notices_.push_back({text, seconds}); });
    runtime_.LoadSceneNow(0);
    runtime_.Frame();
  }
  ~MapCreatorMenu() override {
    MapCreator::CurrentSaveFile.reset();
    MapCreator::MapFirstCreated = false;
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
    fs::remove_all(root_);
  }
  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = kFrame;
    o.headless = true;
    return o;
  }

  // Dereferenced without a check: the menu scene must be loaded, which the constructor sees to.
  static MapCreator& Creator() { return *FindObjectOfType<MapCreator>(true); }
  static MapSelectionScreen& Screen() { return *MapSelectionScreen::instance; }
  static bool Shown(const Ref<SceneObject>& o) { return o && o->activeInHierarchy(); }
  // The create window has no accessor here; it is found as the creator's first child, so
  // reordering the children in the scene breaks this helper.
  static bool CreateWindowShown() { return Creator().transform().children().front()->gameObject().activeInHierarchy(); }

  static void Put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, so a comparison with expected text
  // fails rather than throws.
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A map folder as the game writes it; its file may carry another name.
  void PutMap(const std::string& folder, const std::string& fileName = "", bool icon = false, bool workshop = false) {
    // With no fileName the file carries the folder's name. PutMap("Fort", "Other") writes
    // Fort/Fort.kzt whose FileName is Other.
    MapSaveFile m(fileName.empty() ? folder : fileName);
    m.sceneid = content::kFlatScene;
    m.blockSaves.emplace_back(1, 2, Vec3(1.f, 2.f, 3.f), Vec3(0.f), Vec3(1.f));
    Put(maps_ / folder / (folder + ".kzt"), m.ToJsonText());
    if (icon) Put(maps_ / folder / "icon.png", "picture of " + folder);
    if (workshop) Put(maps_ / folder / "WorkshopData.txt", "12345\n");
  }
  // Every path under the data folder with the bytes of its files.
  std::map<std::string, std::string> Disk() const {
    // Folders get an entry too, so an empty folder created or left behind makes two snapshots
    // differ. The map is sorted, so the order in which the directory is walked does not matter.
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(root_))
      all[fs::relative(e.path(), root_).string()] = e.is_regular_file() ? Read(e.path()) : "<folder>";
    return all;
  }
  // Demolition with custom maps, `name` selected.
  void OpenDemolition(const std::string& name) {
    // The mode is set before the screen opens. Opening also makes the list take in maps put on
    // disk since the last time, so call this after PutMap.
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
    Screen().OpenMapSelecteionScreen(true, false);
    SelectListed(name);
  }
  // Returns straight after the selection, so the loop never goes on over a list that the selection
  // may have changed. A name not found fails the test but does not stop it: the earlier selection
  // stays.
  void SelectListed(const std::string& name) {
    for (const std::shared_ptr<Map>& map : Screen().ListedMaps())
      if (map->MapName == name) return Screen().OnMapSelected(map);
    ADD_FAILURE() << name << " is not listed";
  }
  std::vector<std::string> Listed() const {
    std::vector<std::string> names;
    for (const std::shared_ptr<Map>& map : Screen().ListedMaps()) names.push_back(map->MapName);
    return names;
  }
  // A count rather than a yes or no, so that a map listed twice is noticed.
  long ListedCount(const std::string& name) const {
    const std::vector<std::string> names = Listed();
    return std::count(names.begin(), names.end(), name);
  }
  std::string SelectedName() const { return Screen().selectedMap ? Screen().selectedMap->MapName : "<none>"; }

  fs::path root_ = fs::temp_directory_path() / ("rubble-creator-menu-" + std::to_string(std::random_device()()));
  fs::path maps_;
  std::vector<Notice> notices_;
  // Declared after notices_, so it is destroyed first and a notice sent while the scene is torn
  // down still finds the list.
  Runtime runtime_{Options()};
  engine::testing::LogCapture log_;
};

// Repeats the whole byte string: Repeat("Ж", 30) is 60 bytes but 30 characters, which is what
// separates a count of code units from a count of bytes.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(MapCreatorMenu, NameRulesRefuseInTheirOrderAndChangeNothingOnDisk) {
  PutMap("Fort");
  Put(maps_ / "Notes", "a plain file");
  // Listed in the order the rules apply; when a name breaks several, the first decides.
  const std::string kShort = "The name is too short!", kLong = "The name is too long!",
                    kInvalid = "Name contains invalid symbols!", kExists = "Map with same name already exists!";
  struct Case {
    std::string name;
    std::string error;  // empty: accepted
  };
  // Accepted lengths run from 3 to 30 units. 28 letters and a four-byte character make 30 and
  // pass; 29 and the same make 31 and fail. ".." and 31 slashes are refused for length before
  // their symbols are looked at. "Notes" is taken by a plain file, not a map folder, so it counts
  // as invalid rather than as an existing map.
  std::vector<Case> cases = {
      {"ab", kShort},
      {"abc", ""},
      {Repeat("a", 30), ""},
      {Repeat("a", 31), kLong},
      // UTF-16 code units: a Cyrillic letter is one, a four-byte character two.
      {"Дом", ""},
      {"До", kShort},
      {Repeat("Ж", 30), ""},
      {Repeat("Ж", 31), kLong},
      {"\xF0\x9F\x98\x80", kShort},
      {"\xF0\x9F\x98\x80z", ""},
      {Repeat("a", 28) + "\xF0\x9F\x98\x80", ""},
      {Repeat("a", 29) + "\xF0\x9F\x98\x80", kLong},
      {"", kShort},
      {"..", kShort},
      {"...", ""},
      {Repeat("/", 31), kLong},
      {"Tab\there", kInvalid},
      {"Bell\x07", kInvalid},
      {"Del\x7F", kInvalid},
      {"C1\xC2\x85x", kInvalid},
      {"Notes", kInvalid},
      {"Fort", kExists},
  };
  // Five characters with the symbol in the middle: the length is fine and no such map exists, so
  // only the symbol rule can refuse it.
  for (char c : std::string("/\\:*?\"<>|")) cases.push_back({std::string("ab") + c + "cd", kInvalid});

  const auto before = Disk();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An accepted name leaves both statics set; without the reset the next refused name would seem
    // to have created a map.
    MapCreator::CurrentSaveFile.reset();
    MapCreator::MapFirstCreated = false;
    Creator().StartCreating();
    Creator().MapName->SetText(c.name);
    Creator().Create();
    EXPECT_EQ(Creator().ErrorText->text, c.error);
    EXPECT_EQ(CreateWindowShown(), !c.error.empty());
    EXPECT_EQ(bool(MapCreator::CurrentSaveFile), c.error.empty());
    EXPECT_EQ(MapCreator::MapFirstCreated, c.error.empty());
    if (c.error.empty()) {
      EXPECT_EQ(MapCreator::CurrentSaveFile->FileName, c.name);
    }
    // Holds for accepted names as well: creating only sets the current map in memory, and nothing
    // is written until it is saved.
    EXPECT_EQ(Disk(), before);
  }
  // NameValid does not report length, so it is asked directly about names that the length rule
  // catches first in the window.
  EXPECT_FALSE(MapCreator::NameValid(".."));
  EXPECT_FALSE(MapCreator::NameValid("Bad\xFFutf"));  // the field never gives such text
  EXPECT_FALSE(MapCreator::NameValid("."));
  EXPECT_TRUE(MapCreator::NameValid("Fort"));  // a map of that name is the fourth rule's business

  // Renaming a map to its own name, or to another map's, is refused the same way.
  PutMap("Keep");
  OpenDemolition("Fort");
  for (const char* name : {"Fort", "Keep", "ab", "a|b"}) {
    SCOPED_TRACE(name);
    Creator().RenameButtonPressed();
    Creator().RenameMapNewName->SetText(name);
    const auto disk = Disk();
    Creator().RenameSelected();
    // The expected text comes from NameError, so both windows must share one set of rules. The
    // next check keeps two empty strings from passing as agreement.
    EXPECT_EQ(Creator().RenameMapErrorMsg->text, MapCreator::NameError(name));
    EXPECT_FALSE(Creator().RenameMapErrorMsg->text.empty());
    EXPECT_TRUE(Shown(Creator().RenameMapWindow));
    EXPECT_EQ(Disk(), disk);
    Creator().CancelRename();
  }
}

TEST_F(MapCreatorMenu, DuplicatesTakeTheFirstFreeNumberWithTheIconButNotTheWorkshopId) {
  PutMap("Fort", "", true, true);
  OpenDemolition("Fort");
  Creator().DuplicateButtonPressed();
  // Fort is selected anew so that the second copy is made from the original, whatever the screen
  // selected after the first.
  OpenDemolition("Fort");
  Creator().DuplicateButtonPressed();
  for (const char* copy : {"Fort(1)", "Fort(2)"}) {
    SCOPED_TRACE(copy);
    const std::optional<MapSaveFile> read = MapStorage::Read(maps_ / copy / (std::string(copy) + ".kzt"));
    ASSERT_TRUE(read);
    // The name inside the file must follow the copy, not the source.
    EXPECT_EQ(read->FileName, copy);
    EXPECT_EQ(read->blockSaves.size(), 1u);
    EXPECT_EQ(Read(maps_ / copy / "icon.png"), "picture of Fort");
    EXPECT_FALSE(fs::exists(maps_ / copy / "WorkshopData.txt"));
  }
  // The screen was rebuilt: the copies are listed.
  EXPECT_EQ(ListedCount("Fort(2)"), 1);

  // With 1 free and 2 taken, the next copy must fill the gap instead of becoming 3.
  fs::remove_all(maps_ / "Fort(1)");
  OpenDemolition("Fort");
  Creator().DuplicateButtonPressed();
  EXPECT_TRUE(fs::exists(maps_ / "Fort(1)" / "Fort(1).kzt"));
  EXPECT_FALSE(fs::exists(maps_ / "Fort(3)"));

  // A copy's name would be too long, or every number is taken: nothing is made.
  const std::string longName = Repeat("L", 28);
  PutMap(longName);
  PutMap("Many");
  // Empty folders are enough to take a number, and 99 is the last one tried.
  for (int k = 1; k <= 99; ++k) fs::create_directories(maps_ / ("Many(" + std::to_string(k) + ")"));
  for (const std::string& name : {longName, std::string("Many")}) {
    SCOPED_TRACE(name);
    OpenDemolition(name);
    const auto before = Disk();
    Creator().DuplicateButtonPressed();
    EXPECT_EQ(Disk(), before);
  }
}

TEST_F(MapCreatorMenu, RenameMovesTheMapWholeOrLeavesItAsItWas) {
  PutMap("Fort", "", true, true);
  OpenDemolition("Fort");
  Creator().RenameButtonPressed();
  EXPECT_FALSE(Screen().transform().children().front()->gameObject().activeSelf());
  EXPECT_TRUE(Shown(Creator().RenameMapWindow));
  EXPECT_EQ(Creator().RenameMapNewName->text(), "Fort");

  // A write that fails leaves the old map whole and says why in the window.
  const auto before = Disk();
  Creator().RenameMapNewName->SetText("Keep");
  // Armed right before the call it is meant for. It fails one write and is then spent: the later
  // renames in this test need no clearing.
  storage::SimulateCrashBeforeRenameForTest();
  Creator().RenameSelected();
  EXPECT_NE(Creator().RenameMapErrorMsg->text.find("simulated crash"), std::string::npos)
      << Creator().RenameMapErrorMsg->text;
  EXPECT_TRUE(Shown(Creator().RenameMapWindow));
  EXPECT_EQ(Disk(), before);

  // So does an icon that cannot move (a folder of that name already has a folder called icon.png).
  Put(maps_ / "Keep" / "icon.png" / "stray", "x");
  // Taken with the planted folder in place, so a new map file left behind in Keep by the failed
  // rename would show as a difference.
  const auto withStray = Disk();
  Creator().RenameSelected();
  EXPECT_FALSE(Creator().RenameMapErrorMsg->text.empty());
  EXPECT_EQ(Disk(), withStray);
  fs::remove_all(maps_ / "Keep");

  // The window is still open with "Keep" typed in, so the same call succeeds once the obstacle is
  // gone.
  Creator().RenameSelected();
  EXPECT_FALSE(Shown(Creator().RenameMapWindow));
  EXPECT_FALSE(fs::exists(maps_ / "Fort"));
  const std::optional<MapSaveFile> read = MapStorage::Read(maps_ / "Keep" / "Keep.kzt");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->FileName, "Keep");
  EXPECT_EQ(read->blockSaves.size(), 1u);
  EXPECT_EQ(Read(maps_ / "Keep" / "icon.png"), "picture of Fort");
  EXPECT_FALSE(fs::exists(maps_ / "Keep" / "WorkshopData.txt"));
  // The screen shows again with the renamed map selected, its file the new one.
  EXPECT_TRUE(Screen().transform().children().front()->gameObject().activeSelf());
  EXPECT_EQ(SelectedName(), "Keep");
  EXPECT_EQ(Screen().selectedMap->saveFile->FileName, "Keep");
  EXPECT_EQ(ListedCount("Fort"), 0);
}

TEST_F(MapCreatorMenu, DeleteAsksThenRemovesOnlyThatFolderAndSelectsTheFirstListedMap) {
  // The file inside names other folders: only the folder it was found in counts.
  PutMap("Fort", "Other");
  PutMap("Other");
  // Followed from the maps folder, this name would lead above root_ itself, which is why the test
  // later checks that root_ still exists.
  PutMap("Trap", "../..");
  OpenDemolition("Fort");
  Creator().DeleteButtonPressed();
  EXPECT_TRUE(Shown(Creator().DeleteMapWindow));
  EXPECT_FALSE(Screen().transform().children().front()->gameObject().activeSelf());
  // The question names the folder, although the file inside says Other.
  EXPECT_EQ(Creator().DeleteMapText->text, "Are you sure you want to delete Fort?");
  Creator().CancelDeletion();
  EXPECT_FALSE(Shown(Creator().DeleteMapWindow));
  EXPECT_TRUE(fs::exists(maps_ / "Fort"));

  Creator().DeleteButtonPressed();
  Creator().DeleteSelected();
  EXPECT_FALSE(fs::exists(maps_ / "Fort"));
  EXPECT_TRUE(fs::exists(maps_ / "Other" / "Other.kzt"));
  EXPECT_TRUE(fs::exists(maps_ / "Trap" / "Trap.kzt"));
  // The deleted map is no longer selected, nor playable from memory.
  ASSERT_FALSE(Listed().empty());
  // Compares the pointers, so the selection must be the very entry in the rebuilt list, not an old
  // object of the same name.
  EXPECT_EQ(Screen().selectedMap, Screen().ListedMaps().front());
  EXPECT_EQ(ListedCount("Fort"), 0);

  OpenDemolition("Trap");
  Creator().DeleteButtonPressed();
  Creator().DeleteSelected();
  EXPECT_FALSE(fs::exists(maps_ / "Trap"));
  EXPECT_TRUE(fs::exists(maps_ / "Other" / "Other.kzt"));
  EXPECT_TRUE(fs::exists(root_));

  // Only custom maps, the last one deleted: nothing is selected.
  GamemodeManager::CurrentGamemode = Gamemode::Building;
  Screen().OpenMapSelecteionScreen(true, true);
  EXPECT_EQ(SelectedName(), "Other");
  Creator().DeleteButtonPressed();
  Creator().DeleteSelected();
  EXPECT_TRUE(Listed().empty());
  EXPECT_FALSE(Screen().selectedMap);
}

TEST_F(MapCreatorMenu, SavingWritesTheCurrentMapAndSaysSoOnlyWhenItWorked) {
  // No current map is set at this point: the attempt must log an error, send no notice and create
  // no map.
  MapCreator::SaveMap();
  EXPECT_TRUE(log_.Contains(LogLevel::Error, "No map to save"));
  EXPECT_TRUE(notices_.empty());
  EXPECT_TRUE(MapStorage::List().empty());

  // A new map is on disk only after its first save.
  MapCreator::CurrentSaveFile = std::make_shared<MapSaveFile>("Fresh");
  MapCreator::CurrentSaveFile->sceneid = content::kFlatScene;
  EXPECT_FALSE(fs::exists(maps_ / "Fresh"));
  MapCreator::SaveMap();
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].text, "Map saved succesfully");
  EXPECT_FLOAT_EQ(notices_[0].seconds, 2.f);
  const fs::path file = maps_ / "Fresh" / "Fresh.kzt";
  EXPECT_EQ(Read(file), MapCreator::CurrentSaveFile->ToJsonText());

  // A second save replaces the file.
  MapCreator::CurrentSaveFile->EnvLightIntensity = 0.5f;
  MapCreator::SaveMap();
  EXPECT_EQ(Read(file), MapCreator::CurrentSaveFile->ToJsonText());
  // Kept before the next change, so that the failed write can be compared with the 0.5 version
  // while the map in memory already holds 0.25.
  const std::string saved = Read(file);

  // A write that fails keeps the last save and says the map was not saved.
  notices_.clear();
  // The map in memory must differ from the file here; otherwise a write that went through would
  // leave the same bytes and the test could not tell.
  MapCreator::CurrentSaveFile->EnvLightIntensity = 0.25f;
  storage::SimulateCrashBeforeRenameForTest();
  MapCreator::SaveMap();
  EXPECT_EQ(Read(file), saved);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].text, "Map was not saved");
  EXPECT_TRUE(log_.Contains(LogLevel::Error, "was not saved: simulated crash"));
}

}  // namespace
