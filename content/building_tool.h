#pragma once
// The building tool's content: the wall piece the hammer places outside the
// Building mode ("PlayerStructures/PlayerBuild"), its see-through ghost
// ("PlayerStructures/PlayerBuildGhost"), the rotation gizmo
// ("PlayerStructures/BuildHandle") and the ghost's material.
#include <memory>

namespace engine::render {
class Material;
}

class Building;

namespace content {

inline constexpr const char* kBuildHandleTemplate = "PlayerStructures/BuildHandle";

void InstallBuildingTool();
// Transparent green, one per peer.
std::shared_ptr<engine::render::Material> BuildAllowMaterial();
// The scene's tool gets its material and gizmo.
void SetUpBuildingTool(Building& building);

}  // namespace content
