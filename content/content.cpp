/*
 * Prepares a peer by registering the game's templates and its boot scene. Install registers the
 * networking object and the setting row itself, fills the plug-in points of the code folders, and
 * then runs the installers of the content. The boot scene is only registered here; its builder
 * makes one object, whose MainMenuLoader takes over when the scene is loaded.
 */
#include "content/content.h"

#include "actors/actors_install.h"
#include "content/actors/network_avatar.h"
#include "content/bots.h"
#include "content/build_catalogue.h"
#include "content/build_menu_panel.h"
#include "content/building_tool.h"
#include "content/chat_box.h"
#include "content/fingerprint.h"
#include "content/maps/maps.h"
#include "content/player_stats.h"
#include "content/vehicles/car.h"
#include "content/weapon_picker.h"
#include "content/weapons/weapon_catalogue.h"
#include "content/world_content.h"
#include "modes/modes_install.h"
#include "netgame/lobby_setting_button.h"
#include "netgame/netgame_install.h"
#include "netgame/networking.h"
#include "platform/net/network_object.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "shell/main_menu_loader.h"
#include "shell/shell_install.h"
#include "world/world_install.h"
#include "world/world_seams.h"

namespace content {

// The rule is stored as a callback, so it follows the game's state each time it is asked: true
// without a Networking instance, true on the host, false on a client. The instance is tested
// first, so isHost is not called before a game exists.
void BuildLobbySettingRow(engine::SceneObject& root) {
  LobbySettingButton::BuildTemplate(root);
  // Only the host changes the choices of a running game.
  root.GetComponent<LobbySettingButton>()->editable = [] { return !(Networking::instance && !Networking::isHost()); };
}

void Install() {
  using namespace engine;
  Resources::Register(Networking::kTemplatePath, [](SceneObject& root) {
    root.AddComponent<net::NetworkObject>();
    root.AddComponent<Networking>();
  });
  Resources::Register(LobbySettingButton::kTemplatePath, BuildLobbySettingRow);
  // Every folder's plug-in points, in one place per folder.
  InstallShellSeams();
  InstallNetgameSeams();
  InstallWorldSeams();
  InstallActorsSeams();
  InstallModesSeams();
  InstallWeapons();
  InstallNetworkAvatar();
  InstallBots();
  InstallWorld();
  InstallBuildingTool();
  InstallMaps();
  InstallSettingsScreen();
  InstallMainMenu();
  InstallChatBox();
  InstallPlayerStats();
  InstallVehicles();
  InstallWeaponPicker();
  InstallMapSelection();
  InstallBuildCatalogue();
  InstallBuildMenuRows();
  Application::SetVersion(VersionString());
  // The builder creates the loader when the scene is loaded, not during Install.
  SceneManager::Register(kBootScene, "Boot",
                         [] { SceneObject::Create("MainMenuLoader")->AddComponent<MainMenuLoader>(); });
}

}  // namespace content
