#pragma once
// Helpers shared by the network manager's source files; not part of the public API.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/net/network_component.h"
#include "platform/net/network_object.h"
#include "platform/net/protocol.h"

namespace engine::net {

inline std::string Who(uint64_t clientId) {
  return clientId == kServerClientId ? "the host" : Str("client ", clientId);
}

inline std::vector<uint8_t> MessageOf(MessageType type) {
  return {uint8_t(type)};
}

template <class F>
void ForEachComponentOf(NetworkObject& o, F&& fn) {
  for (const auto& ref : o.networkComponents())
    if (NetworkComponent* c = ref.get()) fn(*c);
}

}  // namespace engine::net
