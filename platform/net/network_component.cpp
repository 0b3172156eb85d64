/*
 * Implements the parts of remote calls that do not depend on argument types, and the state queries
 * of network components. A call registers with its component when constructed, and its place in
 * that list is the id written to the wire. Invoking one first passes a Prepare check, then the
 * message goes through the manager to the host or to the object's observers. The queries find the
 * network object through a cached lookup and return fixed defaults when there is none.
 */
#include "platform/net/network_component.h"

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/protocol.h"
#include "platform/scene/scene_object.h"

namespace engine::net {

RpcBase::RpcBase(NetworkComponent* owner, std::string name, bool server, RpcCaller caller)
    : owner_(owner), name_(std::move(name)), server_(server), caller_(caller) {
  // Taken before the push, so the first call gets 0 and the third gets 2. A wrong suffix below is
  // only logged; the call stays registered, and the ids after it do not shift.
  id_ = uint32_t(owner_->rpcs_.size());
  owner_->rpcs_.push_back(this);
  const char* suffix = server_ ? "ServerRpc" : "ClientRpc";
  if (!EndsWith(name_, suffix)) Log::Error(Str("remote call \"", name_, "\" should end in ", suffix));
}

bool RpcBase::PrepareServerCall(bool& runHere) const {
  NetworkObject* object = owner_->networkObject();
  NetworkManager* manager = object && object->IsSpawned() ? object->networkManager() : nullptr;
  if (!manager) {
    Log::Error(Str(name_, " not sent: the object is not spawned"));
    return false;
  }
  // This holds for the host too: an Owner call on an object that a client owns is refused there.
  // runHere is written only once the checks have passed.
  if (caller_ == RpcCaller::Owner && object->OwnerClientId() != manager->LocalClientId()) {
    Log::Error("Only the owner can invoke a ServerRpc that requires ownership!");
    Log::Warning(Str(name_, " not sent: only the owner of the object may call it"));
    return false;
  }
  runHere = manager->IsServer();
  return true;
}

bool RpcBase::PrepareClientCall() const {
  NetworkObject* object = owner_->networkObject();
  NetworkManager* manager = object && object->IsSpawned() ? object->networkManager() : nullptr;
  if (!manager) {
    Log::Error(Str(name_, " not sent: the object is not spawned"));
    return false;
  }
  if (!manager->IsServer()) {
    Log::Error(Str(name_, " not sent: only the host calls client calls"));
    return false;
  }
  return true;
}

// The receiver has to read these fields in the same order. The arguments follow without a length,
// since Dispatch takes the rest of the message and rejects leftovers.
void RpcBase::WriteHeader(WireWriter& w) const {
  w.WriteByte(uint8_t(MessageType::Rpc));
  w.WriteVarUInt(owner_->NetworkObjectId());
  w.WriteVarUInt(owner_->networkIndex());
  w.WriteVarUInt(id_);
}

void RpcBase::SendToHost(std::span<const uint8_t> message) const {
  if (NetworkManager* m = owner_->networkManager()) m->SendToHost(message);
}

// Null targets means every observer, and UINT64_MAX excludes no client. A missing object or
// manager gives false, so the caller does not run the body locally.
bool RpcBase::SendToClients(std::span<const uint8_t> message, const std::vector<uint64_t>* targets) const {
  NetworkObject* object = owner_->networkObject();
  NetworkManager* m = owner_->networkManager();
  return object && m && m->SendToObservers(*object, message, targets, UINT64_MAX);
}

NetworkComponent::~NetworkComponent() = default;

NetworkObject* NetworkComponent::networkObject() const {
  // The search through the parents is repeated for as long as the cached reference yields nothing,
  // so a component asked before it has a network object can still find one later.
  if (NetworkObject* o = object_.get()) return o;
  NetworkObject* o = gameObject().GetComponentInParent<NetworkObject>();
  object_ = Ref<NetworkObject>(o);
  return o;
}

// A spawned object answers with its own manager, which matters when one process runs several;
// before the spawn the current one stands in.
NetworkManager* NetworkComponent::networkManager() const {
  NetworkObject* o = networkObject();
  if (o && o->IsSpawned()) return o->networkManager();
  return NetworkManager::current();
}

bool NetworkComponent::IsSpawned() const {
  NetworkObject* o = networkObject();
  return o && o->IsSpawned();
}
bool NetworkComponent::IsServer() const {
  NetworkManager* m = networkManager();
  return m && m->IsServer();
}
bool NetworkComponent::IsClient() const {
  NetworkManager* m = networkManager();
  return m && m->IsClient();
}
bool NetworkComponent::IsOwner() const {
  NetworkObject* o = networkObject();
  return o && o->IsOwner();
}
bool NetworkComponent::IsOwnedByServer() const {
  NetworkObject* o = networkObject();
  // Without a network object the component counts as the server's, in line with OwnerClientId
  // below, yet IsOwner is false on every peer.
  return !o || o->IsOwnedByServer();
}
bool NetworkComponent::IsLocalPlayer() const {
  NetworkObject* o = networkObject();
  return o && o->IsLocalPlayer();
}
uint64_t NetworkComponent::OwnerClientId() const {
  NetworkObject* o = networkObject();
  return o ? o->OwnerClientId() : kServerClientId;
}
uint64_t NetworkComponent::NetworkObjectId() const {
  NetworkObject* o = networkObject();
  return o ? o->NetworkObjectId() : 0;
}
uint64_t NetworkComponent::LocalClientId() const {
  NetworkManager* m = networkManager();
  return m ? m->LocalClientId() : kServerClientId;
}

// Does nothing while the object is not spawned, and unlike remote calls logs no error.
// exceptClientId has effect on the host only; a client's data goes just to the host.
void NetworkComponent::SendComponentData(Channel channel, std::span<const uint8_t> data, uint64_t exceptClientId) {
  NetworkObject* object = networkObject();
  NetworkManager* m = object && object->IsSpawned() ? object->networkManager() : nullptr;
  if (!m) return;
  std::vector<uint8_t> message;
  WireWriter w(message);
  w.WriteByte(uint8_t(MessageType::ComponentData));
  w.WriteVarUInt(object->NetworkObjectId());
  w.WriteVarUInt(index_);
  w.WriteBytes(data);
  if (m->IsServer()) {
    m->SendToObservers(*object, message, nullptr, exceptClientId, channel);
  } else {
    m->SendToHost(message, channel);
  }
}

}  // namespace engine::net
