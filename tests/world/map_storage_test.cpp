/*
 * Exercises MapStorage on real files and symbolic links: turning names into paths, listing,
 * reading, writing, deleting, and moving flat map files into folders. Tests lay out a disk state
 * with Put and PutMap, make their call, and compare the result, the error text or what is left on
 * disk. The data folder is process-wide state, so SetUp points it at a fresh place before it asks
 * for the maps folder. Link targets go into "outside", next to the data folder, where the storage
 * must neither read nor delete through a link.
 */
#include "world/map_storage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "platform/storage/data_folder.h"
#include "platform/storage/files.h"
#include "platform/testing/log_capture.h"

namespace {

namespace fs = std::filesystem;

// A data folder of its own for each test.
class MapStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("rubble-maps-" + std::to_string(std::random_device()()));
    engine::storage::DataFolder::Set(root_ / "data");
    maps_ = MapStorage::Folder();
  }
  // remove_all deletes links without following them; the targets lie under root_ as well and go
  // with it.
  void TearDown() override { fs::remove_all(root_); }

  static void Put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Takes a full path, so the folder, the file name with its extension, and the name inside the
  // file can each differ.
  static void PutMap(const fs::path& path, const std::string& fileName, int sceneid = 1) {
    MapSaveFile m(fileName);
    m.sceneid = sceneid;
    Put(path, m.ToJsonText());
  }
  // Keeps the order List returns, so comparisons also check the sorting.
  std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    for (const auto& l : MapStorage::List())
      names.push_back(l.folder.filename().string() + "/" + l.file.filename().string());
    return names;
  }

  fs::path root_;
  fs::path maps_;
};

TEST_F(MapStorageTest, PathsOfAName) {
  EXPECT_EQ(MapStorage::FolderOf("Fort"), maps_ / "Fort");
  EXPECT_EQ(MapStorage::MapFileOf("Крепость"), maps_ / "Крепость" / "Крепость.kzt");
  EXPECT_EQ(MapStorage::IconOf("Fort"), maps_ / "Fort" / "icon.png");
}

// "Linked" is a harmless name and is refused only because a link of that name exists, so the
// answer depends on the disk as well as on the text. Nothing here creates maps_; the link relies
// on MapStorage::Folder having made it.
TEST_F(MapStorageTest, HostileNamesGiveNoPath) {
  fs::create_directories(root_ / "outside");
  fs::create_directory_symlink(root_ / "outside", maps_ / "Linked");
  for (const char* name : {"", ".", "..", "../outside", "/etc", "a/b", "a\\b", "Linked"}) {
    EXPECT_FALSE(MapStorage::FolderOf(name)) << name;
    EXPECT_FALSE(MapStorage::MapFileOf(name)) << name;
    EXPECT_FALSE(MapStorage::IconOf(name)) << name;
    EXPECT_FALSE(MapStorage::Delete(name)) << name;
  }
}

// B.kzt is written before A.kzt, so "first" means by name and not by age. A folder named like a
// map file does not count, nor do linked folders or linked files, while the extension may be in
// capitals.
TEST_F(MapStorageTest, ListingTakesTheFirstMapFileOfEachFolder) {
  PutMap(maps_ / "Two/B.kzt", "B");
  PutMap(maps_ / "Two/A.kzt", "A");
  Put(maps_ / "Empty/notes.txt", "");
  Put(maps_ / "NotAMap/NotAMap.kzt.txt", "");
  Put(maps_ / "NotAMap/icon.png", "");
  fs::create_directories(maps_ / "InsideAFolder/x.kzt");
  PutMap(maps_ / "Caps/Caps.KZT", "Caps");
  PutMap(maps_ / "Fort.kzt2/Fort.kzt2.kzt", "Fort.kzt2");
  PutMap(maps_ / "Flat.kzt", "Flat");  // flat files are not listed
  PutMap(root_ / "outside/Out.kzt", "Out");
  fs::create_directory_symlink(root_ / "outside", maps_ / "LinkedFolder");
  fs::create_directories(maps_ / "LinkedFile");
  fs::create_symlink(root_ / "outside/Out.kzt", maps_ / "LinkedFile/LinkedFile.kzt");

  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Caps/Caps.KZT", "Fort.kzt2/Fort.kzt2.kzt", "Two/A.kzt"}));
}

// Stricter than the listing: Caps.KZT is listed as a map file, but a capital extension stays part
// of the name. Only one extension is dropped, so "Fort.kzt2.kzt" gives "Fort.kzt2".
TEST_F(MapStorageTest, TheMapNameDropsOnlyTheLowerCaseExtensionAtItsEnd) {
  EXPECT_EQ(MapStorage::MapNameOfFile("maps/A/Tower.kzt"), "Tower");
  EXPECT_EQ(MapStorage::MapNameOfFile("Fort.kzt2.kzt"), "Fort.kzt2");
  EXPECT_EQ(MapStorage::MapNameOfFile("Tower.KZT"), "Tower.KZT");
  EXPECT_EQ(MapStorage::MapNameOfFile("Дом.kzt"), "Дом");
}

TEST_F(MapStorageTest, AListedMapIsAddressedByItsFolderNotByTheNameInItsFile) {
  PutMap(maps_ / "Fort/Fort.kzt", "../../Victim");
  auto listed = MapStorage::List();
  ASSERT_EQ(listed.size(), 1u);
  auto map = MapStorage::ReadListed(listed[0]);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->FileName, "Fort");
  // The corrected name leads back to the file that was listed, so later calls by name reach the
  // same map.
  EXPECT_EQ(MapStorage::MapFileOf(map->FileName), listed[0].file);
}

TEST_F(MapStorageTest, ReadAndWriteReplaceTheWholeFile) {
  fs::path file = *MapStorage::MapFileOf("Fort");
  // 5000 spaces are far longer than the map's text; a write that did not shorten the file would
  // leave some of them at the end.
  Put(file, std::string(5000, ' '));
  MapSaveFile m("Fort");
  m.spawnPoints.push_back(Vector3D(engine::Vec3(1.f, 2.f, 3.f)));
  std::string error;
  ASSERT_TRUE(MapStorage::Write(file, m, &error)) << error;
  EXPECT_EQ(engine::storage::ReadTextFile(file), m.ToJsonText());
  EXPECT_EQ(MapStorage::Read(file), m);

  Put(file, "{\"sceneid\":");
  EXPECT_FALSE(MapStorage::Read(file, &error));
  EXPECT_FALSE(MapStorage::Read(maps_ / "Missing/Missing.kzt", &error));
  EXPECT_EQ(error, "The map file cannot be read.");
}

TEST_F(MapStorageTest, WorkshopIdIsTheFirstLineAsAnUnsigned64BitNumber) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t id;
  };
  // The second number is 2^64 - 1, the largest that fits, and the third is one more. Blanks and a
  // carriage return around the number are accepted; letters after it are not.
  const Case cases[] = {
      {"2838104715\nsomething else", true, 2838104715u},
      {" 18446744073709551615\r\n", true, 18446744073709551615u},
      {"18446744073709551616", false, 0},
      {"-1", false, 0},
      {"12ab", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    Put(maps_ / "W" / MapStorage::kWorkshopDataFile, c.text);
    uint64_t id = 0;
    std::string error;
    EXPECT_EQ(MapStorage::ReadWorkshopId(maps_ / "W", id, &error), c.ok) << c.text;
    EXPECT_EQ(id, c.id) << c.text;
    EXPECT_EQ(error.empty(), c.ok) << c.text;
  }
  // A missing file is no error and leaves the id alone, whereas an empty file fails in the table
  // above. The 5 shows that the id is not overwritten.
  uint64_t id = 5;
  EXPECT_TRUE(MapStorage::ReadWorkshopId(maps_ / "NoFile", id));
  EXPECT_EQ(id, 5u);
  // A link is never followed out of the map's folder, even to a good number.
  Put(root_ / "outside/id.txt", "2838104715");
  fs::create_directories(maps_ / "Linked");
  fs::create_symlink(root_ / "outside/id.txt", maps_ / "Linked" / MapStorage::kWorkshopDataFile);
  std::string error;
  EXPECT_FALSE(MapStorage::ReadWorkshopId(maps_ / "Linked", id, &error));
  EXPECT_EQ(id, 5u);
  EXPECT_FALSE(error.empty());
}

TEST_F(MapStorageTest, DeletingRemovesLinksButNeverWhatTheyPointTo) {
  Put(root_ / "outside/keep.txt", "keep");
  PutMap(maps_ / "Fort/Fort.kzt", "Fort");
  fs::create_directory_symlink(root_ / "outside", maps_ / "Fort/linked-folder");
  fs::create_symlink(root_ / "outside/keep.txt", maps_ / "Fort/linked-file");
  PutMap(maps_ / "Other/Other.kzt", "Other");

  std::string error;
  ASSERT_TRUE(MapStorage::Delete("Fort", &error)) << error;
  // symlink_status looks at the entry itself, so a dangling link left behind would also be
  // noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(maps_ / "Fort")));
  EXPECT_EQ(engine::storage::ReadTextFile(root_ / "outside/keep.txt"), "keep");
  EXPECT_TRUE(fs::exists(maps_ / "Other/Other.kzt"));
  EXPECT_FALSE(MapStorage::Delete("Fort", &error));
}

// Old moves, and Waiting moves into its existing empty folder. Busy stays because its target file
// exists and must not be overwritten. "...kzt" without its extension is "..", which is no valid
// folder name. The .bak file and the link are left where they are.
TEST_F(MapStorageTest, FlatMapFilesMoveIntoAFolderOfTheirName) {
  engine::testing::LogCapture log;
  PutMap(maps_ / "Old.kzt", "Old");
  PutMap(maps_ / "Busy.kzt", "Busy");
  Put(maps_ / "Busy/Busy.kzt", "theirs");
  PutMap(maps_ / "Waiting.kzt", "Waiting");
  fs::create_directories(maps_ / "Waiting");
  PutMap(maps_ / "Tower.kzt.bak", "Tower");
  PutMap(maps_ / "...kzt", "..");
  PutMap(root_ / "outside/Linked.kzt", "Linked");
  fs::create_symlink(root_ / "outside/Linked.kzt", maps_ / "Linked.kzt");

  MapStorage::MigrateFlatLayout();

  EXPECT_TRUE(fs::exists(maps_ / "Old/Old.kzt"));
  EXPECT_FALSE(fs::exists(maps_ / "Old.kzt"));
  EXPECT_TRUE(log.Contains(engine::LogLevel::Info, (maps_ / "Old").string()));
  EXPECT_TRUE(fs::exists(maps_ / "Waiting/Waiting.kzt"));
  EXPECT_TRUE(fs::exists(maps_ / "Busy.kzt"));
  EXPECT_EQ(engine::storage::ReadTextFile(maps_ / "Busy/Busy.kzt"), "theirs");
  EXPECT_TRUE(fs::exists(maps_ / "Tower.kzt.bak"));
  EXPECT_TRUE(fs::exists(maps_ / "...kzt"));
  EXPECT_TRUE(fs::is_symlink(maps_ / "Linked.kzt"));
  EXPECT_FALSE(fs::exists(maps_ / "Linked"));
  EXPECT_TRUE(fs::exists(root_ / "outside/Linked.kzt"));
}

}  // namespace
