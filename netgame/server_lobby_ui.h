#pragma once
// ServerLobbyUi: the lobby room of scene 0. A host creates a lobby here
// (through RelayManager), starts the multiplayer host, sees the players of
// its lobby, kicks them and starts the match; a joiner waits here for the
// host. The lobby is polled once a second while the room is open; a closed
// lobby, a kick or a refused connection take the player back to the menu.
// It sits on the "ServerLobby" object beside LobbySettings.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/event.h"
#include "platform/net/network_component.h"
#include "platform/net/network_manager.h"
#include "platform/scene/object.h"
#include "platform/scene/routine.h"
#include "platform/scene/scene_object.h"
#include "platform/services/services.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/text.h"
#include "platform/ui/toggle.h"

class ServerLobbyUi : public engine::net::NetworkComponent {
 public:
  static constexpr const char* kRowTemplate = "Ui/LobbyPlayer";
  // Lobby names are 4 to 30 UTF-16 units long.
  static constexpr size_t kMinLobbyName = 4;
  static constexpr size_t kMaxLobbyName = 30;

  static constinit thread_local engine::Ref<ServerLobbyUi> instance;
  // A game has started or the lobby screen is gone; false while a lobby is
  // being created or joined. The lobby poll runs only while it is false.
  static constinit thread_local bool GameStarted;

  // The players of the last lobby reply.
  std::vector<engine::services::LobbyPlayer> lobbyPlayers;
  // The name of the lobby this peer created.
  std::string LobbyName;

  // Set with the scene.
  engine::Ref<engine::ui::Toggle> PrivateLobby;
  engine::Ref<engine::ui::Text> ErrorMsg;
  engine::Ref<engine::SceneObject> LobbyCreationMenu;
  engine::Ref<engine::SceneObject> LobbyView;
  engine::Ref<engine::ui::InputField> lobbyNameField;
  // Never built: nothing reads a password, and a shown field would make a host think the lobby protected.
  engine::Ref<engine::ui::InputField> lobbyPasswordField;
  engine::Ref<engine::SceneObject> LobbyPlayerList;
  engine::Ref<engine::ui::Image> mapicon;
  engine::Ref<engine::ui::Text> selectedMap;
  engine::Ref<engine::ui::Text> selectedGamemode;
  engine::Ref<engine::ui::Text> LobbyNameText;
  engine::Ref<engine::SceneObject> StartServerButton;
  // Children 1 to 3: a mark, the connecting text and the patience text.
  engine::Ref<engine::SceneObject> LoadingImage;
  engine::Ref<engine::SceneObject> MapInfo;

  std::optional<engine::services::Lobby> lobbyData;
  // Seconds a joining player waits for the connection.
  float timeoutTimer = 10.f;
  float timeOutelapsed = 0.f;
  bool timeoutTimerStarted = false;

  // The map screen's "Host server".
  void StartCreatingLobby();
  // The creation menu's create button; finishes over the next frames.
  void StartLobby();
  // After a lobby join (the server browser), the client started.
  void Onlobbyjoined();
  void OnLobbyQuit();
  // The host's start button; runs once.
  void StartServer();
  // The owner's kick: the player leaves the lobby and its connection ends at once.
  void KickPlayer(const engine::services::LobbyPlayer& pd);
  void OpenLobbySettings();
  void StopTimeoutTimer();
  void StartTimeoutTimer();
  void EnableLoadingImage();
  void PlayersUpdated();
  void AddPlayer(const engine::services::LobbyPlayer& p);
  engine::Routine UpdateLobby();
  // The scene name of a build index: its path from after the last "/" up to the last ".".
  static std::string NameFromIndex(int32_t BuildIndex);
  void LobbyCreationError(const std::string& msg);
  // Host: a client whose connection ended gives back its lobby seat (by the
  // identity the transport vouched for, else by its name), so counts and
  // "Lobby is full" stay true after a crash.
  static void FreeSeat(const std::string& identity, const std::string& name);

  // The lobby poll is running.
  bool Polling() const { return poll_.IsRunning(); }

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  engine::Routine CreateLobbyRoutine(std::string name);
  // The poll's handling of one reply; false when the poll ends.
  bool TakeReply(const engine::services::Task<engine::services::Lobby>& reply);
  void StartPoll();
  void StopPoll();
  void ShowLoadingImage(bool asHost);
  void HideLoadingImage();
  void DestroyRows();
  // Where the connection screen of the server browser is missing, the loading image stands in.
  void EnableConnectionScreen(const std::string& text, bool cancelButton);
  void DisableConnectionScreen();
  // This peer's connection to the host has completed (or it is the host).
  static bool ConnectionCompleted();
  // A joiner follows its client's connection from the start: a refusal is shown at once.
  void FollowManager();
  void UnfollowManager();
  void OnClientConnectionEnded();
  void LeaveWithNotice(const std::string& text);

  engine::RoutineHandle poll_;
  bool serverStarted_ = false;
  bool creating_ = false;
  engine::Ref<engine::net::NetworkManager> followed_;
  engine::Event<uint64_t>::Handle disconnectHandle_ = 0;
  bool insidePoll_ = false;
  bool pollEnding_ = false;
  std::set<std::string> kickedIds_;
};
