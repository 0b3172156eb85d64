#pragma once
// Frames between a relay peer (RelayTransport) and the relay server, over
// ENet: channel 0 reliable and ordered, channel 1 unreliable. A peer first
// binds to an allocation with the connection data the services issued to it
// and a proof that it holds the allocation's key; everything else is refused
// until then. Data frames keep the channel they came on.
//
//   peer -> relay  Bind   role(1) allocation id(16) data length(1) data proof(32)
//   relay -> peer  Bound  connection id(4)
//   relay -> peer  Refused  reason (UTF-8, the rest of the frame)
//   relay -> host  Joined  connection id(4) player id (the rest)
//   relay -> host  Left    connection id(4)
//   host <-> relay Data    connection id(4) payload
//   joiner <-> relay Data  payload
//   host -> relay  Close   connection id(4): ends that joiner's link after what was sent to it
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/core/sha256.h"

namespace engine::net::relay {

enum class Frame : uint8_t { Bind = 1, Bound = 2, Refused = 3, Joined = 4, Left = 5, Data = 6, Close = 7 };
enum class Role : uint8_t { Host = 0, Joiner = 1 };

constexpr size_t kAllocationIdSize = 16;
constexpr size_t kMaxConnectionData = 255;
constexpr size_t kProofSize = 32;
// Room for a frame's header on top of a transport packet.
constexpr size_t kFrameOverhead = 16;

inline Digest Proof(std::span<const uint8_t> key, std::span<const uint8_t> allocationId,
                    std::span<const uint8_t> connectionData) {
  std::vector<uint8_t> message(allocationId.begin(), allocationId.end());
  message.insert(message.end(), connectionData.begin(), connectionData.end());
  return HmacSha256(key, message);
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace engine::net::relay
