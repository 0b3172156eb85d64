#pragma once
// A short fingerprint of the catalogues whose positions travel between peers
// and into map files, carried by the version string so that builds with
// different content can tell each other apart.
#include <string>
#include <vector>

#include "actors/weapon_data.h"
#include "netgame/lobby_settings.h"
#include "world/build_items_data.h"
#include "world/map.h"
#include "world/structure_materials.h"

namespace content {

std::string CatalogueFingerprint(const StructureMaterials& materials, const Maps& maps,
                                 const LobbySettingList& settings, const std::vector<WeaponPtr>& weapons);
// The same with the build menu's block and material catalogues (the one
// above takes this build's).
std::string CatalogueFingerprint(const StructureMaterials& materials, const Maps& maps,
                                 const LobbySettingList& settings, const std::vector<WeaponPtr>& weapons,
                                 const BuildItemsData& blocks, const BuildItemsData& buildMaterials);
// The game's version with the fingerprint of this build's catalogues.
std::string VersionString();

}  // namespace content
