/*
 * Starts loading build scene 0 asynchronously when its object starts.
 */
#include "shell/main_menu_loader.h"

#include "platform/scene/scene.h"

void MainMenuLoader::Start() {
  engine::SceneManager::LoadSceneAsync(0);
}
