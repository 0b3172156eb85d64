// NetworkManager, client side: the link to the host, its messages and the objects it spawns here.

#include "platform/core/log.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_manager_internal.h"
#include "platform/net/network_variable.h"
#include "platform/net/protocol.h"
#include "platform/scene/scene_object.h"

namespace engine::net {
namespace {
// The reason a disconnect message gives (empty when malformed), read after its type.
std::string DisconnectReasonOf(WireReader& r) {
  // Text that reads well but is followed by further bytes counts as malformed too, so the reason
  // is dropped whole.
  std::string reason;
  if (!r.ReadText(reason) || !r.AtEnd()) reason.clear();
  return reason;
}
}  // namespace

// ---- client side ----

void NetworkManager::ClientReceive() {
  // First empties the transport, sorting messages by channel, then handles the reliable ones, then
  // the unreliable ones, and only at the end acts on a lost link. That order lets everything the
  // host sent before the link closed take effect first.
  std::vector<std::vector<uint8_t>> messages, unreliable;
  TransportEvent e;
  while (transport_ && role_ == Role::Client && transport_->Poll(e)) {
    if (e.type == TransportEvent::Type::Connected) {
      // Only the first link-up sends the request. The state moves to Requested below, so a
      // repeated event is skipped.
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
      // The loss is only noted here, because messages already received, perhaps one with the
      // disconnect reason, still have to be handled.
      linkLost_ = true;
      continue;
    }
    if (linkLost_ || clientState_ == ClientState::Ended) continue;
    messages.clear();
    std::string error;
    // An error doesn't skip the loop below: whatever Receive put into messages is still passed on.
    if (!hostStream_.Receive(e.channel, e.data, messages, error)) DropMalformed(error, kServerClientId);
    // Reliable messages go to inbox_, which outlives this call, since a scene load may hold them
    // back. Unreliable ones live in a local list and are lost if not handled in this call.
    for (auto& m : messages)
      (e.channel == Channel::Reliable ? inbox_.emplace_back() : unreliable.emplace_back()) = std::move(m);
  }
  DrainInbox();
  // Component data may concern objects whose spawn still waits in the inbox, so it is handled only
  // once the inbox is empty and dropped otherwise.
  if (role_ == Role::Client && !inboxPaused_ && inbox_.empty())
    for (auto& m : unreliable) {
      if (role_ != Role::Client || clientState_ == ClientState::Ended) break;
      HandleHostMessage(m, Channel::Unreliable);
    }
  // A paused inbox doesn't delay the end: with the host gone, the connection closes without
  // waiting for the scene load.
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
  // Each condition is tested again for every message, because the one just handled may have paused
  // the inbox, ended the connection or shut the manager down.
  while (role_ == Role::Client && clientState_ != ClientState::Ended && !inboxPaused_ && !inbox_.empty()) {
    // The message is moved out and popped before it is handled. EndConnection clears inbox_, which
    // would destroy a message still being read from it.
    std::vector<uint8_t> m = std::move(inbox_.front());
    inbox_.pop_front();
    HandleHostMessage(m, Channel::Reliable);
  }
}

void NetworkManager::HandleHostMessage(std::span<const uint8_t> message, Channel channel) {
  WireReader r(message);
  uint8_t type;
  if (!r.ReadByte(type)) return DropMalformed("an empty message", kServerClientId);
  // Other types change state step by step and rely on arriving in order, so they count only on the
  // reliable channel.
  if (channel == Channel::Unreliable && MessageType(type) != MessageType::ComponentData)
    return DropMalformed(Str("message type ", int(type), " on the unreliable channel"), kServerClientId);
  // Object messages are valid from Syncing on, because the host sends its existing objects before
  // SyncComplete.
  const bool joined = clientState_ == ClientState::Syncing || clientState_ == ClientState::Connected;
  switch (MessageType(type)) {
    case MessageType::Approved: {
      uint64_t id;
      // The host's own id is refused, as a client holding it would take the host's objects for its
      // own in ownership checks.
      if (clientState_ != ClientState::Requested || !r.Read(id) || !r.AtEnd() || id == kServerClientId)
        return DropMalformed("an unexpected approval", kServerClientId);
      localClientId_ = id;
      clientState_ = ClientState::Syncing;
      Log::Info(Str("approved as client ", id));
      return;
    }
    case MessageType::SceneSync: {
      int32_t index;
      // This may arrive several times while syncing: the host repeats it when its scene has
      // changed by the time the client answers.
      if (clientState_ != ClientState::Syncing || !r.Read(index) || !r.AtEnd())
        return DropMalformed("an unexpected scene sync", kServerClientId);
      if (!engine::SceneManager::Exists(index)) {
        Log::Error(Str("the host's scene ", index, " is not known here"));
        return EndConnection("");
      }
      Scene* active = engine::SceneManager::GetActiveScene();
      // Already in the right scene, so the answer goes out at once and nothing is reloaded.
      if (active && active->buildIndex() == index) {
        std::vector<uint8_t> m = MessageOf(MessageType::SceneSynced);
        WireWriter w(m);
        w.Write(index);
        SendToHost(m);
        return;
      }
      // This message carries no sequence number, so 0 goes where a LoadScene message passes the
      // host's.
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
      // A handler may have ended the connection. Otherwise the report goes out after the local
      // handlers have run, and the host counts this client as connected only on receiving it.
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
      // This can happen in normal use, for instance when the spawn was skipped for want of a
      // template.
      if (!o) return Log::Info(Str("despawn of network object ", id, ", not spawned here"));
      // Unspawning comes first, so that the removal callback during Destroy finds the object
      // unspawned and does nothing more.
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
      // Modes above 1 are refused before the cast to LoadSceneMode further down.
      if (!joined || !r.Read(index) || !r.ReadByte(mode) || mode > 1 || !r.Read(sequence) || !r.AtEnd())
        return DropMalformed("a scene load", kServerClientId);
      if (!engine::SceneManager::Exists(index)) {
        Log::Error(Str("the host's scene ", index, " is not known here"));
        return EndConnection("");
      }
      return LoadSceneForHost(index, LoadSceneMode(mode), sequence, false);
    }
    case MessageType::Disconnect:
      // Accepted in every state, since a refused client gets this before any approval.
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
  // The ordinal alone isn't enough: object 3 of scene 1 and object 3 of scene 2 differ only in
  // build index. Spawned objects are passed over, so one copy isn't bound to two ids.
  for (NetworkObject* o : FindObjectsOfType<NetworkObject>(true))
    if (!o->spawned_ && !o->gameObject().destroyed() && o->gameObject().sceneOrdinal() == ordinal &&
        o->sceneBuildIndex() == buildIndex)
      return o;
  return nullptr;
}

void NetworkManager::HandleSpawn(WireReader& r) {
  // Reads the fields in exactly the order WriteSpawn writes them, so the two must change together.
  uint64_t id, owner;
  uint8_t flags;
  int32_t buildIndex = -1;
  uint32_t ordinal = 0, hash = 0, componentCount = 0;
  Vec3 position;
  Quat rotation;
  if (!r.Read(id) || !r.Read(owner) || !r.ReadByte(flags)) return DropMalformed("a truncated spawn", kServerClientId);
  const bool sceneObject = flags & kSpawnSceneObject;
  // A placed object is named by build index and ordinal, any other by its template hash. Ordinal 0
  // is refused because it marks an object no scene placed.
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
  // Collected afresh, so the count and indexes match the object as it is now.
  o->CollectComponents();
  // If the host sent 3 components and there are 2 here, the loop is skipped and the spawn dropped.
  bool fits = componentCount == o->components_.size();
  for (uint32_t i = 0; fits && i < componentCount; ++i) {
    uint32_t variableCount;
    NetworkComponent* c = o->components_[i].get();
    // The host writes a count of 0 for a component destroyed there, which fits here only if the
    // component has no variables.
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
      // Each variable reads from its own slice, so it can't run on into the next one's bytes.
      WireReader state(bytes);
      if (!v->ReadState(state)) {
        fits = false;
        break;
      }
    }
  }
  if (!fits || !r.AtEnd()) {
    // Only a copy made for this spawn is destroyed. A placed object belongs to its scene and stays
    // there unspawned.
    if (made) Destroy(made);
    return DropMalformed(Str("the spawn of network object ", id, " does not fit the object here"), kServerClientId);
  }
  // Id, owner and registry entry are all set before the spawn hooks run, so the hooks can use
  // them.
  o->manager_ = Ref<NetworkManager>(this);
  o->id_ = id;
  o->owner_ = owner;
  o->playerObject_ = flags & kSpawnPlayerObject;
  o->spawned_ = true;
  spawned_[id] = Ref<NetworkObject>(o);
  ForEachComponentOf(*o, [](NetworkComponent& c) { c.OnNetworkSpawn(); });
}

void NetworkManager::EndConnection(const std::string& reason) {
  // Handlers invoked below may call back into this. The Ended state makes such a call return at
  // once.
  if (role_ != Role::Client || clientState_ == ClientState::Ended) return;
  // Stored before the event, so handlers can read why the connection ended.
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

}  // namespace engine::net
