// NetworkManager, host side: clients linking, asking, syncing and leaving; spawning and the objects it serves.

#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_manager_internal.h"
#include "platform/net/network_variable.h"
#include "platform/net/protocol.h"
#include "platform/scene/scene_object.h"

namespace engine::net {
namespace {
double Now() {
  return Time::realtimeAsDouble();
}
}  // namespace

// ---- receiving (host) ----

void NetworkManager::HostReceive() {
  // Works through transport events one by one, handling each client's messages as they arrive,
  // then looks for clients that linked but haven't asked to join in time.
  std::vector<std::vector<uint8_t>> messages;
  TransportEvent e;
  // Tested for every event, because a message handler may have shut the host down.
  while (transport_ && role_ == Role::Host && transport_->Poll(e)) {
    if (e.type == TransportEvent::Type::Connected) {
      // Ids count upwards, so a later client isn't mistaken for one that has left.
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
      // A Closing client has either been through ClientGone or was closed before approval, so its
      // departure isn't handled twice.
      if (r->state != RemoteState::Closing) {
        Log::Info(Str("client ", id, " disconnected"));
        // No reason is passed, since the link is down and a message could no longer reach the
        // client.
        ClientGone(id, nullptr);
      }
      // Erased by id, not through r, because handlers run by ClientGone may have changed the map.
      remotes_.erase(id);
      continue;
    }
    Remote* r = FindRemote(id);
    if (!r || r->state == RemoteState::Closing) continue;
    messages.clear();
    std::string error;
    if (!r->stream.Receive(e.channel, e.data, messages, error)) DropMalformed(error, id);
    for (auto& m : messages) {
      // Looked up again for each message: handling the previous one may have disconnected this
      // client or stopped the host.
      Remote* live = FindRemote(id);
      if (role_ != Role::Host || !live || live->state == RemoteState::Closing || live->leaving) break;
      HandleClientMessage(id, m, e.channel);
    }
  }
  if (role_ != Role::Host) return;
  const double now = Now();
  for (auto& [id, r] : remotes_) {
    // Only clients without an accepted request time out. With a timeout of 10, a client linked at
    // 100 is closed once the clock passes 110. The entry is just marked, as erasing it would
    // disturb the loop.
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
  // Used below without a null test: the caller must pass the id of a client that still has an
  // entry, as HostReceive does.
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
        // The scene the client reports is about to be replaced, so the answer is put off and the
        // client stays in Syncing.
        remote->syncDeferred = true;
        return;
      }
      Scene* active = engine::SceneManager::GetActiveScene();
      // If the host has moved on meanwhile, the client is sent the current scene and must report
      // again. A client reporting scene 2 while the host is in 3 is sent 3 and isn't synced yet.
      if (!active || active->buildIndex() != index) return SendSceneSync(*remote);
      return CompleteSync(*remote);
    }
    case MessageType::ClientReady:
      // The last step of joining. The client sends this after its own connected handlers, so the
      // host's event comes after the client's.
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
  // Copied because the callback may remove the client, after which the reference can't be used.
  const uint64_t id = remote.clientId;
  std::vector<uint8_t> payload;
  if (!r.Read(payload) || !r.AtEnd()) {
    DropMalformed("a malformed connection request", id);
    // Closed directly, without ClientGone: no reason is sent, no disconnect event is raised, and
    // there are no objects to clear up yet.
    remote.state = RemoteState::Closing;
    return;
  }
  ConnectionApprovalRequest request{id, std::move(payload),
                                    transport_ ? transport_->VouchedIdentity(remote.connection) : std::string()};
  ConnectionApprovalResponse response;
  if (connectionApprovalCallback) {
    connectionApprovalCallback(request, response);
  } else {
    // Without a callback every well-formed request is approved, and a player is made only if a
    // template is set.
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
  // The player isn't made yet. These values wait for CompleteSync, once the client has reported
  // the right scene.
  rem->createPlayer = response.createPlayerObject;
  rem->playerPosition = response.position;
  rem->playerRotation = response.rotation;
  std::vector<uint8_t> m = MessageOf(MessageType::Approved);
  WireWriter w(m);
  w.WriteVarUInt(id);
  // Approval must be queued before the scene, because the client refuses a scene sync until
  // approval has moved it to Syncing.
  Queue(*rem, m);
  SendSceneSync(*rem);
}

void NetworkManager::SendSceneSync(Remote& remote) {
  Scene* active = engine::SceneManager::GetActiveScene();
  // During a load the coming scene is named, so the client doesn't first load one the host is
  // leaving. With no active scene the index is -1.
  int index = scenes_.hostLoading_ ? scenes_.loadingIndex_ : (active ? active->buildIndex() : -1);
  std::vector<uint8_t> m = MessageOf(MessageType::SceneSync);
  WireWriter w(m);
  w.Write(int32_t(index));
  Queue(remote, m);
}

void NetworkManager::CompleteSync(Remote& remote) {
  const uint64_t id = remote.clientId;
  // The player is spawned before the loop below, so it goes out with the other objects. The second
  // test prevents another player if one is already recorded.
  if (remote.createPlayer && !remote.playerObject) {
    NetworkObject* player = SpawnPlayer(id, remote.playerPosition, remote.playerRotation);
    if (Remote* r = FindRemote(id)) r->playerObject = Ref<NetworkObject>(player);
  }
  // Spawn hooks may have disconnected the client, so neither the earlier reference nor its state
  // is relied on.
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
  // Queued after all the spawns, so the client turns Connected with every object visible to it
  // already received.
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
  // The leaving test catches a call made from the disconnect handler for the same client, which
  // gets a warning here.
  if (!r || r->state == RemoteState::Closing || r->leaving) {
    Log::Warning(Str("DisconnectClient: client ", clientId, " is not connected"));
    return;
  }
  Log::Info(Str("disconnecting client ", clientId, reason.empty() ? std::string() : ": " + reason));
  ClientGone(clientId, &reason);
}

void NetworkManager::ClientGone(uint64_t clientId, const std::string* reason) {
  Remote* r = FindRemote(clientId);
  // Marked before handlers run, so a nested call for this client returns here and the event is
  // raised once.
  if (!r || r->leaving) return;
  r->leaving = true;
  // A null reason means no message at all, while an empty one still sends a Disconnect message.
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
  // Walks a copy, because DespawnObject erases entries from spawned_.
  auto objects = spawned_;
  for (auto& [id, ref] : objects) {
    NetworkObject* o = ref.get();
    // Hooks run for earlier entries may have despawned or destroyed later ones, which the copy
    // still lists.
    if (!o || !o->spawned_) continue;
    o->hiddenFrom_.erase(clientId);
    if (o->owner_ != clientId) continue;
    // A player object goes with its client even if dontDestroyWithOwner is set. Any other object
    // with that flag passes to the host.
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
  // If only one value is given, the other becomes zero or identity: position (2, 0, 5) alone gives
  // an unrotated player, whatever the template says. With neither, Instantiate gets the template
  // alone.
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
  // SpawnObject returns nothing, so the flag tells whether it went through. It stays false, for
  // example, when the client is no longer connected.
  return o->spawned_ ? o : nullptr;
}

void NetworkManager::SpawnUnspawnedObjects(const Scene* onlyScene) {
  for (NetworkObject* o : FindObjectsOfType<NetworkObject>(true)) {
    if (o->spawned_ || o->gameObject().destroyed()) continue;
    // With a scene given, only objects placed by that scene qualify. Null takes every unspawned
    // object, including ones made from templates.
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
  // Clients need a key to make or find their copy: a template hash or a place in a scene. An
  // object with neither can't be described to them.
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
  // Must precede WriteSpawn, which reads the component list directly and doesn't collect it.
  o.CollectComponents();
  spawned_[o.id_] = Ref<NetworkObject>(&o);
  // Recorded before the spawn hooks run, so they can already find the player through its client.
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
  // One message is built and queued for each live client. A client that is still syncing gets the
  // object from CompleteSync. Queuing comes before the hooks, so reliable messages they send about
  // this object follow its spawn.
  for (auto& [id, r] : remotes_)
    if (Live(r)) Queue(r, m);
  ForEachComponentOf(o, [](NetworkComponent& c) { c.OnNetworkSpawn(); });
}

void NetworkManager::WriteSpawn(WireWriter& w, NetworkObject& o) const {
  // HandleSpawn reads these fields in the same order, so a change here needs the same change
  // there.
  const bool scene = o.IsSceneObject();
  w.WriteByte(uint8_t(MessageType::Spawn));
  w.WriteVarUInt(o.id_);
  w.WriteVarUInt(o.owner_);
  w.WriteByte(uint8_t((o.playerObject_ ? kSpawnPlayerObject : 0) | (scene ? kSpawnSceneObject : 0)));
  if (scene) {
    w.Write(int32_t(o.sceneBuildIndex()));
    w.WriteVarUInt(o.gameObject().sceneOrdinal());
  } else {
    // SpawnObject lets through only objects with a scene key or a template, so the template exists
    // here.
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
      // A destroyed component keeps its place with a count of 0, so those after it keep their
      // indexes.
      w.WriteVarUInt(0);
      continue;
    }
    w.WriteVarUInt(c->variables_.size());
    for (NetworkVariableBase* v : c->variables_) {
      // The state goes through a scratch buffer because its size must come first. States of 4 and
      // 2 bytes are written as 4, four bytes, 2, two bytes.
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
  // Sent before Unspawn, which clears hiddenFrom_, the record of who can't see the object.
  if (role_ == Role::Host) SendToObservers(o, m, nullptr, UINT64_MAX);
  Unspawn(o);
  if (destroy) Destroy(&o.gameObject());
}

void NetworkManager::Unspawn(NetworkObject& o) {
  // Gone from the registry before the despawn hooks run, though spawned_ is still true during
  // them, so the object can still reach its manager.
  spawned_.erase(o.id_);
  ForEachComponentOf(o, [](NetworkComponent& c) { c.OnNetworkDespawn(); });
  o.spawned_ = false;
  o.hiddenFrom_.clear();
  // Cleared only if it is this very object, so a newer player isn't forgotten when an older one
  // goes.
  if (hostPlayer_ == &o) hostPlayer_.Reset();
  if (o.playerObject_)
    if (Remote* r = FindRemote(o.owner_); r && r->playerObject == &o) r->playerObject.Reset();
}

void NetworkManager::ObjectRemoved(NetworkObject& o) {
  // Despawning and then destroying ends up here as well. The flag is already false by then, so no
  // second message is sent.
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
  // Every peer runs the general hook first, then at most one of the other two. When an object
  // passes from client 2 to client 3, client 2 also loses it, client 3 also gains it, and the rest
  // see only the change.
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
  // Queued before the local hooks, so reliable messages they send reach clients after the new
  // owner is known.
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
  // Nothing is sent if the object wasn't hidden, as the client would refuse a second spawn. For a
  // client that isn't live yet, clearing the mark is enough, because CompleteSync will include the
  // object.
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
  // Hiding twice sends nothing the second time. Before the client is live only the mark is kept,
  // and CompleteSync then leaves the object out.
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
  // A client has no record of what others see, so it answers only for itself.
  if (role_ != Role::Host) return clientId == localClientId_;
  if (clientId == kServerClientId) return true;
  const Remote* r = FindRemote(clientId);
  return r && Approved(*r) && !o.hiddenFrom_.count(clientId);
}

}  // namespace engine::net
