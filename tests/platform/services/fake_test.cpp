// What the fake itself offers tests: replies a frame or more later, held
// replies, injected failures, a journal of calls; and the analytics file.
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/net/loopback_transport.h"
#include "platform/services/analytics.h"
#include "services_test_support.h"

using namespace servicestest;
using engine::testing::FakeServices;
using Op = FakeServices::Op;

namespace {

TEST(FakeServices, RepliesComeFramesLaterHeldOnesOnReleaseAndInjectedFailuresOnce) {
  ServicesPeer peer;
  auto store = std::make_shared<LobbyStore>();
  FakeServices fake(store);
  peer.Await(fake.SignInAnonymously());
  ASSERT_TRUE(fake.IsSignedIn());

  // A count of 3 means the third frame completes the task: the loop checks that frames 1 and 2
  // leave it pending.
  fake.SetReplyFrames(3);
  Task<std::vector<Lobby>> q = fake.QueryLobbies();
  for (int frame = 1; frame < 3; ++frame) {
    peer.runtime().Frame();
    EXPECT_FALSE(q.done()) << frame;
  }
  peer.runtime().Frame();
  EXPECT_TRUE(q.ok());

  // Back to one frame, so the five frames run below would be plenty for the reply if it were not
  // held.
  fake.SetReplyFrames(1);
  fake.Hold(Op::CreateLobby);
  Task<Lobby> held = fake.CreateLobby("Room", 4, {});
  EXPECT_EQ(store->lobbyCount(), 1u);  // the request acted; only its reply waits
  for (int i = 0; i < 5; ++i) peer.runtime().Frame();
  EXPECT_FALSE(held.done());
  fake.Release(Op::CreateLobby);
  peer.Await(held);
  EXPECT_TRUE(held.ok());

  // The failure is used up by the next GetLobby, so the second call for the same lobby succeeds.
  // Both calls are in the journal, the failed one included, hence the count of 2.
  fake.FailNext(Op::GetLobby, "Service unavailable", 503);
  Task<Lobby> failed = peer.Await(fake.GetLobby(held.value().id));
  EXPECT_EQ(failed.error(), "Service unavailable");
  EXPECT_EQ(failed.status(), 503);
  EXPECT_TRUE(peer.Await(fake.GetLobby(held.value().id)).ok());
  EXPECT_EQ(fake.CountCalls(Op::GetLobby), 2);
  EXPECT_EQ(fake.calls().back().target, held.value().id);
}

// The peer supplies the data folder that the static calls write to. The file is read back line by
// line, so an event spread over two lines would fail to parse.
TEST(Analytics, EventsAreAppendedAsJsonLinesInTheDataFolder) {
  ServicesPeer peer;
  Analytics::CustomEvent("Playing on map Big House");
  Analytics::CustomEvent("Playing on gamemode Siege", {{"players", "2"}});
  std::ifstream in(peer.dataDir() / "analytics.jsonl");
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["event"], "Playing on map Big House");
  EXPECT_EQ(lines[1]["event"], "Playing on gamemode Siege");
  EXPECT_EQ(lines[1]["parameters"]["players"], "2");
  // The type alone is checked, as the value differs from run to run.
  EXPECT_TRUE(lines[0]["time"].is_number_integer());
}

TEST(LoopbackIdentity, TheHostSeesTheIdentityAClientWasGivenAndNoneOtherwise) {
  net::LoopbackTransport host("identity-host");
  ASSERT_TRUE(host.StartHost(4));
  net::LoopbackTransport named("identity-host"), plain("identity-host");
  named.SetIdentity("player-7");
  ASSERT_TRUE(named.StartClient());
  ASSERT_TRUE(plain.StartClient());
  std::vector<std::string> seen;
  net::TransportEvent e;
  // Both clients have started by now, so draining the queue yields their two connections in
  // starting order. A client without an identity reads as an empty text.
  while (host.Poll(e))
    if (e.type == net::TransportEvent::Type::Connected) seen.push_back(host.VouchedIdentity(e.connection));
  EXPECT_EQ(seen, (std::vector<std::string>{"player-7", ""}));
}

}  // namespace
