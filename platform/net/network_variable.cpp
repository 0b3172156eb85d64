/*
 * Registers each variable with its component, decides which peer may write it and sends its
 * changes. The variable and list templates call BeginWrite before they touch a value and SendDelta
 * after. The header SendDelta writes names object, component and variable, the last by the id
 * given at construction.
 */
#include "platform/net/network_variable.h"

#include "platform/core/log.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/protocol.h"

namespace engine::net {

NetworkVariableBase::NetworkVariableBase(NetworkComponent* owner, std::string name, NetworkWritePermission permission)
    : owner_(owner), name_(std::move(name)), permission_(permission) {
  // The id is the position in the component's list: the third variable gets 2. It travels with
  // each change, so peers must construct the same variables in the same order.
  id_ = uint32_t(owner_->variables_.size());
  owner_->variables_.push_back(this);
}

bool NetworkVariableBase::CanWrite() const {
  NetworkObject* object = owner_->networkObject();
  // Before the spawn any peer may set values; SendDelta sends nothing then.
  if (!object || !object->IsSpawned()) return true;
  NetworkManager* m = object->networkManager();
  if (permission_ == NetworkWritePermission::Server) return m->IsServer();
  return object->OwnerClientId() == m->LocalClientId();
}

bool NetworkVariableBase::BeginWrite() const {
  if (CanWrite()) return true;
  Log::Error(Str("\"", name_, "\" not changed: only ",
                 permission_ == NetworkWritePermission::Server ? "the host" : "the owner", " writes it"));
  return false;
}

void NetworkVariableBase::SendDelta(std::span<const uint8_t> delta) const {
  NetworkObject* object = owner_->networkObject();
  if (!object || !object->IsSpawned()) return;
  NetworkManager* m = object->networkManager();
  std::vector<uint8_t> message;
  WireWriter w(message);
  w.WriteByte(uint8_t(MessageType::Variable));
  w.WriteVarUInt(object->NetworkObjectId());
  w.WriteVarUInt(owner_->networkIndex());
  w.WriteVarUInt(id_);
  w.WriteBytes(delta);
  if (m->IsServer()) {
    m->SendToObservers(*object, message, nullptr, UINT64_MAX);
  } else {
    m->SendToHost(message);
  }
}

// With a count of 3, indices 0 to 2 pass; 3 passes only with endAllowed, as for an insert at the
// end.
bool CheckListIndex(const std::string& list, int index, size_t count, bool endAllowed) {
  if (index >= 0 && (size_t(index) < count || (endAllowed && size_t(index) == count))) return true;
  Log::Error(Str("\"", list, "\": index ", index, " is outside the list of ", count));
  return false;
}

}  // namespace engine::net
