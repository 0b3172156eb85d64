/*
 * Connects peers of one process by passing events through mutex-guarded queues. StartHost
 * publishes a listener in a process-wide registry, and StartClient looks it up by address, builds
 * a link that holds both ends' queues and puts a Connected event in each. From then on Send and
 * Disconnect push into the other end's queue, while Poll pops from the peer's own. Flush moves no
 * data: it raises a counter on the link, which the other end reads once its queue is drained to
 * keep SecondsSinceLastReceive small.
 */
#include "platform/net/loopback_transport.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/core/log.h"
#include "platform/core/time.h"

namespace engine::net {

// One queue per peer. A host's queue is shared by all its links, so events from different clients
// come out in the order they were pushed.
struct LoopbackTransport::Mailbox {
  std::mutex mutex;
  std::deque<TransportEvent> events;

  void Push(TransportEvent e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(e));
  }
  bool Pop(TransportEvent& e) {
    std::lock_guard<std::mutex> lock(mutex);
    if (events.empty()) return false;
    e = std::move(events.front());
    events.pop_front();
    return true;
  }
};

// State shared by both ends, held by the host's map and by the client. The pointer back to the
// listener is weak because the listener owns the link through that map; a strong one would form a
// cycle and keep both alive.
struct LoopbackTransport::Link {
  std::shared_ptr<Mailbox> hostBox, clientBox;
  std::weak_ptr<Listener> listener;
  ConnectionId hostSideId = 0;
  std::string identity;
  // The end that flips this from true to false is the one that reports the disconnect, so closing
  // from both sides at once yields one event, not two.
  std::atomic<bool> open{true};
  // Flushes of each end so far.
  std::atomic<uint64_t> hostBeats{0}, clientBeats{0};
};

struct LoopbackTransport::Listener {
  std::shared_ptr<Mailbox> box;
  std::mutex mutex;
  std::unordered_map<ConnectionId, std::shared_ptr<Link>> links;
  // Counts up and is not reused while the listener lives, so a late call with a departed client's
  // id cannot reach a newer client.
  ConnectionId nextId = 1;
  int maxConnections = 0;

  void Forget(ConnectionId id) {
    std::lock_guard<std::mutex> lock(mutex);
    links.erase(id);
  }
};

namespace {
struct Registry {
  std::mutex mutex;
  // Weak, so the registry does not keep a host alive; StartHost treats an expired entry as a free
  // address.
  std::map<std::string, std::weak_ptr<LoopbackTransport::Listener>> listeners;
};
Registry& TheRegistry() {
  // rubble:shared-static peers of one process find each other's listeners here (guarded by its mutex)
  static Registry registry;
  return registry;
}

TransportEvent MakeEvent(TransportEvent::Type type, ConnectionId connection) {
  TransportEvent e;
  e.type = type;
  e.connection = connection;
  return e;
}
}  // namespace

LoopbackTransport::LoopbackTransport(std::string address) : address_(std::move(address)) {}

LoopbackTransport::~LoopbackTransport() {
  Shutdown();
}

bool LoopbackTransport::StartHost(int maxConnections) {
  // Releases this transport's own listener first; otherwise restarting on the same address would
  // find it in use.
  Shutdown();
  auto listener = std::make_shared<Listener>();
  listener->box = std::make_shared<Mailbox>();
  listener->maxConnections = maxConnections;
  Registry& reg = TheRegistry();
  {
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto& slot = reg.listeners[address_];
    // Checked and claimed under one lock, so two hosts cannot both take the address. On failure
    // box_ stays null and Poll returns false.
    if (slot.lock()) {
      Log::Error(Str("loopback address \"", address_, "\" is already in use"));
      return false;
    }
    slot = listener;
  }
  listener_ = listener;
  box_ = listener->box;
  return true;
}

bool LoopbackTransport::StartClient() {
  Shutdown();
  box_ = std::make_shared<Mailbox>();
  std::shared_ptr<Listener> listener;
  {
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.listeners.find(address_);
    if (it != reg.listeners.end()) listener = it->second.lock();
  }
  if (!listener) {
    // With no host the start still succeeds; the caller learns of the failure from a Disconnected
    // event at its next Poll.
    box_->Push(MakeEvent(TransportEvent::Type::Disconnected, kHostConnection));
    return true;
  }
  auto link = std::make_shared<Link>();
  link->hostBox = listener->box;
  link->clientBox = box_;
  link->listener = listener;
  link->identity = identity_;
  {
    std::lock_guard<std::mutex> lock(listener->mutex);
    // The limit is tested and the slot taken under one lock. With maxConnections 2 and two links
    // open, a third client gets Disconnected and its link_ stays null, so its sends go nowhere.
    if (int(listener->links.size()) >= listener->maxConnections) {
      box_->Push(MakeEvent(TransportEvent::Type::Disconnected, kHostConnection));
      return true;
    }
    link->hostSideId = listener->nextId++;
    listener->links[link->hostSideId] = link;
  }
  link_ = link;
  // Pushed only after the link is in the map, so a host that answers the Connected event at once
  // finds the connection.
  listener->box->Push(MakeEvent(TransportEvent::Type::Connected, link->hostSideId));
  box_->Push(MakeEvent(TransportEvent::Type::Connected, kHostConnection));
  return true;
}

bool LoopbackTransport::Poll(TransportEvent& event) {
  if (!box_) return false;
  if (!box_->Pop(event)) {
    // Reached once per drained queue, after Connected events have created the heard_ entries that
    // NoteBeats needs.
    NoteBeats();
    return false;
  }
  if (event.type == TransportEvent::Type::Disconnected)
    heard_.erase(event.connection);
  else
    NoteHeard(event.connection);
  return true;
}

void LoopbackTransport::NoteHeard(ConnectionId connection) {
  heard_[connection].at = Time::realtimeAsDouble();
}

// A changed counter means the other end has flushed since the last look. If 3 was stored and the
// link now shows 5, the time is renewed and 5 kept; if the next look still shows 5, the time
// stands and the silence grows. Connections without an entry are skipped, so a link is not tracked
// before its Connected event is polled.
void LoopbackTransport::NoteBeats() {
  auto note = [&](ConnectionId id, uint64_t beats) {
    auto it = heard_.find(id);
    if (it == heard_.end() || it->second.beats == beats) return;
    it->second.beats = beats;
    it->second.at = Time::realtimeAsDouble();
  };
  if (listener_) {
    std::lock_guard<std::mutex> lock(listener_->mutex);
    for (auto& [id, link] : listener_->links) note(id, link->clientBeats.load());
  } else if (link_) {
    note(kHostConnection, link_->hostBeats.load());
  }
}

void LoopbackTransport::Flush() {
  if (listener_) {
    std::lock_guard<std::mutex> lock(listener_->mutex);
    for (auto& [id, link] : listener_->links) ++link->hostBeats;
  } else if (link_) {
    ++link_->clientBeats;
  }
}

double LoopbackTransport::SecondsSinceLastReceive(ConnectionId connection) const {
  auto it = heard_.find(connection);
  // An unknown connection reports 0, the same as one heard from just now.
  return it == heard_.end() ? 0 : Time::realtimeAsDouble() - it->second.at;
}

void LoopbackTransport::Send(ConnectionId connection, Channel channel, std::span<const uint8_t> packet) {
  if (packet.size() > kMaxPacketSize) {
    Log::Error(Str("loopback: packet of ", packet.size(), " bytes refused"));
    return;
  }
  // A shared copy keeps the link alive after the lock is released, even if another thread drops it
  // from the map before the push.
  std::shared_ptr<Link> link;
  if (listener_) {
    std::lock_guard<std::mutex> lock(listener_->mutex);
    auto it = listener_->links.find(connection);
    if (it != listener_->links.end()) link = it->second;
  } else if (connection == kHostConnection) {
    link = link_;
  }
  if (!link || !link->open) return;
  // The event carries the receiver's name for the sender: a client knows the host as
  // kHostConnection, the host knows the client by hostSideId.
  TransportEvent e = MakeEvent(TransportEvent::Type::Data, listener_ ? kHostConnection : link->hostSideId);
  e.channel = channel;
  e.data.assign(packet.begin(), packet.end());
  (listener_ ? link->clientBox : link->hostBox)->Push(std::move(e));
}

std::string LoopbackTransport::VouchedIdentity(ConnectionId connection) const {
  if (!listener_) return {};
  std::lock_guard<std::mutex> lock(listener_->mutex);
  auto it = listener_->links.find(connection);
  // This is the identity copied when the client connected; a later SetIdentity shows only after a
  // new StartClient.
  return it == listener_->links.end() ? std::string() : it->second->identity;
}

// Only the other end gets a Disconnected event; the caller's own queue receives none.
void LoopbackTransport::Disconnect(ConnectionId connection) {
  if (listener_) {
    std::shared_ptr<Link> link;
    {
      std::lock_guard<std::mutex> lock(listener_->mutex);
      auto it = listener_->links.find(connection);
      if (it == listener_->links.end()) return;
      link = it->second;
      listener_->links.erase(it);
    }
    if (link->open.exchange(false))
      link->clientBox->Push(MakeEvent(TransportEvent::Type::Disconnected, kHostConnection));
  } else if (link_ && connection == kHostConnection) {
    std::shared_ptr<Link> link = std::move(link_);
    link_.reset();
    if (link->open.exchange(false)) {
      link->hostBox->Push(MakeEvent(TransportEvent::Type::Disconnected, link->hostSideId));
      // Frees the client's place under maxConnections right away, before the host has polled the
      // event.
      if (auto l = link->listener.lock()) l->Forget(link->hostSideId);
    }
  }
}

void LoopbackTransport::Shutdown() {
  if (listener_) {
    {
      Registry& reg = TheRegistry();
      std::lock_guard<std::mutex> lock(reg.mutex);
      auto it = reg.listeners.find(address_);
      // The address may have been changed since StartHost, so the entry goes only if it is this
      // listener's and not another host's.
      if (it != reg.listeners.end() && it->second.lock() == listener_) reg.listeners.erase(it);
    }
    std::unordered_map<ConnectionId, std::shared_ptr<Link>> links;
    {
      std::lock_guard<std::mutex> lock(listener_->mutex);
      links.swap(listener_->links);
    }
    for (auto& [id, link] : links)
      if (link->open.exchange(false))
        link->clientBox->Push(MakeEvent(TransportEvent::Type::Disconnected, kHostConnection));
    listener_.reset();
  }
  // Relies on listener_ being null by now, since Disconnect would otherwise take its host branch.
  if (link_) Disconnect(kHostConnection);
  box_.reset();
  heard_.clear();
}

}  // namespace engine::net
