/*
 * Checks that IsMapFile goes by the end of the path: .kzt counts in any letter case, but not
 * before another extension or in a folder name.
 */
#include "common/map_files.h"

#include <gtest/gtest.h>

namespace {

TEST(MapFiles, AMapFileIsNamedForTheExtensionInAnyLetterCase) {
  struct Case {
    const char* path;
    bool map;
  };
  const Case cases[] = {
      {"maps/Tower/Tower.kzt", true}, {"Tower.KZT", true}, {"Tower.Kzt", true},         {"Tower.kzt.txt", false},
      {"Tower.kzt/icon.png", false},  {"Towerkzt", false}, {"WorkshopData.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsMapFile(c.path), c.map) << c.path;
}

}  // namespace
