// The network layer's scenario (approval with the identity the relay vouches
// for, refusal and kick reasons, calls both ways, disconnects) through the
// real relay on loopback, and peers that try to misuse the relay.
#include <enet/enet.h>

#include <chrono>
#include <thread>

#include "../net/net_test_support.h"
#include "platform/net/relay_protocol.h"
#include "platform/net/relay_transport.h"
#include "platform/services/lobby_store.h"
#include "platform/services/relay_server.h"
#include "platform/testing/log_capture.h"

using namespace nettest;
using engine::services::LobbyStore;
using engine::services::RelayServer;

namespace {

// An allocation made straight on the store, as the services would make it.
struct Players {
  // Declared before the relay, which keeps a reference to it; the relay is therefore destroyed
  // first.
  LobbyStore store;
  RelayServer relay{store};
  std::string hostId;

  // The relay has to be started before its port is read, and the store has to know that port
  // before it makes an allocation, because allocations carry the relay's address and port to the
  // players.
  Players() {
    RelayServer::Config config;
    EXPECT_TRUE(relay.Start(config));
    store.SetRelayServer("127.0.0.1", relay.port());
  }

  // The credential is 40 copies of the first letter followed by the name, so "ann" gives 43
  // characters. This meets the length rule and keeps names with the same first letter apart.
  std::string Player(const std::string& name) {
    auto s = store.SignIn(std::string(40, name[0]) + name);
    EXPECT_TRUE(s.ok());
    return s.value.playerId;
  }

  // Makes the allocation and its join code in one go. The last field stays empty, as there is no
  // other host whose connection data a host would need.
  RelayServerData HostData(const std::string& host, int maxConnections, std::string* joinCode) {
    auto a = store.CreateAllocation(host, maxConnections);
    EXPECT_TRUE(a.ok()) << a.message;
    auto code = store.JoinCode(host, a.value.allocationId);
    EXPECT_TRUE(code.ok());
    *joinCode = code.value;
    return {a.value.address, a.value.port, a.value.allocationIdBytes, a.value.key, a.value.connectionData, {}};
  }

  // Call it again for each connection: connection data is spent by a successful bind, and a second
  // bind with it is refused.
  RelayServerData JoinData(const std::string& player, const std::string& joinCode) {
    auto j = store.JoinAllocationByCode(player, joinCode);
    EXPECT_TRUE(j.ok()) << j.message;
    return {j.value.address, j.value.port,           j.value.allocationIdBytes,
            j.value.key,     j.value.connectionData, j.value.hostConnectionData};
  }
};

class RelayTest : public ::testing::Test {
 protected:
  // Declared before the peers so that the relay outlives their transports. Peer 0 is the host in
  // these tests, peers 1 and 2 the joiners.
  Players services;
  engine::testing::PeerGroup group{3, [](int) { SetUpPeer(nullptr); }};

  // Steps the whole group until the condition, run on the given peer, holds. The sleep gives real
  // sockets time to deliver, since stepping alone does not move the relay's traffic. With 4000
  // rounds of at least 1 ms it gives up after 4 seconds or more and returns false.
  bool StepUntil(int peer, const std::function<bool()>& condition) {
    for (int i = 0; i < 4000; ++i) {
      if (group.Call(peer, condition)) return true;
      group.Step(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

TEST_F(RelayTest, ConnectCallReplicateKickAndDisconnectThroughTheRelay) {
  const std::string host = services.Player("host"), ann = services.Player("ann"), bo = services.Player("bo");
  std::string code;
  RelayServerData hostData = services.HostData(host, 3, &code);
  Journal journal;
  group.Run(0, [&] {
    Net().SetTransport(std::make_unique<RelayTransport>(hostData));
    Net().connectionApprovalCallback = [&](const ConnectionApprovalRequest& request,
                                           ConnectionApprovalResponse& response) {
      // The payload is the name as little-endian UTF-16, a claim made by the joiner itself. The
      // identity beside it comes from the relay, and the journal pairs the two to show that they
      // agree.
      std::string name = Utf16ToUtf8(Utf16FromLeBytes(request.payload.data(), request.payload.size()));
      if (request.clientId != kServerClientId)
        journal.Add(name + " is " + (request.identity == ann ? "ann" : request.identity == bo ? "bo" : "unknown"));
      response.approved = name != "Late";
      response.createPlayerObject = true;
      response.reason = response.approved ? "" : "Game already started";
    };
    EXPECT_TRUE(Net().StartHost());
  });
  // Joiners are let in after the host's bind has been accepted. The cast holds because the
  // transport was set to a RelayTransport just above.
  ASSERT_TRUE(StepUntil(0, [] { return static_cast<RelayTransport*>(Net().transport())->bound(); }));
  // One joiner at a time, each connected before the next starts: this makes client ids 1 and 2
  // match the peer numbers and fixes the order of the journal's lines. The Cyrillic name shows
  // that text outside ASCII survives the trip.
  for (int peer : {1, 2}) {
    RelayServerData joinData = services.JoinData(peer == 1 ? ann : bo, code);
    group.Run(peer, [joinData, peer] {
      Net().SetTransport(std::make_unique<RelayTransport>(joinData));
      Net().connectionData = Utf16Payload(peer == 1 ? "Ann" : "Бо");
      EXPECT_TRUE(Net().StartClient());
    });
    ASSERT_TRUE(StepUntil(peer, [] { return Net().IsConnectedClient(); }));
  }
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"Ann is ann", "Бо is bo"}));

  // Calls both ways, a replicated value and list, a long message.
  std::vector<float> bulk(200'000, 0.5f);
  group.Run(1, [] { ProbeOn("Placed")->Anyone_ServerRpc("through the relay"); });
  group.Run(0, [&] {
    Probe* p = ProbeOn("Placed");
    p->counter = 7;
    p->records.Add({3, 1});
    // Addressed to client 2 alone; the check further down wants the note on peer 2 and its absence
    // on peer 1.
    p->Note_ClientRpc.To({2}, "for two");
    p->Bulk_ClientRpc(bulk);
  });
  ASSERT_TRUE(StepUntil(0, [] { return Contains(ProbeOn("Placed")->seen, "anyone through the relay from 1"); }));
  for (int peer : {1, 2}) {
    // 200,000 floats are 800,000 bytes, far more than one datagram holds, so the message has to be
    // split and put together again on the way. It is the slowest of what was sent, and the checks
    // after it take the rest as arrived.
    ASSERT_TRUE(StepUntil(peer, [&] { return ProbeOn("Placed")->bulk.size() == bulk.size(); }));
    group.Run(peer, [&, peer] {
      Probe* p = ProbeOn("Placed");
      EXPECT_EQ(p->counter.Value(), 7);
      ASSERT_EQ(p->records.Count(), 1);
      EXPECT_EQ(Contains(p->seen, "note for two"), peer == 2);
    });
  }

  // A leaver is reported; a late one is refused with the reason (with data of its own: the old is spent).
  group.Run(0, [&] { Net().onClientDisconnected += [&](uint64_t id) { journal.Add(Str("host: ", id, " left")); }; });
  group.Run(2, [] { Net().Shutdown(); });
  // The host counts itself, so after peer 2 has left the two ids are the host and peer 1.
  ASSERT_TRUE(StepUntil(0, [] { return Net().ConnectedClientsIds().size() == 2; }));
  RelayServerData lateData = services.JoinData(bo, code);
  // The relay lets this joiner in, as its data is fresh and valid. It is the approval callback
  // that turns the name "Late" away, so the reason has to travel from the host back through the
  // relay.
  group.Run(2, [lateData] {
    Net().SetTransport(std::make_unique<RelayTransport>(lateData));
    Net().connectionData = Utf16Payload("Late");
    EXPECT_TRUE(Net().StartClient());
  });
  // Waits for the refused client to stop before its reason is read.
  ASSERT_TRUE(StepUntil(2, [] { return !Net().IsListening(); }));
  EXPECT_EQ(group.Call(2, [] { return Net().disconnectReason(); }), "Game already started");

  // A kick's reason arrives before the link closes.
  group.Run(0, [] { Net().DisconnectClient(1, "Kicked by the owner"); });
  ASSERT_TRUE(StepUntil(1, [] { return !Net().IsListening(); }));
  EXPECT_EQ(group.Call(1, [] { return Net().disconnectReason(); }), "Kicked by the owner");
  auto lines = journal.lines();
  // Looks for single lines instead of comparing the whole journal, which by now also holds "Late
  // is bo" from the refused attempt.
  EXPECT_TRUE(Contains(lines, "host: 2 left"));
  EXPECT_TRUE(Contains(lines, "host: 1 left"));

  // A host that shuts down closes its joiners with "Server closed".
  RelayServerData again = services.JoinData(ann, code);
  group.Run(1, [again] {
    Net().SetTransport(std::make_unique<RelayTransport>(again));
    Net().connectionData = Utf16Payload("Ann");
    EXPECT_TRUE(Net().StartClient());
  });
  ASSERT_TRUE(StepUntil(1, [] { return Net().IsConnectedClient(); }));
  // The reason is sent to each joiner before the shutdown, while there is still a link to carry
  // it. The host's own id is in the list as well and has to be skipped.
  group.Run(0, [] {
    for (uint64_t id : Net().ConnectedClientsIds())
      if (id != kServerClientId) Net().DisconnectClient(id, "Server closed");
    Net().Shutdown();
  });
  ASSERT_TRUE(StepUntil(1, [] { return !Net().IsListening(); }));
  EXPECT_EQ(group.Call(1, [] { return Net().disconnectReason(); }), "Server closed");
}

// The relay's own pings keep only each peer's leg alive, so a quiet host
// tells its joiners through the relay that it runs; those frames carry
// nothing up to the network layer. A host that stops running is heard no more.
TEST_F(RelayTest, AJoinerHearsAQuietHostUntilItStops) {
  const std::string host = services.Player("host"), ann = services.Player("ann");
  std::string code;
  RelayServerData hostData = services.HostData(host, 2, &code);
  group.Run(0, [&] {
    Net().SetTransport(std::make_unique<RelayTransport>(hostData));
    EXPECT_TRUE(Net().StartHost());
  });
  ASSERT_TRUE(StepUntil(0, [] { return static_cast<RelayTransport*>(Net().transport())->bound(); }));
  RelayServerData joinData = services.JoinData(ann, code);
  group.Run(1, [joinData] {
    Net().SetTransport(std::make_unique<RelayTransport>(joinData));
    EXPECT_TRUE(Net().StartClient());
  });
  ASSERT_TRUE(StepUntil(1, [] { return Net().IsConnectedClient(); }));
  // What the joiner logs (a capture records its own thread's lines).
  std::unique_ptr<engine::testing::LogCapture> log;
  // Created on the peer's own thread, and for the same reason destroyed there further down.
  group.Run(1, [&] { log = std::make_unique<engine::testing::LogCapture>(); });
  RunFor(group, std::chrono::milliseconds(1500), true);
  // After 1.5 seconds with no calls, a joiner that had heard nothing would read about 1.5 here;
  // less than 1.0 shows that something arrived in the meantime.
  EXPECT_LT(group.Call(1, [] { return Net().SecondsSinceLastReceive(); }), 1.0);
  // A frame that says no more than that the host runs must be swallowed by the transport; passed
  // up as a message it could be logged as malformed.
  EXPECT_EQ(group.Call(1, [&] { return log->Count(engine::LogLevel::Warning); }), 0);
  group.Run(1, [&] { log.reset(); });
  RunFor(group, std::chrono::milliseconds(1500), false);
  // The 0.3 seconds between 1.2 and the 1.5 that were run allow for a last frame that came shortly
  // after the host stopped.
  EXPECT_GE(group.Call(1, [] { return Net().SecondsSinceLastReceive(); }), 1.2);
}

// A bare ENet peer of the relay, to send what a RelayTransport never would.
class RawPeer {
 public:
  // Connecting in ENet just queues the request; the service call sends it and waits up to 2
  // seconds for the answer. A failure is kept in connected_, which tests check before they send.
  explicit RawPeer(uint16_t port) {
    host_ = enet_host_create(nullptr, 1, 2, 0, 0);
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    peer_ = enet_host_connect(host_, &a, 2, 0);
    ENetEvent ev;
    connected_ = enet_host_service(host_, &ev, 2000) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT;
  }
  // Destroying the host resets its link without telling the other side, so the relay gets no
  // disconnect message from a RawPeer that goes out of scope.
  ~RawPeer() { enet_host_destroy(host_); }
  bool connected() const { return connected_; }

  // Channel 0 is reliable and ordered, other channels are not reliable. ENet copies the bytes, and
  // the flush sends them now instead of at the next service call.
  void Send(const std::vector<uint8_t>& frame, uint8_t channel = 0) {
    enet_peer_send(peer_, channel,
                   enet_packet_create(frame.data(), frame.size(), channel == 0 ? ENET_PACKET_FLAG_RELIABLE : 0));
    enet_host_flush(host_);
  }
  // Builds the bind frame by hand: type, role, allocation id, one byte for the length of the
  // connection data, the data, then the proof. The one-byte length limits the data to 255 bytes.
  void Bind(relay::Role role, const RelayServerData& d, bool wrongKey = false) {
    std::vector<uint8_t> f{uint8_t(relay::Frame::Bind), uint8_t(role)};
    f.insert(f.end(), d.allocationIdBytes.begin(), d.allocationIdBytes.end());
    f.push_back(uint8_t(d.connectionData.size()));
    f.insert(f.end(), d.connectionData.begin(), d.connectionData.end());
    std::vector<uint8_t> key = d.key;
    // Flips one bit in a copy of the key, so the caller's data stays usable. The key itself is not
    // sent; the relay can notice the change through the proof alone.
    if (wrongKey) key[0] ^= 1;
    Digest proof = relay::Proof(key, d.allocationIdBytes, d.connectionData);
    f.insert(f.end(), proof.begin(), proof.end());
    Send(f);
  }
  // The frames that arrive within the time, up to the link's end.
  std::vector<std::vector<uint8_t>> Receive(int milliseconds, bool* closed = nullptr) {
    // Waits out the full time even when frames come early, unless the link ends: Receive(300)
    // normally takes 300 ms. ENet does its work inside service calls, so this peer also answers
    // the relay mostly while it is in here.
    std::vector<std::vector<uint8_t>> out;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    ENetEvent ev;
    while (std::chrono::steady_clock::now() < end) {
      if (enet_host_service(host_, &ev, 5) <= 0) continue;
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        // Copied before the packet is destroyed, because the packet owns the bytes.
        out.emplace_back(ev.packet->data, ev.packet->data + ev.packet->dataLength);
        enet_packet_destroy(ev.packet);
      } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
        // Set to true and not cleared elsewhere, so the caller must start it at false.
        if (closed) *closed = true;
        break;
      }
    }
    return out;
  }
  // Tells three outcomes apart: the text after the type byte of a refusal, a fixed text when the
  // link ended without one, and an empty text when the time ran out with the link still open.
  std::string Refusal(int milliseconds = 1500) {
    bool closed = false;
    for (const auto& f : Receive(milliseconds, &closed))
      if (!f.empty() && f[0] == uint8_t(relay::Frame::Refused)) return std::string(f.begin() + 1, f.end());
    return closed ? "closed without a reason" : "";
  }

 private:
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  bool connected_ = false;
};

TEST(RelayHostility, ForgedReusedWrongKeyedSurplusAndMisdirectedPeersAreRefused) {
  Players services;
  const std::string host = services.Player("host"), other = services.Player("other");
  const std::string a = services.Player("a"), b = services.Player("b"), c = services.Player("c");
  std::string code, otherCode;
  RelayServerData hostData = services.HostData(host, 2, &code);
  RelayServerData otherData = services.HostData(other, 2, &otherCode);
  const uint16_t port = services.relay.port();

  RawPeer h(port), o(port);
  ASSERT_TRUE(h.connected() && o.connected());
  h.Bind(relay::Role::Host, hostData);
  o.Bind(relay::Role::Host, otherData);
  // A frame back means that the bind was answered. Both hosts must be bound before the cases, one
  // of which relies on the host's data being spent.
  ASSERT_FALSE(h.Receive(300).empty());
  ASSERT_FALSE(o.Receive(300).empty());

  RelayServerData forged = services.JoinData(a, code);
  // One bit of the data is changed before Bind computes the proof, so the proof matches the
  // altered data. What remains to be refused is that the store did not issue it.
  forged.connectionData[3] ^= 0x40;
  RelayServerData joinA = services.JoinData(a, code);
  RelayServerData wrongKey = services.JoinData(b, code);
  // Genuine, unused data with its right key; just the role is wrong when it is used below.
  RelayServerData asHost = services.JoinData(c, code);
  struct Case {
    const char* what;
    std::function<void(RawPeer&)> act;
    std::string reason;
  } cases[] = {
      {"data before binding",
       [](RawPeer& p) {
         p.Send({uint8_t(relay::Frame::Data), 1, 2, 3});
       },
       "Bind first"},
      {"a short bind",
       [](RawPeer& p) {
         p.Send({uint8_t(relay::Frame::Bind), 1, 2});
       },
       "Malformed bind"},
      {"forged data", [&](RawPeer& p) { p.Bind(relay::Role::Joiner, forged); }, "Connection data not issued"},
      {"a wrong key", [&](RawPeer& p) { p.Bind(relay::Role::Joiner, wrongKey, true); }, "Wrong key"},
      {"a joiner's data as host", [&](RawPeer& p) { p.Bind(relay::Role::Host, asHost); }, "Connection data not issued"},
      {"the host's data again", [&](RawPeer& p) { p.Bind(relay::Role::Host, hostData); },
       "Connection data already used"},
  };
  // A new peer for each case, since a refusal ends the link. The exact reason is compared, so a
  // peer refused for some other cause fails the case.
  for (const Case& k : cases) {
    RawPeer p(port);
    ASSERT_TRUE(p.connected()) << k.what;
    k.act(p);
    EXPECT_EQ(p.Refusal(), k.reason) << k.what;
  }

  // Joiners up to the allocation's size; the same data twice and one too many are refused.
  RawPeer j1(port), j2(port), again(port), surplus(port);
  // The allocation has two seats. That this joiner and j2 both get in also shows that the refused
  // attempts above took none.
  j1.Bind(relay::Role::Joiner, joinA);
  ASSERT_FALSE(j1.Receive(300).empty());
  again.Bind(relay::Role::Joiner, joinA);
  EXPECT_EQ(again.Refusal(), "Connection data already used");
  j2.Bind(relay::Role::Joiner, services.JoinData(b, code));
  ASSERT_FALSE(j2.Receive(300).empty());
  // The store still issues data to a third player; the limit strikes at the bind, once two joiners
  // are seated.
  surplus.Bind(relay::Role::Joiner, services.JoinData(c, code));
  EXPECT_EQ(surplus.Refusal(), "Allocation is full");

  // The host's joined notices name its joiners; frames for another allocation's peer go nowhere.
  std::vector<uint32_t> joiners;
  // A joined notice is the type byte and a four-byte id. Joiners bound in the order j1, j2, so
  // joiners[0] is j1 and joiners[1] is j2.
  for (const auto& f : h.Receive(300))
    if (f.size() >= 5 && f[0] == uint8_t(relay::Frame::Joined)) joiners.push_back(relay::GetU32(f.data() + 1));
  ASSERT_EQ(joiners.size(), 2u);
  RawPeer stranger(port);
  stranger.Bind(relay::Role::Joiner, services.JoinData(c, otherCode));
  ASSERT_FALSE(stranger.Receive(300).empty());
  // Ids start above 0 here as far as the test is concerned: 0 stands for no notice found, and the
  // ASSERT below stops on it.
  uint32_t strangerId = 0;
  for (const auto& f : o.Receive(300))
    if (f.size() >= 5 && f[0] == uint8_t(relay::Frame::Joined)) strangerId = relay::GetU32(f.data() + 1);
  ASSERT_NE(strangerId, 0u);
  const uint64_t droppedBefore = services.relay.stats().droppedFrames;
  std::vector<uint8_t> misdirected{uint8_t(relay::Frame::Data)};
  // The id belongs to a live joiner of the other allocation, so the frame must be dropped for
  // crossing allocations and not for naming nobody.
  relay::PutU32(misdirected, strangerId);
  misdirected.push_back(42);
  h.Send(misdirected);
  std::vector<uint8_t> fine{uint8_t(relay::Frame::Data)};
  relay::PutU32(fine, joiners[0]);
  fine.push_back(7);
  // Sent after the misdirected frame on the same ordered channel, so the host's link must have
  // survived it.
  h.Send(fine);
  EXPECT_TRUE(stranger.Receive(300).empty());
  auto got = j1.Receive(300);
  ASSERT_EQ(got.size(), 1u);
  // The host puts the target's id between type and payload; the relay takes it out, so five bytes
  // fewer... the joiner gets the type and the 7.
  EXPECT_EQ(got[0], (std::vector<uint8_t>{uint8_t(relay::Frame::Data), 7}));
  EXPECT_GT(services.relay.stats().droppedFrames, droppedBefore);

  // A joiner cannot speak as a host, and a host's close ends the joiner's link after what was sent to it.
  std::vector<uint8_t> close{uint8_t(relay::Frame::Close)};
  // Names j2 and is well-formed, but it comes from j1; it must have no effect on j2.
  relay::PutU32(close, joiners[1]);
  j1.Send(close);
  EXPECT_TRUE(j2.Receive(200).empty());
  // Reuses the type and the target id of the earlier frame, with 9 as payload.
  h.Send(std::vector<uint8_t>{fine[0], fine[1], fine[2], fine[3], fine[4], 9});
  std::vector<uint8_t> closeFirst{uint8_t(relay::Frame::Close)};
  relay::PutU32(closeFirst, joiners[0]);
  h.Send(closeFirst);
  bool closed = false;
  // The close follows the data at once, so a relay that cut the link without delivering what was
  // queued would lose the 9.
  got = j1.Receive(2000, &closed);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].back(), 9);
  EXPECT_TRUE(closed);
}

// Joiners learn the host's connection data; with it they still cannot bind in
// the host's place, even while the host has not bound yet.
TEST(RelayHostility, AJoinerCannotBindAsTheHostWithTheHostsConnectionData) {
  Players services;
  const std::string host = services.Player("host"), joiner = services.Player("joiner");
  std::string code;
  RelayServerData hostData = services.HostData(host, 2, &code);
  RelayServerData stolen = services.JoinData(joiner, code);
  // The impostor has the host's connection data but still its own key. The proof is made with that
  // key, and so it does not match what the relay expects for the host.
  stolen.connectionData = stolen.hostConnectionData;
  const uint16_t port = services.relay.port();

  RawPeer impostor(port);
  ASSERT_TRUE(impostor.connected());
  // Tried before the host binds, so the refusal cannot come from the data being used already.
  impostor.Bind(relay::Role::Host, stolen);
  EXPECT_EQ(impostor.Refusal(), "Wrong key");

  RawPeer h(port);
  ASSERT_TRUE(h.connected());
  // The genuine host still gets in, which shows that the failed attempt did not spend its
  // connection data.
  h.Bind(relay::Role::Host, hostData);
  auto frames = h.Receive(300);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0][0], uint8_t(relay::Frame::Bound));
}

// Joiners who come and go through a long match keep finding a seat: only
// data not yet used counts against the allocation.
TEST(RelayAllocation, JoinersComingAndGoingKeepFindingASeat) {
  // No relay or network here: the test calls the store the way the relay would, with a bind for
  // each arrival and a notice for each departure.
  LobbyStore store;
  auto sign = [&](char c) { return store.SignIn(std::string(40, c)).value.playerId; };
  const std::string host = sign('h'), joiner = sign('j');
  auto a = store.CreateAllocation(host, 2);
  ASSERT_TRUE(a.ok());
  const std::string code = store.JoinCode(host, a.value.allocationId).value;
  // Makes the same proof as RawPeer::Bind, from the key, the allocation id and the connection
  // data.
  auto bind = [&](const engine::services::Allocation& d, bool asHost) {
    Digest proof = relay::Proof(d.key, d.allocationIdBytes, d.connectionData);
    return store.BindRelay(d.allocationIdBytes, d.connectionData, proof, asHost);
  };
  ASSERT_TRUE(bind(a.value, true).ok());
  // 40 rounds against an allocation of two: if spent data still counted, the joins would soon be
  // turned away.
  for (int round = 0; round < 40; ++round) {
    auto j = store.JoinAllocationByCode(joiner, code);
    ASSERT_TRUE(j.ok()) << "round " << round << ": " << j.message;
    auto bound = bind(j.value, false);
    ASSERT_TRUE(bound.ok()) << "round " << round << ": " << bound.message;
    // Gives the seat back. Without it two rounds would fill both seats and the third bind would be
    // refused as full.
    store.RelayJoinerLeft(a.value.allocationId);
  }
}

}  // namespace
