// Everything read from the wire is outside input: garbage and mutated real
// traffic, from a client and from a host, never crash a peer, and a client
// cannot act for another.
#include <random>

#include "net_test_support.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/message_stream.h"
#include "platform/net/protocol.h"
#include "platform/testing/log_capture.h"

using namespace nettest;

namespace {

// The bytes are either a framed packet, as passed to Send, or a single bare message, as returned
// by Messages. The type does not tell them apart: a bare message must go through Framed before it
// is sent.
struct Packet {
  Channel channel;
  std::vector<uint8_t> bytes;
};

// Passes everything on and keeps a copy of what was sent.
class RecordingTransport final : public Transport {
 public:
  // The list is shared, so a test can read it while the transport belongs to a peer.
  RecordingTransport(std::unique_ptr<Transport> inner, std::shared_ptr<std::vector<Packet>> sent)
      : inner_(std::move(inner)), sent_(std::move(sent)) {}
  bool StartHost(int n) override { return inner_->StartHost(n); }
  bool StartClient() override { return inner_->StartClient(); }
  bool Poll(TransportEvent& e) override { return inner_->Poll(e); }
  void Send(ConnectionId c, Channel ch, std::span<const uint8_t> p) override {
    // The span is only borrowed for the call, so the bytes are copied. The connection is not kept,
    // so a recording does not tell receivers apart.
    sent_->push_back({ch, {p.begin(), p.end()}});
    inner_->Send(c, ch, p);
  }
  void Flush() override { inner_->Flush(); }
  void Disconnect(ConnectionId c) override { inner_->Disconnect(c); }
  uint32_t RoundTripTimeMs(ConnectionId c) const override { return inner_->RoundTripTimeMs(c); }
  void Shutdown() override { inner_->Shutdown(); }
  std::string Describe() const override { return inner_->Describe(); }

 private:
  std::unique_ptr<Transport> inner_;
  std::shared_ptr<std::vector<Packet>> sent_;
};

// A fresh stream frames the one message, free of any state from earlier ones. The callback assigns
// rather than appends, so the result is the last packet flushed: use it for messages that fit in
// one.
std::vector<uint8_t> Framed(const std::vector<uint8_t>& message, Channel channel = Channel::Reliable) {
  MessageStream stream;
  stream.Queue(channel, message);
  std::vector<uint8_t> out;
  stream.Flush([&](Channel, std::span<const uint8_t> p) { out.assign(p.begin(), p.end()); });
  return out;
}

// The messages inside recorded packets.
std::vector<Packet> Messages(const std::vector<Packet>& packets) {
  // One stream reads all the packets in the order they were sent, so that what it carries from one
  // packet to the next is kept.
  MessageStream in(64u << 20);
  std::vector<Packet> out;
  for (const Packet& p : packets) {
    std::vector<std::vector<uint8_t>> messages;
    std::string error;
    in.Receive(p.channel, p.bytes, messages, error);
    for (auto& m : messages) out.push_back({p.channel, std::move(m)});
  }
  return out;
}

// Takes its input by value, so the recorded message stays whole and can be damaged afresh each
// time. An empty input is allowed, and the result can be empty too.
std::vector<uint8_t> MutateBytes(std::vector<uint8_t> p, std::mt19937& rng) {
  // Gives an index from 0 to n - 1. For n = 0 it returns 0 without asking the distribution, whose
  // upper bound would wrap, so callers check for empty before they index.
  auto pick = [&](size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; };
  switch (rng() % 6) {
    case 0:  // flip bits
      for (int i = 0, n = 1 + int(rng() % 4); i < n && !p.empty(); ++i) p[pick(p.size())] ^= uint8_t(1u << (rng() % 8));
      break;
    case 1:  // truncate
      // The new length runs from 0 to the full size, so the message may vanish or stay whole.
      p.resize(pick(p.size() + 1));
      break;
    case 2:  // large counts and lengths
      for (int i = 0, n = 1 + int(rng() % 3); i < n && !p.empty(); ++i) p[pick(p.size())] = 0xFF;
      break;
    case 3:  // insert garbage
      // Inserts 1 to 8 copies of one random byte, anywhere from the front to just past the end.
      p.insert(p.begin() + long(pick(p.size() + 1)), size_t(1 + rng() % 8), uint8_t(rng()));
      break;
    case 4:  // random bytes in place
      for (auto& b : p)
        if (rng() % 8 == 0) b = uint8_t(rng());
      break;
    default:  // pure garbage
      p.assign(rng() % 200, 0);
      for (auto& b : p) b = uint8_t(rng());
  }
  return p;
}

// A mutated message, mostly framed properly so that it reaches the decoder.
Packet Mutate(const Packet& message, std::mt19937& rng) {
  Channel channel = rng() % 4 == 0 ? Channel::Unreliable : message.channel;
  std::vector<uint8_t> m = MutateBytes(message.bytes, rng);
  // One time in five the damage comes after framing, so that the stream reader meets broken frames
  // too. The mutation above is then thrown away but has already drawn from rng, so moving this
  // line up would change every later case of a fixed seed.
  if (rng() % 5 == 0) return {channel, MutateBytes(Framed(message.bytes, message.channel), rng)};
  // Mutation can make a message longer, so it is cut to the channel's limit before it is framed.
  if (channel == Channel::Unreliable && m.size() > kMaxUnreliableMessage) m.resize(kMaxUnreliableMessage);
  return {channel, Framed(m, channel)};
}

// A log capture living on a peer's thread.
struct PeerLog {
  // The capture is made, read and destroyed on the peer's own thread through the group, so the
  // group must outlive this object. It sees only what is logged after this point.
  PeerLog(engine::testing::PeerGroup& group, int peer) : group(group), peer(peer) {
    group.Run(peer, [this] { capture = std::make_unique<engine::testing::LogCapture>(); });
  }
  ~PeerLog() {
    group.Run(peer, [this] { capture.reset(); });
  }
  bool Contains(LogLevel level, const std::string& text) {
    return group.Call(peer, [&] { return capture->Contains(level, text); });
  }
  engine::testing::PeerGroup& group;
  int peer;
  std::unique_ptr<engine::testing::LogCapture> capture;
};

class HostilePeerTest : public ::testing::Test {
 protected:
  std::string address = UniqueAddress();
  std::shared_ptr<std::vector<Packet>> sent = std::make_shared<std::vector<Packet>>();
  // The set-up function reads address and sent, so both must be declared above the group, as
  // members are built in order of declaration. Only peer 1, the client, is recorded.
  engine::testing::PeerGroup group{2, [this](int peer) {
                                     std::unique_ptr<Transport> t = std::make_unique<LoopbackTransport>(address);
                                     if (peer == 1) t = std::make_unique<RecordingTransport>(std::move(t), sent);
                                     SetUpPeer(std::move(t));
                                   }};
};

TEST_F(HostilePeerTest, AHostSurvivesGarbageAndRefusesActsForOthers) {
  ASSERT_TRUE(group.Call(0, [] { return Net().StartHost(); }));
  group.Run(1, [] {
    Net().connectionData = Utf16Payload("Ann");
    Net().StartClient();
  });
  ASSERT_TRUE(group.StepUntil(1, [] { return Net().IsConnectedClient(); }));
  // A call for the owner only, a value the owner writes, a call open to anyone, and a pose.
  // Replayed by another client, the open call must pass and the other three must be refused.
  group.Run(1, [] {
    PlayerProbe(1)->Owned_ServerRpc(5);
    PlayerProbe(1)->ownerValue = 1.f;
    ProbeOn("Placed")->Anyone_ServerRpc("x");
    Net().LocalPlayerObject()->transform().SetPosition(Vec3(1, 0, 0));
  });
  group.Step(3);
  // A copy, because the honest client goes on sending and its later packets would otherwise join
  // the replay.
  std::vector<Packet> recorded = *sent;
  std::vector<Packet> messages = Messages(recorded);
  uint64_t placedId = group.Call(0, [] { return ProbeOn("Placed")->NetworkObjectId(); });
  // Started after the honest client's own acts, so the refusals found in it come from what
  // follows.
  PeerLog hostLog(group, 0);

  // An attacker replays the honest client's traffic as its own, then forges a
  // write of a host-written value.
  LoopbackTransport attacker(address);
  // Takes the waiting events and drops them.
  auto drain = [&] {
    TransportEvent e;
    while (attacker.Poll(e)) {
    }
  };
  // The recording includes the honest client's connection request, so replaying it from the start
  // also gets the new connection admitted.
  auto replay = [&] {
    ASSERT_TRUE(attacker.StartClient());
    for (const Packet& p : recorded) attacker.Send(kHostConnection, p.channel, p.bytes);
  };
  replay();
  group.Step(4);
  drain();
  // Written field by field in wire order: message type, object id, component index, variable
  // index, then the new value 77.
  std::vector<uint8_t> forged{uint8_t(MessageType::Variable)};
  WireWriter w(forged);
  w.WriteVarUInt(placedId);
  w.WriteVarUInt(0);  // the component
  w.WriteVarUInt(0);  // "counter"
  w.Write(int32_t(77));
  attacker.Send(kHostConnection, Channel::Reliable, Framed(forged));
  group.Step(2);
  // Client 2 is the replaying connection. The open call is credited to it, while the owner's call
  // is still counted once, from client 1.
  group.Run(0, [&] {
    EXPECT_EQ(Net().ConnectedClientsIds(), (std::vector<uint64_t>{0, 1, 2}));
    auto& seen = PlayerProbe(1)->seen;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "owned 5 from 1"), 1);
    // The replay carries the same value 1, so this alone cannot show a refusal; the warning about
    // ownerValue below does.
    EXPECT_EQ(PlayerProbe(1)->ownerValue.Value(), 1.f);
    EXPECT_TRUE(Contains(ProbeOn("Placed")->seen, "anyone x from 2"));
    EXPECT_EQ(ProbeOn("Placed")->counter.Value(), 0);
  });
  EXPECT_TRUE(hostLog.Contains(LogLevel::Warning, "refused Owned_ServerRpc from client 2"));
  EXPECT_TRUE(hostLog.Contains(LogLevel::Error, "Only the owner can invoke a ServerRpc that requires ownership!"));
  EXPECT_TRUE(hostLog.Contains(LogLevel::Warning, "refused a change of \"ownerValue\" from client 2"));
  EXPECT_TRUE(hostLog.Contains(LogLevel::Warning, "refused a change of \"counter\" from client 2"));
  EXPECT_TRUE(hostLog.Contains(LogLevel::Warning, "refused a pose"));

  // Then garbage and mutated traffic; a dropped attacker comes back.
  std::mt19937 rng(12345);
  // The host steps once per 40 packets, 75 times in all, so it meets bad packets in batches. The
  // seed is fixed, so one build repeats the same run.
  for (int i = 0; i < 3000; ++i) {
    Packet bad = Mutate(messages[rng() % messages.size()], rng);
    attacker.Send(kHostConnection, bad.channel, bad.bytes);
    if (i % 40 == 39) {
      group.Step(1);
      TransportEvent e;
      bool dropped = false;
      while (attacker.Poll(e)) dropped |= e.type == TransportEvent::Type::Disconnected;
      // Without coming back in, a dropped connection would leave the remaining packets with no way
      // to reach the decoder.
      if (dropped) replay();
    }
  }
  group.Step(2);
  drain();
  // The host still serves the honest client.
  group.Run(1, [] { ProbeOn("Placed")->Anyone_ServerRpc("still here"); });
  group.Step(2);
  group.Run(0, [&] {
    EXPECT_TRUE(Contains(ProbeOn("Placed")->seen, "anyone still here from 1"));
    EXPECT_EQ(ProbeOn("Placed")->counter.Value(), 0);
  });
  // Shows that damaged messages did reach the decoder, which the checks above could not tell from
  // a host that received nothing.
  EXPECT_TRUE(hostLog.Contains(LogLevel::Warning, "dropped a malformed message from client"));
}

TEST_F(HostilePeerTest, AClientSurvivesAHostSendingMutatedTraffic) {
  // A real session, recorded on the host's side this time.
  std::string fakeAddress = address + "-fake";
  auto hostSent = std::make_shared<std::vector<Packet>>();
  group.Run(0, [&] {
    // Replaces the transport from the fixture, so that this time the host's side is recorded.
    Net().SetTransport(
        std::make_unique<RecordingTransport>(std::make_unique<LoopbackTransport>(address + "-real"), hostSent));
    ASSERT_TRUE(Net().StartHost());
  });
  group.Run(1, [&] {
    Net().SetTransport(std::make_unique<LoopbackTransport>(address + "-real"));
    Net().StartClient();
  });
  ASSERT_TRUE(group.StepUntil(1, [] { return Net().IsConnectedClient(); }));
  // Each act adds another kind of traffic to the recording: a call, a list change, a value, a
  // spawn, a change of owner and a larger call.
  group.Run(0, [] {
    Probe* p = ProbeOn("Placed");
    p->Note_ClientRpc("hello");
    p->records.Add({1, 2});
    p->counter = 3;
    NetworkObject* thing =
        Instantiate(*Resources::Load("Test/Thing"), Vec3(1), kQuatIdentity)->GetComponent<NetworkObject>();
    thing->Spawn();
    thing->ChangeOwnership(1);
    p->Bulk_ClientRpc(std::vector<float>(100, 1.f));
  });
  group.Step(2);
  group.Run(0, [] { Net().Shutdown(); });
  group.Step(2);
  std::vector<Packet> recorded = Messages(*hostSent);
  // Guards the rounds below, which would prove little with a nearly empty recording.
  ASSERT_GT(recorded.size(), 8u);

  group.Run(1, [&] { Net().SetTransport(std::make_unique<LoopbackTransport>(fakeAddress)); });
  // A bare transport plays the host with no network manager behind it, so the client hears nothing
  // but what the test sends.
  LoopbackTransport fake(fakeAddress);
  ASSERT_TRUE(fake.StartHost(8));
  std::mt19937 rng(777);
  ConnectionId link = 0;
  // One round: start the client if it is down, note its link, play the recording, then read and
  // drop the replies. If the client stayed connected no Connected event comes, and link keeps its
  // value from the round before.
  auto session = [&](bool mutate) {
    group.Run(1, [] {
      if (!Net().IsListening()) Net().StartClient();
    });
    group.Step(1);
    TransportEvent e;
    while (fake.Poll(e))
      if (e.type == TransportEvent::Type::Connected) link = e.connection;
    for (const Packet& p : recorded) {
      // About one message in three is mutated. The rest go out intact, so the client gets far
      // enough into a session for the bad ones to meet live state.
      Packet out = mutate && rng() % 3 == 0 ? Mutate(p, rng) : Packet{p.channel, Framed(p.bytes, p.channel)};
      fake.Send(link, out.channel, out.bytes);
      // Steps at random points, so that messages arrive in groups of varying size.
      if (rng() % 8 == 0) group.Step(1);
    }
    group.Step(3);
    while (fake.Poll(e)) {
    }
    // About half of the mutated rounds end with a disconnect; the others leave the client as it
    // is, so the next round may play into a session already under way.
    if (mutate && rng() % 2) fake.Disconnect(link);
  };
  for (int round = 0; round < 150; ++round) {
    session(true);
    group.Step(1);
  }
  // After all that, a clean session still connects.
  group.Run(1, [] { Net().ShutdownNow(); });
  // The client was just shut down, so this round makes it connect anew, with each message framed
  // as recorded.
  session(false);
  EXPECT_TRUE(group.StepUntil(
      1, [] { return Net().IsConnectedClient(); }, 10));
  fake.Disconnect(link);
  group.Step(2);
}

}  // namespace
