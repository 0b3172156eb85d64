// A host and two clients in one process over the loopback transport.
#include <algorithm>

#include "net_test_support.h"
#include "platform/net/loopback_transport.h"
#include "platform/testing/log_capture.h"

using namespace nettest;

namespace {

// Fixture with three peers: 0 is the host, 1 and 2 are clients. Nothing is started by the fixture
// itself, so a test can attach callbacks before calling Host or Join. All reads of a peer's state
// go through the group, which runs the lambda as that peer.
class NetworkTest : public ::testing::Test {
 protected:
  // Declared before `group`, whose set-up lambda reads it; members are initialised in declaration
  // order.
  std::string address = UniqueAddress();
  engine::testing::PeerGroup group{3, [this](int) { SetUpPeer(std::make_unique<LoopbackTransport>(address)); }};

  void Host() {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(group.Call(0, [] { return Net().StartHost(); }));
  }
  // Only begins the connection. The handshake needs frames, so callers wait with WaitConnected
  // before using the network state.
  void Join(int peer, const std::string& name) {
    group.Run(peer, [&] {
      // Set before StartClient, since the name is part of the request the host approves.
      Net().connectionData = Utf16Payload(name);
      ASSERT_TRUE(Net().StartClient());
    });
  }
  bool WaitConnected(int peer) {
    return group.StepUntil(peer, [] { return Net().IsConnectedClient(); });
  }
  // Clients are started in peer order, so peer 1 becomes client 1 and peer 2 client 2. Many tests
  // use the two numbers interchangeably.
  void HostAndJoin(int clients) {
    Host();
    for (int i = 1; i <= clients; ++i) Join(i, i == 1 ? "Ann" : "Bob");
    for (int i = 1; i <= clients; ++i) ASSERT_TRUE(WaitConnected(i));
    group.Step(2);  // the host learns of the completed connections
  }
  // Returns the network id rather than a pointer: each peer has its own copy of the object, and
  // the id finds it on all of them.
  uint64_t SpawnThing(Vec3 at = Vec3(0)) {
    return group.Call(0, [at] {
      SceneObject* o = Instantiate(*Resources::Load("Test/Thing"), at, kQuatIdentity);
      auto* no = o->GetComponent<NetworkObject>();
      no->Spawn();
      return no->NetworkObjectId();
    });
  }
  // The named object must exist on that peer, as the Probe is dereferenced directly. It need not
  // be spawned: a placed object still holds its lines after a despawn.
  std::vector<std::string> Seen(int peer, const char* object) {
    return group.Call(peer, [object] { return ProbeOn(object)->seen; });
  }
};

// Approval is followed through both outcomes. The callback is installed before Host because the
// host approves itself too, as client 0 with an empty name. Peer 1 is let in with a player, peer 2
// is turned away by its name, and both ends are then checked.
TEST_F(NetworkTest, ApprovalDecodesTheUtf16PayloadAndARefusedClientSeesTheReason) {
  Journal journal;
  group.Run(0, [&] {
    Net().connectionApprovalCallback = [&](const ConnectionApprovalRequest& request,
                                           ConnectionApprovalResponse& response) {
      std::string name = Utf16ToUtf8(Utf16FromLeBytes(request.payload.data(), request.payload.size()));
      journal.Add(Str("approval ", request.clientId, " ", name));
      response.approved = name != "Late";
      response.createPlayerObject = true;
      if (!response.approved) response.reason = "Game already started";
    };
  });
  group.Run(2, [&] {
    Net().onClientConnected += [&](uint64_t) { journal.Add("late one connected"); };
    Net().onClientDisconnected += [&](uint64_t id) { journal.Add(Str("late one ended ", id)); };
  });
  Host();
  Join(1, "Алёна");
  Join(2, "Late");
  ASSERT_TRUE(WaitConnected(1));
  // A refused client does not become connected, so the wait is for it to stop listening. Join has
  // already started it, so this cannot be true from the outset.
  ASSERT_TRUE(group.StepUntil(2, [] { return !Net().IsListening(); }));

  EXPECT_EQ(group.Call(2, [] { return Net().disconnectReason(); }), "Game already started");
  // Comparing the whole journal also proves that "late one connected" did not run. The refused
  // peer reports id 0, whereas the kicked clients in a later test report their own ids.
  EXPECT_EQ(journal.lines(),
            (std::vector<std::string>{"approval 0 ", "approval 1 Алёна", "approval 2 Late", "late one ended 0"}));
  EXPECT_EQ(group.Call(0, [] { return Net().ConnectedClientsIds(); }), (std::vector<uint64_t>{0, 1}));
  // "Placed" exists on peer 2 from its own scene load, so only IsSpawned shows whether the network
  // reached it.
  EXPECT_FALSE(group.Call(2, [] { return ProbeOn("Placed")->IsSpawned(); }));
  EXPECT_TRUE(group.Call(1, [] { return ProbeOn("Placed")->IsSpawned() && PlayerProbe(1) != nullptr; }));
}

// Each handler notes what it can already see at the moment it runs, so one list of lines checks
// both the order of callbacks and the state around them. Handlers go in before HostAndJoin,
// because "host started" and the host's own connection are raised while hosting begins.
TEST_F(NetworkTest, ConnectAndDisconnectCallbacksRunInHandshakeOrder) {
  Journal journal;
  group.Run(0, [&] {
    Net().onServerStarted += [&] { journal.Add("host started"); };
    Net().onClientConnected +=
        [&](uint64_t id) { journal.Add(Str("host connected ", id, Net().GetPlayerObject(id) ? " with player" : "")); };
    Net().onClientDisconnected += [&](uint64_t id) {
      auto ids = Net().ConnectedClientsIds();
      NetworkObject* player = Net().GetPlayerObject(id);
      // Records whether the leaver is still listed and still has a spawned player while the
      // handler runs: game code can read a leaving player's data here, but not afterwards.
      journal.Add(Str("host disconnected ", id, std::count(ids.begin(), ids.end(), id) ? " listed" : "",
                      player && player->IsSpawned() ? " with player" : ""));
    };
  });
  group.Run(1, [&] {
    Net().onClientConnected += [&](uint64_t id) {
      // The suffix appears only if the placed object was spawned before the callback, so a
      // client's handler may rely on spawned objects.
      journal.Add(Str("client connected ", id, ProbeOn("Placed")->IsSpawned() ? " after the spawns" : ""));
    };
  });
  HostAndJoin(2);
  // Client 2 joined after client 1, so it has to be given the player that was already there.
  EXPECT_TRUE(group.Call(2, [] { return PlayerProbe(1) != nullptr; }));

  group.Run(1, [] { Net().Shutdown(); });
  group.Step(3);
  // The client's line precedes the host's for the same connection, because the host learns of it
  // only once the client has finished. Peer 2 has no handler, so its join shows only on the host.
  EXPECT_EQ(journal.lines(),
            (std::vector<std::string>{"host started", "host connected 0 with player",
                                      "client connected 1 after the spawns", "host connected 1 with player",
                                      "host connected 2 with player", "host disconnected 1 listed with player"}));
  // The leaver's player object went after the handler, on every peer.
  EXPECT_EQ(group.Call(0, [] { return Net().GetPlayerObject(1); }), nullptr);
  EXPECT_EQ(group.Call(2, [] { return Net().GetPlayerObject(1); }), nullptr);
  EXPECT_EQ(group.Call(0, [] { return Net().ConnectedClientsIds(); }), (std::vector<uint64_t>{0, 2}));
}

// Two ways of ending a session from the host: a kick with a text for client 1, then a plain
// shutdown for client 2.
TEST_F(NetworkTest, AKickReasonReachesTheClientAndAPlainDropLeavesItEmpty) {
  HostAndJoin(2);
  Journal journal;
  for (int peer : {1, 2})
    group.Run(peer, [&, peer] {
      // `peer` is captured by value because the handler runs after the loop variable has gone. The
      // reason is read inside the handler, which proves it is set before the event is raised.
      Net().onClientDisconnected += [&, peer](uint64_t id) {
        journal.Add(Str("peer ", peer, " ended as ", id, ": '", Net().disconnectReason(), "'"));
      };
    });
  group.Run(0, [] { Net().DisconnectClient(1, "Kicked by the owner"); });
  ASSERT_TRUE(group.StepUntil(1, [] { return !Net().IsListening(); }));
  EXPECT_EQ(group.Call(0, [] { return Net().ConnectedClientsIds(); }), (std::vector<uint64_t>{0, 2}));
  // The kicked client's copies of dynamic objects went; the placed one stays, unspawned.
  EXPECT_EQ(group.Call(1, [] { return FindObjectsOfType<Probe>().size(); }), 1u);
  EXPECT_FALSE(group.Call(1, [] { return ProbeOn("Placed")->IsSpawned(); }));

  // No reason is given this time, so client 2 must read an empty text and not the one sent to
  // client 1.
  group.Run(0, [] { Net().Shutdown(); });
  ASSERT_TRUE(group.StepUntil(2, [] { return !Net().IsListening(); }));
  EXPECT_EQ(journal.lines(),
            (std::vector<std::string>{"peer 1 ended as 1: 'Kicked by the owner'", "peer 2 ended as 2: ''"}));
}

// Covers a host that names a reason for each client and shuts down in the same turn. Shutdown must
// send what is queued before it closes, or the clients would end with an empty reason.
TEST_F(NetworkTest, HostShutdownDeliversAQueuedReasonToEveryClientFirst) {
  HostAndJoin(2);
  group.Run(0, [] {
    // The list contains the host's own id, which is skipped.
    for (uint64_t id : Net().ConnectedClientsIds())
      if (id != kServerClientId) Net().DisconnectClient(id, "reason");
    Net().Shutdown();
    // A second request while the first is pending must neither finish the shutdown early nor lose
    // the queued reasons.
    Net().Shutdown();
    // Completes at the end of the frame.
    EXPECT_TRUE(Net().IsServer());
    EXPECT_TRUE(Net().ShutdownInProgress());
  });
  // One frame is enough for the host: the shutdown finishes at the end of it.
  group.Step(1);
  EXPECT_FALSE(group.Call(0, [] { return Net().IsListening(); }));
  EXPECT_EQ(group.Call(0, [] { return FindObjectsOfType<Probe>().size(); }), 1u);  // players gone, placed stays
  for (int peer : {1, 2}) {
    ASSERT_TRUE(group.StepUntil(peer, [] { return !Net().IsListening(); }));
    EXPECT_EQ(group.Call(peer, [] { return Net().disconnectReason(); }), "reason");
  }
  // A fresh start on the same manager works.
  Host();
  // The shutdown left "Placed" unspawned and removed the players, so both must have been made anew
  // by the second start.
  EXPECT_TRUE(group.Call(0, [] { return ProbeOn("Placed")->IsSpawned() && Net().LocalPlayerObject(); }));
}

TEST_F(NetworkTest, AReasonHeldBehindASceneLoadStillReachesTheClient) {
  HostAndJoin(2);
  // The clients hold the reason back until they have loaded, but the link closes meanwhile.
  group.Run(0, [] {
    // The load, the reasons and the shutdown are issued in one turn with the load first, so the
    // clients meet the scene change before the reasons. The two texts differ, so a mix-up between
    // clients would show.
    ASSERT_EQ(Net().sceneManager().LoadScene(1), NetworkSceneManager::Status::Started);
    Net().DisconnectClient(1, "Kicked by the owner");
    Net().DisconnectClient(2, "Server closed");
    Net().Shutdown();
  });
  for (int peer : {1, 2}) ASSERT_TRUE(group.StepUntil(peer, [] { return !Net().IsListening(); }));
  EXPECT_EQ(group.Call(1, [] { return Net().disconnectReason(); }), "Kicked by the owner");
  EXPECT_EQ(group.Call(2, [] { return Net().disconnectReason(); }), "Server closed");
}

// Ownership is checked on the calling side. Each call carries its own number or text, so the
// host's lines show which calls got through and from whom.
TEST_F(NetworkTest, ServerCallsNeedOwnershipUnlessAnyCallerAndTellTheSender) {
  HostAndJoin(2);
  group.Run(1, [] {
    engine::testing::LogCapture log;
    PlayerProbe(1)->Owned_ServerRpc(5);         // its own player
    PlayerProbe(2)->Owned_ServerRpc(6);         // another's: refused before sending
    ProbeOn("Placed")->Owned_ServerRpc(7);      // the host's: refused before sending
    ProbeOn("Placed")->Anyone_ServerRpc("hi");  // any caller
    // The two errors belong to calls 6 and 7; calls 5 and "hi" must add none.
    EXPECT_EQ(log.Count(LogLevel::Error), 2);
  });
  group.Run(0, [] {
    ProbeOn("Placed")->Owned_ServerRpc(8);  // the host owns it: runs at once
    // Checked without a step in between: a call by the host on its own object runs before the call
    // returns.
    EXPECT_EQ(ProbeOn("Placed")->seen.back(), "owned 8 from 0");
    PlayerProbe(1)->Owned_ServerRpc(9);  // the host does not own client 1's player
  });
  group.Step(2);
  // Server calls run on the host, so the lines are read there, also for the clients' players.
  auto player1 = group.Call(0, [] { return PlayerProbe(1)->seen; });
  auto player2 = group.Call(0, [] { return PlayerProbe(2)->seen; });
  auto placed = Seen(0, "Placed");
  EXPECT_TRUE(Contains(player1, "owned 5 from 1"));
  EXPECT_FALSE(Contains(player1, "owned 9 from 0"));
  EXPECT_FALSE(Contains(player2, "owned 6 from 1"));
  EXPECT_TRUE(Contains(placed, "anyone hi from 1"));
  EXPECT_FALSE(Contains(placed, "owned 7 from 1"));
}

// The host sends four notes in one turn with different audiences. Its own copy is checked at once,
// the clients' copies after the frames have delivered them.
TEST_F(NetworkTest, ClientCallsReachTheListedClientsThatSeeTheObjectAndRunOnTheHostAtOnce) {
  HostAndJoin(2);
  group.Run(0, [] {
    Probe* p = ProbeOn("Placed");
    // The list holds client 2 and the host (0); the host's part runs inside this call.
    p->Note_ClientRpc.To({2, 0}, "listed");
    EXPECT_EQ(p->seen.back(), "note listed");
    p->Note_ClientRpc.To({1}, "only one");
    // The host is not in the list, so its last line is still "note listed".
    EXPECT_NE(p->seen.back(), "note only one");
    p->Note_ClientRpc("all");
    EXPECT_EQ(p->seen.back(), "note all");
    // Hiding comes before the last note, so client 2 is no longer an observer when it is sent.
    p->GetComponent<NetworkObject>()->NetworkHide(2);
    p->Note_ClientRpc("not for the hidden");
  });
  group.Step(2);
  auto one = Seen(1, "Placed");
  auto two = Seen(2, "Placed");
  // Only the last three lines are compared, because earlier ones such as "spawn" do not matter
  // here.
  EXPECT_EQ(std::vector<std::string>(one.end() - 3, one.end()),
            (std::vector<std::string>{"note only one", "note all", "note not for the hidden"}));
  EXPECT_FALSE(Contains(one, "note listed"));
  // Client 2 gets "despawn" where client 1 gets the last note. Its scene object remains, so the
  // lines can still be read.
  EXPECT_EQ(std::vector<std::string>(two.end() - 3, two.end()),
            (std::vector<std::string>{"note listed", "note all", "despawn"}));
  // A client may not call a client call.
  group.Run(1, [] {
    engine::testing::LogCapture log;
    ProbeOn("Placed")->Note_ClientRpc("from a client");
    EXPECT_TRUE(log.Contains(LogLevel::Error, "only the host calls client calls"));
  });
}

// The host spawns a thing in the window between approving a client and that client's connection,
// hides it, and shows it from the connected handler. The client must not see it before it is
// connected, and must see it with the right pose afterwards.
TEST_F(NetworkTest, AnObjectHiddenFromALoadingClientAppearsWhenShown) {
  Host();
  // The host changes scene before anyone joins, so the client has to load "Map" as part of
  // joining.
  group.Run(0, [] { ASSERT_EQ(Net().sceneManager().LoadScene(1), NetworkSceneManager::Status::Started); });
  group.Step(1);
  // The host's game keeps what spawns during a client's loading hidden from it
  // until the client has connected.
  auto loading = std::make_shared<std::vector<uint64_t>>();
  Journal journal;
  // The callbacks hold the list through a shared pointer, so it lives as long as they do. They are
  // set after Host, so the host's own approval is not recorded and a non-empty list means client 1
  // is on its way in.
  group.Run(0, [loading] {
    Net().connectionApprovalCallback = [loading](const ConnectionApprovalRequest& request,
                                                 ConnectionApprovalResponse& response) {
      response.approved = response.createPlayerObject = true;
      loading->push_back(request.clientId);
    };
    Net().onClientConnected += [loading](uint64_t id) {
      // The client is taken off the list first, then everything still hidden from it is shown.
      std::erase(*loading, id);
      for (NetworkObject* o : Net().SpawnedObjects())
        if (!o->IsNetworkVisibleTo(id)) o->NetworkShow(id);
    };
  });
  group.Run(1, [&] {
    Net().onClientConnected += [&](uint64_t) {
      journal.Add(Str("connected in ", SceneManager::GetActiveScene()->name(),
                      SceneObject::Find("Thing") ? " with the thing" : ""));
    };
  });
  Join(1, "Ann");
  // Stops as soon as the client has been approved, which places the spawn below inside the loading
  // window.
  ASSERT_TRUE(group.StepUntil(0, [loading] { return !loading->empty(); }));
  group.Run(0, [loading] {
    NetworkObject* o =
        Instantiate(*Resources::Load("Test/Thing"), Vec3(1, 2, 3), kQuatIdentity)->GetComponent<NetworkObject>();
    o->Spawn();
    // NetworkHide is called only where the object is visible, so this holds whether or not a spawn
    // shows it to a loading client.
    for (uint64_t id : *loading)
      if (o->IsNetworkVisibleTo(id)) o->NetworkHide(id);
    EXPECT_FALSE(o->IsNetworkVisibleTo(1));
  });
  ASSERT_TRUE(WaitConnected(1));
  // The show is sent from the host's connected handler, so the thing may arrive some frames after
  // the client counts itself connected.
  ASSERT_TRUE(group.StepUntil(1, [] { return SceneObject::Find("Thing") != nullptr; }));
  // No " with the thing" at the end: the object was not there when the client's handler ran.
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"connected in Map"}));
  EXPECT_TRUE(group.Call(1, [] {
    Probe* p = ProbeOn("Thing");
    return p->connectedAtSpawn && p->transform().position() == Vec3(1, 2, 3);
  }));
}

TEST_F(NetworkTest, ListChangesArriveInOrderWithTheirEventsAndLateJoinersGetTheWholeList) {
  HostAndJoin(1);
  // The list goes 1; 1, 2; 3, 1, 2; then entry 1 gets 4 kills; RemoveAt(2) drops 2; 5 is added;
  // removing by id 3 leaves 1/4, 5.
  group.Run(0, [] {
    auto& list = ProbeOn("Placed")->records;
    list.Add({1, 0});
    list.Add({2, 0});
    list.Insert(0, {3, 0});
    list.Set(1, {1, 4});
    list.RemoveAt(2);
    list.Add({5, 0});
    EXPECT_TRUE(list.Remove({3, 99}));  // by the type's equality: the id
  });
  // Sends the first batch on its own, so order is checked within one delivery and across two.
  group.Step(1);
  group.Run(0, [] {
    auto& list = ProbeOn("Placed")->records;
    list.Set(0, {1, 4});  // same bytes: no change
    list.Clear();
    list.Add({6, 1});
  });
  group.Step(2);
  // Event numbers as they appear here: 0 add, 1 insert, 2 remove by value, 3 remove at an index, 4
  // set, 5 clear. Clear carries index -1 and a default record. The removal by value reports the
  // stored 3/0, not the 3/99 that was passed in. Setting equal bytes leaves no line.
  const std::vector<std::string> expected{"list 0 @0 1/0", "list 0 @1 2/0",  "list 1 @0 3/0",
                                          "list 4 @1 1/4", "list 3 @2 2/0",  "list 0 @2 5/0",
                                          "list 2 @0 3/0", "list 5 @-1 0/0", "list 0 @0 6/1"};
  // Takes its own copy to filter, dropping lines such as "spawn" that are not list events.
  auto listLines = [](std::vector<std::string> seen) {
    std::erase_if(seen, [](const std::string& s) { return !StartsWith(s, "list"); });
    return seen;
  };
  EXPECT_EQ(listLines(Seen(0, "Placed")), expected);
  EXPECT_EQ(listLines(Seen(1, "Placed")), expected);

  Join(2, "Bob");
  ASSERT_TRUE(WaitConnected(2));
  // A late joiner receives the contents as starting state, so no change events are raised for it.
  EXPECT_TRUE(listLines(Seen(2, "Placed")).empty());
  EXPECT_EQ(group.Call(2,
                       [] {
                         auto& list = ProbeOn("Placed")->records;
                         // The count is tested before indexing; a wrong length gives "?" and a
                         // readable failure.
                         return list.Count() == 1 ? Str(list[0].id, "/", list[0].kills) : std::string("?");
                       }),
            "6/1");
}

// Guards against using the type's own equality to decide whether a value changed: Record{7, 0} ==
// Record{7, 5} is true, yet the new kills must be sent.
TEST_F(NetworkTest, ARecordEqualByItsIdStillReplicatesNewCounters) {
  HostAndJoin(1);
  group.Run(0, [] {
    Probe* p = ProbeOn("Placed");
    p->record = Record{7, 0};
    p->records.Add({7, 0});
  });
  // Lets the client receive 7/0 first. With both writes in one frame it might see only the final
  // value, and the line "7/0 -> 7/5" would not appear.
  group.Step(1);
  group.Run(0, [] {
    Probe* p = ProbeOn("Placed");
    p->record = Record{7, 5};
    p->records.Set(0, {7, 2});
  });
  group.Step(2);
  auto seen = Seen(1, "Placed");
  EXPECT_TRUE(Contains(seen, "record 7/0 -> 7/5"));
  EXPECT_TRUE(Contains(seen, "list 4 @0 7/2"));
  EXPECT_EQ(group.Call(1, [] { return ProbeOn("Placed")->record.Value().kills; }), 5);
}

// A scene load started by the host must carry spawned objects and players over, replace the old
// scene's objects, and give the new scene's placed object the same network id on each peer.
TEST_F(NetworkTest, ANetworkSceneLoadKeepsSpawnedObjectsAndMatchesPlacedOnes) {
  HostAndJoin(2);
  Journal journal;
  group.Run(0, [&] {
    Net().sceneManager().onSceneEvent +=
        [&](const SceneEvent& e) { journal.Add(Str(int(e.type), " ", e.clientId, " ", e.sceneName)); };
  });
  uint64_t thing = SpawnThing(Vec3(3, 0, 0));
  group.Step(2);
  group.Run(0, [] {
    EXPECT_EQ(Net().sceneManager().LoadScene("Map"), NetworkSceneManager::Status::Started);
    // Asked for in the same turn, while the first load is still running, so it is refused and
    // "Map" stays the target.
    EXPECT_EQ(Net().sceneManager().LoadScene(0), NetworkSceneManager::Status::LoadInProgress);
  });
  // The line "2 0 Map" closes the load; the checks wait for it because the peers may finish in
  // different frames.
  ASSERT_TRUE(group.StepUntil(0, [&] {
    auto lines = journal.lines();
    return !lines.empty() && lines.back() == "2 0 Map";
  }));
  auto lines = journal.lines();
  // Only the first and last events have a fixed place. The three "1" lines, one per peer, may come
  // in any order, so they are looked up singly.
  EXPECT_EQ(lines.front(), "0 0 Map");
  for (const char* done : {"1 0 Map", "1 1 Map", "1 2 Map"}) EXPECT_TRUE(Contains(lines, done)) << done;

  uint64_t placedOnHost = group.Call(0, [] { return ProbeOn("MapPlaced")->NetworkObjectId(); });
  EXPECT_NE(placedOnHost, 0u);
  for (int peer = 0; peer < 3; ++peer) {
    group.Run(peer, [&] {
      EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Map");
      NetworkObject* o = Net().FindSpawnedObject(thing);
      ASSERT_NE(o, nullptr);
      // Found by the id it had before the load, so it is the same object and not a respawned one.
      EXPECT_EQ(o->gameObject().name, "Thing");
      EXPECT_EQ(ProbeOn("MapPlaced")->NetworkObjectId(), placedOnHost);
      EXPECT_EQ(SceneObject::Find("Placed"), nullptr);
      EXPECT_NE(Net().GetPlayerObject(1), nullptr);
    });
  }
}

// Objects made before hosting begins are picked up by StartHost without a Spawn call of their own.
TEST_F(NetworkTest, StartingAHostSpawnsEveryUnspawnedNetworkObject) {
  group.Run(0, [] {
    Instantiate(*Resources::Load("Test/Thing"), Vec3(5, 0, 0), kQuatIdentity);
    SceneObject::Create("Loose")->AddComponent<NetworkObject>();  // neither placed nor from a template
    // Capturing begins just before the start, so the error can only come from StartHost or what
    // follows it.
    engine::testing::LogCapture log;
    ASSERT_TRUE(Net().StartHost());
    EXPECT_TRUE(ProbeOn("Placed")->IsSpawned());
    EXPECT_TRUE(ProbeOn("Thing")->IsSpawned());
    // An object that clients would have no way to build is refused with an error, and the start as
    // a whole still succeeds.
    EXPECT_FALSE(SceneObject::Find("Loose")->GetComponent<NetworkObject>()->IsSpawned());
    EXPECT_TRUE(log.Contains(LogLevel::Error, "cannot be spawned"));
  });
  Join(1, "Ann");
  ASSERT_TRUE(WaitConnected(1));
  for (const char* name : {"Placed", "Thing"})
    EXPECT_EQ(group.Call(0, [name] { return ProbeOn(name)->NetworkObjectId(); }), group.Call(1, [name] {
      return ProbeOn(name)->NetworkObjectId();
    })) << name;
  // The position was set before the host started, so the client must get it with the spawn.
  EXPECT_EQ(group.Call(1, [] { return ProbeOn("Thing")->transform().position(); }), Vec3(5, 0, 0));
}

// Four things, four fates in one host turn: a is despawned and destroyed, b only despawned, c
// destroyed directly without a despawn, d handed to client 1. They share a name, so ids tell them
// apart.
TEST_F(NetworkTest, DespawnDestroyAndOwnershipChangesReachTheClients) {
  HostAndJoin(2);
  uint64_t a = SpawnThing(), b = SpawnThing(), c = SpawnThing(), d = SpawnThing();
  group.Step(2);
  group.Run(0, [&] {
    Net().FindSpawnedObject(a)->Despawn(true);
    Net().FindSpawnedObject(b)->Despawn(false);
    Destroy(&Net().FindSpawnedObject(c)->gameObject());
    Net().FindSpawnedObject(d)->ChangeOwnership(1);
  });
  group.Step(2);
  EXPECT_EQ(group.Call(0,
                       [] {
                         int things = 0;
                         for (Probe* p : FindObjectsOfType<Probe>())
                           if (p->gameObject().name == "Thing") ++things;
                         return things;
                       }),
            2);  // b stays on the host, unspawned; d
  for (int peer : {1, 2}) {
    group.Run(peer, [&, peer] {
      int things = 0;
      for (Probe* p : FindObjectsOfType<Probe>())
        if (p->gameObject().name == "Thing") ++things;
      // Despawn(false) spares b on the host alone; on the clients a, b and c are all gone and only
      // d is left.
      EXPECT_EQ(things, 1);
      NetworkObject* o = Net().FindSpawnedObject(d);
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(o->OwnerClientId(), 1u);
      EXPECT_EQ(o->IsOwner(), peer == 1);
      // "gained" is raised just on the new owner; client 2 sees the new owner id without the
      // event.
      EXPECT_EQ(Contains(o->GetComponent<Probe>()->seen, "gained"), peer == 1);
    });
  }
}

// A refused write must log one error and leave the value alone, also on the peer that tried it:
// the host and client 2 write 9 and still read 2.5 at the end.
TEST_F(NetworkTest, OwnerWrittenValuesReachEveryPeerThroughTheHostAndOthersAreRefused) {
  HostAndJoin(2);
  group.Run(1, [] { PlayerProbe(1)->ownerValue = 2.5f; });
  group.Run(0, [] {
    engine::testing::LogCapture log;
    PlayerProbe(1)->ownerValue = 9.f;  // the host does not own it
    EXPECT_EQ(log.Count(LogLevel::Error), 1);
  });
  group.Run(2, [] {
    engine::testing::LogCapture log;
    PlayerProbe(1)->ownerValue = 9.f;
    ProbeOn("Placed")->counter = 4;  // only the host writes it
    EXPECT_EQ(log.Count(LogLevel::Error), 2);
  });
  group.Run(0, [] { ProbeOn("Placed")->counter = 3; });
  // Two steps, since the owner's value travels from client 1 to the host and from there to client
  // 2.
  group.Step(2);
  for (int peer = 0; peer < 3; ++peer) {
    EXPECT_EQ(group.Call(peer, [] { return PlayerProbe(1)->ownerValue.Value(); }), 2.5f) << peer;
    EXPECT_EQ(group.Call(peer, [] { return ProbeOn("Placed")->counter.Value(); }), 3) << peer;
  }
}

// The thing's pose is written by the host. Client 1 later turns interpolation off while client 2
// keeps it on, so the two followers can be compared after the same move.
TEST_F(NetworkTest, PosesFollowTheirWriterInterpolatedOrJumping) {
  HostAndJoin(2);
  uint64_t thing = SpawnThing();
  group.Step(30);
  auto xOn = [&](int peer) {
    return group.Call(peer, [&] { return Net().FindSpawnedObject(thing)->transform().position().x; });
  };
  // After a pause the follower glides over the time the writer took.
  group.Run(0, [&] { Net().FindSpawnedObject(thing)->transform().SetPosition(Vec3(10, 0, 0)); });
  group.Step(5);
  // Five frames after the jump to 10 the follower must be under way but not there; twenty more
  // bring it to the end.
  EXPECT_GT(xOn(1), 0.f);
  EXPECT_LT(xOn(1), 10.f);
  group.Step(20);
  EXPECT_FLOAT_EQ(xOn(1), 10.f);

  // A writer that moves every frame is followed a step or two behind, not left standing.
  for (int i = 1; i <= 20; ++i) {
    group.Run(0,
              [&, i] { Net().FindSpawnedObject(thing)->transform().SetPosition(Vec3(10.f + 0.1f * float(i), 0, 0)); });
    group.Step(1);
  }
  // The writer stands at 10 + 20 * 0.1 = 12, so this allows a lag of at most three and a half
  // moves of 0.1.
  EXPECT_GT(xOn(1), 11.65f);
  group.Step(5);
  EXPECT_FLOAT_EQ(xOn(1), 12.f);

  // Without interpolation, or on a teleport, it jumps.
  group.Run(1, [&] { Net().FindSpawnedObject(thing)->GetComponent<NetworkTransform>()->SetInterpolate(false); });
  group.Step(30);
  group.Run(0, [&] { Net().FindSpawnedObject(thing)->transform().SetPosition(Vec3(20, 0, 0)); });
  group.Step(1);
  EXPECT_FLOAT_EQ(xOn(1), 20.f);
  // Client 2 still interpolates, so after one frame it is short of 20 while client 1 has arrived.
  EXPECT_LT(xOn(2), 20.f);
  group.Run(0, [&] {
    // A teleport overrides interpolation, so client 2 has the new place and scale within one
    // frame.
    Net().FindSpawnedObject(thing)->GetComponent<NetworkTransform>()->Teleport(Vec3(-4, 1, 0), kQuatIdentity, Vec3(2));
  });
  group.Step(1);
  EXPECT_EQ(group.Call(2, [&] { return Net().FindSpawnedObject(thing)->transform().localScale(); }), Vec3(2));
  EXPECT_FLOAT_EQ(xOn(2), -4.f);
  group.Step(30);
  group.Run(0, [&] {
    // Only the position is given; rotation and scale are left out with nullopt. With false as the
    // last argument client 2 goes from -4 to 7 in one frame.
    Net().FindSpawnedObject(thing)->GetComponent<NetworkTransform>()->SetState(Vec3(7, 0, 0), std::nullopt,
                                                                               std::nullopt, false);
  });
  group.Step(1);
  EXPECT_FLOAT_EQ(xOn(2), 7.f);

  // An owner-written pose reaches the host and the other client; others may not move it.
  group.Run(1, [] { Net().LocalPlayerObject()->transform().SetPosition(Vec3(4, 0, 1)); });
  group.Run(2, [] {
    engine::testing::LogCapture log;
    // Client 2 does not own this player, so the move is refused with an error and the position
    // checked below stays the owner's.
    Net().GetPlayerObject(1)->GetComponent<NetworkTransform>()->Teleport(Vec3(9), kQuatIdentity, Vec3(1));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "does not move it"));
  });
  group.Step(30);
  for (int peer : {0, 2}) {
    Vec3 p = group.Call(peer, [] { return Net().GetPlayerObject(1)->transform().position(); });
    EXPECT_NEAR(p.x, 4.f, 1e-4f) << peer;
    EXPECT_NEAR(p.z, 1.f, 1e-4f) << peer;
  }
}

// Hands an object to a new owner in the host's frame, after that frame's
// poses from the old owner were received and passed on.
class Handover : public Component {
 public:
  // Held as a Ref and cleared after use, so the handover happens once.
  Ref<NetworkObject> object;
  uint64_t to = kServerClientId;
  // Does nothing once `object` is empty, so later frames leave the new owner in place.
  void Update() override {
    if (NetworkObject* o = object.get()) o->ChangeOwnership(to);
    object.Reset();
  }
};

// Client 1 moves its player each frame, then ownership passes to the host while poses are still
// travelling. A late pose from client 1, near x = 40, must not override the host's x = -5.
TEST_F(NetworkTest, AfterAChangeOfOwnerTheOthersFollowTheNewWriterNotALateOldPose) {
  HostAndJoin(2);
  for (int i = 1; i <= 40; ++i) {
    group.Run(1, [i] { Net().LocalPlayerObject()->transform().SetPosition(Vec3(float(i), 0, 0)); });
    group.Step(1);
  }
  // The old owner's last pose reaches client 2 behind the ownership change.
  group.Run(0, [] { SceneObject::Create("Handover")->AddComponent<Handover>()->object = Net().GetPlayerObject(1); });
  group.Step(1);
  const uint64_t player = group.Call(0, [] { return Net().GetPlayerObject(1)->NetworkObjectId(); });
  // Works only because the host is now the owner; before the handover client 1 alone could write
  // this pose.
  group.Run(0, [&] { Net().FindSpawnedObject(player)->transform().SetPosition(Vec3(-5, 0, 2)); });
  group.Step(20);
  // Client 1 is checked too: having been the writer, it must now follow.
  for (int peer : {1, 2}) {
    Vec3 p = group.Call(peer, [&] { return Net().FindSpawnedObject(player)->transform().position(); });
    EXPECT_NEAR(p.x, -5.f, 1e-4f) << peer;
    EXPECT_NEAR(p.z, 2.f, 1e-4f) << peer;
  }
}

TEST_F(NetworkTest, ReliableMessagesOfSeveralMegabytesArriveWhole) {
  HostAndJoin(1);
  // 1,500,000 floats of 4 bytes each make 6,000,000 bytes.
  std::vector<float> big(1'500'000);
  // The indexes stay below 2^24, so each float is exact and different from the others, and the
  // comparison would catch a lost or swapped piece.
  for (size_t i = 0; i < big.size(); ++i) big[i] = float(i) * 0.5f;
  group.Run(0, [&] { ProbeOn("Placed")->Bulk_ClientRpc(big); });
  // OnBulk assigns the whole vector at once, so a non-empty `bulk` means the entire message has
  // been handled.
  ASSERT_TRUE(group.StepUntil(
      1, [] { return !ProbeOn("Placed")->bulk.empty(); }, 20));
  EXPECT_TRUE(group.Call(1, [&] { return ProbeOn("Placed")->bulk == big; }));
}

// Every peer's flush is heard as keep-alive traffic, as ENet's pings are: a
// quiet but running peer is heard from every frame; one that stops running
// is not, and the silence is measured in the listener's own time.
TEST_F(NetworkTest, TheTimeSinceTheLastReceiveGrowsOnlyWhileTheOtherEndStops) {
  HostAndJoin(1);
  group.Step(30);  // nothing is sent but the frames' flushes
  const double frame = 1.0 / 60.0;
  // Two frames of slack cover the trip from the other end; 1e-6 covers rounding.
  EXPECT_LE(group.Call(1, [] { return Net().SecondsSinceLastReceive(); }), 2 * frame + 1e-6);
  EXPECT_LE(group.Call(0, [] { return Net().SecondsSinceLastReceive(1); }), 2 * frame + 1e-6);
  // The host stops: only the client runs, for 120 frames.
  for (int i = 0; i < 120; ++i) group.Run(1, [] { Runtime::Get().Frame(); });
  // 120 client frames of 1/60 s make 2.0 s of the client's own time, however fast the loop really
  // runs. The tolerance is three frames, 0.05 s.
  EXPECT_NEAR(group.Call(1, [] { return Net().SecondsSinceLastReceive(); }), 2.0, 3 * frame);
  // The host runs again: heard at once; now the client stops and the host counts.
  group.Step(1);
  EXPECT_LE(group.Call(1, [] { return Net().SecondsSinceLastReceive(); }), 2 * frame + 1e-6);
  for (int i = 0; i < 60; ++i) group.Run(0, [] { Runtime::Get().Frame(); });
  // The same from the other side: 60 host frames make 1.0 s of silence from client 1.
  EXPECT_NEAR(group.Call(0, [] { return Net().SecondsSinceLastReceive(1); }), 1.0, 3 * frame);
  // Unknown links read 0.
  EXPECT_EQ(group.Call(0, [] { return Net().SecondsSinceLastReceive(99); }), 0.0);
  // Peer 2 was not started in this test, so it has no link to measure.
  EXPECT_EQ(group.Call(2, [] { return Net().SecondsSinceLastReceive(); }), 0.0);
}

}  // namespace
