#pragma once
// RelayTransport: links through a relay server (ENet to the relay). The host
// and every joiner each hold one ENet link, to the relay, and bind it to an
// allocation with the connection data the online services issued; the relay
// then forwards between the host and its joiners. On the host a joiner is a
// connection of its own, and the player id the relay vouches for is its
// identity. Channels keep their meaning end to end.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/net/transport.h"

struct _ENetHost;
struct _ENetPeer;

namespace engine::net {

// What the transport needs to reach a relay allocation.
struct RelayServerData {
  std::string address;  // IPv4
  uint16_t port = 0;
  std::vector<uint8_t> allocationIdBytes;
  std::vector<uint8_t> key;
  std::vector<uint8_t> connectionData;
  std::vector<uint8_t> hostConnectionData;  // empty on the host
  bool isSecure = false;                    // not supported; ignored
};

class RelayTransport final : public Transport {
 public:
  RelayTransport() = default;
  explicit RelayTransport(RelayServerData data) : data_(std::move(data)) {}
  ~RelayTransport() override;

  void SetRelayServerData(RelayServerData data) { data_ = std::move(data); }
  const RelayServerData& relayServerData() const { return data_; }
  // Bound to the allocation (and, on a joiner, its host is there).
  bool bound() const { return bound_; }
  // Why the relay refused this peer (empty when it did not).
  const std::string& refusal() const { return refusal_; }

  bool StartHost(int maxConnections) override;
  bool StartClient() override;
  bool Poll(TransportEvent& event) override;
  void Send(ConnectionId connection, Channel channel, std::span<const uint8_t> packet) override;
  void Flush() override;
  void Disconnect(ConnectionId connection) override;
  uint32_t RoundTripTimeMs(ConnectionId connection) const override;
  // A joiner: since the last frame its host sent through the relay (the
  // relay's own pings keep only the leg to the relay alive, so the host
  // sends an empty data frame to each joiner while it has nothing to say).
  double SecondsSinceLastReceive(ConnectionId connection) const override;
  void Shutdown() override;
  bool Linger() override;
  std::string VouchedIdentity(ConnectionId connection) const override;
  std::string Describe() const override;

 private:
  bool Open(bool host);
  void Destroy();
  void SendFrame(const std::vector<uint8_t>& frame, uint8_t channel);
  // Turns one frame from the relay into an event; false when it gives none.
  bool Handle(const uint8_t* data, size_t size, uint8_t channel, TransportEvent& out);

  RelayServerData data_;
  _ENetHost* host_ = nullptr;
  _ENetPeer* relay_ = nullptr;
  bool hosting_ = false;
  bool bound_ = false;
  bool lingering_ = false;
  bool linkLost_ = false;
  double lingerDeadline_ = 0;
  // Joiner: steady time of the host's last frame. Host: of the last keep-alive round.
  double lastHostFrame_ = 0;
  double lastKeepAlive_ = 0;
  std::string refusal_;
  // Host: the joiners the relay announced, by connection, with their player ids.
  std::unordered_map<ConnectionId, std::string> joiners_;
};

}  // namespace engine::net
