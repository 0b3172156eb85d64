#pragma once
// NetworkManager: a component that runs this peer as the host or as a client
// of one. Several may exist (one per kind of game); one is made current
// explicitly (the first to wake is current until then). The host is also a
// client, with client id 0; clients get ids from 1 in order of connection.
//
// Connecting, after the transport links up: the client sends its connection
// payload; the host's approval callback approves (optionally with a player
// object) or refuses with a reason, which reaches the client before the link
// closes; the client loads the host's active scene; the host spawns the
// player object and sends every object the client can see; the client
// reports connected (its onClientConnected), then the host reports it (its
// onClientConnected for that id). Starting a host spawns every unspawned
// network object and reports the host itself connected once, right after
// onServerStarted.
//
// The manager runs in the frame's network phases: receive and dispatch in
// phase 1, one send per frame in phase 6, shutdowns at the end of the frame.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/event.h"
#include "platform/core/math.h"
#include "platform/net/message_stream.h"
#include "platform/net/network_component.h"
#include "platform/net/network_object.h"
#include "platform/net/network_scene_manager.h"
#include "platform/net/transport.h"
#include "platform/scene/component.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"

namespace engine::net {

// Longest message a client may send to the host, and the host to a client.
constexpr size_t kMaxClientMessage = 1u << 20;
constexpr size_t kMaxHostMessage = 64u << 20;

struct ConnectionApprovalRequest {
  uint64_t clientId = 0;
  std::vector<uint8_t> payload;
  // Who the transport vouches the client is (a player id over the relay);
  // empty when it cannot tell.
  std::string identity;
};

struct ConnectionApprovalResponse {
  bool approved = false;
  bool createPlayerObject = false;
  // Shown to a refused client (its disconnectReason).
  std::string reason;
  std::optional<Vec3> position;
  std::optional<Quat> rotation;
};

using ConnectionApprovalCallback = std::function<void(const ConnectionApprovalRequest&, ConnectionApprovalResponse&)>;

class NetworkManager final : public Component {
 public:
  NetworkManager();
  ~NetworkManager() override;
  NetworkManager(const NetworkManager&) = delete;
  NetworkManager& operator=(const NetworkManager&) = delete;

  // Set with the scene.
  const Template* playerTemplate = nullptr;
  // Sent to the host when connecting as a client.
  std::vector<uint8_t> connectionData;
  int maxConnections = 32;
  // Keeps the manager's object across scene loads.
  bool dontDestroy = true;
  // Real seconds a linked client has to send its payload.
  float approvalTimeout = 10.f;

  // Without a callback every connection is approved, with a player object
  // when a player template is set.
  ConnectionApprovalCallback connectionApprovalCallback;
  // Host: a client completed its connection (and once for the host itself).
  // Client: this peer completed its connection.
  Event<uint64_t> onClientConnected;
  // Host: an approved client left or was disconnected; runs while it is still
  // among the connected clients, before its objects go. Client: this peer's
  // connection ended (refused, kicked, host gone, link lost).
  Event<uint64_t> onClientDisconnected;
  Event<> onServerStarted;

  // The manager owns its transport. Without one a host runs alone.
  void SetTransport(std::unique_ptr<Transport> transport);
  Transport* transport() const { return transport_.get(); }

  static NetworkManager* current();
  static void SetCurrent(NetworkManager* manager);

  bool StartHost();
  bool StartClient();
  // Completes at the end of the frame; messages already queued (a disconnect
  // reason among them) go out first. Calling it again changes nothing.
  void Shutdown();

  bool IsServer() const { return role_ == Role::Host; }
  bool IsHost() const { return role_ == Role::Host; }
  bool IsClient() const { return role_ != Role::None; }
  bool IsListening() const { return role_ != Role::None; }
  // The host, or a client whose connection has completed.
  bool IsConnectedClient() const;
  bool ShutdownInProgress() const { return shutdownRequested_; }

  uint64_t LocalClientId() const { return localClientId_; }
  // Host: its own id and every approved client's, in order. Empty on a client.
  std::vector<uint64_t> ConnectedClientsIds() const;
  bool IsConnectedClientId(uint64_t clientId) const;
  // A client's player object (on a client: of those it can see).
  NetworkObject* GetPlayerObject(uint64_t clientId) const;
  NetworkObject* LocalPlayerObject() const { return GetPlayerObject(localClientId_); }
  // Host: ends a client's connection; the reason reaches it before the link closes.
  void DisconnectClient(uint64_t clientId, const std::string& reason = {});
  // Client: why the last connection ended (empty when the link just dropped).
  const std::string& disconnectReason() const { return disconnectReason_; }
  // Milliseconds; a client's to the host, or the host's to a client.
  uint32_t RoundTripTimeMs(uint64_t clientId = kServerClientId) const;
  // Seconds since anything arrived from the host (on a client) or from a
  // client (on the host), keep-alive traffic included; 0 when unknown.
  double SecondsSinceLastReceive(uint64_t clientId = kServerClientId) const;

  NetworkSceneManager& sceneManager() { return scenes_; }
  NetworkObject* FindSpawnedObject(uint64_t networkObjectId) const;
  std::vector<NetworkObject*> SpawnedObjects() const;

  void Awake() override;
  void OnRemoved() override;

  // ---- used by the network classes and the frame ----
  void ReceivePhase();
  void SendPhase();
  void EndOfFramePhase();
  void ShutdownNow();

  void SpawnObject(NetworkObject& object, uint64_t owner, bool playerObject);
  void DespawnObject(NetworkObject& object, bool destroy);
  void ObjectRemoved(NetworkObject& object);
  void ChangeOwnership(NetworkObject& object, uint64_t owner);
  void ShowObject(NetworkObject& object, uint64_t clientId);
  void HideObject(NetworkObject& object, uint64_t clientId);
  bool IsVisibleTo(const NetworkObject& object, uint64_t clientId) const;
  // A client's message to the host.
  void SendToHost(std::span<const uint8_t> message, Channel channel = Channel::Reliable);
  // Host: to every client that has the object (but `exceptClientId`), or to
  // the listed ones; true when the host itself is listed (or all are meant).
  bool SendToObservers(const NetworkObject& object, std::span<const uint8_t> message,
                       const std::vector<uint64_t>* targets, uint64_t exceptClientId,
                       Channel channel = Channel::Reliable);

 private:
  friend class NetworkSceneManager;
  enum class Role { None, Host, Client };
  // A client's progress, seen from the host.
  enum class RemoteState { Pending, Syncing, Synced, Connected, Closing };
  enum class ClientState { Connecting, Requested, Syncing, Connected, Ended };

  struct Remote {
    uint64_t clientId = 0;
    ConnectionId connection = 0;
    RemoteState state = RemoteState::Pending;
    double linkedAt = 0;
    MessageStream stream{kMaxClientMessage};
    bool createPlayer = false;
    std::optional<Vec3> playerPosition;
    std::optional<Quat> playerRotation;
    bool syncDeferred = false;
    bool leaving = false;  // its disconnect handling has begun
    Ref<NetworkObject> playerObject;
  };

  bool Approved(const Remote& r) const {
    return r.state == RemoteState::Syncing || r.state == RemoteState::Synced || r.state == RemoteState::Connected;
  }
  bool Live(const Remote& r) const { return r.state == RemoteState::Synced || r.state == RemoteState::Connected; }
  Remote* FindRemote(uint64_t clientId);
  const Remote* FindRemote(uint64_t clientId) const;
  void Queue(Remote& remote, std::span<const uint8_t> message, Channel channel = Channel::Reliable);

  void BeginRole(Role role);
  void CompleteShutdown();
  void FlushAll();
  NetworkObject* SpawnPlayer(uint64_t clientId, const std::optional<Vec3>& position,
                             const std::optional<Quat>& rotation);
  // Takes the object out of the spawned set here, with its despawn hooks.
  void Unspawn(NetworkObject& object);
  void SetOwner(NetworkObject& object, uint64_t owner);
  NetworkObject* FindSceneObject(int buildIndex, uint32_t ordinal) const;
  void OnSceneLoaded(Scene& scene);
  void SpawnUnspawnedObjects(const Scene* onlyScene);
  void PersistDynamicObjects();

  // Host side.
  void HostReceive();
  void HandleClientMessage(uint64_t clientId, std::span<const uint8_t> message, Channel channel);
  void HandleConnectionRequest(Remote& remote, WireReader& r);
  void SendSceneSync(Remote& remote);
  void CompleteSync(Remote& remote);
  void ClientGone(uint64_t clientId, const std::string* reason);
  void WriteSpawn(WireWriter& w, NetworkObject& object) const;

  // Client side.
  void ClientReceive();
  void DrainInbox();
  void HandleHostMessage(std::span<const uint8_t> message, Channel channel);
  void HandleSpawn(WireReader& r);
  void EndConnection(const std::string& reason);
  void LoadSceneForHost(int buildIndex, LoadSceneMode mode, uint32_t sequence, bool sync);

  // Both: messages about one object's component.
  void HandleComponentMessage(uint8_t type, WireReader& r, uint64_t sender, Channel channel,
                              std::span<const uint8_t> whole);
  void DropMalformed(const std::string& what, uint64_t sender);

  std::unique_ptr<Transport> transport_;
  Role role_ = Role::None;
  bool shutdownRequested_ = false;
  bool lingering_ = false;
  uint64_t localClientId_ = 0;
  std::string disconnectReason_;
  Event<Scene&, LoadSceneMode>::Handle sceneLoadedHandle_ = 0;

  // Both: spawned objects by network id.
  std::map<uint64_t, Ref<NetworkObject>> spawned_;

  // Host.
  std::map<uint64_t, Remote> remotes_;
  std::map<ConnectionId, uint64_t> byConnection_;
  uint64_t nextClientId_ = 1;
  uint64_t nextObjectId_ = 1;
  Ref<NetworkObject> hostPlayer_;

  // Client.
  ClientState clientState_ = ClientState::Ended;
  MessageStream hostStream_{kMaxHostMessage};
  std::deque<std::vector<uint8_t>> inbox_;
  bool inboxPaused_ = false;
  bool linkLost_ = false;
  struct PendingLoad {
    int buildIndex;
    LoadSceneMode mode;
    uint32_t sequence;
    bool sync;
  };
  std::optional<PendingLoad> pendingLoad_;

  NetworkSceneManager scenes_{*this};
};

// Runs every network manager of a peer in the frame's network phases and
// holds the current one.
class NetworkSystem final : public Subsystem {
 public:
  static NetworkSystem& Get();

  void Register(NetworkManager& manager);
  NetworkManager* current() const { return current_.get(); }
  void SetCurrent(NetworkManager* manager) { current_ = Ref<NetworkManager>(manager); }

  void OnNetworkReceive() override;
  void OnNetworkSend() override;
  void OnEndOfFrame() override;
  void OnShutdown() override;

 private:
  template <class F>
  void ForEachManager(F&& fn);

  std::vector<Ref<NetworkManager>> managers_;
  Ref<NetworkManager> current_;
};

}  // namespace engine::net
