/*
 * Carries packets over UDP through one ENet host, either listening for many peers or connecting to
 * one. After a start, the caller drains Poll until it returns false; that also drives ENet's
 * sending and receiving. The peer map holds the links still reported to the caller, and events
 * from a link missing there are swallowed. Shutdown closes the links politely and stops Poll and
 * Send, after which Linger must be called until it returns false.
 */
#include "platform/net/enet_transport.h"

#include <enet/enet.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/core/log.h"

namespace engine::net {
namespace {
// Channel 0 carries reliable packets and channel 1 unreliable ones.
constexpr size_t kChannels = 2;
constexpr double kLingerSeconds = 1.0;
// Bytes a peer may keep waiting in ENet before the application takes them.
constexpr size_t kMaxWaitingData = 8u << 20;

bool InitEnet() {
  const bool ok = EnetLibraryReady();
  if (!ok) Log::Error("ENet could not be initialised");
  return ok;
}

// A steady clock, so that setting the system time cannot move the linger deadline.
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The id is stored in the pointer itself; nothing is allocated behind it.
ConnectionId IdOf(ENetPeer* peer) {
  return ConnectionId(reinterpret_cast<uintptr_t>(peer->data));
}
}  // namespace

bool EnetLibraryReady() {
  // rubble:shared-static ENet's library initialisation is once per process
  static std::once_flag once;
  // rubble:shared-static result of that one initialisation
  static bool ok = false;
  // Later calls get the first result, even a failure. The cleanup is registered only after
  // success.
  std::call_once(once, [] {
    ok = enet_initialize() == 0;
    if (ok) std::atexit(enet_deinitialize);
  });
  return ok;
}

EnetTransport::~EnetTransport() {
  Destroy();
}

// Sends what is queued, then drops the links without telling the peers. It does nothing harmful
// when no host exists, so both starts call it first. The id counter is not reset, so a restarted
// host does not hand out earlier ids again.
void EnetTransport::Destroy() {
  if (host_) {
    enet_host_flush(host_);
    enet_host_destroy(host_);
  }
  host_ = nullptr;
  hosting_ = false;
  lingering_ = false;
  boundPort_ = 0;
  peers_.clear();
}

bool EnetTransport::StartHost(int maxConnections) {
  Destroy();
  if (!InitEnet()) return false;
  ENetAddress address{};
  address.host = ENET_HOST_ANY;
  address.port = config_.port;
  if (!config_.bindAddress.empty() && enet_address_set_host(&address, config_.bindAddress.c_str()) != 0) {
    Log::Error(Str("cannot resolve the address \"", config_.bindAddress, "\""));
    return false;
  }
  host_ = enet_host_create(&address, size_t(maxConnections > 0 ? maxConnections : 1), kChannels, 0, 0);
  if (!host_) {
    Log::Error(Str("cannot listen on UDP port ", config_.port));
    return false;
  }
  host_->maximumPacketSize = kMaxPacketSize;
  host_->maximumWaitingData = kMaxWaitingData;
  ENetAddress bound{};
  // With port 0 the system picks one, so the real port is read back from the socket.
  boundPort_ = enet_socket_get_address(host_->socket, &bound) == 0 ? bound.port : config_.port;
  hosting_ = true;
  return true;
}

bool EnetTransport::StartClient() {
  Destroy();
  if (!InitEnet()) return false;
  ENetAddress address{};
  if (enet_address_set_host(&address, config_.address.c_str()) != 0) {
    Log::Error(Str("cannot resolve the host address \"", config_.address, "\""));
    return false;
  }
  address.port = config_.port;
  host_ = enet_host_create(nullptr, 1, kChannels, 0, 0);
  if (!host_) {
    Log::Error("cannot create a UDP socket");
    return false;
  }
  host_->maximumPacketSize = kMaxPacketSize;
  host_->maximumWaitingData = kMaxWaitingData;
  // This only begins the handshake; success is reported later by Poll.
  ENetPeer* peer = enet_host_connect(host_, &address, kChannels, 0);
  if (!peer) {
    Log::Error("cannot start connecting to the host");
    Destroy();
    return false;
  }
  // The id is set before any answer, so an attempt that fails is reported as a disconnect of the
  // host connection.
  peer->data = reinterpret_cast<void*>(uintptr_t(kHostConnection));
  peers_[kHostConnection] = peer;
  return true;
}

// Returns at most one event a call and never waits. Events the caller should not see are skipped
// within the loop.
bool EnetTransport::Poll(TransportEvent& out) {
  if (!host_ || lingering_) return false;
  ENetEvent ev;
  while (enet_host_service(host_, &ev, 0) > 0) {
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        ConnectionId id = kHostConnection;
        // A client's link already has its id from StartClient; a host gives each newcomer the next
        // one.
        if (hosting_) {
          id = nextId_++;
          ev.peer->data = reinterpret_cast<void*>(uintptr_t(id));
          peers_[id] = ev.peer;
        }
        out = TransportEvent{TransportEvent::Type::Connected, id, Channel::Reliable, {}};
        return true;
      }
      case ENET_EVENT_TYPE_RECEIVE: {
        ConnectionId id = IdOf(ev.peer);
        // Data still arriving on a link closed from here. The packet belongs to the receiver and
        // has to be destroyed even when unread.
        if (!peers_.count(id)) {
          enet_packet_destroy(ev.packet);
          continue;
        }
        out = TransportEvent{
            TransportEvent::Type::Data, id, ev.channelID == 0 ? Channel::Reliable : Channel::Unreliable, {}};
        out.data.assign(ev.packet->data, ev.packet->data + ev.packet->dataLength);
        enet_packet_destroy(ev.packet);
        return true;
      }
      case ENET_EVENT_TYPE_DISCONNECT: {
        ConnectionId id = IdOf(ev.peer);
        // Only links still reported open; those closed from here are done.
        if (!peers_.count(id)) continue;
        peers_.erase(id);
        // ENet reuses peer slots, so the old id must not stay behind.
        ev.peer->data = nullptr;
        out = TransportEvent{TransportEvent::Type::Disconnected, id, Channel::Reliable, {}};
        return true;
      }
      default:
        break;
    }
  }
  return false;
}

ENetPeer* EnetTransport::PeerOf(ConnectionId connection) const {
  auto it = peers_.find(connection);
  return it == peers_.end() ? nullptr : it->second;
}

// Packets to an unknown or not fully connected link are dropped without a message; nothing is
// queued for later.
void EnetTransport::Send(ConnectionId connection, Channel channel, std::span<const uint8_t> packet) {
  if (lingering_) return;
  if (packet.size() > kMaxPacketSize) {
    Log::Error(Str("ENet: packet of ", packet.size(), " bytes refused"));
    return;
  }
  ENetPeer* peer = PeerOf(connection);
  if (!peer || peer->state != ENET_PEER_STATE_CONNECTED) return;
  ENetPacket* p =
      enet_packet_create(packet.data(), packet.size(), channel == Channel::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (!p) return;
  // ENet takes the packet over only when the send succeeds; otherwise it is still ours to free.
  if (enet_peer_send(peer, channel == Channel::Reliable ? 0 : 1, p) != 0) enet_packet_destroy(p);
}

void EnetTransport::Flush() {
  if (host_) enet_host_flush(host_);
}

// Packets already queued go out before the link closes. Erasing the entry first is what keeps the
// later disconnect event from being reported.
void EnetTransport::Disconnect(ConnectionId connection) {
  ENetPeer* peer = PeerOf(connection);
  if (!peer) return;
  peers_.erase(connection);
  enet_peer_disconnect_later(peer, 0);
  // Nothing more is reported for this link.
  peer->data = reinterpret_cast<void*>(uintptr_t(0xFFFFFFFFu));
}

uint32_t EnetTransport::RoundTripTimeMs(ConnectionId connection) const {
  ENetPeer* peer = PeerOf(connection);
  return peer ? peer->roundTripTime : 0;
}

// Times are 32-bit milliseconds, and unsigned subtraction stays right when the clock wraps. A note
// at 1005 read against a clock of 1000 gives a huge difference, which counts as 0.
double EnetTransport::SecondsSinceLastReceive(ConnectionId connection) const {
  ENetPeer* peer = PeerOf(connection);
  if (!peer || peer->state != ENET_PEER_STATE_CONNECTED) return 0;
  // ENet notes the time of every acknowledgement from the peer, its pings' among them.
  const uint32_t since = enet_time_get() - peer->lastReceiveTime;
  // A note taken later in this frame than the clock read reads as none.
  return since > 0x7FFFFFFFu ? 0.0 : double(since) / 1000.0;
}

void EnetTransport::Shutdown() {
  if (!host_ || lingering_) return;
  // Walks all of ENet's slots, not the map, so links still connecting or already closing are
  // included.
  for (size_t i = 0; i < host_->peerCount; ++i) {
    ENetPeer* peer = &host_->peers[i];
    if (peer->state != ENET_PEER_STATE_DISCONNECTED) enet_peer_disconnect_later(peer, 0);
  }
  enet_host_flush(host_);
  peers_.clear();
  lingering_ = true;
  lingerDeadline_ = SteadySeconds() + kLingerSeconds;
}

// Servicing the host is what moves the farewells and their acknowledgements along; data that still
// arrives is thrown away.
bool EnetTransport::Linger() {
  if (!host_ || !lingering_) return false;
  ENetEvent ev;
  while (enet_host_service(host_, &ev, 0) > 0)
    if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
  bool open = false;
  for (size_t i = 0; i < host_->peerCount; ++i)
    if (host_->peers[i].state != ENET_PEER_STATE_DISCONNECTED) open = true;
  // A peer that never answers holds this up for one second at most, then everything is destroyed.
  if (!open || SteadySeconds() >= lingerDeadline_) {
    Destroy();
    return false;
  }
  return true;
}

// Counts from the creation of the current host, so it falls back to 0 once that is destroyed.
uint64_t EnetTransport::sentBytes() const {
  return host_ ? host_->totalSentData : 0;
}

std::string EnetTransport::Describe() const {
  if (hosting_)
    return Str("UDP ", config_.bindAddress.empty() ? std::string("*") : config_.bindAddress, ":", boundPort_);
  return Str("UDP ", config_.address, ":", config_.port);
}

}  // namespace engine::net
