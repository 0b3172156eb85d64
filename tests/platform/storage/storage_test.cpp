/*
 * Exercises saved settings, atomic file replacement, data folder lookup, PNG coding and JSON
 * parsing, mostly against a real temporary directory. The fixture points the global data folder at
 * that directory and drops the prefs held in memory, so a test can write a file by hand and have
 * Prefs load it, or call Prefs::Reset to read back what reached the disk. Failed writes are staged
 * in two ways: an fsync that fails on request, and a hook that stops a write before its rename.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/storage/data_folder.h"
#include "platform/storage/files.h"
#include "platform/storage/json.h"
#include "platform/storage/png.h"
#include "platform/storage/prefs.h"

using namespace engine::storage;
namespace fs = std::filesystem;

// The flush of a file fails on this thread while set, as on a full or failing
// disk; otherwise the real one runs.
thread_local int tFsyncError = 0;
// Defined in the test binary, so calls linked against it land here instead of in the C library.
// The raw system call reaches the kernel without recursing into this function, and it reports
// failure the same way, as -1 with errno set.
extern "C" int fsync(int fd) {
  if (tFsyncError == 0) return int(::syscall(SYS_fsync, fd));
  errno = tFsyncError;
  return -1;
}

namespace {

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test binaries running side by side apart. Tests of one process share
    // the path, so they rely on the wipe at both ends.
    dir = fs::temp_directory_path() / ("rubble-storage-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    DataFolder::Set(dir);
    // Values cached by an earlier test go; the next read loads from the folder just set.
    Prefs::Reset();
  }
  void TearDown() override {
    Prefs::Reset();
    fs::remove_all(dir);
  }
  fs::path dir;
};

TEST_F(StorageTest, PrefsDefaultsHasKeyAndReload) {
  EXPECT_EQ(Prefs::GetString("PlayerName", "Player"), "Player");
  EXPECT_EQ(Prefs::GetInt("gore", 1), 1);
  EXPECT_FALSE(Prefs::HasKey("gore"));
  Prefs::SetString("PlayerName", "\xD0\x98\xD0\xB3\xD1\x80\xD0\xBE\xD0\xBA");  // "Игрок"
  Prefs::SetInt("gore", 0);
  Prefs::SetFloat("Volume", 0.75f);
  Prefs::SetFloat("Whole", 3.f);
  Prefs::Reset();  // as if the game started again
  EXPECT_TRUE(Prefs::HasKey("gore"));
  EXPECT_EQ(Prefs::GetString("PlayerName"), "\xD0\x98\xD0\xB3\xD1\x80\xD0\xBE\xD0\xBA");
  EXPECT_EQ(Prefs::GetInt("gore", 1), 0);
  EXPECT_FLOAT_EQ(Prefs::GetFloat("Volume"), 0.75f);
  EXPECT_FLOAT_EQ(Prefs::GetFloat("Whole"), 3.f);
  EXPECT_EQ(Prefs::GetInt("Whole", -1), -1);  // typed: a float is not an integer
  EXPECT_EQ(Prefs::GetInt("PlayerName", 7), 7);
  Prefs::DeleteKey("gore");
  Prefs::Reset();
  EXPECT_FALSE(Prefs::HasKey("gore"));
}

TEST_F(StorageTest, CrashBetweenTempWriteAndRenameLeavesOldFileWhole) {
  Prefs::SetInt("a", 1);
  SimulateCrashBeforeRenameForTest();
  Prefs::SetInt("a", 2);  // the write stops before the rename
  EXPECT_TRUE(fs::exists(dir / "prefs.json.tmp"));
  // A reload from disk reads 1: the temp file left behind is not taken for the real one.
  Prefs::Reset();
  EXPECT_EQ(Prefs::GetInt("a"), 1);
}

TEST_F(StorageTest, AtomicWriteNeverFollowsALinkPlantedAsItsTempFile) {
  fs::create_directories(dir / "outside");
  ASSERT_TRUE(WriteFileAtomic(dir / "outside" / "keep.txt", std::string("keep")));
  // A writer that opened the temp name through this link would put "new" into keep.txt.
  fs::create_symlink(dir / "outside" / "keep.txt", dir / "map.kzt.tmp");
  ASSERT_TRUE(WriteFileAtomic(dir / "map.kzt", std::string("new")));
  EXPECT_EQ(ReadTextFile(dir / "map.kzt"), "new");
  EXPECT_EQ(ReadTextFile(dir / "outside" / "keep.txt"), "keep");
  // symlink_status looks at the link itself; a plain exists would follow it and report on the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "map.kzt.tmp")));
}

TEST_F(StorageTest, AFailedFlushIsReportedAndLeavesTheOldFile) {
  ASSERT_TRUE(WriteFileAtomic(dir / "map.kzt", std::string("old")));
  tFsyncError = EIO;
  std::string error;
  const bool written = WriteFileAtomic(dir / "map.kzt", std::string("new"), &error);
  // Put back before the checks, so later flushes on this thread are real whatever the checks find.
  tFsyncError = 0;
  EXPECT_FALSE(written);
  EXPECT_NE(error.find(std::strerror(EIO)), std::string::npos) << error;
  EXPECT_EQ(ReadTextFile(dir / "map.kzt"), "old");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "map.kzt.tmp")));
}

TEST_F(StorageTest, DamagedPrefsFileStartsWithDefaultsAndIsKeptAside) {
  ASSERT_TRUE(WriteFileAtomic(dir / "prefs.json", std::string("{not json")));
  EXPECT_EQ(Prefs::GetInt("x", 5), 5);
  Prefs::SetInt("x", 1);  // the next write does not destroy the damaged file
  EXPECT_EQ(ReadTextFile(dir / "prefs.json.damaged"), "{not json");
  Prefs::Reset();
  EXPECT_EQ(Prefs::GetInt("x", 5), 1);
}

// A stored number the asked type cannot hold reads as the fallback, not as another number.
TEST_F(StorageTest, PrefsNumbersOutOfRangeReadAsTheFallback) {
  // Raw JSON, since SetInt and SetFloat cannot be handed numbers beyond their own types.
  // 5000000000 is past the int maximum of 2147483647 and 1e300 is past the largest float, about
  // 3.4e38; "max" and "near" still fit and must come through.
  ASSERT_TRUE(WriteFileAtomic(dir / "prefs.json",
                              std::string(R"({"big": 5000000000, "low": -5000000000, "huge": 18446744073709551615,)"
                                          R"( "max": 2147483647, "far": 1e300, "near": -3.4e38})")));
  EXPECT_EQ(Prefs::GetInt("big", -1), -1);
  EXPECT_EQ(Prefs::GetInt("low", -1), -1);
  EXPECT_EQ(Prefs::GetInt("huge", -1), -1);
  EXPECT_EQ(Prefs::GetInt("max", -1), 2147483647);
  EXPECT_EQ(Prefs::GetFloat("far", -1.f), -1.f);
  EXPECT_FLOAT_EQ(Prefs::GetFloat("near", -1.f), -3.4e38f);
}

// Each step takes away the current winner to show the next: the argument, RUBBLE_DATA_DIR,
// XDG_DATA_HOME, then HOME. The first two name the folder itself, while the last two get a
// subfolder added.
TEST(DataFolder, ResolutionOrder) {
  ::setenv("RUBBLE_DATA_DIR", "/tmp/from-env", 1);
  ::setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(DataFolder::Resolve("/tmp/cli"), fs::path("/tmp/cli"));
  EXPECT_EQ(DataFolder::Resolve(""), fs::path("/tmp/from-env"));
  ::unsetenv("RUBBLE_DATA_DIR");
  EXPECT_EQ(DataFolder::Resolve(""), fs::path("/tmp/xdg/rubble"));
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", "/tmp/home", 1);
  EXPECT_EQ(DataFolder::Resolve(""), fs::path("/tmp/home/.local/share/rubble"));
}

TEST(Png, RoundTripAndGarbage) {
  Image img;
  img.width = 3;
  img.height = 2;
  img.rgba.resize(3 * 2 * 4);
  // The 24 bytes run from 0 to 230 without a repeat, so swapped channels, pixels or rows would
  // show.
  for (size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = uint8_t(i * 10);
  auto bytes = EncodePng(img);
  ASSERT_FALSE(bytes.empty());
  auto back = DecodePng(bytes.data(), bytes.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 3);
  EXPECT_EQ(back->rgba, img.rgba);
  std::string error;
  const uint8_t junk[] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(DecodePng(junk, sizeof junk, &error));
  EXPECT_FALSE(error.empty());
}

TEST(Json, MalformedTextIsReportedNotThrown) {
  std::string error;
  EXPECT_FALSE(ParseJson("{\"a\": ", &error));
  EXPECT_FALSE(error.empty());
  auto ok = ParseJson("{\"b\":1,\"a\":2}");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->begin().key(), "b");  // key order kept
}

}  // namespace
