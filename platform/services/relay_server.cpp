/*
 * Forwards packets between a host and its joiners over ENet, so that they talk through this
 * server. Start opens the port and a thread running Run, which alone works on links_ and rooms_
 * while it lives, so they need no lock. A new peer gets a Link and must send a Bind frame, which
 * LobbyStore checks; bound links of one allocation share a Room. A joiner may send and receive
 * only after Acknowledge, once its host is there too. Links that wait too long are dropped by
 * Expire.
 */
#include "platform/services/relay_server.h"

#include <enet/enet.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/core/log.h"
#include "platform/net/enet_transport.h"
#include "platform/net/relay_protocol.h"
#include "platform/net/transport.h"
#include "platform/services/lobby_store.h"

namespace engine::services {
namespace {
using net::relay::Frame;
constexpr size_t kChannels = 2;

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The peer carries the id of its link, not a pointer, so an event for a link already erased simply
// finds nothing. Zero stands for no link.
uint32_t IdOf(ENetPeer* peer) {
  return uint32_t(reinterpret_cast<uintptr_t>(peer->data));
}
}  // namespace

RelayServer::~RelayServer() {
  Stop();
}

// Ends an earlier run first, so it can be called again. On failure no thread is running and error,
// if given, says why.
bool RelayServer::Start(Config config, std::string* error) {
  Stop();
  config_ = std::move(config);
  if (!net::EnetLibraryReady()) {
    if (error) *error = "ENet could not be initialised";
    return false;
  }
  ENetAddress address{};
  address.host = ENET_HOST_ANY;
  address.port = config_.port;
  if (!config_.bindAddress.empty() && enet_address_set_host(&address, config_.bindAddress.c_str()) != 0) {
    if (error) *error = "cannot resolve the relay address " + config_.bindAddress;
    return false;
  }
  host_ = enet_host_create(&address, config_.maxPeers, kChannels, 0, 0);
  if (!host_) {
    if (error) *error = Str("cannot listen on UDP port ", config_.port);
    return false;
  }
  // Leaves space for the frame header, so a packet of the largest size still fits once wrapped.
  host_->maximumPacketSize = net::kMaxPacketSize + net::relay::kFrameOverhead;
  ENetAddress bound{};
  // With port 0 the system picks one, so the real port is read back from the socket.
  port_ = enet_socket_get_address(host_->socket, &bound) == 0 ? bound.port : config_.port;
  // Must come before the thread starts: an earlier Stop may have left it true, and Run would
  // return at once.
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

// The thread is joined before anything is freed, because Run uses the host and the maps without a
// lock. The flush sends what is still queued. A second call finds nothing to do.
void RelayServer::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    thread_.join();
  }
  if (host_) {
    enet_host_flush(host_);
    enet_host_destroy(host_);
    host_ = nullptr;
  }
  links_.clear();
  rooms_.clear();
  port_ = 0;
}

RelayServer::Stats RelayServer::stats() const {
  return Stats{forwarded_.load(), refusedBinds_.load(), droppedFrames_.load()};
}

RelayServer::Link* RelayServer::Find(uint32_t id) {
  auto it = links_.find(id);
  return it == links_.end() ? nullptr : &it->second;
}

// Waits up to 2 ms for a first event, then takes the ones already queued without waiting. Expire
// runs about four times a second, since its timeouts need no finer step.
void RelayServer::Run() {
  double lastExpire = 0;
  while (!stop_) {
    ENetEvent ev;
    int got = enet_host_service(host_, &ev, 2);
    while (got > 0) {
      switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT:
          OnConnect(ev.peer, Now());
          break;
        case ENET_EVENT_TYPE_RECEIVE:
          if (Link* link = Find(IdOf(ev.peer))) OnReceive(*link, ev.channelID, ev.packet->data, ev.packet->dataLength);
          // The packet is freed here whether or not its link was found, so OnReceive must copy
          // whatever it passes on.
          enet_packet_destroy(ev.packet);
          break;
        case ENET_EVENT_TYPE_DISCONNECT:
          OnDisconnect(IdOf(ev.peer));
          ev.peer->data = nullptr;
          break;
        default:
          break;
      }
      got = enet_host_check_events(host_, &ev);
    }
    double now = Now();
    if (now - lastExpire > 0.25) {
      Expire(now);
      lastExpire = now;
    }
  }
}

void RelayServer::OnConnect(ENetPeer* peer, double now) {
  uint32_t id = nextId_++;
  // After the counter wraps, 0 is skipped, as it means no link.
  if (nextId_ == 0) nextId_ = 1;
  peer->data = reinterpret_cast<void*>(uintptr_t(id));
  enet_peer_timeout(peer, 0, config_.timeoutMinimumMs, config_.timeoutMaximumMs);
  Link link;
  link.id = id;
  link.peer = peer;
  link.linkedAt = now;
  links_[id] = std::move(link);
}

void RelayServer::SendTo(Link& link, uint8_t channel, const std::vector<uint8_t>& frame) {
  // Channel 0 is reliable and the other is not; control frames go on channel 0 so they arrive and
  // stay in order.
  ENetPacket* p = enet_packet_create(frame.data(), frame.size(), channel == 0 ? ENET_PACKET_FLAG_RELIABLE : 0);
  // ENet takes over the packet only when the send succeeds; otherwise it must be freed here.
  if (p && enet_peer_send(link.peer, channel, p) != 0) enet_packet_destroy(p);
}

// Sends the reason, then closes once it has gone out. The link is erased at the end, so callers
// must not touch it afterwards. The store is not told: for a link already bound, Expire does that
// first.
void RelayServer::Refuse(Link& link, const std::string& reason) {
  ++refusedBinds_;
  std::vector<uint8_t> frame{uint8_t(Frame::Refused)};
  frame.insert(frame.end(), reason.begin(), reason.end());
  SendTo(link, 0, frame);
  enet_peer_disconnect_later(link.peer, 0);
  // Nothing more is taken from it.
  link.bound = false;
  link.allocationId.clear();
  link.peer->data = reinterpret_cast<void*>(uintptr_t(0));
  links_.erase(link.id);
}

void RelayServer::OnReceive(Link& link, uint8_t channel, const uint8_t* data, size_t size) {
  if (size == 0) {
    ++droppedFrames_;
    return;
  }
  const Frame type = Frame(data[0]);
  if (!link.bound) {
    if (type == Frame::Bind && channel == 0) {
      Bind(link, data + 1, size - 1);
    } else {
      ++droppedFrames_;
      Refuse(link, "Bind first");
    }
    return;
  }
  // Bound links may send data, and the host may also close a joiner; other frames are counted and
  // dropped.
  if (type != Frame::Data && !(link.host && type == Frame::Close)) {
    ++droppedFrames_;
    return;
  }
  auto room = rooms_.find(link.allocationId);
  if (room == rooms_.end()) return;
  if (link.host) {
    // A frame from the host begins with the type and a four-byte joiner id, five bytes in all.
    if (size < 5) {
      ++droppedFrames_;
      return;
    }
    uint32_t target = net::relay::GetU32(data + 1);
    // Only the host's own joiners: frames for another allocation go nowhere.
    Link* joiner = room->second.joiners.count(target) ? Find(target) : nullptr;
    if (!joiner || !joiner->acknowledged) {
      ++droppedFrames_;
      return;
    }
    if (type == Frame::Close) {
      // The joiner stays in the room until its disconnect event, where OnDisconnect gives its seat
      // back.
      enet_peer_disconnect_later(joiner->peer, 0);
      return;
    }
    // The id is taken out on the way to a joiner and put in on the way to the host: 100 bytes of
    // payload arrive from the host as 105 and leave as 101.
    std::vector<uint8_t> frame{uint8_t(Frame::Data)};
    frame.insert(frame.end(), data + 5, data + size);
    SendTo(*joiner, channel, frame);
  } else {
    Link* host = Find(room->second.host);
    if (!host || !link.acknowledged) {
      ++droppedFrames_;
      return;
    }
    std::vector<uint8_t> frame{uint8_t(Frame::Data)};
    net::relay::PutU32(frame, link.id);
    frame.insert(frame.end(), data + 1, data + size);
    SendTo(*host, channel, frame);
  }
  ++forwarded_;
}

void RelayServer::Bind(Link& link, const uint8_t* data, size_t size) {
  using namespace net::relay;
  // Enough to read the role, the allocation id and the length byte below without running past the
  // end.
  if (size < 1 + kAllocationIdSize + 1) return Refuse(link, "Malformed bind");
  const bool asHost = data[0] == uint8_t(Role::Host);
  if (data[0] > uint8_t(Role::Joiner)) return Refuse(link, "Malformed bind");
  std::span<const uint8_t> allocation(data + 1, kAllocationIdSize);
  size_t dataLength = data[1 + kAllocationIdSize];
  size_t at = 2 + kAllocationIdSize;
  // The size must match exactly: role, allocation id, length byte, connection data of that length,
  // then the proof.
  if (size != at + dataLength + kProofSize) return Refuse(link, "Malformed bind");
  std::span<const uint8_t> connectionData(data + at, dataLength);
  std::span<const uint8_t> proof(data + at + dataLength, kProofSize);
  Outcome<RelayBinding> b = store_.BindRelay(allocation, connectionData, proof, asHost);
  if (!b.ok()) return Refuse(link, b.message);
  link.bound = true;
  link.host = asHost;
  link.allocationId = b.value.allocationId;
  link.playerId = b.value.playerId;
  // Either side may bind first, so whoever comes first creates the room.
  Room& room = rooms_[link.allocationId];
  if (asHost) {
    room.host = link.id;
    link.acknowledged = true;
    std::vector<uint8_t> bound{uint8_t(Frame::Bound)};
    PutU32(bound, link.id);
    SendTo(link, 0, bound);
    // Joiners who bound before the host have been waiting and are let in now. The host's own Bound
    // frame went out first, so it arrives before their Joined frames.
    for (uint32_t j : room.joiners)
      if (Link* joiner = Find(j)) Acknowledge(*joiner, link);
  } else {
    room.joiners.insert(link.id);
    if (Link* host = Find(room.host)) Acknowledge(link, *host);
  }
}

void RelayServer::Acknowledge(Link& joiner, Link& host) {
  // Host and joiner can each trigger this, but the joiner is announced only once.
  if (joiner.acknowledged) return;
  joiner.acknowledged = true;
  std::vector<uint8_t> joined{uint8_t(Frame::Joined)};
  net::relay::PutU32(joined, joiner.id);
  joined.insert(joined.end(), joiner.playerId.begin(), joiner.playerId.end());
  SendTo(host, 0, joined);
  std::vector<uint8_t> bound{uint8_t(Frame::Bound)};
  net::relay::PutU32(bound, joiner.id);
  SendTo(joiner, 0, bound);
}

void RelayServer::OnDisconnect(uint32_t id) {
  auto it = links_.find(id);
  if (it == links_.end()) return;
  // Moved out before the erase, as its role and allocation are still needed. A peer that was
  // refused has id 0 by now and stops at the check above.
  Link link = std::move(it->second);
  links_.erase(it);
  if (!link.bound) return;
  auto room = rooms_.find(link.allocationId);
  if (room == rooms_.end()) return;
  if (link.host) {
    // Joiners get what the host sent them before, then their links close.
    for (uint32_t j : room->second.joiners)
      if (Link* joiner = Find(j)) enet_peer_disconnect_later(joiner->peer, 0);
    // The room goes before the joiners' own disconnect events arrive; those then find no room and
    // do not report to an allocation that has ended.
    rooms_.erase(room);
    store_.RelayHostLeft(link.allocationId);
    return;
  }
  room->second.joiners.erase(id);
  store_.RelayJoinerLeft(link.allocationId);
  // The host hears of a leaving joiner only if it was told of the joining.
  if (Link* host = Find(room->second.host); host && link.acknowledged) {
    std::vector<uint8_t> left{uint8_t(Frame::Left)};
    net::relay::PutU32(left, id);
    SendTo(*host, 0, left);
  }
}

void RelayServer::Expire(double now) {
  // Ids are collected first, because Refuse erases from links_ and would upset the loop over it.
  std::vector<uint32_t> late;
  for (auto& [id, link] : links_) {
    if (!link.bound && now - link.linkedAt > config_.bindTimeout) late.push_back(id);
    // Counted from the connection, not from the bind. A host is acknowledged as it binds, so only
    // joiners wait here.
    if (link.bound && !link.acknowledged && now - link.linkedAt > config_.hostWaitTimeout) late.push_back(id);
  }
  for (uint32_t id : late) {
    Link* link = Find(id);
    if (!link) continue;
    if (link->bound) {
      if (auto room = rooms_.find(link->allocationId); room != rooms_.end()) room->second.joiners.erase(id);
      // The seat is returned before Refuse clears the allocation id.
      store_.RelayJoinerLeft(link->allocationId);
    }
    Refuse(*link, link->bound ? "The host is not connected" : "Bind first");
  }
}

}  // namespace engine::services
