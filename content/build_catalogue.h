#pragma once
// The build menu's catalogues: the blocks the building tool places and the
// materials it paints with. A row's position is its id in remote calls and
// in map files, so rows are only ever added at the end.
#include <memory>
#include <string_view>

#include "world/build_items_data.h"

namespace content {

// Block templates, by catalogue position.
inline constexpr std::string_view kBlockTemplates[] = {
    "PlayerStructures/Wall",
    "PlayerStructures/Floor",
    "PlayerStructures/Pillar",
    "PlayerStructures/Ramp",
    "PlayerStructures/Stairs",
    "PlayerStructures/WindowWall",
    "PlayerStructures/DoorWall",
    "PlayerStructures/PlayerSpawn",
    "PlayerStructures/SiegeSupplies",
    "PlayerStructures/OperatorSpawn",
    "PlayerStructures/Crate",
    "PlayerStructures/Barrel",
    "Vehicles/Car",
    "PlayerStructures/Road",
};

// Registers the block templates.
void InstallBuildCatalogue();
// This peer's block catalogue (registering its templates when they are not yet).
std::shared_ptr<BuildItemsData> BlockCatalogue();
// The structure materials as paint: a painted structure breaks and burns as its material.
std::shared_ptr<BuildItemsData> BuildMaterialCatalogue();

}  // namespace content
