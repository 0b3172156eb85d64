// Networking: the bytes one remote call with a 21-byte argument takes on the
// wire, and the host's frame while it relays one such call from each of 20
// clients to all the others.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "platform/core/log.h"
#include "platform/net/enet_transport.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/testing/peer_group.h"

using namespace engine;
using namespace engine::net;

namespace {

// Five floats and a flag, packed by hand: the floats fill bytes 0 to 19 and the flag byte 20, so 5
// x 4 + 1 = 21.
struct Hit {  // 21 bytes on the wire, like a damage hit
  static constexpr size_t kWireSize = 21;
  float x = 1, y = 2, z = 3, voxelSize = 0.25f, radius = 0.5f;
  bool flammable = false;
  void Write(uint8_t* out) const {
    // The copy starts at x and runs on through radius, so the five floats must stay together and
    // in the same order here and in Read.
    std::memcpy(out, &x, 20);
    out[20] = flammable;
  }
  bool Read(const uint8_t* in, size_t size) {
    // A short buffer is refused before any field changes; extra bytes in a longer one are ignored.
    if (size < kWireSize) return false;
    std::memcpy(&x, in, 20);
    flammable = in[20] != 0;
    return true;
  }
};

// Carries one call all the way round: Update sends a Hit to the server, OnServer passes it on, and
// OnClient counts its arrival.
class Relay : public NetworkComponent {
 public:
  ServerRpc<Hit> SendDamageToServer_ServerRpc{this, "SendDamageToServer_ServerRpc", &Relay::OnServer, RpcCaller::Any};
  ClientRpc<Hit> SendDamageToClients_ClientRpc{this, "SendDamageToClients_ClientRpc", &Relay::OnClient};
  bool sendEveryFrame = false;
  int received = 0;

  void Update() override {
    if (sendEveryFrame && IsSpawned()) SendDamageToServer_ServerRpc(Hit{});
  }

 private:
  void OnServer(const Hit& hit, const RpcContext& rpc) {
    // Clearing keeps the vector's storage, so relaying many calls a frame does not allocate a new
    // list for each.
    others_.clear();
    // The sender and the host are left out: with 20 clients, each call goes to 19 of them.
    for (uint64_t id : networkManager()->ConnectedClientsIds())
      if (id != rpc.senderClientId && id != kServerClientId) others_.push_back(id);
    SendDamageToClients_ClientRpc.To(others_, hit);
  }
  void OnClient(const Hit&) { ++received; }
  std::vector<uint64_t> others_;
};

// Counts the bytes handed to the transport below.
class CountingTransport final : public Transport {
 public:
  explicit CountingTransport(std::unique_ptr<Transport> inner) : inner_(std::move(inner)) {}
  // Overwritten by each Send, so it must be read right after the frame of interest.
  size_t lastPacket = 0;
  bool StartHost(int n) override { return inner_->StartHost(n); }
  bool StartClient() override { return inner_->StartClient(); }
  bool Poll(TransportEvent& e) override { return inner_->Poll(e); }
  void Send(ConnectionId c, Channel ch, std::span<const uint8_t> p) override {
    lastPacket = p.size();
    inner_->Send(c, ch, p);
  }
  void Flush() override { inner_->Flush(); }
  void Disconnect(ConnectionId c) override { inner_->Disconnect(c); }
  uint32_t RoundTripTimeMs(ConnectionId c) const override { return inner_->RoundTripTimeMs(c); }
  void Shutdown() override { inner_->Shutdown(); }
  std::string Describe() const override { return inner_->Describe(); }

 private:
  std::unique_ptr<Transport> inner_;
};

// Runs once for each peer. The scene holding the Relay is loaded before the NetworkManager is
// created, and the transport is set before Connect starts anything.
void SetUpPeer(std::unique_ptr<Transport> transport) {
  Log::SetEcho(false);
  SceneManager::Register(0, "Menu", [] {
    SceneObject* o = SceneObject::Create("Relay");
    o->AddComponent<NetworkObject>();
    o->AddComponent<Relay>();
  });
  Runtime::Get().LoadSceneNow(0);
  auto* m = SceneObject::Create("NetworkManager")->AddComponent<NetworkManager>();
  m->SetTransport(std::move(transport));
}

// Searches the current peer's scene, so call it inside group.Run or group.Call, once SetUpPeer has
// loaded that scene.
Relay& TheRelay() {
  return *SceneObject::Find("Relay")->GetComponent<Relay>();
}

// Starts the host before the clients, then waits for each client in turn and gives up at the first
// that does not connect.
bool Connect(testing::PeerGroup& group) {
  group.Run(0, [] { NetworkManager::current()->StartHost(); });
  for (int i = 1; i < group.size(); ++i) group.Run(i, [] { NetworkManager::current()->StartClient(); });
  for (int i = 1; i < group.size(); ++i)
    if (!group.StepUntil(i, [] { return NetworkManager::current()->IsConnectedClient(); })) return false;
  group.Step(2);
  return true;
}

void BM_RemoteCallWireBytes(benchmark::State& state) {
  std::string address = "bench-bytes";
  testing::PeerGroup group(
      2, [&](int) { SetUpPeer(std::make_unique<CountingTransport>(std::make_unique<LoopbackTransport>(address))); });
  if (!Connect(group)) return state.SkipWithError("no connection");
  size_t packet = 0;
  for (auto _ : state) {
    // The call, the frame that sends it and the reading of its size all happen on the host, whose
    // transport does the counting.
    group.Run(0, [&] {
      TheRelay().SendDamageToClients_ClientRpc(Hit{});
      Runtime::Get().Frame();
      packet = static_cast<CountingTransport*>(NetworkManager::current()->transport())->lastPacket;
    });
    group.Run(1, [] { Runtime::Get().Frame(); });
  }
  state.counters["argument_bytes"] = double(Hit::kWireSize);
  state.counters["packet_bytes"] = double(packet);

  // The same packet over ENet: its UDP payload, ENet's headers included.
  EnetTransport host(EnetTransport::Config{"", 0, "127.0.0.1"});
  // Port 0 lets the system pick a free port, which boundPort then gives to the client.
  host.StartHost(1);
  EnetTransport client(EnetTransport::Config{"127.0.0.1", host.boundPort(), ""});
  client.StartClient();
  TransportEvent e;
  bool linked = false;
  // Both ends must be polled for the handshake to advance; the loop gives up after 2000 passes of
  // at least 1 ms.
  for (int i = 0; i < 2000 && !linked; ++i) {
    while (host.Poll(e)) linked |= e.type == TransportEvent::Type::Connected;
    while (client.Poll(e)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  while (client.Poll(e)) {
  }
  // Leaves time for late handshake traffic, which the host then drains, before the byte count is
  // read.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  while (host.Poll(e)) {
  }
  uint64_t before = host.sentBytes();
  // Only the length matters here, so zeros stand in for the call's contents.
  std::vector<uint8_t> bytes(packet, 0);
  host.Send(1, Channel::Reliable, bytes);
  host.Flush();
  state.counters["udp_payload_bytes"] = double(host.sentBytes() - before);
}
BENCHMARK(BM_RemoteCallWireBytes)->Iterations(10)->Unit(benchmark::kMicrosecond);

void BM_HostFrameRelayingOneCallFrom20Clients(benchmark::State& state) {
  std::string address = "bench-relay";
  testing::PeerGroup group(21, [&](int) { SetUpPeer(std::make_unique<LoopbackTransport>(address)); });
  if (!Connect(group)) return state.SkipWithError("no connection");
  for (int i = 1; i < group.size(); ++i) group.Run(i, [] { TheRelay().sendEveryFrame = true; });
  // Ten steps let the calls start flowing before the first count is taken.
  group.Step(10);
  int before = group.Call(1, [] { return TheRelay().received; });
  int64_t frames = 0;
  for (auto _ : state) {
    double seconds = 0;
    // Only the host's frame is timed. The calls it handles were sent by the client frames that end
    // the previous iteration.
    group.Run(0, [&] {
      auto t0 = std::chrono::steady_clock::now();
      Runtime::Get().Frame();
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    });
    for (int i = 1; i < group.size(); ++i) group.Run(i, [] { Runtime::Get().Frame(); });
    state.SetIterationTime(seconds);
    ++frames;
  }
  int after = group.Call(1, [] { return TheRelay().received; });
  state.counters["calls_in_per_frame"] = 20;
  state.counters["calls_out_per_frame"] = 20 * 19;
  // Client 1 is a target of the other 19 clients' calls, so full delivery gives about 19 a frame.
  state.counters["received_per_client_frame"] = frames ? double(after - before) / double(frames) : 0;
}
BENCHMARK(BM_HostFrameRelayingOneCallFrom20Clients)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
