#pragma once
// Transport: moves packets between a host and its clients. One interface for
// the in-process loopback (tests), UDP over ENet, and a relay (ENet to a relay
// server). Each link has a reliable ordered channel and an unreliable one.
// Everything runs on the peer's thread; Poll hands over what arrived.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace engine::net {

// A transport's own number for one link. On a client the host is kHostConnection.
using ConnectionId = uint32_t;
constexpr ConnectionId kHostConnection = 0;

enum class Channel : uint8_t { Reliable = 0, Unreliable = 1 };

// Largest packet handed to a transport; longer messages are split by the
// message stream above it.
constexpr size_t kMaxPacketSize = 64 * 1024;

struct TransportEvent {
  enum class Type { Connected, Disconnected, Data };
  Type type = Type::Data;
  ConnectionId connection = 0;
  Channel channel = Channel::Reliable;
  std::vector<uint8_t> data;
};

class Transport {
 public:
  virtual ~Transport() = default;

  // Listens for clients; false (with an error log) when it cannot.
  virtual bool StartHost(int maxConnections) = 0;
  // Begins connecting to the host; the outcome arrives as an event.
  virtual bool StartClient() = 0;
  // Takes the next event; false when none is waiting.
  virtual bool Poll(TransportEvent& event) = 0;
  // Packets larger than kMaxPacketSize are refused.
  virtual void Send(ConnectionId connection, Channel channel, std::span<const uint8_t> packet) = 0;
  // Pushes out everything sent so far.
  virtual void Flush() = 0;
  // Closes one link once what was sent on it has gone out.
  virtual void Disconnect(ConnectionId connection) = 0;
  // Round-trip time of a link in milliseconds (0 when unknown).
  virtual uint32_t RoundTripTimeMs(ConnectionId connection) const = 0;
  // Seconds since anything last arrived on a link: its packets, or the
  // keep-alive traffic a live peer's transport sends while it has nothing to
  // say (ENet's pings). A peer that stops running stops both. 0 when unknown.
  virtual double SecondsSinceLastReceive(ConnectionId /*connection*/) const { return 0; }
  // Closes every link (after what was sent) and stops listening.
  virtual void Shutdown() = 0;
  // Host: who the transport vouches a link belongs to (the joiner's player id
  // over a relay); empty when it cannot tell.
  virtual std::string VouchedIdentity(ConnectionId /*connection*/) const { return {}; }
  // After Shutdown: services closing links; true while some remain.
  virtual bool Linger() { return false; }
  virtual std::string Describe() const = 0;
};

}  // namespace engine::net
