#pragma once
// LobbySettings: the match settings on the lobby room object of the menu
// scene. The player edits them in the lobby room (multiplayer) or on the map
// selection screen (single player); the host replicates every choice. When a
// game starts the list becomes the one in force, read by name with
// GetSetting, also after the menu scene is gone.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "netgame/lobby_setting.h"
#include "platform/net/network_component.h"
#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"

using LobbySettingList = std::vector<LobbySetting>;

class LobbySettings : public engine::net::NetworkComponent {
 public:
  static constinit thread_local engine::Ref<LobbySettings> instance;
  // The list in force for the running game; none while none is. It is the
  // very list of the component it was taken from.
  static constinit thread_local std::shared_ptr<LobbySettingList> settinsGlobal;

  // The rows, set with the scene.
  std::shared_ptr<LobbySettingList> Settings = std::make_shared<LobbySettingList>();
  // The lobby room's settings window.
  engine::Ref<engine::SceneObject> SettingsWindow;
  // Nothing reads it.
  engine::Ref<engine::SceneObject> SinglePlayerSettingsWindow;
  // Parents of the lobby room's rows and of the map selection screen's rows.
  engine::Ref<engine::SceneObject> List;
  engine::Ref<engine::SceneObject> SinglePlayerList;

  // Host to every client (or to one newcomer): setting position, choice.
  ClientRpc<int32_t, int32_t> UpdateSettingOnClients_ClientRpc{this, "UpdateSettingOnClients_ClientRpc",
                                                               &LobbySettings::OnUpdateSettingOnClients};

  // The chosen option of the first setting in force named `name` (any
  // letter case); -1, with an error log, when there is none.
  static int32_t GetSetting(std::string_view name);

  // Rebuilds the rows of the lobby room, or of the map selection screen.
  void ReloadAllSettings(bool singlePlayer);
  // A row's new choice: stored, put in force, and sent on by the host.
  void UpdateSetting(const LobbySetting& ls);
  // Host: sends every setting to a client that joined the lobby.
  void newPlayer(uint64_t id);

  void OpenSettings();
  void OpenSinglePlayerSettings();
  void CloseSettings();

  void Awake() override;
  void OnDestroy() override;

 private:
  void OnUpdateSettingOnClients(int32_t index, int32_t choice);
  // Whether this peer decides the choices: not a client of a running game.
  bool DecidesChoices() const;
};
