#include "content/content.h"

#include "content/maps/maps.h"
#include "content/world_content.h"
#include "netgame/lobby_setting_button.h"
#include "platform/scene/runtime.h"

namespace content {

void Install() {
  using namespace engine;
  Application::SetVersion("0.1.0");
  // The main menu; its objects come with the menu itself.
  SceneManager::Register(0, "MainMenu", [] { SceneObject::Create("Main Menu"); });
  Resources::Register("Ui/LobbySetting", LobbySettingButton::BuildTemplate);
  InstallWorld();
  InstallMaps();
}

}  // namespace content
