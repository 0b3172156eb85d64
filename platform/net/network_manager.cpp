#include "platform/net/network_manager.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/net/network_variable.h"
#include "platform/net/protocol.h"
#include "platform/scene/scene_object.h"

namespace engine::net {
namespace {
double Now() {
  return Time::realtimeAsDouble();
}

std::string Who(uint64_t clientId) {
  return clientId == kServerClientId ? "the host" : Str("client ", clientId);
}

std::vector<uint8_t> MessageOf(MessageType type) {
  return {uint8_t(type)};
}

// The reason a disconnect message gives (empty when malformed), read after its type.
std::string DisconnectReasonOf(WireReader& r) {
  std::string reason;
  if (!r.ReadText(reason) || !r.AtEnd()) reason.clear();
  return reason;
}

template <class F>
void ForEachComponentOf(NetworkObject& o, F&& fn) {
  for (const auto& ref : o.networkComponents())
    if (NetworkComponent* c = ref.get()) fn(*c);
}
}  // namespace

NetworkManager::NetworkManager() = default;
NetworkManager::~NetworkManager() = default;

// ---- lifetime and the current manager ----

void NetworkManager::Awake() {
  NetworkSystem::Get().Register(*this);
  if (!dontDestroy || transform().parent()) return;
  // A scene still being built keeps its objects until it has loaded, so that
  // the scene keys of every placed object are taken first.
  Scene* scene = gameObject().scene();
  if (scene && !scene->isLoaded()) {
    Ref<NetworkManager> self(this);
    auto handle = std::make_shared<Event<Scene&, LoadSceneMode>::Handle>(0);
    *handle = Runtime::Get().sceneLoaded.Subscribe([self] { return bool(self); },
                                                   [self, scene, handle](Scene& loaded, LoadSceneMode) {
                                                     if (&loaded != scene) return;
                                                     Runtime::Get().sceneLoaded.Unsubscribe(*handle);
                                                     if (NetworkManager* m = self.get())
                                                       DontDestroyOnLoad(&m->gameObject());
                                                   });
  } else {
    DontDestroyOnLoad(&gameObject());
  }
}

void NetworkManager::OnRemoved() {
  ShutdownNow();
}

NetworkManager* NetworkManager::current() {
  Runtime* rt = Runtime::Current();
  NetworkSystem* sys = rt ? rt->FindSystem<NetworkSystem>() : nullptr;
  return sys ? sys->current() : nullptr;
}

void NetworkManager::SetCurrent(NetworkManager* manager) {
  NetworkSystem::Get().SetCurrent(manager);
}

void NetworkManager::SetTransport(std::unique_ptr<Transport> transport) {
  if (role_ != Role::None) {
    Log::Error("the transport cannot change while the network runs");
    return;
  }
  lingering_ = false;
  transport_ = std::move(transport);
}

// ---- starting and stopping ----

void NetworkManager::BeginRole(Role role) {
  role_ = role;
  shutdownRequested_ = false;
  lingering_ = false;
  spawned_.clear();
  remotes_.clear();
  byConnection_.clear();
  nextClientId_ = 1;
  nextObjectId_ = 1;
  hostPlayer_.Reset();
  clientState_ = ClientState::Ended;
  hostStream_ = MessageStream(kMaxHostMessage);
  inbox_.clear();
  inboxPaused_ = false;
  linkLost_ = false;
  pendingLoad_.reset();
  scenes_.Reset();
  Ref<NetworkManager> self(this);
  sceneLoadedHandle_ = Runtime::Get().sceneLoaded.Subscribe([self](Scene& scene, LoadSceneMode) {
    if (NetworkManager* m = self.get()) m->OnSceneLoaded(scene);
  });
}

bool NetworkManager::StartHost() {
  if (shutdownRequested_) CompleteShutdown();
  if (role_ != Role::None) {
    Log::Warning("StartHost: the network already runs");
    return false;
  }
  if (transport_ && !transport_->StartHost(maxConnections)) return false;
  BeginRole(Role::Host);
  localClientId_ = kServerClientId;
  Log::Info(transport_ ? Str("host started on ", transport_->Describe())
                       : std::string("host started without a transport"));

  bool createPlayer = playerTemplate != nullptr;
  std::optional<Vec3> position;
  std::optional<Quat> rotation;
  if (connectionApprovalCallback) {
    ConnectionApprovalRequest request{kServerClientId, connectionData};
    ConnectionApprovalResponse response;
    connectionApprovalCallback(request, response);
    if (!response.approved)
      Log::Warning(Str("the host's own connection was refused (", response.reason, "); it runs on"));
    createPlayer = response.approved && response.createPlayerObject;
    position = response.position;
    rotation = response.rotation;
  }
  SpawnUnspawnedObjects(nullptr);
  if (createPlayer) hostPlayer_ = Ref<NetworkObject>(SpawnPlayer(kServerClientId, position, rotation));
  onServerStarted.Invoke();
  if (role_ == Role::Host && !shutdownRequested_) onClientConnected.Invoke(kServerClientId);
  return true;
}

bool NetworkManager::StartClient() {
  if (shutdownRequested_) CompleteShutdown();
  if (role_ != Role::None) {
    Log::Warning("StartClient: the network already runs");
    return false;
  }
  if (!transport_) {
    Log::Error("StartClient: no transport is set");
    return false;
  }
  if (!transport_->StartClient()) return false;
  BeginRole(Role::Client);
  clientState_ = ClientState::Connecting;
  localClientId_ = kServerClientId;
  disconnectReason_.clear();
  Log::Info(Str("connecting to ", transport_->Describe()));
  return true;
}

void NetworkManager::Shutdown() {
  if (role_ != Role::None) shutdownRequested_ = true;
}

void NetworkManager::EndOfFramePhase() {
  if (shutdownRequested_) CompleteShutdown();
}

void NetworkManager::ShutdownNow() {
  CompleteShutdown();
  lingering_ = false;
}

void NetworkManager::CompleteShutdown() {
  shutdownRequested_ = false;
  if (role_ == Role::None) return;
  // Last words: everything queued, a disconnect reason among them.
  FlushAll();
  if (transport_) {
    transport_->Flush();
    transport_->Shutdown();
    lingering_ = true;
  }
  auto objects = std::move(spawned_);
  spawned_.clear();
  for (auto& [id, ref] : objects) {
    NetworkObject* o = ref.get();
    if (!o) continue;
    ForEachComponentOf(*o, [](NetworkComponent& c) { c.OnNetworkDespawn(); });
    o->spawned_ = false;
    o->hiddenFrom_.clear();
  }
  role_ = Role::None;
  clientState_ = ClientState::Ended;
  remotes_.clear();
  byConnection_.clear();
  inbox_.clear();
  inboxPaused_ = false;
  pendingLoad_.reset();
  scenes_.Reset();
  hostPlayer_.Reset();
  if (Runtime* rt = Runtime::Current()) rt->sceneLoaded.Unsubscribe(sceneLoadedHandle_);
  sceneLoadedHandle_ = 0;
  // Dynamically spawned objects go with the network; placed ones stay, unspawned.
  for (auto& [id, ref] : objects)
    if (NetworkObject* o = ref.get(); o && !o->IsSceneObject()) Destroy(&o->gameObject());
  Log::Info("network shut down");
}

// ---- queries ----

bool NetworkManager::IsConnectedClient() const {
  if (role_ == Role::Host) return true;
  return role_ == Role::Client && clientState_ == ClientState::Connected;
}

NetworkManager::Remote* NetworkManager::FindRemote(uint64_t clientId) {
  auto it = remotes_.find(clientId);
  return it == remotes_.end() ? nullptr : &it->second;
}
const NetworkManager::Remote* NetworkManager::FindRemote(uint64_t clientId) const {
  auto it = remotes_.find(clientId);
  return it == remotes_.end() ? nullptr : &it->second;
}

std::vector<uint64_t> NetworkManager::ConnectedClientsIds() const {
  std::vector<uint64_t> ids;
  if (role_ != Role::Host) return ids;
  ids.push_back(kServerClientId);
  for (const auto& [id, r] : remotes_)
    if (Approved(r)) ids.push_back(id);
  return ids;
}

bool NetworkManager::IsConnectedClientId(uint64_t clientId) const {
  if (role_ == Role::Host) {
    if (clientId == kServerClientId) return true;
    const Remote* r = FindRemote(clientId);
    return r && Approved(*r);
  }
  return role_ == Role::Client && clientState_ == ClientState::Connected && clientId == localClientId_;
}

NetworkObject* NetworkManager::GetPlayerObject(uint64_t clientId) const {
  if (role_ == Role::Host) {
    if (clientId == kServerClientId) return hostPlayer_.get();
    const Remote* r = FindRemote(clientId);
    return r ? r->playerObject.get() : nullptr;
  }
  for (const auto& [id, ref] : spawned_)
    if (NetworkObject* o = ref.get(); o && o->playerObject_ && o->owner_ == clientId) return o;
  return nullptr;
}

uint32_t NetworkManager::RoundTripTimeMs(uint64_t clientId) const {
  if (!transport_ || role_ == Role::None) return 0;
  if (role_ == Role::Client) return transport_->RoundTripTimeMs(kHostConnection);
  const Remote* r = FindRemote(clientId);
  return r ? transport_->RoundTripTimeMs(r->connection) : 0;
}

NetworkObject* NetworkManager::FindSpawnedObject(uint64_t networkObjectId) const {
  auto it = spawned_.find(networkObjectId);
  return it == spawned_.end() ? nullptr : it->second.get();
}

std::vector<NetworkObject*> NetworkManager::SpawnedObjects() const {
  std::vector<NetworkObject*> out;
  for (const auto& [id, ref] : spawned_)
    if (NetworkObject* o = ref.get()) out.push_back(o);
  return out;
}

// ---- sending ----

void NetworkManager::Queue(Remote& remote, std::span<const uint8_t> message, Channel channel) {
  if (channel == Channel::Reliable && message.size() > kMaxHostMessage) {
    Log::Error(Str("a message of ", message.size(), " bytes is too long to send"));
    return;
  }
  if (!remote.stream.Queue(channel, message))
    Log::Error(Str("a message of ", message.size(), " bytes is too long for the unreliable channel"));
}

void NetworkManager::SendToHost(std::span<const uint8_t> message, Channel channel) {
  if (role_ != Role::Client) return;
  if (clientState_ != ClientState::Syncing && clientState_ != ClientState::Connected) {
    Log::Warning("a message to the host was dropped: not connected yet");
    return;
  }
  if (message.size() > kMaxClientMessage) {
    Log::Error(Str("a message of ", message.size(), " bytes is too long for the host to take"));
    return;
  }
  if (!hostStream_.Queue(channel, message))
    Log::Error(Str("a message of ", message.size(), " bytes is too long for the unreliable channel"));
}

bool NetworkManager::SendToObservers(const NetworkObject& object, std::span<const uint8_t> message,
                                     const std::vector<uint64_t>* targets, uint64_t exceptClientId, Channel channel) {
  if (role_ != Role::Host) return false;
  if (!targets) {
    for (auto& [id, r] : remotes_)
      if (Live(r) && id != exceptClientId && !object.hiddenFrom_.count(id)) Queue(r, message, channel);
    return exceptClientId != kServerClientId;
  }
  bool here = false;
  std::set<uint64_t> seen;
  for (uint64_t id : *targets) {
    if (!seen.insert(id).second) continue;
    if (id == kServerClientId) {
      here = true;
      continue;
    }
    Remote* r = FindRemote(id);
    if (r && Live(*r) && !object.hiddenFrom_.count(id)) Queue(*r, message, channel);
  }
  return here;
}

void NetworkManager::FlushAll() {
  if (!transport_) {
    for (auto& [id, r] : remotes_) r.stream = MessageStream(kMaxClientMessage);
    hostStream_ = MessageStream(kMaxHostMessage);
    return;
  }
  if (role_ == Role::Host) {
    for (auto& [id, r] : remotes_)
      if (r.stream.HasOutgoing())
        r.stream.Flush([&](Channel ch, std::span<const uint8_t> p) { transport_->Send(r.connection, ch, p); });
  } else if (role_ == Role::Client && hostStream_.HasOutgoing()) {
    hostStream_.Flush([&](Channel ch, std::span<const uint8_t> p) { transport_->Send(kHostConnection, ch, p); });
  }
}

void NetworkManager::SendPhase() {
  if (role_ == Role::None) return;
  std::vector<Ref<NetworkComponent>> hooked;
  for (auto& [id, ref] : spawned_)
    if (NetworkObject* o = ref.get())
      for (const auto& c : o->networkComponents())
        if (c && c->wantsSendHook_) hooked.push_back(c);
  for (auto& c : hooked)
    if (NetworkComponent* nc = c.get(); nc && role_ != Role::None) nc->OnNetworkSend();
  if (role_ == Role::None) return;
  FlushAll();
  if (role_ == Role::Host) {
    for (auto it = remotes_.begin(); it != remotes_.end();) {
      if (it->second.state != RemoteState::Closing) {
        ++it;
        continue;
      }
      if (transport_) transport_->Disconnect(it->second.connection);
      byConnection_.erase(it->second.connection);
      it = remotes_.erase(it);
    }
  }
  if (transport_) transport_->Flush();
}

void NetworkManager::DropMalformed(const std::string& what, uint64_t sender) {
  Log::Warning(Str("dropped a malformed message from ", Who(sender), ": ", what));
}

// ---- receiving ----

void NetworkManager::ReceivePhase() {
  if (role_ == Role::None) {
    if (lingering_ && (!transport_ || !transport_->Linger())) lingering_ = false;
    return;
  }
  if (role_ == Role::Host) {
    HostReceive();
  } else {
    ClientReceive();
  }
}

void NetworkManager::HostReceive() {
  std::vector<std::vector<uint8_t>> messages;
  TransportEvent e;
  while (transport_ && role_ == Role::Host && transport_->Poll(e)) {
    if (e.type == TransportEvent::Type::Connected) {
      uint64_t id = nextClientId_++;
      Remote& r = remotes_[id];
      r.clientId = id;
      r.connection = e.connection;
      r.linkedAt = Now();
      byConnection_[e.connection] = id;
      Log::Info(Str("client ", id, " linked"));
      continue;
    }
    auto it = byConnection_.find(e.connection);
    if (it == byConnection_.end()) continue;
    uint64_t id = it->second;
    if (e.type == TransportEvent::Type::Disconnected) {
      byConnection_.erase(it);
      Remote* r = FindRemote(id);
      if (!r) continue;
      if (r->state != RemoteState::Closing) {
        Log::Info(Str("client ", id, " disconnected"));
        ClientGone(id, nullptr);
      }
      remotes_.erase(id);
      continue;
    }
    Remote* r = FindRemote(id);
    if (!r || r->state == RemoteState::Closing) continue;
    messages.clear();
    std::string error;
    if (!r->stream.Receive(e.channel, e.data, messages, error)) DropMalformed(error, id);
    for (auto& m : messages) {
      Remote* live = FindRemote(id);
      if (role_ != Role::Host || !live || live->state == RemoteState::Closing || live->leaving) break;
      HandleClientMessage(id, m, e.channel);
    }
  }
  if (role_ != Role::Host) return;
  const double now = Now();
  for (auto& [id, r] : remotes_) {
    if (r.state == RemoteState::Pending && now - r.linkedAt > approvalTimeout) {
      Log::Warning(Str("client ", id, " sent no connection request in time"));
      r.state = RemoteState::Closing;
    }
  }
}

void NetworkManager::HandleClientMessage(uint64_t clientId, std::span<const uint8_t> message, Channel channel) {
  WireReader r(message);
  uint8_t type;
  if (!r.ReadByte(type)) return DropMalformed("an empty message", clientId);
  Remote* remote = FindRemote(clientId);
  if (channel == Channel::Unreliable && MessageType(type) != MessageType::ComponentData)
    return DropMalformed(Str("message type ", int(type), " on the unreliable channel"), clientId);
  switch (MessageType(type)) {
    case MessageType::ConnectionRequest:
      if (remote->state != RemoteState::Pending) return DropMalformed("a second connection request", clientId);
      return HandleConnectionRequest(*remote, r);
    case MessageType::SceneSynced: {
      int32_t index;
      if (remote->state != RemoteState::Syncing || !r.Read(index) || !r.AtEnd())
        return DropMalformed("an unexpected scene report", clientId);
      if (scenes_.hostLoading_) {
        remote->syncDeferred = true;
        return;
      }
      Scene* active = engine::SceneManager::GetActiveScene();
      if (!active || active->buildIndex() != index) return SendSceneSync(*remote);
      return CompleteSync(*remote);
    }
    case MessageType::ClientReady:
      if (remote->state != RemoteState::Synced || !r.AtEnd())
        return DropMalformed("an unexpected connection report", clientId);
      remote->state = RemoteState::Connected;
      Log::Info(Str("client ", clientId, " connected"));
      onClientConnected.Invoke(clientId);
      return;
    case MessageType::SceneLoaded: {
      uint32_t sequence;
      if (!Live(*remote) || !r.Read(sequence) || !r.AtEnd())
        return DropMalformed("an unexpected load report", clientId);
      scenes_.ClientReported(clientId, sequence);
      return;
    }
    case MessageType::Rpc:
    case MessageType::Variable:
    case MessageType::ComponentData:
      if (!Live(*remote)) return DropMalformed("an object message before its connection completed", clientId);
      HandleComponentMessage(type, r, clientId, channel, message);
      return;
    default:
      return DropMalformed(Str("message type ", int(type), " is not one a client sends"), clientId);
  }
}

void NetworkManager::HandleConnectionRequest(Remote& remote, WireReader& r) {
  const uint64_t id = remote.clientId;
  std::vector<uint8_t> payload;
  if (!r.Read(payload) || !r.AtEnd()) {
    DropMalformed("a malformed connection request", id);
    remote.state = RemoteState::Closing;
    return;
  }
  ConnectionApprovalRequest request{id, std::move(payload)};
  ConnectionApprovalResponse response;
  if (connectionApprovalCallback) {
    connectionApprovalCallback(request, response);
  } else {
    response.approved = true;
    response.createPlayerObject = playerTemplate != nullptr;
  }
  Remote* rem = FindRemote(id);
  if (role_ != Role::Host || !rem || rem->state != RemoteState::Pending) return;  // the callback ended it
  if (!response.approved) {
    Log::Info(Str("client ", id, " refused: ", response.reason));
    ClientGone(id, &response.reason);
    return;
  }
  rem->state = RemoteState::Syncing;
  rem->createPlayer = response.createPlayerObject;
  rem->playerPosition = response.position;
  rem->playerRotation = response.rotation;
  std::vector<uint8_t> m = MessageOf(MessageType::Approved);
  WireWriter w(m);
  w.WriteVarUInt(id);
  Queue(*rem, m);
  SendSceneSync(*rem);
}

void NetworkManager::SendSceneSync(Remote& remote) {
  Scene* active = engine::SceneManager::GetActiveScene();
  int index = scenes_.hostLoading_ ? scenes_.loadingIndex_ : (active ? active->buildIndex() : -1);
  std::vector<uint8_t> m = MessageOf(MessageType::SceneSync);
  WireWriter w(m);
  w.Write(int32_t(index));
  Queue(remote, m);
}

void NetworkManager::CompleteSync(Remote& remote) {
  const uint64_t id = remote.clientId;
  if (remote.createPlayer && !remote.playerObject) {
    NetworkObject* player = SpawnPlayer(id, remote.playerPosition, remote.playerRotation);
    if (Remote* r = FindRemote(id)) r->playerObject = Ref<NetworkObject>(player);
  }
  Remote* r = FindRemote(id);
  if (!r || r->state != RemoteState::Syncing) return;
  for (auto& [oid, ref] : spawned_) {
    NetworkObject* o = ref.get();
    if (!o || o->hiddenFrom_.count(id)) continue;
    std::vector<uint8_t> m;
    WireWriter w(m);
    WriteSpawn(w, *o);
    Queue(*r, m);
  }
  std::vector<uint8_t> done = MessageOf(MessageType::SyncComplete);
  Queue(*r, done);
  r->state = RemoteState::Synced;
}

void NetworkManager::DisconnectClient(uint64_t clientId, const std::string& reason) {
  if (role_ != Role::Host) {
    Log::Error("DisconnectClient: only the host disconnects clients");
    return;
  }
  if (clientId == kServerClientId) {
    Log::Error("DisconnectClient: the host cannot disconnect itself; shut down instead");
    return;
  }
  Remote* r = FindRemote(clientId);
  if (!r || r->state == RemoteState::Closing || r->leaving) {
    Log::Warning(Str("DisconnectClient: client ", clientId, " is not connected"));
    return;
  }
  Log::Info(Str("disconnecting client ", clientId, reason.empty() ? std::string() : ": " + reason));
  ClientGone(clientId, &reason);
}

void NetworkManager::ClientGone(uint64_t clientId, const std::string* reason) {
  Remote* r = FindRemote(clientId);
  if (!r || r->leaving) return;
  r->leaving = true;
  if (reason) {
    std::vector<uint8_t> m = MessageOf(MessageType::Disconnect);
    WireWriter w(m);
    w.WriteText(*reason);
    Queue(*r, m);
  }
  // The handler still finds the client among the connected ones, with its objects.
  if (Approved(*r)) onClientDisconnected.Invoke(clientId);
  r = FindRemote(clientId);
  if (!r) return;
  r->state = RemoteState::Closing;
  r->playerObject.Reset();
  scenes_.ClientLeft(clientId);
  auto objects = spawned_;
  for (auto& [id, ref] : objects) {
    NetworkObject* o = ref.get();
    if (!o || !o->spawned_) continue;
    o->hiddenFrom_.erase(clientId);
    if (o->owner_ != clientId) continue;
    if (o->playerObject_ || !o->dontDestroyWithOwner) {
      DespawnObject(*o, true);
    } else {
      ChangeOwnership(*o, kServerClientId);
    }
  }
}

// ---- objects (host) ----

NetworkObject* NetworkManager::SpawnPlayer(uint64_t clientId, const std::optional<Vec3>& position,
                                           const std::optional<Quat>& rotation) {
  if (!playerTemplate) {
    Log::Error(Str("no player object for ", Who(clientId), ": no player template is set"));
    return nullptr;
  }
  SceneObject* made = position || rotation
                          ? Instantiate(*playerTemplate, position.value_or(Vec3(0)), rotation.value_or(kQuatIdentity))
                          : Instantiate(*playerTemplate);
  NetworkObject* o = made->GetComponent<NetworkObject>();
  if (!o) {
    Log::Error(Str("the player template \"", playerTemplate->path, "\" has no network object"));
    Destroy(made);
    return nullptr;
  }
  SpawnObject(*o, clientId, true);
  return o->spawned_ ? o : nullptr;
}

void NetworkManager::SpawnUnspawnedObjects(const Scene* onlyScene) {
  for (NetworkObject* o : FindObjectsOfType<NetworkObject>(true)) {
    if (o->spawned_ || o->gameObject().destroyed()) continue;
    if (onlyScene && (!o->IsSceneObject() || o->gameObject().scene() != onlyScene)) continue;
    SpawnObject(*o, kServerClientId, false);
  }
}

void NetworkManager::SpawnObject(NetworkObject& o, uint64_t owner, bool playerObject) {
  if (role_ != Role::Host) {
    Log::Error("only a running host spawns");
    return;
  }
  if (o.spawned_) {
    Log::Warning(Str("\"", o.gameObject().name, "\" is already spawned"));
    return;
  }
  if (o.gameObject().destroyed()) return;
  if (!o.IsSceneObject() && !o.gameObject().sourceTemplate()) {
    Log::Error(Str("\"", o.gameObject().name,
                   "\" cannot be spawned: it was neither made from a template nor placed by a scene"));
    return;
  }
  if (!IsConnectedClientId(owner)) {
    Log::Error(Str("\"", o.gameObject().name, "\" not spawned: client ", owner, " is not connected"));
    return;
  }
  o.manager_ = Ref<NetworkManager>(this);
  o.id_ = nextObjectId_++;
  o.owner_ = owner;
  o.playerObject_ = playerObject;
  o.spawned_ = true;
  o.hiddenFrom_.clear();
  o.CollectComponents();
  spawned_[o.id_] = Ref<NetworkObject>(&o);
  if (playerObject) {
    if (owner == kServerClientId) {
      hostPlayer_ = Ref<NetworkObject>(&o);
    } else if (Remote* r = FindRemote(owner)) {
      r->playerObject = Ref<NetworkObject>(&o);
    }
  }
  std::vector<uint8_t> m;
  WireWriter w(m);
  WriteSpawn(w, o);
  for (auto& [id, r] : remotes_)
    if (Live(r)) Queue(r, m);
  ForEachComponentOf(o, [](NetworkComponent& c) { c.OnNetworkSpawn(); });
}

void NetworkManager::WriteSpawn(WireWriter& w, NetworkObject& o) const {
  const bool scene = o.IsSceneObject();
  w.WriteByte(uint8_t(MessageType::Spawn));
  w.WriteVarUInt(o.id_);
  w.WriteVarUInt(o.owner_);
  w.WriteByte(uint8_t((o.playerObject_ ? kSpawnPlayerObject : 0) | (scene ? kSpawnSceneObject : 0)));
  if (scene) {
    w.Write(int32_t(o.sceneBuildIndex()));
    w.WriteVarUInt(o.gameObject().sceneOrdinal());
  } else {
    w.WriteRaw(o.gameObject().sourceTemplate()->hash);
  }
  w.Write(o.transform().position());
  w.Write(o.transform().rotation());
  const auto& components = o.components_;
  w.WriteVarUInt(components.size());
  std::vector<uint8_t> state;
  for (const auto& ref : components) {
    NetworkComponent* c = ref.get();
    if (!c) {
      w.WriteVarUInt(0);
      continue;
    }
    w.WriteVarUInt(c->variables_.size());
    for (NetworkVariableBase* v : c->variables_) {
      state.clear();
      WireWriter sw(state);
      v->WriteState(sw);
      w.WriteVarUInt(state.size());
      w.WriteBytes(state);
    }
  }
}

void NetworkManager::DespawnObject(NetworkObject& o, bool destroy) {
  if (!o.spawned_) return;
  std::vector<uint8_t> m = MessageOf(MessageType::Despawn);
  WireWriter w(m);
  w.WriteVarUInt(o.id_);
  // A client's copy of a dynamic object has no use unspawned; a placed one stays in its scene.
  w.WriteBool(destroy || !o.IsSceneObject());
  if (role_ == Role::Host) SendToObservers(o, m, nullptr, UINT64_MAX);
  Unspawn(o);
  if (destroy) Destroy(&o.gameObject());
}

void NetworkManager::Unspawn(NetworkObject& o) {
  spawned_.erase(o.id_);
  ForEachComponentOf(o, [](NetworkComponent& c) { c.OnNetworkDespawn(); });
  o.spawned_ = false;
  o.hiddenFrom_.clear();
  if (hostPlayer_ == &o) hostPlayer_.Reset();
  if (o.playerObject_)
    if (Remote* r = FindRemote(o.owner_); r && r->playerObject == &o) r->playerObject.Reset();
}

void NetworkManager::ObjectRemoved(NetworkObject& o) {
  if (!o.spawned_) return;
  if (role_ == Role::Host) {
    // Destroyed on the host: destroyed everywhere.
    std::vector<uint8_t> m = MessageOf(MessageType::Despawn);
    WireWriter w(m);
    w.WriteVarUInt(o.id_);
    w.WriteBool(true);
    SendToObservers(o, m, nullptr, UINT64_MAX);
  }
  Unspawn(o);
}

void NetworkManager::SetOwner(NetworkObject& o, uint64_t owner) {
  const uint64_t previous = o.owner_;
  o.owner_ = owner;
  ForEachComponentOf(o, [&](NetworkComponent& c) { c.OnOwnershipChanged(previous, owner); });
  if (previous == localClientId_ && owner != localClientId_)
    ForEachComponentOf(o, [](NetworkComponent& c) { c.OnLostOwnership(); });
  if (owner == localClientId_ && previous != localClientId_)
    ForEachComponentOf(o, [](NetworkComponent& c) { c.OnGainedOwnership(); });
}

void NetworkManager::ChangeOwnership(NetworkObject& o, uint64_t owner) {
  if (!IsConnectedClientId(owner)) {
    Log::Error(Str("ChangeOwnership: client ", owner, " is not connected"));
    return;
  }
  if (o.owner_ == owner) return;
  std::vector<uint8_t> m = MessageOf(MessageType::Ownership);
  WireWriter w(m);
  w.WriteVarUInt(o.id_);
  w.WriteVarUInt(owner);
  SendToObservers(o, m, nullptr, UINT64_MAX);
  SetOwner(o, owner);
}

void NetworkManager::ShowObject(NetworkObject& o, uint64_t clientId) {
  if (clientId == kServerClientId) return;
  Remote* r = FindRemote(clientId);
  if (!r || !Approved(*r)) {
    Log::Warning(Str("NetworkShow: client ", clientId, " is not connected"));
    return;
  }
  if (!o.hiddenFrom_.erase(clientId) || !Live(*r)) return;
  std::vector<uint8_t> m;
  WireWriter w(m);
  WriteSpawn(w, o);
  Queue(*r, m);
}

void NetworkManager::HideObject(NetworkObject& o, uint64_t clientId) {
  if (clientId == kServerClientId) {
    Log::Error("NetworkHide: an object cannot be hidden from the host");
    return;
  }
  Remote* r = FindRemote(clientId);
  if (!r || !Approved(*r)) {
    Log::Warning(Str("NetworkHide: client ", clientId, " is not connected"));
    return;
  }
  if (!o.hiddenFrom_.insert(clientId).second || !Live(*r)) return;
  std::vector<uint8_t> m = MessageOf(MessageType::Despawn);
  WireWriter w(m);
  w.WriteVarUInt(o.id_);
  // A placed object stays in the client's scene, unspawned, until shown again.
  w.WriteBool(!o.IsSceneObject());
  Queue(*r, m);
}

bool NetworkManager::IsVisibleTo(const NetworkObject& o, uint64_t clientId) const {
  if (!o.spawned_) return false;
  if (role_ != Role::Host) return clientId == localClientId_;
  if (clientId == kServerClientId) return true;
  const Remote* r = FindRemote(clientId);
  return r && Approved(*r) && !o.hiddenFrom_.count(clientId);
}

// ---- messages about one object's component (both sides) ----

void NetworkManager::HandleComponentMessage(uint8_t type, WireReader& r, uint64_t sender, Channel channel,
                                            std::span<const uint8_t> whole) {
  uint64_t objectId;
  uint32_t index;
  if (!r.Read(objectId) || !r.Read(index)) return DropMalformed("a truncated object message", sender);
  NetworkObject* o = FindSpawnedObject(objectId);
  if (!o || (role_ == Role::Host && !IsVisibleTo(*o, sender))) {
    // Races with despawns and hides are normal; nothing to say for unreliable updates.
    if (channel == Channel::Reliable)
      Log::Info(Str("dropped a message from ", Who(sender), " for network object ", objectId, ", not spawned there"));
    return;
  }
  NetworkComponent* c = o->networkComponentAt(index);
  if (!c) return DropMalformed(Str("object ", objectId, " has no network component ", index), sender);

  switch (MessageType(type)) {
    case MessageType::Rpc: {
      uint32_t rpcId;
      if (!r.Read(rpcId) || rpcId >= c->rpcs_.size())
        return DropMalformed(Str("no such remote call on object ", objectId), sender);
      RpcBase* rpc = c->rpcs_[rpcId];
      if (role_ == Role::Host) {
        if (!rpc->isServerRpc()) return DropMalformed(Str(rpc->name(), " is not a server call"), sender);
        if (rpc->caller() == RpcCaller::Owner && o->owner_ != sender) {
          Log::Warning(
              Str("refused ", rpc->name(), " from ", Who(sender), ": it does not own network object ", objectId));
          return;
        }
      } else if (rpc->isServerRpc()) {
        return DropMalformed(Str(rpc->name(), " is not a client call"), sender);
      }
      if (!rpc->Dispatch(r, RpcContext{sender})) DropMalformed(Str("the arguments of ", rpc->name()), sender);
      return;
    }
    case MessageType::Variable: {
      uint32_t variableId;
      if (!r.Read(variableId) || variableId >= c->variables_.size())
        return DropMalformed(Str("no such replicated value on object ", objectId), sender);
      NetworkVariableBase* v = c->variables_[variableId];
      if (role_ == Role::Host) {
        if (v->writePermission() != NetworkWritePermission::Owner || o->owner_ != sender) {
          Log::Warning(Str("refused a change of \"", v->name(), "\" from ", Who(sender), ": it may not write it"));
          return;
        }
        if (!v->ApplyDelta(r, true)) return DropMalformed(Str("a change of \"", v->name(), "\""), sender);
        // The other peers learn of the owner's change through the host.
        if (o->spawned_) SendToObservers(*o, whole, nullptr, sender);
        return;
      }
      if (!v->ApplyDelta(r, false)) DropMalformed(Str("a change of \"", v->name(), "\""), sender);
      return;
    }
    default:
      if (!c->OnComponentData(r, sender, channel)) DropMalformed(Str("data for object ", objectId), sender);
      return;
  }
}

// ---- client side ----

void NetworkManager::ClientReceive() {
  std::vector<std::vector<uint8_t>> messages, unreliable;
  TransportEvent e;
  while (transport_ && role_ == Role::Client && transport_->Poll(e)) {
    if (e.type == TransportEvent::Type::Connected) {
      if (clientState_ != ClientState::Connecting) continue;
      std::vector<uint8_t> m = MessageOf(MessageType::ConnectionRequest);
      WireWriter w(m);
      w.Write(connectionData);
      hostStream_.Queue(Channel::Reliable, m);
      clientState_ = ClientState::Requested;
      Log::Info("linked to the host");
      continue;
    }
    if (e.type == TransportEvent::Type::Disconnected) {
      linkLost_ = true;
      continue;
    }
    if (linkLost_ || clientState_ == ClientState::Ended) continue;
    messages.clear();
    std::string error;
    if (!hostStream_.Receive(e.channel, e.data, messages, error)) DropMalformed(error, kServerClientId);
    for (auto& m : messages)
      (e.channel == Channel::Reliable ? inbox_.emplace_back() : unreliable.emplace_back()) = std::move(m);
  }
  DrainInbox();
  if (role_ == Role::Client && !inboxPaused_ && inbox_.empty())
    for (auto& m : unreliable) {
      if (role_ != Role::Client || clientState_ == ClientState::Ended) break;
      HandleHostMessage(m, Channel::Unreliable);
    }
  if (role_ == Role::Client && linkLost_ && clientState_ != ClientState::Ended && (inbox_.empty() || inboxPaused_)) {
    // A reason held back behind a scene load still says why the link closed.
    std::string reason;
    for (const auto& m : inbox_)
      if (!m.empty() && MessageType(m[0]) == MessageType::Disconnect) {
        WireReader r(m.data() + 1, m.size() - 1);
        reason = DisconnectReasonOf(r);
        break;
      }
    EndConnection(reason);
  }
}

void NetworkManager::DrainInbox() {
  while (role_ == Role::Client && clientState_ != ClientState::Ended && !inboxPaused_ && !inbox_.empty()) {
    std::vector<uint8_t> m = std::move(inbox_.front());
    inbox_.pop_front();
    HandleHostMessage(m, Channel::Reliable);
  }
}

void NetworkManager::HandleHostMessage(std::span<const uint8_t> message, Channel channel) {
  WireReader r(message);
  uint8_t type;
  if (!r.ReadByte(type)) return DropMalformed("an empty message", kServerClientId);
  if (channel == Channel::Unreliable && MessageType(type) != MessageType::ComponentData)
    return DropMalformed(Str("message type ", int(type), " on the unreliable channel"), kServerClientId);
  const bool joined = clientState_ == ClientState::Syncing || clientState_ == ClientState::Connected;
  switch (MessageType(type)) {
    case MessageType::Approved: {
      uint64_t id;
      if (clientState_ != ClientState::Requested || !r.Read(id) || !r.AtEnd() || id == kServerClientId)
        return DropMalformed("an unexpected approval", kServerClientId);
      localClientId_ = id;
      clientState_ = ClientState::Syncing;
      Log::Info(Str("approved as client ", id));
      return;
    }
    case MessageType::SceneSync: {
      int32_t index;
      if (clientState_ != ClientState::Syncing || !r.Read(index) || !r.AtEnd())
        return DropMalformed("an unexpected scene sync", kServerClientId);
      if (!engine::SceneManager::Exists(index)) {
        Log::Error(Str("the host's scene ", index, " is not known here"));
        return EndConnection("");
      }
      Scene* active = engine::SceneManager::GetActiveScene();
      if (active && active->buildIndex() == index) {
        std::vector<uint8_t> m = MessageOf(MessageType::SceneSynced);
        WireWriter w(m);
        w.Write(index);
        SendToHost(m);
        return;
      }
      return LoadSceneForHost(index, LoadSceneMode::Single, 0, true);
    }
    case MessageType::Spawn:
      if (!joined) return DropMalformed("a spawn before approval", kServerClientId);
      return HandleSpawn(r);
    case MessageType::SyncComplete:
      if (clientState_ != ClientState::Syncing || !r.AtEnd())
        return DropMalformed("an unexpected end of the sync", kServerClientId);
      clientState_ = ClientState::Connected;
      Log::Info("connected to the host");
      onClientConnected.Invoke(localClientId_);
      if (role_ == Role::Client && clientState_ == ClientState::Connected) {
        std::vector<uint8_t> m = MessageOf(MessageType::ClientReady);
        SendToHost(m);
      }
      return;
    case MessageType::Despawn: {
      uint64_t id;
      bool destroy;
      if (!joined || !r.Read(id) || !r.Read(destroy) || !r.AtEnd()) return DropMalformed("a despawn", kServerClientId);
      NetworkObject* o = FindSpawnedObject(id);
      if (!o) return Log::Info(Str("despawn of network object ", id, ", not spawned here"));
      Unspawn(*o);
      if (destroy) Destroy(&o->gameObject());
      return;
    }
    case MessageType::Ownership: {
      uint64_t id, owner;
      if (!joined || !r.Read(id) || !r.Read(owner) || !r.AtEnd())
        return DropMalformed("an ownership change", kServerClientId);
      if (NetworkObject* o = FindSpawnedObject(id)) SetOwner(*o, owner);
      return;
    }
    case MessageType::LoadScene: {
      int32_t index;
      uint8_t mode;
      uint32_t sequence;
      if (!joined || !r.Read(index) || !r.ReadByte(mode) || mode > 1 || !r.Read(sequence) || !r.AtEnd())
        return DropMalformed("a scene load", kServerClientId);
      if (!engine::SceneManager::Exists(index)) {
        Log::Error(Str("the host's scene ", index, " is not known here"));
        return EndConnection("");
      }
      return LoadSceneForHost(index, LoadSceneMode(mode), sequence, false);
    }
    case MessageType::Disconnect:
      return EndConnection(DisconnectReasonOf(r));
    case MessageType::Rpc:
    case MessageType::Variable:
    case MessageType::ComponentData:
      if (!joined) return DropMalformed("an object message before approval", kServerClientId);
      return HandleComponentMessage(type, r, kServerClientId, channel, message);
    default:
      return DropMalformed(Str("message type ", int(type), " is not one the host sends"), kServerClientId);
  }
}

NetworkObject* NetworkManager::FindSceneObject(int buildIndex, uint32_t ordinal) const {
  for (NetworkObject* o : FindObjectsOfType<NetworkObject>(true))
    if (!o->spawned_ && !o->gameObject().destroyed() && o->gameObject().sceneOrdinal() == ordinal &&
        o->sceneBuildIndex() == buildIndex)
      return o;
  return nullptr;
}

void NetworkManager::HandleSpawn(WireReader& r) {
  uint64_t id, owner;
  uint8_t flags;
  int32_t buildIndex = -1;
  uint32_t ordinal = 0, hash = 0, componentCount = 0;
  Vec3 position;
  Quat rotation;
  if (!r.Read(id) || !r.Read(owner) || !r.ReadByte(flags)) return DropMalformed("a truncated spawn", kServerClientId);
  const bool sceneObject = flags & kSpawnSceneObject;
  if (sceneObject ? !(r.Read(buildIndex) && r.Read(ordinal) && ordinal != 0) : !r.ReadRaw(hash))
    return DropMalformed("a spawn without its key", kServerClientId);
  if (!r.Read(position) || !r.Read(rotation) || !r.Read(componentCount))
    return DropMalformed("a truncated spawn", kServerClientId);
  if (spawned_.count(id)) return DropMalformed(Str("a second spawn of network object ", id), kServerClientId);

  NetworkObject* o = nullptr;
  SceneObject* made = nullptr;
  if (sceneObject) {
    o = FindSceneObject(buildIndex, ordinal);
    if (!o) {
      Log::Warning(Str("network object ", id, ": no placed object ", ordinal, " in scene ", buildIndex, " here"));
      return;
    }
    o->transform().SetPositionAndRotation(position, rotation);
  } else {
    const Template* t = Resources::FindByHash(hash);
    if (!t) {
      Log::Warning(Str("network object ", id, ": no template with hash ", hash, " here"));
      return;
    }
    made = Instantiate(*t, position, rotation);
    o = made->GetComponent<NetworkObject>();
    if (!o) {
      Log::Warning(Str("network object ", id, ": the template \"", t->path, "\" has no network object here"));
      Destroy(made);
      return;
    }
  }
  o->CollectComponents();
  bool fits = componentCount == o->components_.size();
  for (uint32_t i = 0; fits && i < componentCount; ++i) {
    uint32_t variableCount;
    NetworkComponent* c = o->components_[i].get();
    if (!r.Read(variableCount) || !c || variableCount != c->variables_.size()) {
      fits = false;
      break;
    }
    for (NetworkVariableBase* v : c->variables_) {
      uint32_t size;
      std::span<const uint8_t> bytes;
      if (!r.Read(size) || !r.ReadSpan(size, bytes)) {
        fits = false;
        break;
      }
      WireReader state(bytes);
      if (!v->ReadState(state)) {
        fits = false;
        break;
      }
    }
  }
  if (!fits || !r.AtEnd()) {
    if (made) Destroy(made);
    return DropMalformed(Str("the spawn of network object ", id, " does not fit the object here"), kServerClientId);
  }
  o->manager_ = Ref<NetworkManager>(this);
  o->id_ = id;
  o->owner_ = owner;
  o->playerObject_ = flags & kSpawnPlayerObject;
  o->spawned_ = true;
  spawned_[id] = Ref<NetworkObject>(o);
  ForEachComponentOf(*o, [](NetworkComponent& c) { c.OnNetworkSpawn(); });
}

void NetworkManager::EndConnection(const std::string& reason) {
  if (role_ != Role::Client || clientState_ == ClientState::Ended) return;
  disconnectReason_ = reason;
  clientState_ = ClientState::Ended;
  inbox_.clear();
  inboxPaused_ = false;
  pendingLoad_.reset();
  if (transport_) transport_->Disconnect(kHostConnection);
  Log::Info(reason.empty() ? std::string("disconnected from the host") : "disconnected from the host: " + reason);
  onClientDisconnected.Invoke(localClientId_);
  Shutdown();
}

// ---- scenes ----

void NetworkManager::PersistDynamicObjects() {
  for (auto& [id, ref] : spawned_)
    if (NetworkObject* o = ref.get(); o && !o->IsSceneObject() && !o->transform().parent())
      DontDestroyOnLoad(&o->gameObject());
}

void NetworkManager::LoadSceneForHost(int buildIndex, LoadSceneMode mode, uint32_t sequence, bool sync) {
  inboxPaused_ = true;
  pendingLoad_ = PendingLoad{buildIndex, mode, sequence, sync};
  scenes_.Raise(SceneEventType::Load, buildIndex, mode, localClientId_);
  if (mode == LoadSceneMode::Single) PersistDynamicObjects();
  engine::SceneManager::LoadScene(buildIndex, mode);
}

void NetworkManager::OnSceneLoaded(Scene& scene) {
  if (role_ == Role::Client && pendingLoad_ && scene.buildIndex() == pendingLoad_->buildIndex) {
    PendingLoad done = *pendingLoad_;
    pendingLoad_.reset();
    inboxPaused_ = false;
    std::vector<uint8_t> m = MessageOf(done.sync ? MessageType::SceneSynced : MessageType::SceneLoaded);
    WireWriter w(m);
    if (done.sync) {
      w.Write(int32_t(done.buildIndex));
    } else {
      w.Write(done.sequence);
    }
    SendToHost(m);
    scenes_.Raise(SceneEventType::LoadComplete, done.buildIndex, done.mode, localClientId_);
    return;
  }
  if (role_ == Role::Host && scenes_.hostLoading_ && scene.buildIndex() == scenes_.loadingIndex_) {
    scenes_.hostLoading_ = false;
    SpawnUnspawnedObjects(&scene);
    scenes_.Raise(SceneEventType::LoadComplete, scene.buildIndex(), scenes_.loadingMode_, kServerClientId);
    for (auto& [id, r] : remotes_)
      if (r.syncDeferred && r.state == RemoteState::Syncing) {
        r.syncDeferred = false;
        SendSceneSync(r);
      }
    if (scenes_.waitingClients_.empty())
      scenes_.Raise(SceneEventType::LoadEventCompleted, scene.buildIndex(), scenes_.loadingMode_, kServerClientId);
  }
}

NetworkSceneManager::Status NetworkSceneManager::LoadScene(int buildIndex, LoadSceneMode mode) {
  if (!manager_.IsServer()) {
    Log::Error("a network scene load is the host's");
    return Status::NotHost;
  }
  if (!engine::SceneManager::Exists(buildIndex)) {
    Log::Error(Str("network scene load: no scene with build index ", buildIndex));
    return Status::SceneNotFound;
  }
  if (hostLoading_) {
    Log::Warning("network scene load: another load is under way");
    return Status::LoadInProgress;
  }
  ++sequence_;
  hostLoading_ = true;
  loadingIndex_ = buildIndex;
  loadingMode_ = mode;
  waitingClients_.clear();
  if (mode == LoadSceneMode::Single) manager_.PersistDynamicObjects();
  std::vector<uint8_t> m = MessageOf(MessageType::LoadScene);
  WireWriter w(m);
  w.Write(int32_t(buildIndex));
  w.WriteByte(uint8_t(mode));
  w.Write(sequence_);
  for (auto& [id, r] : manager_.remotes_)
    if (manager_.Live(r)) {
      manager_.Queue(r, m);
      waitingClients_.insert(id);
    }
  engine::SceneManager::LoadScene(buildIndex, mode);
  Raise(SceneEventType::Load, buildIndex, mode, kServerClientId);
  return Status::Started;
}

NetworkSceneManager::Status NetworkSceneManager::LoadScene(std::string_view name, LoadSceneMode mode) {
  int index = engine::SceneManager::IndexOf(name);
  if (index < 0) {
    Log::Error(Str("network scene load: no scene named \"", name, "\""));
    return Status::SceneNotFound;
  }
  return LoadScene(index, mode);
}

void NetworkSceneManager::Raise(SceneEventType type, int buildIndex, LoadSceneMode mode, uint64_t clientId) {
  SceneEvent e;
  e.type = type;
  e.buildIndex = buildIndex;
  e.sceneName = engine::SceneManager::NameOf(buildIndex);
  e.mode = mode;
  e.clientId = clientId;
  onSceneEvent.Invoke(e);
}

void NetworkSceneManager::ClientReported(uint64_t clientId, uint32_t sequence) {
  if (sequence != sequence_ || !waitingClients_.erase(clientId)) return;
  Raise(SceneEventType::LoadComplete, loadingIndex_, loadingMode_, clientId);
  if (waitingClients_.empty() && !hostLoading_)
    Raise(SceneEventType::LoadEventCompleted, loadingIndex_, loadingMode_, kServerClientId);
}

void NetworkSceneManager::ClientLeft(uint64_t clientId) {
  if (waitingClients_.erase(clientId) && waitingClients_.empty() && !hostLoading_)
    Raise(SceneEventType::LoadEventCompleted, loadingIndex_, loadingMode_, kServerClientId);
}

void NetworkSceneManager::Reset() {
  hostLoading_ = false;
  loadingIndex_ = -1;
  waitingClients_.clear();
}

// ---- the peer's network phases ----

NetworkSystem& NetworkSystem::Get() {
  return Runtime::Get().System<NetworkSystem>(-100);
}

void NetworkSystem::Register(NetworkManager& manager) {
  managers_.emplace_back(&manager);
  if (!current_) current_ = Ref<NetworkManager>(&manager);
}

template <class F>
void NetworkSystem::ForEachManager(F&& fn) {
  managers_.erase(std::remove_if(managers_.begin(), managers_.end(), [](const Ref<NetworkManager>& m) { return !m; }),
                  managers_.end());
  std::vector<Ref<NetworkManager>> snapshot = managers_;
  for (auto& ref : snapshot)
    if (NetworkManager* m = ref.get()) fn(*m);
}

void NetworkSystem::OnNetworkReceive() {
  ForEachManager([](NetworkManager& m) { m.ReceivePhase(); });
}
void NetworkSystem::OnNetworkSend() {
  ForEachManager([](NetworkManager& m) { m.SendPhase(); });
}
void NetworkSystem::OnEndOfFrame() {
  ForEachManager([](NetworkManager& m) { m.EndOfFramePhase(); });
}
void NetworkSystem::OnShutdown() {
  ForEachManager([](NetworkManager& m) { m.ShutdownNow(); });
}

}  // namespace engine::net
