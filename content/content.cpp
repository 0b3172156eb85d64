#include "content/content.h"

#include "common/game_seams.h"
#include "content/maps/maps.h"
#include "content/world_content.h"
#include "netgame/lobby_setting_button.h"
#include "netgame/lobby_settings.h"
#include "netgame/networking.h"
#include "platform/core/text.h"
#include "platform/net/network_object.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "shell/main_menu_loader.h"
#include "world/world_seams.h"

namespace content {

void Install() {
  using namespace engine;
  Application::SetVersion("0.1.0");
  Resources::Register(Networking::kTemplatePath, [](SceneObject& root) {
    root.AddComponent<net::NetworkObject>();
    root.AddComponent<Networking>();
  });
  Resources::Register("Ui/LobbySetting", LobbySettingButton::BuildTemplate);
  InstallWorld();
  InstallMaps();
  // The match settings ask the running game what the central object knows,
  // and the mode being set up.
  LobbySettingButton::centralObjectOnClient = [] { return Networking::instance && !Networking::isHost(); };
  LobbySettings::currentGamemodeName = [] { return ToLower(GamemodeName(Seams().currentGamemode)); };
  // The world asks the central object about the game and its avatars.
  WorldSeams& world = WorldSeams::Get();
  world.runningSingleplayer = [] { return Networking::RunningSingleplayer(); };
  world.getNetworkPlayer = [](uint64_t clientId) -> net::NetworkObject* {
    Networking* central = Networking::instance.get();
    return central ? central->GetNetworkPlayer(clientId) : nullptr;
  };
  InstallMainMenu();
  SceneManager::Register(kBootScene, "Boot",
                         [] { SceneObject::Create("MainMenuLoader")->AddComponent<MainMenuLoader>(); });
}

}  // namespace content
