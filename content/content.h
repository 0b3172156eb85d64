#pragma once
// Registers the game's scenes and templates on the current peer.
namespace content {

// The scene the game starts in; its loader leads on to the main menu (scene 0).
constexpr int kBootScene = 1000;

void Install();

// Scene 0 and the templates it uses.
void InstallMainMenu();

}  // namespace content
