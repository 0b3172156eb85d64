/*
 * Takes the fingerprint of the game's own catalogues as a base, then alters copies of them and
 * expects each altered fingerprint to differ from it. Each variant changes one thing, such as an
 * order, a name, an added entry or a single field, while the other arguments stay as they were, so
 * a failure points at the part that was passed over. The version string is checked for its form
 * only.
 */
#include "content/fingerprint.h"

#include <gtest/gtest.h>

#include "content/build_catalogue.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "content/match_settings.h"
#include "content/weapons/weapon_catalogue.h"
#include "content/world_content.h"
#include "platform/scene/runtime.h"

namespace {

TEST(CatalogueFingerprint, VersionCarriesItAndAnyCatalogueChangeMovesIt) {
  engine::Runtime runtime;
  content::Install();
  const std::string& version = engine::Application::version();
  // Six characters of "0.1.0-" and six lower-case hexadecimal digits make twelve.
  ASSERT_EQ(version.size(), 12u) << version;
  EXPECT_EQ(version.substr(0, 6), "0.1.0-");
  EXPECT_EQ(version.find_first_not_of("0123456789abcdef", 6), std::string::npos) << version;

  StructureMaterials materials = *content::StructureMaterialsAsset();
  Maps maps = content::BuiltInMaps();
  LobbySettingList settings = content::MatchSettings();
  const std::vector<WeaponPtr> weapons = content::MakeWeaponCatalogue();
  const std::string base = content::CatalogueFingerprint(materials, maps, settings, weapons);
  // Two builds of the catalogue are one fingerprint.
  EXPECT_EQ(content::CatalogueFingerprint(materials, maps, settings, content::MakeWeaponCatalogue()), base);

  StructureMaterials moreMaterials = materials;
  moreMaterials.structureMaterials.push_back({});
  moreMaterials.structureMaterials.back().MaterialName = "Steel";
  EXPECT_NE(content::CatalogueFingerprint(moreMaterials, maps, settings, weapons), base);

  // The same entries in another order: a fingerprint that ignored positions would stay at the
  // base.
  Maps swapped = maps;
  std::swap(swapped.AllMaps[0], swapped.AllMaps[1]);
  EXPECT_NE(content::CatalogueFingerprint(materials, swapped, settings, weapons), base);

  LobbySettingList moreOptions = settings;
  moreOptions[0].Choices.push_back("30");
  EXPECT_NE(content::CatalogueFingerprint(materials, maps, moreOptions, weapons), base);

  // Weapons travel by position and name, and name their projectiles' templates.
  auto copy = [&] {
    // Each weapon is duplicated, not just its pointer. The edits below write through the pointers,
    // and with shared weapons they would reach the base list and the other variants too.
    std::vector<WeaponPtr> out;
    for (const WeaponPtr& w : weapons) out.push_back(std::make_shared<WeaponData>(*w));
    return out;
  };
  std::vector<WeaponPtr> reordered = copy();
  std::swap(reordered[2], reordered[3]);
  std::vector<WeaponPtr> renamed = copy();
  renamed[0]->name += "2";
  std::vector<WeaponPtr> otherProjectile = copy();
  otherProjectile[7]->Projectile = "Projectiles/Other";
  std::vector<WeaponPtr> longer = copy();
  longer.push_back(std::make_shared<WeaponData>());
  for (const auto* changed : {&reordered, &renamed, &otherProjectile, &longer})
    EXPECT_NE(content::CatalogueFingerprint(materials, maps, settings, *changed), base);

  // Blocks and paints travel by position, in remote calls and map files.
  const auto blocks = content::BlockCatalogue();
  const auto paints = content::BuildMaterialCatalogue();
  // Passing the blocks and paints outright still gives the base, so the shorter calls above
  // already take these two catalogues in.
  EXPECT_EQ(content::CatalogueFingerprint(materials, maps, settings, weapons, *blocks, *paints), base);
  BuildItemsData swappedBlocks = *blocks;
  std::swap(swappedBlocks.Items[0], swappedBlocks.Items[1]);
  BuildItemsData moreBlocks = *blocks;
  moreBlocks.Items.emplace_back().Name = "Tower";
  BuildItemsData otherTab = *blocks;
  otherTab.Items[3].ItemType = BuildItem::BuildItemType::Road;
  BuildItemsData otherTemplate = *blocks;
  // Only the template changes, while item 5 keeps its name, tab and place. This needs items 5 and
  // 6 to have different templates, just as the line before needs item 3 not to be a Road already.
  otherTemplate.Items[5].Template = otherTemplate.Items[6].Template;
  for (const auto* changed : {&swappedBlocks, &moreBlocks, &otherTab, &otherTemplate})
    EXPECT_NE(content::CatalogueFingerprint(materials, maps, settings, weapons, *changed, *paints), base);
  BuildItemsData morePaints = *paints;
  morePaints.Items.emplace_back().Name = "Steel";
  BuildItemsData swappedPaints = *paints;
  std::swap(swappedPaints.Items[0], swappedPaints.Items[2]);
  for (const auto* changed : {&morePaints, &swappedPaints})
    EXPECT_NE(content::CatalogueFingerprint(materials, maps, settings, weapons, *blocks, *changed), base);
}

}  // namespace
