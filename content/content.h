#pragma once
// Registers the game's scenes and templates on the current peer.
#include <memory>
#include <vector>

#include "world/map.h"

namespace engine {
class SceneObject;
}
namespace engine::render {
class Texture;
}
class SettingsManager;

namespace content {

// A scene whose loader leads on to the main menu (scene 0) on its first frame.
constexpr int kBootScene = 1000;

void Install();

// The match setting row ("Ui/LobbySetting"): its controls show except on a
// client once the game's central object exists.
void BuildLobbySettingRow(engine::SceneObject& root);

// Scene 0 and the templates it uses.
void InstallMainMenu();
// The pictures of platform 1 (a phone) and 2 (a desktop), for player rows.
std::vector<std::shared_ptr<engine::render::Texture>> PlatformIcons();

// The map selection screen of scene 0 over the built-in catalogue, with the
// workshop panel and the map creator; it returns the parent of its match
// setting rows. Its row template and the calls it makes are installed once.
engine::SceneObject* BuildMapSelectionScreen(std::shared_ptr<Maps> catalogue);
void InstallMapSelection();

// The settings screen of scene 0 and of every map scene, hidden until opened,
// with the scene's colour-adjustment and bloom objects (either may be none).
SettingsManager* BuildSettingsScreen(engine::SceneObject* colorAdjPp, engine::SceneObject* bloomPp);
// The templates of its rows ("Ui/Setting", "Ui/Label", "Ui/AudioSlider").
void InstallSettingsScreen();

}  // namespace content
