/*
 * Builds identical test content on each peer and offers ways to look at the result from outside.
 * RegisterContent supplies templates and scenes by name, SetUpPeer calls it, loads scene 0 and
 * adds the manager, and the lookup helpers then find a Probe by object name or client id. A Probe
 * turns incoming calls, value changes and spawn events into text lines in `seen`, which tests
 * compare word for word. The lookups answer for the peer they run on, so tests call them inside
 * the peer group's Run or Call. Journal instead is shared between peers, which is why it locks.
 */
#pragma once
// Test content for the network suites: a networked component that records
// what runs on its peer, a player template, a spawnable thing, and two scenes
// with a placed network object each.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "platform/net/network_variable.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/testing/peer_group.h"

namespace nettest {

using namespace engine;
using namespace engine::net;

// A record equal by its id alone, like the game's player record.
struct Record {
  // 8 bytes of id plus 4 of kills. The struct is usually padded to 16 in memory, so sizeof would
  // be the wrong size here.
  static constexpr size_t kWireSize = 12;
  uint64_t id = 0;
  int32_t kills = 0;
  // Ignores kills: {3, 0} equals {3, 99}. Code that detects changes with this operator would miss
  // a new kill count.
  bool operator==(const Record& o) const { return id == o.id; }
  // `out` must have room for kWireSize bytes. Fields are copied in the machine's own byte order,
  // so both ends must share it.
  void Write(uint8_t* out) const {
    std::memcpy(out, &id, 8);
    std::memcpy(out + 8, &kills, 4);
  }
  // Short input is refused before either field is touched; bytes past the twelfth are ignored.
  bool Read(const uint8_t* in, size_t size) {
    if (size < kWireSize) return false;
    std::memcpy(&id, in, 8);
    std::memcpy(&kills, in + 8, 4);
    return true;
  }
};

// 21 bytes, like a damage hit: three floats for the point, two more, a flag.
struct Hit {
  Vec3 point{0};
  float voxelSize = 0, radius = 0;
  bool flammable = false;
};

}  // namespace nettest

// A value type with a serializer of its own.
template <>
struct engine::net::Serializer<nettest::Hit> {
  // 12 bytes of point, 4 + 4 for the two floats and 1 for the flag. Keep it in step with Write and
  // Read.
  static constexpr size_t kMinSize = 21;
  static void Write(WireWriter& w, const nettest::Hit& h) {
    w.Write(h.point);
    w.Write(h.voxelSize);
    w.Write(h.radius);
    w.Write(h.flammable);
  }
  // Must read in the order Write wrote. The chain stops at the first failed read, so after false
  // `h` may be partly filled.
  static bool Read(WireReader& r, nettest::Hit& h) {
    return r.Read(h.point) && r.Read(h.voxelSize) && r.Read(h.radius) && r.Read(h.flammable);
  }
};

namespace nettest {

class Probe : public NetworkComponent {
 public:
  ServerRpc<int32_t> Owned_ServerRpc{this, "Owned_ServerRpc", &Probe::OnOwned};
  ServerRpc<std::string> Anyone_ServerRpc{this, "Anyone_ServerRpc", &Probe::OnAnyone, RpcCaller::Any};
  ServerRpc<Hit> Relay_ServerRpc{this, "Relay_ServerRpc", &Probe::OnRelay, RpcCaller::Any};
  ClientRpc<std::string> Note_ClientRpc{this, "Note_ClientRpc", &Probe::OnNote};
  ClientRpc<Hit> Hit_ClientRpc{this, "Hit_ClientRpc", &Probe::OnHit};
  ClientRpc<std::vector<float>> Bulk_ClientRpc{this, "Bulk_ClientRpc", &Probe::OnBulk};
  NetworkVariable<int32_t> counter{this, "counter"};
  NetworkVariable<Record> record{this, "record"};
  NetworkVariable<float> ownerValue{this, "ownerValue", 0.f, NetworkWritePermission::Owner};
  NetworkList<Record> records{this, "records"};

  // Tests match these lines exactly, so a changed format in any handler below breaks their
  // expectations.
  std::vector<std::string> seen;  // calls and events on this peer, in order
  std::vector<float> bulk;
  int hits = 0;
  // Taken in OnNetworkSpawn, because whether the spawn came before or after the connection cannot
  // be told later.
  bool connectedAtSpawn = false;
  bool relayToOthers = false;  // host: pass relayed hits on to every other client

  // The lambdas capture `this`; the events are members of the same object, so they do not outlive
  // it.
  void Awake() override {
    record.onValueChanged += [this](const Record& a, const Record& b) {
      seen.push_back(Str("record ", a.id, "/", a.kills, " -> ", b.id, "/", b.kills));
    };
    records.onListChanged += [this](const NetworkListEvent<Record>& e) {
      // The event type is written as its number: Set(1, {1, 4}) gives "list 4 @1 1/4".
      seen.push_back(Str("list ", int(e.type), " @", e.index, " ", e.value.id, "/", e.value.kills));
    };
  }
  void OnNetworkSpawn() override {
    NetworkManager* m = networkManager();
    connectedAtSpawn = m && m->IsConnectedClient();
    seen.push_back("spawn");
  }
  void OnNetworkDespawn() override { seen.push_back("despawn"); }
  void OnGainedOwnership() override { seen.push_back("gained"); }
  void OnLostOwnership() override { seen.push_back("lost"); }

 private:
  void OnOwned(int32_t v, const RpcContext& rpc) { seen.push_back(Str("owned ", v, " from ", rpc.senderClientId)); }
  void OnAnyone(const std::string& s, const RpcContext& rpc) {
    seen.push_back(Str("anyone ", s, " from ", rpc.senderClientId));
  }
  // Counts each hit, but passes it on only when relayToOthers is set. With clients 0, 1 and 2 and
  // sender 1, `others` becomes {2}. The host is left out because a client call listing it would
  // run OnHit here and count the same hit twice.
  void OnRelay(const Hit& h, const RpcContext& rpc) {
    ++hits;
    if (!relayToOthers) return;
    std::vector<uint64_t> others;
    for (uint64_t id : networkManager()->ConnectedClientsIds())
      if (id != rpc.senderClientId && id != kServerClientId) others.push_back(id);
    Hit_ClientRpc.To(others, h);
  }
  void OnNote(const std::string& s) { seen.push_back("note " + s); }
  void OnHit(const Hit& h) {
    ++hits;
    seen.push_back(Str("hit ", h.point.x, " ", h.flammable));
  }
  void OnBulk(const std::vector<float>& v) { bulk = v; }
};

// Cross-thread record of events in the order peers raised them.
class Journal {
 public:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  // Returns a copy made under the lock, so the caller can walk it while other peers keep adding.
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

inline void RegisterContent() {
  Resources::Register("Test/Player", [](SceneObject& root) {
    root.AddComponent<NetworkObject>();
    root.AddComponent<Probe>();
    // The owning client writes the player's pose; "Test/Thing" leaves this unset, so the host
    // moves it.
    root.AddComponent<NetworkTransform>()->ownerAuthoritative = true;
  });
  Resources::Register("Test/Thing", [](SceneObject& root) {
    root.AddComponent<NetworkObject>();
    root.AddComponent<Probe>();
    auto* t = root.AddComponent<NetworkTransform>();
    // Lets the pose test see a teleport's new scale on the clients.
    t->syncScale = true;
  });
  // The placed objects of the two scenes have different names, so finding "Placed" or "MapPlaced"
  // tells which scene a peer is in.
  SceneManager::Register(0, "Menu", [] {
    SceneObject::Create("Scenery");
    SceneObject* placed = SceneObject::Create("Placed");
    placed->AddComponent<NetworkObject>();
    placed->AddComponent<Probe>();
  });
  SceneManager::Register(1, "Map", [] {
    SceneObject::Create("Ground");
    SceneObject::Create("Tree");
    SceneObject* placed = SceneObject::Create("MapPlaced");
    placed->AddComponent<NetworkObject>();
    placed->AddComponent<Probe>();
  });
}

// Content, scene 0 and a network manager on the calling peer.
inline NetworkManager* SetUpPeer(std::unique_ptr<Transport> transport) {
  // Has to come first: loading scene 0 and looking up "Test/Player" both rely on what it
  // registers.
  RegisterContent();
  Runtime::Get().LoadSceneNow(0);
  SceneObject* o = SceneObject::Create("NetworkManager");
  auto* m = o->AddComponent<NetworkManager>();
  m->SetTransport(std::move(transport));
  m->playerTemplate = Resources::Load("Test/Player");
  return m;
}

// Needs a current manager on the calling peer, which SetUpPeer provides.
inline NetworkManager& Net() {
  return *NetworkManager::current();
}

// Real sockets: frames of the client (peer 1), and of the host (peer 0) while
// `hostRuns`, with a short pause between them, for `span` of real time.
inline void RunFor(engine::testing::PeerGroup& group, std::chrono::milliseconds span, bool hostRuns) {
  // The deadline is checked between rounds, so the last round may run past it, and a zero span
  // runs no frames.
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    if (hostRuns) group.Run(0, [] { Runtime::Get().Frame(); });
    group.Run(1, [] { Runtime::Get().Frame(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The approval callback undoes this with Utf16FromLeBytes and Utf16ToUtf8, so names outside Latin
// script survive the trip.
inline std::vector<uint8_t> Utf16Payload(const std::string& name) {
  return Utf16ToLeBytes(Utf8ToUtf16(name));
}

// Null if the object or its Probe does not exist. Names need not be unique: tests that spawn
// several Things find them by network id instead.
inline Probe* ProbeOn(const char* objectName) {
  SceneObject* o = SceneObject::Find(objectName);
  return o ? o->GetComponent<Probe>() : nullptr;
}

inline Probe* PlayerProbe(uint64_t clientId) {
  NetworkObject* o = Net().GetPlayerObject(clientId);
  return o ? o->GetComponent<Probe>() : nullptr;
}

// The counter is shared by all tests in the process, so repeating a test still gives a new
// address: "Name-0", then "Name-1". Outside a running test the prefix is "net".
inline std::string UniqueAddress() {
  static std::atomic<int> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return Str(info ? info->name() : "net", "-", counter++);
}

// Compares whole lines, not parts: "owned 5" does not match "owned 5 from 1".
inline bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

}  // namespace nettest
