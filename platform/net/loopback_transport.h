#pragma once
// LoopbackTransport: links between peers of one process (tests, the
// single-process harness). A host listens under a name; clients connect to
// it. Packets arrive in order, none is lost, and each side sees them at its
// next Poll, so lockstep runs are repeatable. Each side's Flush (once per
// frame) counts as keep-alive traffic on its links, as ENet's pings do, so a
// link is heard from while the peer at its other end runs; times are the
// receiving peer's real time.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/net/transport.h"

namespace engine::net {

class LoopbackTransport final : public Transport {
 public:
  explicit LoopbackTransport(std::string address = "loopback");
  ~LoopbackTransport() override;

  const std::string& address() const { return address_; }
  void SetAddress(std::string address) { address_ = std::move(address); }
  // Client: the identity the host's side vouches for (tests of kicks by identity).
  void SetIdentity(std::string identity) { identity_ = std::move(identity); }

  bool StartHost(int maxConnections) override;
  bool StartClient() override;
  bool Poll(TransportEvent& event) override;
  void Send(ConnectionId connection, Channel channel, std::span<const uint8_t> packet) override;
  void Flush() override;
  void Disconnect(ConnectionId connection) override;
  uint32_t RoundTripTimeMs(ConnectionId) const override { return 0; }
  double SecondsSinceLastReceive(ConnectionId connection) const override;
  void Shutdown() override;
  std::string VouchedIdentity(ConnectionId connection) const override;
  std::string Describe() const override { return "loopback \"" + address_ + "\""; }

  struct Mailbox;
  struct Link;
  struct Listener;

 private:
  struct Heard {
    uint64_t beats = 0;
    double at = 0;
  };
  // Notes the flushes of the other ends since the last look.
  void NoteBeats();
  void NoteHeard(ConnectionId connection);

  std::string address_;
  std::string identity_;
  std::shared_ptr<Mailbox> box_;
  std::shared_ptr<Listener> listener_;  // when hosting
  std::shared_ptr<Link> link_;          // when a client
  std::unordered_map<ConnectionId, Heard> heard_;
};

}  // namespace engine::net
