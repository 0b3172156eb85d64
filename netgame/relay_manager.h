#pragma once
// RelayManager: the game's side of the online services. It starts them and
// signs the player in when the application starts, removes the player from
// lobbies left over from an earlier run, creates a lobby with a relay
// allocation for a host, joins a lobby and its allocation for a client, keeps
// the host's lobby alive with a heartbeat, marks it started, leaves or deletes
// it, and spawns the central object once the multiplayer host has started.
// It lives on scene 0's persistent "NetworkManager" object and gives that
// manager its relay transport.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/gamemode.h"
#include "platform/core/event.h"
#include "platform/net/network_manager.h"
#include "platform/scene/component.h"
#include "platform/scene/routine.h"
#include "platform/services/services.h"

// What the transport needs to reach a relay allocation.
struct RelayData {
  std::string JoinCode;
  std::string IpAdress;
  uint16_t port = 0;
  std::string AllocationID;
  std::vector<uint8_t> AllocationIDBytes;
  std::vector<uint8_t> HostConnectionData;
  std::vector<uint8_t> ConnectionData;
  std::vector<uint8_t> Key;
};

class RelayManager : public engine::Component {
 public:
  // The first RelayManager that woke; later copies do not replace it.
  static constinit thread_local engine::Ref<RelayManager> instance;
  // The lobby last created or joined; empty at program start, never cleared.
  static std::string& LobbyId();
  static constinit thread_local bool IsLobbyOwner;
  // In a lobby: drives the heartbeat and the lobby room's poll.
  static constinit thread_local bool InLobby;

  std::string environment = "testing";
  RelayData relayHostData;
  RelayData relayJoinData;
  // Development flag read by the lobby room.
  bool Testing = false;
  Gamemode TestingGamemode = Gamemode::Demolition;
  engine::services::LobbyPlayer lobbyPlayer;
  engine::services::Lobby LobbyIn;

  // Seconds between heartbeats of the host's lobby.
  static constexpr float kHeartbeatSeconds = 15.f;

  // The size of the lobby and of its relay allocation, from the match setting "Max Players".
  static int32_t MaxConenctions();
  engine::services::Task<bool> CreateLobby(std::string lobbyname, std::string Owner, std::string map,
                                           std::string gamemode, bool privateLobby);
  // (joined, the failure's message). `stillWanted`, when given, is asked
  // before the client starts: an attempt abandoned by then gives its seat
  // back and starts nothing.
  engine::services::Task<std::pair<bool, std::string>> JoinLobby(std::string id, bool byCode,
                                                                 std::function<bool()> stillWanted = {});
  engine::services::Task<bool> SetLobbyInProgress();
  void StopLobby();
  void LeaveLobby();
  engine::Routine HeartBeatLobbyCoroutine(std::string id, float duration);
  // A development control: joins the current manager's host without relay or lobby.
  void EditorMultiplayerStart();

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  engine::net::NetworkManager* OwnManager() const;
  engine::Routine StartUp();
  engine::Routine Create(std::string lobbyname, std::string Owner, std::string map, std::string gamemode,
                         bool privateLobby, engine::services::Task<bool> result);
  engine::Routine Join(std::string id, bool byCode, std::function<bool()> stillWanted,
                       engine::services::Task<std::pair<bool, std::string>> result);
  engine::services::LobbyPlayer LocalPlayer() const;
  static void CleanUp();

  engine::Event<>::Handle hostStartedHandle_ = 0;
  engine::Ref<engine::net::NetworkManager> manager_;
  bool watchingScenes_ = false;
};
