#pragma once
// The build menu's panel on the game canvas: the block panel (category tabs,
// the block rows, thickness and rotation sliders, the three toggles, rotate,
// translate, paint, remove and undo, and the host's map-settings tab with the
// two lighting sliders) and the material panel. Both start closed.
namespace engine {
class SceneObject;
}

namespace content {

// Registers the row templates "Ui/BuildMenuItem" and "Ui/BuildMenuItemM".
void InstallBuildMenuRows();
// Moves the scene's "BuildMenu" object under `canvas` and builds its two
// panels as its first and second child; nothing when the scene has no menu.
void BuildBuildMenuPanel(engine::SceneObject& canvas);

}  // namespace content
