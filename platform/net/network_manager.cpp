/*
 * Runs one peer's network session, as host or client, from start to shutdown. The start methods
 * bring up the transport and then reset the session state in BeginRole. After that, the frame
 * drives everything through NetworkSystem, which calls the receive, send and end-of-frame phases
 * on each live manager. Outgoing messages wait in one stream per link until SendPhase flushes
 * them, and incoming object messages are checked against the role, visibility and ownership before
 * they reach a component. Handlers may stop the network or destroy objects at almost any point, so
 * the code works on snapshots of Refs and looks at the role again after calling out.
 */
#include "platform/net/network_manager.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/net/network_manager_internal.h"
#include "platform/net/network_variable.h"
#include "platform/net/protocol.h"
#include "platform/scene/scene_object.h"

namespace engine::net {

NetworkManager::NetworkManager() = default;
NetworkManager::~NetworkManager() = default;

// ---- lifetime and the current manager ----

void NetworkManager::Awake() {
  // Registration comes before the early return, so a manager that does not persist across scenes
  // still gets its network phases.
  NetworkSystem::Get().Register(*this);
  if (!dontDestroy || transform().parent()) return;
  // A scene still being built keeps its objects until it has loaded, so that
  // the scene keys of every placed object are taken first.
  Scene* scene = gameObject().scene();
  if (scene && !scene->isLoaded()) {
    Ref<NetworkManager> self(this);
    // The handler has to unsubscribe itself, but its handle exists only once Subscribe has
    // returned. The shared box lets the lambda be built first and read the handle later.
    auto handle = std::make_shared<Event<Scene&, LoadSceneMode>::Handle>(0);
    *handle = Runtime::Get().sceneLoaded.Subscribe([self] { return bool(self); },
                                                   [self, scene, handle](Scene& loaded, LoadSceneMode) {
                                                     // Another scene may finish first; the subscription
                                                     // then stays until the manager's own scene has
                                                     // loaded.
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
  // Shutdown() would wait for the end of the frame, when this manager may already be gone and
  // ForEachManager would skip it, so the session ends here at once.
  ShutdownNow();
}

NetworkManager* NetworkManager::current() {
  // Uses the lookups that can yield null, so this can be asked when no runtime or network system
  // exists. Callers must expect null.
  Runtime* rt = Runtime::Current();
  NetworkSystem* sys = rt ? rt->FindSystem<NetworkSystem>() : nullptr;
  return sys ? sys->current() : nullptr;
}

void NetworkManager::SetCurrent(NetworkManager* manager) {
  NetworkSystem::Get().SetCurrent(manager);
}

void NetworkManager::SetTransport(std::unique_ptr<Transport> transport) {
  // The connection ids in remotes_ and byConnection_ belong to the running transport and would
  // mean nothing to another one.
  if (role_ != Role::None) {
    Log::Error("the transport cannot change while the network runs");
    return;
  }
  // Lingering concerned the old transport, which is destroyed by the assignment below.
  lingering_ = false;
  transport_ = std::move(transport);
}

// ---- starting and stopping ----

void NetworkManager::BeginRole(Role role) {
  // Runs only after the transport has started, so a failed start leaves the earlier state alone.
  // It does not set localClientId_; both callers do so right after. Client ids count from 1
  // because 0 is the host.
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
  // A new stream, so that nothing left from an earlier session is sent in this one.
  hostStream_ = MessageStream(kMaxHostMessage);
  inbox_.clear();
  inboxPaused_ = false;
  linkLost_ = false;
  pendingLoad_.reset();
  scenes_.Reset();
  Ref<NetworkManager> self(this);
  // The handle is kept so that CompleteShutdown can unsubscribe; otherwise each restart would add
  // another OnSceneLoaded call per scene.
  sceneLoadedHandle_ = Runtime::Get().sceneLoaded.Subscribe([self](Scene& scene, LoadSceneMode) {
    if (NetworkManager* m = self.get()) m->OnSceneLoaded(scene);
  });
}

bool NetworkManager::StartHost() {
  // Allows a stop and a start within one frame: the pending shutdown is finished now, as the role
  // check below would otherwise refuse the start.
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

  // The approval callback, if set, replaces this default. For the host it decides only about the
  // player object: a refusal is logged and the host keeps running without a player.
  bool createPlayer = playerTemplate != nullptr;
  std::optional<Vec3> position;
  std::optional<Quat> rotation;
  if (connectionApprovalCallback) {
    ConnectionApprovalRequest request{kServerClientId, connectionData, {}};
    ConnectionApprovalResponse response;
    connectionApprovalCallback(request, response);
    if (!response.approved)
      Log::Warning(Str("the host's own connection was refused (", response.reason, "); it runs on"));
    createPlayer = response.approved && response.createPlayerObject;
    position = response.position;
    rotation = response.rotation;
  }
  // Objects already in the scenes are spawned before the player and before onServerStarted, so
  // handlers of that event find them in the spawned set.
  SpawnUnspawnedObjects(nullptr);
  if (createPlayer) hostPlayer_ = Ref<NetworkObject>(SpawnPlayer(kServerClientId, position, rotation));
  onServerStarted.Invoke();
  // An onServerStarted handler may have stopped the network or asked for a shutdown; the host is
  // then not reported as connected, though the start still returns true.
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
  // The client does not know its id yet, so LocalClientId() reads 0, the host's id, for now.
  // IsConnectedClientId also requires the Connected state and so does not report this placeholder.
  localClientId_ = kServerClientId;
  // Cleared here and not in BeginRole, so the last reason stays readable after a failed
  // StartClient or a later StartHost.
  disconnectReason_.clear();
  Log::Info(Str("connecting to ", transport_->Describe()));
  return true;
}

void NetworkManager::Shutdown() {
  // Only sets a flag. The role stays in force until the end of the frame, so messages queued in
  // the meantime still go out.
  if (role_ != Role::None) shutdownRequested_ = true;
}

void NetworkManager::EndOfFramePhase() {
  if (shutdownRequested_) CompleteShutdown();
}

void NetworkManager::ShutdownNow() {
  CompleteShutdown();
  // Without the flag ReceivePhase no longer calls Linger, so the transport gets no further time
  // after this.
  lingering_ = false;
}

void NetworkManager::CompleteShutdown() {
  shutdownRequested_ = false;
  if (role_ == Role::None) return;
  // Last words: everything queued, a disconnect reason among them.
  FlushAll();
  if (transport_) {
    // FlushAll has to run while role_ is still set, since it picks the streams by role. The
    // transport is then flushed before it closes, and lingering_ lets later receive phases keep
    // calling Linger until it reports that it is done.
    transport_->Flush();
    transport_->Shutdown();
    lingering_ = true;
  }
  // The map is emptied before the hooks run, so a hook that changes the spawned set cannot disturb
  // this loop, and FindSpawnedObject returns null meanwhile. The role is still set, so hooks can
  // tell host from client. A moved-from map has unspecified contents, hence the clear.
  auto objects = std::move(spawned_);
  spawned_.clear();
  for (auto& [id, ref] : objects) {
    NetworkObject* o = ref.get();
    if (!o) continue;
    ForEachComponentOf(*o, [](NetworkComponent& c) { c.OnNetworkDespawn(); });
    // Reset after the hooks, so the object still counts as spawned while its components handle the
    // despawn.
    o->spawned_ = false;
    o->hiddenFrom_.clear();
  }
  // From here the manager counts as stopped. The dynamic objects are destroyed only at the end, so
  // whatever that triggers sees no running network.
  role_ = Role::None;
  clientState_ = ClientState::Ended;
  remotes_.clear();
  byConnection_.clear();
  inbox_.clear();
  inboxPaused_ = false;
  pendingLoad_.reset();
  scenes_.Reset();
  hostPlayer_.Reset();
  // Shutdown can also run while the runtime is going away, so its absence is tolerated.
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

// Sorted, since the host's 0 comes first and the map is ordered by id. Pending and Closing clients
// are left out: with 1 Connected, 2 Pending and 3 Syncing the result is 0, 1, 3.
std::vector<uint64_t> NetworkManager::ConnectedClientsIds() const {
  std::vector<uint64_t> ids;
  if (role_ != Role::Host) return ids;
  ids.push_back(kServerClientId);
  for (const auto& [id, r] : remotes_)
    if (Approved(r)) ids.push_back(id);
  return ids;
}

// A client can vouch only for itself: connected as 3, it answers true for 3 and false for any
// other id, the host's 0 included.
bool NetworkManager::IsConnectedClientId(uint64_t clientId) const {
  if (role_ == Role::Host) {
    if (clientId == kServerClientId) return true;
    const Remote* r = FindRemote(clientId);
    return r && Approved(*r);
  }
  return role_ == Role::Client && clientState_ == ClientState::Connected && clientId == localClientId_;
}

// The host keeps a reference per client, while a client searches the spawned objects it has. Null
// means an unknown client, no player object, or one that is gone or not spawned here.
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

// On a client the id is ignored, as its only link is to the host. On the host 0 also stands for an
// unknown client, and the host's own id gives 0 because it has no entry in remotes_.
uint32_t NetworkManager::RoundTripTimeMs(uint64_t clientId) const {
  if (!transport_ || role_ == Role::None) return 0;
  if (role_ == Role::Client) return transport_->RoundTripTimeMs(kHostConnection);
  const Remote* r = FindRemote(clientId);
  return r ? transport_->RoundTripTimeMs(r->connection) : 0;
}

double NetworkManager::SecondsSinceLastReceive(uint64_t clientId) const {
  if (!transport_ || role_ == Role::None) return 0;
  if (role_ == Role::Client) return transport_->SecondsSinceLastReceive(kHostConnection);
  const Remote* r = FindRemote(clientId);
  return r ? transport_->SecondsSinceLastReceive(r->connection) : 0;
}

// Null also covers an entry whose object has been destroyed but is still listed.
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
  // The stream was built with the limit for what a client sends, so the larger limit for host
  // messages is checked here. Exactly 64 MiB, 67108864 bytes, still passes.
  if (channel == Channel::Reliable && message.size() > kMaxHostMessage) {
    Log::Error(Str("a message of ", message.size(), " bytes is too long to send"));
    return;
  }
  if (!remote.stream.Queue(channel, message))
    Log::Error(Str("a message of ", message.size(), " bytes is too long for the unreliable channel"));
}

void NetworkManager::SendToHost(std::span<const uint8_t> message, Channel channel) {
  if (role_ != Role::Client) return;
  // Syncing has to be allowed, because OnSceneLoaded reports the loaded scene through here before
  // the client is Connected.
  if (clientState_ != ClientState::Syncing && clientState_ != ClientState::Connected) {
    Log::Warning("a message to the host was dropped: not connected yet");
    return;
  }
  // Checked on both channels; 1048576 bytes is the longest that passes.
  if (message.size() > kMaxClientMessage) {
    Log::Error(Str("a message of ", message.size(), " bytes is too long for the host to take"));
    return;
  }
  if (!hostStream_.Queue(channel, message))
    Log::Error(Str("a message of ", message.size(), " bytes is too long for the unreliable channel"));
}

// Clients that are not yet Live, or from which the object is hidden, are skipped even when listed.
// The result tells the caller whether the host should act on the message too. With targets 0, 2, 2
// and client 2 able to see the object, one copy is queued for 2 and the result is true. With a
// target list, exceptClientId is not consulted.
bool NetworkManager::SendToObservers(const NetworkObject& object, std::span<const uint8_t> message,
                                     const std::vector<uint64_t>* targets, uint64_t exceptClientId, Channel channel) {
  if (role_ != Role::Host) return false;
  if (!targets) {
    for (auto& [id, r] : remotes_)
      if (Live(r) && id != exceptClientId && !object.hiddenFrom_.count(id)) Queue(r, message, channel);
    return exceptClientId != kServerClientId;
  }
  bool here = false;
  // An id listed twice must not receive the message twice.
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
    // A host without a transport has nowhere to send, so queued messages are discarded rather than
    // piling up.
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
  // Collected first, because OnNetworkSend may spawn or despawn objects and so change spawned_
  // during the loop. The Refs turn null for components destroyed by an earlier hook, and the role
  // is checked before each call in case a hook stopped the network.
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
    // Closing clients are dropped only after FlushAll, so a disconnect reason has been handed to
    // the transport before the link ends. The connection id is read from the entry, so the entry
    // itself is erased last.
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
  // Only logs: the sender stays connected and just this message is lost.
  Log::Warning(Str("dropped a malformed message from ", Who(sender), ": ", what));
}

// ---- receiving ----

void NetworkManager::ReceivePhase() {
  if (role_ == Role::None) {
    // The role is already None after a shutdown, but the old transport is still driven here until
    // Linger returns false or a new session begins.
    if (lingering_ && (!transport_ || !transport_->Linger())) lingering_ = false;
    return;
  }
  if (role_ == Role::Host) {
    HostReceive();
  } else {
    ClientReceive();
  }
}

// ---- messages about one object's component (both sides) ----

void NetworkManager::HandleComponentMessage(uint8_t type, WireReader& r, uint64_t sender, Channel channel,
                                            std::span<const uint8_t> whole) {
  // The type has already been read; an object id and a component index follow, then data that
  // depends on the type. The reader moves on as it goes, so `whole` is kept for passing the
  // message on.
  uint64_t objectId;
  uint32_t index;
  if (!r.Read(objectId) || !r.Read(index)) return DropMalformed("a truncated object message", sender);
  NetworkObject* o = FindSpawnedObject(objectId);
  // To a client, a hidden object must look the same as one that is not spawned, so its messages
  // about it are dropped on the host.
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
      // The id comes from the other peer and is used as an index, so it is checked first: with 3
      // calls registered, 0 to 2 pass and 3 is malformed.
      if (!r.Read(rpcId) || rpcId >= c->rpcs_.size())
        return DropMalformed(Str("no such remote call on object ", objectId), sender);
      RpcBase* rpc = c->rpcs_[rpcId];
      // Calls go one way: the host runs only server calls and a client only the others. Ownership
      // is checked on the host alone, against the sender's id and not against anything in the
      // message.
      if (role_ == Role::Host) {
        if (!rpc->isServerRpc()) return DropMalformed(Str(rpc->name(), " is not a server call"), sender);
        if (rpc->caller() == RpcCaller::Owner && o->owner_ != sender) {
          Log::Error("Only the owner can invoke a ServerRpc that requires ownership!");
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
        // A client may change a value only if the value is owner-writable and that client owns the
        // object. The client branch has no such check, because there the host is the authority.
        if (v->writePermission() != NetworkWritePermission::Owner || o->owner_ != sender) {
          Log::Warning(Str("refused a change of \"", v->name(), "\" from ", Who(sender), ": it may not write it"));
          return;
        }
        // A change is applied before it is relayed, so one that does not parse never reaches the
        // others. The relay reuses the received bytes and skips the sender, whose own change it
        // is.
        if (!v->ApplyDelta(r, true)) return DropMalformed(Str("a change of \"", v->name(), "\""), sender);
        // The other peers learn of the owner's change through the host.
        if (o->spawned_) SendToObservers(*o, whole, nullptr, sender);
        return;
      }
      if (!v->ApplyDelta(r, false)) DropMalformed(Str("a change of \"", v->name(), "\""), sender);
      return;
    }
    default:
      // Types other than calls and values belong to the component itself; it returns false to have
      // the data reported as malformed.
      if (!c->OnComponentData(r, sender, channel)) DropMalformed(Str("data for object ", objectId), sender);
      return;
  }
}

// ---- scenes ----

void NetworkManager::PersistDynamicObjects() {
  // Only roots are moved, since children follow their parent. Placed objects are left to go with
  // their scene.
  for (auto& [id, ref] : spawned_)
    if (NetworkObject* o = ref.get(); o && !o->IsSceneObject() && !o->transform().parent())
      DontDestroyOnLoad(&o->gameObject());
}

void NetworkManager::LoadSceneForHost(int buildIndex, LoadSceneMode mode, uint32_t sequence, bool sync) {
  // Later messages may refer to objects in the new scene, so the inbox is held until it has
  // loaded. pendingLoad_ is set before the load starts because OnSceneLoaded recognizes the scene
  // by it.
  inboxPaused_ = true;
  pendingLoad_ = PendingLoad{buildIndex, mode, sequence, sync};
  scenes_.Raise(SceneEventType::Load, buildIndex, mode, localClientId_);
  if (mode == LoadSceneMode::Single) PersistDynamicObjects();
  engine::SceneManager::LoadScene(buildIndex, mode);
}

void NetworkManager::OnSceneLoaded(Scene& scene) {
  // The event fires for any scene loaded in the runtime, so the build index decides whether this
  // is the load the host asked for.
  if (role_ == Role::Client && pendingLoad_ && scene.buildIndex() == pendingLoad_->buildIndex) {
    // Copied out and cleared before the event below, so its handlers see the load as finished and
    // may start another.
    PendingLoad done = *pendingLoad_;
    pendingLoad_.reset();
    inboxPaused_ = false;
    std::vector<uint8_t> m = MessageOf(done.sync ? MessageType::SceneSynced : MessageType::SceneLoaded);
    WireWriter w(m);
    // The reply to the first sync names the scene, while the reply to a later load returns the
    // host's sequence number.
    if (done.sync) {
      w.Write(int32_t(done.buildIndex));
    } else {
      w.Write(done.sequence);
    }
    // Queued before LoadComplete is raised, so messages sent by its handlers are queued behind
    // this reply.
    SendToHost(m);
    scenes_.Raise(SceneEventType::LoadComplete, done.buildIndex, done.mode, localClientId_);
    return;
  }
  if (role_ == Role::Host && scenes_.hostLoading_ && scene.buildIndex() == scenes_.loadingIndex_) {
    // The new scene's objects are spawned before the event and before any deferred sync, so
    // handlers and joining clients find them spawned.
    scenes_.hostLoading_ = false;
    SpawnUnspawnedObjects(&scene);
    scenes_.Raise(SceneEventType::LoadComplete, scene.buildIndex(), scenes_.loadingMode_, kServerClientId);
    for (auto& [id, r] : remotes_)
      if (r.syncDeferred && r.state == RemoteState::Syncing) {
        // These clients were approved while the host was loading and have waited for this point.
        // The state check passes over any that began closing meanwhile.
        r.syncDeferred = false;
        SendSceneSync(r);
      }
    // With no client left to wait for, the load is complete for everyone at once; otherwise the
    // event is not raised here.
    if (scenes_.waitingClients_.empty())
      scenes_.Raise(SceneEventType::LoadEventCompleted, scene.buildIndex(), scenes_.loadingMode_, kServerClientId);
  }
}

// ---- the peer's network phases ----

NetworkSystem& NetworkSystem::Get() {
  return Runtime::Get().System<NetworkSystem>(-100);
}

void NetworkSystem::Register(NetworkManager& manager) {
  // The first manager to wake becomes current. If the current one has since been destroyed, the
  // next to wake takes its place, but an explicit choice that is still alive is kept.
  managers_.emplace_back(&manager);
  if (!current_) current_ = Ref<NetworkManager>(&manager);
}

template <class F>
void NetworkSystem::ForEachManager(F&& fn) {
  // Managers have no unregister call; destroyed ones are swept out here. The loop runs over a copy
  // because a callback may wake a manager and grow managers_; that one joins from the next phase.
  // One destroyed by an earlier callback is skipped.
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
// Requested shutdowns complete here, after the frame's send phase.
void NetworkSystem::OnEndOfFrame() {
  ForEachManager([](NetworkManager& m) { m.EndOfFramePhase(); });
}
// No later frame will drive a lingering transport, so each manager stops at once.
void NetworkSystem::OnShutdown() {
  ForEachManager([](NetworkManager& m) { m.ShutdownNow(); });
}

}  // namespace engine::net
