#include "content/fingerprint.h"

#include <gtest/gtest.h>

#include "content/content.h"
#include "content/maps/maps.h"
#include "content/match_settings.h"
#include "content/world_content.h"
#include "platform/scene/runtime.h"

namespace {

TEST(CatalogueFingerprint, VersionCarriesItAndAnyCatalogueChangeMovesIt) {
  engine::Runtime runtime;
  content::Install();
  const std::string& version = engine::Application::version();
  ASSERT_EQ(version.size(), 12u) << version;
  EXPECT_EQ(version.substr(0, 6), "0.1.0-");
  EXPECT_EQ(version.find_first_not_of("0123456789abcdef", 6), std::string::npos) << version;

  StructureMaterials materials = *content::StructureMaterialsAsset();
  Maps maps = content::BuiltInMaps();
  LobbySettingList settings = content::MatchSettings();
  const std::string base = content::CatalogueFingerprint(materials, maps, settings);
  EXPECT_EQ(content::CatalogueFingerprint(materials, maps, settings), base);

  StructureMaterials moreMaterials = materials;
  moreMaterials.structureMaterials.push_back({});
  moreMaterials.structureMaterials.back().MaterialName = "Steel";
  EXPECT_NE(content::CatalogueFingerprint(moreMaterials, maps, settings), base);

  Maps swapped = maps;
  std::swap(swapped.AllMaps[0], swapped.AllMaps[1]);
  EXPECT_NE(content::CatalogueFingerprint(materials, swapped, settings), base);

  LobbySettingList moreOptions = settings;
  moreOptions[0].Choices.push_back("30");
  EXPECT_NE(content::CatalogueFingerprint(materials, maps, moreOptions), base);
}

}  // namespace
