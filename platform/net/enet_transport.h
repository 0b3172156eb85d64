#pragma once
// EnetTransport: UDP links over ENet. Channel 0 is reliable and ordered,
// channel 1 unreliable. A host bound to port 0 gets a free port from the
// system (boundPort tells which). Shutting down closes every link after what
// was sent on it has been delivered; Linger services that for at most a second.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/net/transport.h"

struct _ENetHost;
struct _ENetPeer;

namespace engine::net {

// Initialises the ENet library once per process (it is process-wide); false when it cannot be.
bool EnetLibraryReady();

class EnetTransport final : public Transport {
 public:
  struct Config {
    // Client: the host's address and port. Host: the port to listen on.
    std::string address = "127.0.0.1";
    uint16_t port = 7777;
    // Host: the address to listen on (empty: every interface).
    std::string bindAddress;
  };
  EnetTransport() = default;
  explicit EnetTransport(Config config) : config_(std::move(config)) {}
  ~EnetTransport() override;

  Config& config() { return config_; }
  // The port the host listens on (0 while not hosting).
  uint16_t boundPort() const { return boundPort_; }
  // UDP payload bytes sent so far (ENet's headers included).
  uint64_t sentBytes() const;

  bool StartHost(int maxConnections) override;
  bool StartClient() override;
  bool Poll(TransportEvent& event) override;
  void Send(ConnectionId connection, Channel channel, std::span<const uint8_t> packet) override;
  void Flush() override;
  void Disconnect(ConnectionId connection) override;
  uint32_t RoundTripTimeMs(ConnectionId connection) const override;
  double SecondsSinceLastReceive(ConnectionId connection) const override;
  void Shutdown() override;
  bool Linger() override;
  std::string Describe() const override;

 private:
  void Destroy();
  _ENetPeer* PeerOf(ConnectionId connection) const;

  Config config_;
  _ENetHost* host_ = nullptr;
  bool hosting_ = false;
  bool lingering_ = false;
  double lingerDeadline_ = 0;
  uint16_t boundPort_ = 0;
  ConnectionId nextId_ = 1;
  std::unordered_map<ConnectionId, _ENetPeer*> peers_;
};

}  // namespace engine::net
