#pragma once
// Networking: the central object of every game, single player or
// multiplayer (a copy of the template "Network/Networking"). It holds the
// replicated player list, approves connecting clients, follows clients that
// connect and leave, keeps objects spawned while a client loads hidden from
// it until its connection completes, kicks players and ends the game. A
// client that joins a running game gets the match settings, the level
// environment and the destruction: every damaged structure's plates, in one
// ordered stream with the hits applied meanwhile, so that it ends with
// exactly the host's plates.
//
// A single-player game is a local host with one player on the single-player
// manager; the same object and code paths run, with no approval, connect or
// disconnect handling.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/player_data.h"
#include "platform/core/event.h"
#include "platform/net/network_component.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/network_variable.h"
#include "platform/scene/routine.h"

class Networking : public engine::net::NetworkComponent {
 public:
  static constexpr const char* kTemplatePath = "Network/Networking";

  // The central object of the running game; set when it wakes.
  static constinit thread_local engine::Ref<Networking> instance;
  // Host: raised at the end of every client connection (vehicles resend their state).
  using OnPlayerJoinedInProgress = engine::Event<uint64_t>;
  static constinit thread_local OnPlayerJoinedInProgress playerJoinedInProgress;

  // True during a single-player game and after leaving any game; false at
  // program start and while a multiplayer game is set up or played.
  static bool RunningSingleplayer();
  static void SetRunningSingleplayer(bool value);

  // One record per approved client, in order of approval, the host's first.
  // Every peer reads it; only the host writes it.
  NetworkList<PlayerData> PlayersN{this, "PlayersN"};
  // Names copied by the debug key H.
  std::vector<std::string> playerTest;
  // Approved clients whose connection has not completed yet.
  std::vector<uint64_t> loadingPlayers;

  ServerRpc<engine::Vec3, int32_t> SpawnClientItem_ServerRpc{this, "SpawnClientItem_ServerRpc",
                                                             &Networking::SpawnClientItem, RpcCaller::Any};
  // The sender's record gets this platform code.
  ServerRpc<int32_t> PlayerData_ServerRpc{this, "PlayerData_ServerRpc", &Networking::SetSenderPlatform, RpcCaller::Any};
  // Every peer but the host shows the loading screen for a map scene (custom map or not).
  ClientRpc<bool> StartLoadingScreen_ClientRpc{this, "StartLoadingScreen_ClientRpc", &Networking::StartLoadingScreen};

  // ---- late joiners: host to the joining client alone ----
  // A match setting in force: its position in the list, its choice.
  ClientRpc<int32_t, int32_t> UpdateSettingOnClients_ClientRpc{this, "UpdateSettingOnClients_ClientRpc",
                                                               &Networking::UpdateSettingOnClient};
  // The level's environment and the vehicle limit follow the settings; the
  // joiner's own hits wait for the host from here until the end message.
  ClientRpc<> UpdateEnvironmentOnClient_ClientRpc{this, "UpdateEnvironmentOnClient_ClientRpc",
                                                  &Networking::UpdateEnvironmentOnClient};
  // A damaged structure that is gone on the host.
  ClientRpc<int32_t> DestroyStructure_ClientRpc{this, "DestroyStructure_ClientRpc", &Networking::DestroyStructure};
  // A damaged structure's plates (ten numbers each, see PlateSnapshot), its
  // position `from` in the host's list of damaged structures, the position
  // `to` of the last one, and the space its plates have taken (centre and
  // half extents in its own space), which decides what later hits reach.
  ClientRpc<int32_t, std::optional<std::vector<float>>, int32_t, int32_t, engine::Vec3, engine::Vec3>
      DestructionData_ClientRpc{this, "DestructionData_ClientRpc", &Networking::DestructionData};
  // The snapshot has ended: hits reach the joiner as every client from now on.
  ClientRpc<> DestructionDataEnd_ClientRpc{this, "DestructionDataEnd_ClientRpc", &Networking::DestructionDataEnd};
  // The joiner has taken the end: hits it sends after this it has applied itself.
  ServerRpc<> DestructionDataEndReceived_ServerRpc{this, "DestructionDataEndReceived_ServerRpc",
                                                   &Networking::DestructionDataEndReceived, RpcCaller::Any};

  // The current network manager runs as host.
  static bool isHost();
  // The host's client id.
  static uint64_t serverId() { return engine::net::kServerClientId; }
  // The single-player manager while RunningSingleplayer, else the multiplayer
  // one, becomes current and starts as host. False when it cannot.
  static bool StartServer();
  // Called by every spawner right after it spawns an object.
  static void SyncSpawnForLoadingPlayers(engine::net::NetworkObject& networkObject);
  static void KickPlayer(uint64_t id, const std::string& reason);
  // Host: the lobby owner's kick. The connected client that the transport
  // vouches is `identity` (by `name` where it vouches for nobody) is
  // disconnected without a reason, and refused for the rest of this game.
  // Returns whether such a client was connected.
  bool KickFromLobby(const std::string& identity, const std::string& name);
  // Host: the statistics table's kick. The client is disconnected with
  // `reason` and refused for the rest of this game (by the identity the
  // transport vouched for, else by its name), so it cannot come straight
  // back through a lobby that is still listed; its seat goes as it leaves.
  void KickForGood(uint64_t id, const std::string& reason);

  // A single-player game: the central object, the local host on the
  // single-player manager and the player's record. None when the host cannot start.
  static Networking* StartSingleplayer();
  // A multiplayer host that has just started: the central object, spawned,
  // with the host's record.
  static Networking* SpawnForHost();

  // The first record with that Id.
  std::optional<PlayerData> GetPlayer(uint64_t id) const;
  // The first record whose name equals `name` exactly.
  std::optional<PlayerData> GetPlayer(std::string_view name) const;
  // The records in list order, each Id once.
  std::vector<PlayerData> GetPlayers() const;
  // Host: the record with pd's Id is replaced by pd.
  void UpdatePlayerData(const PlayerData& pd);
  // Host: the first record with that Id goes.
  void RemovePlayer(uint64_t id);
  // The player object of a connected client (its avatar's object).
  engine::net::NetworkObject* GetNetworkPlayer(uint64_t id) const;
  // Ends the game on this peer; the caller returns to the menu where needed.
  void StopNet();
  // A client's reaction to the end of its connection.
  void OnKicked();

  // Host: sends a client that joined a started game every match setting in
  // force, the environment call and then the destruction snapshot.
  void SyncLateJoiner(uint64_t clientId);
  // Host: the late-join snapshot of that client is still being sent.
  bool IsSyncing(uint64_t clientId) const;
  // Host: the snapshot routine of one joiner: each damaged structure, one per
  // physics step and 0.01 s of real time, captured between damage jobs, then
  // the hits accepted and not applied, then the end message.
  engine::Routine SendDestructionDataRoutine(uint64_t clientId);

  void Awake() override;
  void OnEnable() override;
  void Update() override;
  void OnDestroy() override;
  void OnNetworkSpawn() override;

 private:
  engine::net::NetworkManager* Manager() const;
  void Register();
  void Unregister();
  void Approval(const engine::net::ConnectionApprovalRequest& request,
                engine::net::ConnectionApprovalResponse& response);
  void ClientConnected(uint64_t id);
  void ClientDisconnected(uint64_t id);
  void SpawnClientItem(const engine::Vec3& position, int32_t index, const RpcContext& rpc);
  void SetSenderPlatform(int32_t platform, const RpcContext& rpc);
  void StartLoadingScreen(bool customMap);
  void UpdateSettingOnClient(int32_t index, int32_t choice);
  void UpdateEnvironmentOnClient();
  void DestroyStructure(int32_t id);
  void DestructionData(int32_t id, const std::optional<std::vector<float>>& plates, int32_t from, int32_t to,
                       const engine::Vec3& spaceCenter, const engine::Vec3& spaceExtents);
  void DestructionDataEnd();
  void DestructionDataEndReceived(const RpcContext& rpc);

  engine::Ref<engine::net::NetworkManager> registeredOn_;
  engine::Event<uint64_t>::Handle connectedHandle_ = 0;
  engine::Event<uint64_t>::Handle disconnectedHandle_ = 0;
  bool stopped_ = false;
  // Host: who each approved client is, kept after it leaves.
  struct ClientIdentity {
    std::string identity;  // vouched by the transport; empty when it cannot tell
    std::string name;
  };
  std::map<uint64_t, ClientIdentity> identities_;
  // Host: kicked by the lobby owner, as "id:" + identity or "name:" + name.
  std::set<std::string> banned_;
  // Host: the snapshot routines of clients joining a started game.
  std::map<uint64_t, engine::RoutineHandle> lateJoinSyncs_;
};
