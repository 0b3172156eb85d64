#pragma once
// ServerBrowser: the screen of scene 0 that lists the public lobbies, sorts
// and filters them by name and lock, shows one lobby's details and joins it,
// or joins a lobby by its code; a successful join opens the lobby room. It
// also owns the connection screen the lobby room shows while it creates a
// lobby. The browser panel is the object's first child.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "netgame/server_info.h"
#include "netgame/server_ui.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/scene/routine.h"
#include "platform/scene/scene_object.h"
#include "platform/services/services.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/text.h"
#include "platform/ui/toggle.h"

class ServerBrowser : public engine::Component {
 public:
  static constexpr const char* kRowTemplate = "Ui/Server";
  // Seconds a join waits for an answer.
  static constexpr float kJoinTimeout = 5.f;
  // Seconds between two refreshes by the button.
  static constexpr float kRefreshInterval = 2.f;
  // The lobby service answers a query with at most this many lobbies.
  static constexpr size_t kMaxRows = 100;

  static constinit thread_local engine::Ref<ServerBrowser> instance;

  // One entry per listed lobby.
  std::vector<::ServerInfo> Servers;

  // Set with the scene.
  engine::Ref<engine::SceneObject> ServerListParent;
  engine::Ref<engine::SceneObject> ServerInfo;  // the details window
  engine::Ref<engine::ui::Image> MapIcon;
  engine::Ref<engine::ui::Text> LobbyName;
  engine::Ref<engine::ui::Text> OwnerName;
  engine::Ref<engine::ui::Text> Gamemode;
  engine::Ref<engine::ui::Text> MapName;
  engine::Ref<engine::ui::Text> PlayerCount;
  engine::Ref<engine::SceneObject> InProgressBadge;
  engine::Ref<engine::SceneObject> hasPasswordText;
  // Never built: nothing reads a password.
  engine::Ref<engine::ui::InputField> passwordField;
  engine::Ref<engine::ui::Toggle> hideLocked;
  engine::Ref<engine::ui::InputField> SearchField;
  // Its text, and its first child the cancel button.
  engine::Ref<engine::SceneObject> ConnectigScreen;
  engine::Ref<engine::ui::Text> DisconnectionMessage;
  // Shown when the lobby query fails.
  engine::Ref<engine::SceneObject> ServersUnavailableMsg;
  engine::Ref<engine::ui::Text> JoinByCodeError;
  engine::Ref<engine::ui::InputField> JoinCode;
  engine::Ref<engine::SceneObject> JoinByCodeWindow;

  engine::Ref<ServerUi> chosenServer;
  bool connectionEstabilished = false;
  float ConnectionTimeOut = 0.f;
  bool StartTimeOut = false;
  float refreshInterval = 0.f;

  void ToggleView();
  void CloseServerBrowser();
  void RefreshButtonPressed();
  void RefreshList();
  void AddServerToUi(const std::string& id, const std::string& name, const std::string& owner, const std::string& code,
                     const std::string& map, const std::string& players, const std::string& locked,
                     const std::string& port, const std::string& gamemode, const std::string& version,
                     const std::string& platform, const std::string& inprogress, const std::string& maxPlayers);
  void ReSort();
  void OnServerChosen(ServerUi& server);
  void OnConnectToChosenServer();
  void CloseChosenServerWindow(bool openBrowser);
  void OpenJoinByCodeWindow();
  void JoinByCodeCancel();
  void JoinByCode();
  void OnConnected();
  void OnDisconnected(const std::string& error);
  void CancelConnection();
  void EnableConnectionScreen(const std::string& text, bool cancelButton);
  void DisableConnectionScreen();

  // The order of ReSort: names lower-cased in UTF-16 order, then as they are.
  static bool NameBefore(const std::string& a, const std::string& b);
  // A lobby query is on its way.
  bool Querying() const { return querying_; }

  void Awake() override;
  void Update() override;

 private:
  engine::SceneObject* Panel() const;
  void DestroyRows();
  void Query();
  engine::Routine JoinRoutine(std::string idOrCode, bool byCode, uint64_t attempt);
  // The attempt is still the one the player waits for.
  bool Current(uint64_t attempt) const { return attempt == attempt_; }

  // Every refresh and every join attempt has its number; answers to older ones are dropped.
  uint64_t refreshes_ = 0;
  bool querying_ = false;
  uint64_t attempt_ = 0;
  bool joiningByCode_ = false;
};
