/*
 * Runs names and relative paths through ConfinedPath and checks which ones it accepts. The fixture
 * builds a fresh temporary tree for each test, with a symbolic link in maps leading to a sibling
 * directory. Name() takes one path component and Relative() several; both answer with an empty
 * optional on refusal.
 */
#include "platform/core/confined_path.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace engine;
namespace fs = std::filesystem;

namespace {

class ConfinedPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on side by side out of each other's tree.
    base = fs::temp_directory_path() / ("rubble-confined-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "maps");
    fs::create_directories(base / "outside");
    fs::create_directory_symlink(base / "outside", base / "maps" / "link");
  }
  void TearDown() override { fs::remove_all(base); }
  fs::path base;
};

TEST_F(ConfinedPathTest, NameTable) {
  struct Case {
    std::string name;
    bool ok;
  };
  // The explicit length 3 keeps the NUL inside the string; a plain literal would end there and
  // test just "a".
  const Case cases[] = {
      {"", false},
      {".", false},
      {"..", false},
      {"../x", false},
      {"/etc/passwd", false},
      {"a/b", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {"link", false},  // a symbolic link
      {"My Map", true},
      {"My Map.kzt", true},
      {"\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0", true},  // "Карта"
      {"..hidden", true},
  };
  for (const auto& c : cases) {
    std::string err;
    auto p = ConfinedPath::Name(base / "maps", c.name, &err);
    EXPECT_EQ(p.has_value(), c.ok) << "name: " << c.name << " " << err;
    if (p) {
      EXPECT_EQ(p->parent_path(), base / "maps");
    } else {
      EXPECT_FALSE(err.empty());
    }
  }
}

TEST_F(ConfinedPathTest, RelativeTable) {
  struct Case {
    std::string rel;
    bool ok;
  };
  // "maps/../outside" would land on a real directory under base and is still refused.
  const Case cases[] = {
      {"maps/A/A.kzt", true}, {"maps/../outside", false}, {"/maps", false},
      {"maps//A", false},     {"maps/link/x", false},     {"", false},
      {"maps/A/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ConfinedPath::Relative(base, c.rel).has_value(), c.ok) << c.rel;
}

}  // namespace
