/*
 * Carries the traffic between a host and its joiners over one ENet connection to a relay. Open
 * starts connecting, and Poll services the socket: it answers the ENet connect with a Bind frame
 * and passes incoming frames to Handle, which turns them into transport events. Until the relay
 * answers with Bound, Send drops its packets. On the host, joiners_ holds the live connection ids
 * and decides which frames are accepted. After Shutdown, Poll yields nothing and Linger has to be
 * called until it returns false, which frees the socket.
 */
#include "platform/net/relay_transport.h"

#include <enet/enet.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/core/log.h"
#include "platform/net/enet_transport.h"
#include "platform/net/relay_protocol.h"

namespace engine::net {
namespace {
using relay::Frame;
constexpr size_t kChannels = 2;
constexpr double kLingerSeconds = 1.0;
// 8 MiB, the most received data ENet holds for the peer while it waits to be delivered.
constexpr size_t kMaxWaitingData = 8u << 20;
// How often a host with nothing to say tells its joiners it is alive.
constexpr double kKeepAliveSeconds = 0.5;

bool InitEnet() {
  const bool ok = EnetLibraryReady();
  if (!ok) Log::Error("ENet could not be initialised");
  return ok;
}

// A steady clock, so a change of the system time neither stretches nor cuts a deadline or a
// silence.
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

TransportEvent Event(TransportEvent::Type type, ConnectionId connection) {
  TransportEvent e;
  e.type = type;
  e.connection = connection;
  return e;
}
}  // namespace

RelayTransport::~RelayTransport() {
  Destroy();
}

// Flushes first, since destroying the ENet host discards what is still queued. That also frees the
// peer, so relay_ must be cleared with it. refusal_ is kept, so the reason outlives the link until
// the next Open.
void RelayTransport::Destroy() {
  if (host_) {
    enet_host_flush(host_);
    enet_host_destroy(host_);
  }
  host_ = nullptr;
  relay_ = nullptr;
  hosting_ = false;
  bound_ = false;
  lingering_ = false;
  linkLost_ = false;
  joiners_.clear();
}

// True means only that connecting has begun; whether the relay accepts shows later, through Poll.
// A link still open is dropped first.
bool RelayTransport::Open(bool host) {
  Destroy();
  refusal_.clear();
  if (!InitEnet()) return false;
  // The Bind frame gives the connection data's length in one byte, hence the upper limit.
  if (data_.allocationIdBytes.size() != relay::kAllocationIdSize || data_.connectionData.empty() ||
      data_.connectionData.size() > relay::kMaxConnectionData || data_.port == 0) {
    Log::Error("relay: no allocation to bind to");
    return false;
  }
  ENetAddress address{};
  if (enet_address_set_host_ip(&address, data_.address.c_str()) != 0) {
    Log::Error(Str("relay: \"", data_.address, "\" is not an IPv4 address"));
    return false;
  }
  address.port = data_.port;
  // No address to listen on and a single peer, the relay: joiners never get ENet peers of their
  // own here. The zeros leave bandwidth unlimited.
  host_ = enet_host_create(nullptr, 1, kChannels, 0, 0);
  if (!host_) {
    Log::Error("relay: cannot create a UDP socket");
    return false;
  }
  // Leaves room for the frame header, so a payload of exactly kMaxPacketSize still fits with the
  // host's 5 bytes in front.
  host_->maximumPacketSize = kMaxPacketSize + relay::kFrameOverhead;
  host_->maximumWaitingData = kMaxWaitingData;
  relay_ = enet_host_connect(host_, &address, kChannels, 0);
  if (!relay_) {
    Log::Error("relay: cannot start connecting");
    Destroy();
    return false;
  }
  hosting_ = host;
  return true;
}

bool RelayTransport::StartHost(int) {
  // The relay caps the joiners at the allocation's size.
  return Open(true);
}

bool RelayTransport::StartClient() {
  return Open(false);
}

void RelayTransport::SendFrame(const std::vector<uint8_t>& frame, uint8_t channel) {
  if (!relay_ || relay_->state != ENET_PEER_STATE_CONNECTED) return;
  ENetPacket* p = enet_packet_create(frame.data(), frame.size(), channel == 0 ? ENET_PACKET_FLAG_RELIABLE : 0);
  // ENet takes the packet over only when the send succeeds; otherwise it must be freed here.
  if (p && enet_peer_send(relay_, channel, p) != 0) enet_packet_destroy(p);
}

// True only when `out` holds an event. False covers both malformed frames and those that merely
// change state, so Poll goes on to the next.
bool RelayTransport::Handle(const uint8_t* data, size_t size, uint8_t channel, TransportEvent& out) {
  if (size == 0) return false;
  const Frame type = Frame(data[0]);
  switch (type) {
    case Frame::Bound:
      if (bound_ || size < 5) return false;
      bound_ = true;
      // Starts the silence clock, so a joiner has a valid time before its first data frame.
      lastHostFrame_ = SteadySeconds();
      // The host gets no Connected event for its own bind, only for joiners.
      if (hosting_) return false;
      out = Event(TransportEvent::Type::Connected, kHostConnection);
      return true;
    case Frame::Refused:
      refusal_.assign(reinterpret_cast<const char*>(data + 1), size - 1);
      Log::Error("relay: refused: " + refusal_);
      return false;
    case Frame::Joined: {
      if (!hosting_ || size < 5) return false;
      ConnectionId id = relay::GetU32(data + 1);
      // kHostConnection is reserved for the host, and a repeated id would announce the same joiner
      // twice.
      if (id == kHostConnection || joiners_.count(id)) return false;
      joiners_[id].assign(reinterpret_cast<const char*>(data + 5), size - 5);
      out = Event(TransportEvent::Type::Connected, id);
      return true;
    }
    case Frame::Left: {
      if (!hosting_ || size < 5) return false;
      ConnectionId id = relay::GetU32(data + 1);
      // An id already removed by Disconnect is not found, so a link the host closed itself raises
      // no event.
      if (!joiners_.erase(id)) return false;
      out = Event(TransportEvent::Type::Disconnected, id);
      return true;
    }
    case Frame::Data: {
      if (!bound_) return false;
      // The host's frames carry the joiner's id after the type byte, a joiner's do not: 9 bytes
      // hold 4 of payload for the host, 8 for a joiner.
      size_t header = hosting_ ? 5 : 1;
      if (size < header) return false;
      ConnectionId from = hosting_ ? relay::GetU32(data + 1) : kHostConnection;
      if (hosting_ && !joiners_.count(from)) return false;
      // Set before the test for an empty frame, so keep-alives reset the silence clock too.
      if (!hosting_) lastHostFrame_ = SteadySeconds();
      // An empty frame only says the host is alive.
      if (size == header) return false;
      out = Event(TransportEvent::Type::Data, from);
      out.channel = channel == 0 ? Channel::Reliable : Channel::Unreliable;
      out.data.assign(data + header, data + size);
      return true;
    }
    default:
      return false;
  }
}

// Hands out at most one event per call; call it until it returns false.
bool RelayTransport::Poll(TransportEvent& out) {
  if (!host_ || lingering_) return false;
  if (linkLost_) {
    // The relay is gone: every link through it ends, one event per poll.
    if (!hosting_) {
      linkLost_ = false;
      relay_ = nullptr;
      out = Event(TransportEvent::Type::Disconnected, kHostConnection);
      return true;
    }
    // With three joiners, three polls report a loss each and the fourth returns false. linkLost_
    // stays set on the host, so the socket is not serviced again before a new Open.
    if (joiners_.empty()) return false;
    ConnectionId id = joiners_.begin()->first;
    joiners_.erase(joiners_.begin());
    out = Event(TransportEvent::Type::Disconnected, id);
    return true;
  }
  ENetEvent ev;
  while (enet_host_service(host_, &ev, 0) > 0) {
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        using namespace relay;
        // The frame is 51 bytes plus the connection data: type, role, 16 of id, length and 32 of
        // proof. With 100 bytes of data it is 151 long.
        std::vector<uint8_t> bind{uint8_t(Frame::Bind), uint8_t(hosting_ ? Role::Host : Role::Joiner)};
        bind.insert(bind.end(), data_.allocationIdBytes.begin(), data_.allocationIdBytes.end());
        bind.push_back(uint8_t(data_.connectionData.size()));
        bind.insert(bind.end(), data_.connectionData.begin(), data_.connectionData.end());
        Digest proof = Proof(data_.key, data_.allocationIdBytes, data_.connectionData);
        bind.insert(bind.end(), proof.begin(), proof.end());
        SendFrame(bind, 0);
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE: {
        bool got = Handle(ev.packet->data, ev.packet->dataLength, ev.channelID, out);
        // Handle has copied the payload into `out`, so the packet can be freed before returning.
        enet_packet_destroy(ev.packet);
        if (got) return true;
        break;
      }
      // Also comes when the connection attempt times out, so a joiner that was never bound still
      // gets its Disconnected event. The nested Poll takes the linkLost_ branch and goes no
      // deeper.
      case ENET_EVENT_TYPE_DISCONNECT:
        linkLost_ = true;
        bound_ = false;
        return Poll(out);
      default:
        break;
    }
  }
  return false;
}

void RelayTransport::Send(ConnectionId connection, Channel channel, std::span<const uint8_t> packet) {
  if (lingering_ || !bound_) return;
  if (packet.size() > kMaxPacketSize) {
    Log::Error(Str("relay: packet of ", packet.size(), " bytes refused"));
    return;
  }
  std::vector<uint8_t> frame{uint8_t(Frame::Data)};
  if (hosting_) {
    if (!joiners_.count(connection)) return;
    relay::PutU32(frame, connection);
  } else if (connection != kHostConnection) {
    return;
  }
  frame.insert(frame.end(), packet.begin(), packet.end());
  SendFrame(frame, channel == Channel::Reliable ? 0 : 1);
}

void RelayTransport::Flush() {
  if (!host_) return;
  if (hosting_ && bound_ && !lingering_ && !joiners_.empty()) {
    const double now = SteadySeconds();
    // One timer serves all joiners and runs only when Flush is called. The frames go unreliably,
    // as the next one makes up for a loss.
    if (now - lastKeepAlive_ >= kKeepAliveSeconds) {
      lastKeepAlive_ = now;
      for (const auto& [id, player] : joiners_) {
        std::vector<uint8_t> frame{uint8_t(Frame::Data)};
        relay::PutU32(frame, id);
        SendFrame(frame, 1);
      }
    }
  }
  enet_host_flush(host_);
}

double RelayTransport::SecondsSinceLastReceive(ConnectionId connection) const {
  // Zero where silence is not measured, so a host's joiners never appear silent.
  if (hosting_ || connection != kHostConnection || !bound_) return 0;
  return SteadySeconds() - lastHostFrame_;
}

void RelayTransport::Disconnect(ConnectionId connection) {
  if (hosting_) {
    // The joiner is forgotten at once, so data of its still on the way is ignored.
    if (!joiners_.erase(connection)) return;
    std::vector<uint8_t> frame{uint8_t(Frame::Close)};
    relay::PutU32(frame, connection);
    SendFrame(frame, 0);
    return;
  }
  if (connection == kHostConnection && relay_) {
    // Sends what is queued before disconnecting, while clearing bound_ stops further sends. The
    // Disconnected event follows through Poll.
    enet_peer_disconnect_later(relay_, 0);
    bound_ = false;
  }
}

uint32_t RelayTransport::RoundTripTimeMs(ConnectionId) const {
  // Through the relay: this peer's leg, the one it can measure.
  return relay_ ? relay_->roundTripTime : 0;
}

void RelayTransport::Shutdown() {
  if (!host_ || lingering_) return;
  // The goodbye waits for queued packets, which need the socket serviced a while longer; Linger
  // does that until the deadline.
  if (relay_ && relay_->state != ENET_PEER_STATE_DISCONNECTED) enet_peer_disconnect_later(relay_, 0);
  enet_host_flush(host_);
  joiners_.clear();
  bound_ = false;
  lingering_ = true;
  lingerDeadline_ = SteadySeconds() + kLingerSeconds;
}

// Returns true while it must be called again. Packets that still arrive are freed unread, and the
// socket goes once the relay confirms the disconnect or the deadline passes.
bool RelayTransport::Linger() {
  if (!host_ || !lingering_) return false;
  ENetEvent ev;
  while (enet_host_service(host_, &ev, 0) > 0)
    if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
  const bool open = relay_ && relay_->state != ENET_PEER_STATE_DISCONNECTED;
  if (!open || SteadySeconds() >= lingerDeadline_) {
    Destroy();
    return false;
  }
  return true;
}

// The player id the relay sent in its Joined frame; empty for an unknown connection or one that
// has ended.
std::string RelayTransport::VouchedIdentity(ConnectionId connection) const {
  auto it = joiners_.find(connection);
  return it == joiners_.end() ? std::string() : it->second;
}

std::string RelayTransport::Describe() const {
  return Str("relay ", data_.address, ":", data_.port, hosting_ ? " (host)" : "");
}

}  // namespace engine::net
