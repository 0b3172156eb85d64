// The connect / call / replicate / disconnect scenario over real UDP on
// loopback. The host binds port 0, so the system picks a free port.
#include <chrono>
#include <thread>

#include "net_test_support.h"
#include "platform/net/enet_transport.h"

using namespace nettest;

namespace {

class EnetTest : public ::testing::Test {
 protected:
  engine::testing::PeerGroup group{3, [](int) { SetUpPeer(nullptr); }};

  // Real sockets: step (with a short pause between frames) until the
  // condition holds; the bound is generous and only ends a broken run.
  bool StepUntil(int peer, const std::function<bool()>& condition) {
    for (int i = 0; i < 4000; ++i) {
      if (group.Call(peer, condition)) return true;
      group.Step(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

TEST_F(EnetTest, ConnectCallReplicateAndDisconnectOverUdp) {
  uint16_t port = group.Call(0, [] {
    EnetTransport::Config config;
    config.bindAddress = "127.0.0.1";
    config.port = 0;
    Net().SetTransport(std::make_unique<EnetTransport>(config));
    Net().connectionApprovalCallback = [](const ConnectionApprovalRequest& request,
                                          ConnectionApprovalResponse& response) {
      std::string name = Utf16ToUtf8(Utf16FromLeBytes(request.payload.data(), request.payload.size()));
      response.approved = name != "Late";
      response.createPlayerObject = true;
      response.reason = response.approved ? "" : "Game already started";
    };
    EXPECT_TRUE(Net().StartHost());
    return static_cast<EnetTransport*>(Net().transport())->boundPort();
  });
  ASSERT_NE(port, 0);
  for (int peer : {1, 2})
    group.Run(peer, [port, peer] {
      Net().SetTransport(std::make_unique<EnetTransport>(EnetTransport::Config{"127.0.0.1", port, ""}));
      Net().connectionData = Utf16Payload(peer == 1 ? "Ann" : "Бо");
      EXPECT_TRUE(Net().StartClient());
    });
  ASSERT_TRUE(StepUntil(1, [] { return Net().IsConnectedClient(); }));
  ASSERT_TRUE(StepUntil(2, [] { return Net().IsConnectedClient(); }));

  // Calls both ways, a replicated value and list, a long message.
  std::vector<float> bulk(500'000, 0.25f);
  group.Run(1, [] { ProbeOn("Placed")->Anyone_ServerRpc("over udp"); });
  group.Run(0, [&] {
    Probe* p = ProbeOn("Placed");
    p->counter = 42;
    p->records.Add({9, 1});
    p->Note_ClientRpc.To({2}, "for two");
    p->Bulk_ClientRpc(bulk);
  });
  ASSERT_TRUE(StepUntil(0, [] { return Contains(ProbeOn("Placed")->seen, "anyone over udp from 1"); }));
  ASSERT_TRUE(StepUntil(2, [&] { return ProbeOn("Placed")->bulk.size() == bulk.size(); }));
  ASSERT_TRUE(StepUntil(1, [&] { return ProbeOn("Placed")->bulk.size() == bulk.size(); }));
  for (int peer : {1, 2}) {
    group.Run(peer, [&, peer] {
      Probe* p = ProbeOn("Placed");
      EXPECT_EQ(p->counter.Value(), 42);
      ASSERT_EQ(p->records.Count(), 1);
      EXPECT_EQ(p->records[0].id, 9u);
      EXPECT_EQ(Contains(p->seen, "note for two"), peer == 2);
      EXPECT_EQ(p->bulk, bulk);
    });
  }

  // A late one is refused with the reason; a leaver is reported; a kick carries its reason.
  Journal journal;
  group.Run(0, [&] { Net().onClientDisconnected += [&](uint64_t id) { journal.Add(Str("host: ", id, " left")); }; });
  group.Run(2, [] { Net().Shutdown(); });
  ASSERT_TRUE(StepUntil(0, [] { return Net().ConnectedClientsIds().size() == 2; }));
  group.Run(2, [] {
    Net().connectionData = Utf16Payload("Late");
    EXPECT_TRUE(Net().StartClient());
  });
  ASSERT_TRUE(StepUntil(2, [] { return !Net().IsListening(); }));
  EXPECT_EQ(group.Call(2, [] { return Net().disconnectReason(); }), "Game already started");

  group.Run(0, [] {
    Net().DisconnectClient(1, "Server closed");
    Net().Shutdown();
  });
  ASSERT_TRUE(StepUntil(1, [] { return !Net().IsListening(); }));
  EXPECT_EQ(group.Call(1, [] { return Net().disconnectReason(); }), "Server closed");
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"host: 2 left", "host: 1 left"}));
}

// ENet's pings keep a quiet link heard from; a host that stops servicing its
// link stops them, and the client sees the silence grow.
TEST_F(EnetTest, AQuietLinkIsHeardFromUntilTheHostStops) {
  uint16_t port = group.Call(0, [] {
    EnetTransport::Config config;
    config.bindAddress = "127.0.0.1";
    config.port = 0;
    Net().SetTransport(std::make_unique<EnetTransport>(config));
    EXPECT_TRUE(Net().StartHost());
    return static_cast<EnetTransport*>(Net().transport())->boundPort();
  });
  group.Run(1, [port] {
    Net().SetTransport(std::make_unique<EnetTransport>(EnetTransport::Config{"127.0.0.1", port, ""}));
    EXPECT_TRUE(Net().StartClient());
  });
  ASSERT_TRUE(StepUntil(1, [] { return Net().IsConnectedClient(); }));
  RunFor(group, std::chrono::milliseconds(1500), true);
  EXPECT_LT(group.Call(1, [] { return Net().SecondsSinceLastReceive(); }), 1.0);
  RunFor(group, std::chrono::milliseconds(1500), false);
  EXPECT_GE(group.Call(1, [] { return Net().SecondsSinceLastReceive(); }), 1.2);
}

}  // namespace
