// RelayManager on the fake online services (one store for every peer, with a
// real relay on loopback), each peer in the real main menu: lobbies made and
// joined, the heartbeat, leaving, the clean-up at start, and the faults of
// the game's own design that are mended here.
#include "netgame/relay_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "common/game_seams.h"
#include "content/content.h"
#include "netgame/lobby_settings.h"
#include "netgame/networking.h"
#include "netgame/server_lobby_ui.h"
#include "platform/core/text.h"
#include "platform/net/relay_transport.h"
#include "platform/scene/runtime.h"
#include "platform/services/http_services.h"
#include "platform/services/online_services.h"
#include "platform/services/relay_server.h"
#include "platform/services/services_daemon.h"
#include "platform/storage/prefs.h"
#include "platform/testing/fake_services.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "shell/main_menu.h"

using namespace engine;
using namespace engine::services;
using engine::testing::FakeServices;
using Op = FakeServices::Op;

namespace {

// Indexed by peer number; peer 0 creates the lobbies, so "Host" is the owner's name in them.
const char* const kNames[] = {"Host", "Ann", "Bob"};
// Turns seconds into frames for the heartbeat tests, which hold as long as a group's frame
// advances the game clock by a sixtieth of a second.
constexpr int kFramesPerSecond = 60;

RelayManager& Relay() {
  return *RelayManager::instance;
}
// The cast is unchecked. It holds where the peer installed FakeServices and must not be used in
// the tests that install HttpServices.
FakeServices& Fake() {
  return static_cast<FakeServices&>(OnlineServices::Get());
}

// Peers in the main menu on one store; the relay forwards for real.
struct Lobbies {
  // Shared by the services of each peer, so what one peer creates the others can find, and a test
  // can inspect it without going through a peer.
  std::shared_ptr<LobbyStore> store = std::make_shared<LobbyStore>();
  // Keeps a reference to the store, so it is declared after it and is destroyed before it.
  RelayServer relay{*store};
  std::vector<std::unique_ptr<engine::testing::LogCapture>> logs;
  std::unique_ptr<engine::testing::PeerGroup> group;

  // beforeMenu runs once the fake services are in place but before the menu loads, which is the
  // moment to plant preferences that the start-up reads.
  explicit Lobbies(int peers, std::function<void(int)> beforeMenu = {}) : logs(size_t(peers)) {
    EXPECT_TRUE(relay.Start({}));
    // The port is known once the relay has started, and the store must have it before a peer asks
    // for an allocation. That is why the group is built in the body and not in the initialiser
    // list.
    store->SetRelayServer("127.0.0.1", relay.port());
    group = std::make_unique<engine::testing::PeerGroup>(peers, [this, beforeMenu](int peer) {
      logs[size_t(peer)] = std::make_unique<engine::testing::LogCapture>();
      OnlineServices::Install(std::make_unique<FakeServices>(store));
      if (beforeMenu) beforeMenu(peer);
      content::Install();
      Runtime::Get().LoadSceneNow(0);
      MainMenu::PlayerName() = kNames[peer];
    });
    // The first frames start the services, sign in and clean up.
    group->Step(5);
  }
  // Captures are released inside their peers, then the group ends while the relay and the store it
  // talks to are still alive.
  ~Lobbies() {
    for (int peer = 0; peer < group->size(); ++peer) group->Run(peer, [&] { logs[size_t(peer)].reset(); });
    group.reset();
  }

  // Steps the whole group until the task is done, for at most 2000 frames. The task's state is
  // read inside its own peer, and the short sleep gives the relay's real sockets time that game
  // frames alone would not.
  template <class T>
  T Await(int peer, const Task<T>& task) {
    for (int i = 0; i < 2000 && !group->Call(peer, [&] { return task.done(); }); ++i) {
      group->Step(1);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    EXPECT_TRUE(group->Call(peer, [&] { return task.ok(); })) << task.error();
    return task.value();
  }
  // Tests the condition before stepping, so one that already holds costs no frame. With 3000
  // rounds of at least a millisecond it gives up after three seconds or more.
  bool StepUntil(int peer, const std::function<bool()>& condition) {
    for (int i = 0; i < 3000; ++i) {
      if (group->Call(peer, condition)) return true;
      group->Step(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // The task is started inside the peer but awaited outside, since frames have to pass while it
  // runs. The owner's name is that of peer 0, whichever peer creates the lobby.
  bool Create(int peer = 0, bool isPrivate = false) {
    auto task = group->Call(peer, [isPrivate] {
      Networking::SetRunningSingleplayer(false);
      return Relay().CreateLobby("Room", kNames[0], "Big House", "Siege", isPrivate);
    });
    return Await(peer, task);
  }
  // byCode decides how id is read: as the short lobby code, or as the lobby's own id. The result
  // pairs success with the message for the player.
  std::pair<bool, std::string> Join(int peer, const std::string& id, bool byCode) {
    auto task = group->Call(peer, [&] {
      Networking::SetRunningSingleplayer(false);
      return Relay().JoinLobby(id, byCode);
    });
    return Await(peer, task);
  }
  std::string PlayerId(int peer) {
    return group->Call(peer, [] { return OnlineServices::Get().PlayerId(); });
  }
  // Reads the store itself under peer 0's player id, so it shows what the services hold and not a
  // copy kept by a RelayManager.
  Lobby Stored(const std::string& id) {
    auto l = store->Get(PlayerId(0), id);
    EXPECT_TRUE(l.ok()) << l.message;
    return l.value;
  }
  std::string HostLobby() {
    return group->Call(0, [] { return RelayManager::LobbyId(); });
  }
};

TEST(RelayManagerTest, MaxConenctionsFollowsTheMaxPlayersOption) {
  engine::testing::PeerGroup group(1, [](int) {});
  group.Run(0, [] {
    struct Case {
      // Choices 0, 3 and 8 give the choice plus two, so 3 means 5 players. Choices 9 and 10 jump
      // to 15 and 20, and those past the end, 11 and 40, fall back to 10.
      int option;
      int32_t size;
    } cases[] = {{0, 2}, {3, 5}, {8, 10}, {9, 15}, {10, 20}, {11, 10}, {40, 10}};
    for (const Case& c : cases) {
      LobbySetting s;
      s.SettingName = "Max Players";
      s.Choice = c.option;
      LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>(LobbySettingList{s});
      EXPECT_EQ(RelayManager::MaxConenctions(), c.size) << c.option;
    }
    // With no settings at all the size is the same fallback of 10.
    LobbySettings::settinsGlobal.reset();
    EXPECT_EQ(RelayManager::MaxConenctions(), 10);
  });
}

TEST(RelayManagerTest, StartingSignsInAndTheLobbyCarriesExactlyItsKeys) {
  for (int estr : {0, 1}) {
    // The preference is set before the menu loads. With the value 1 the player's data carries the
    // extra key "c" checked further down.
    Lobbies game(1, [estr](int) { storage::Prefs::SetInt("estr", estr); });
    EXPECT_TRUE(game.group->Call(0, [] { return OnlineServices::Get().IsSignedIn(); }));
    EXPECT_TRUE(game.logs[0]->Contains("authenticated"));
    EXPECT_TRUE(game.logs[0]->Contains("Player ID:" + game.PlayerId(0)));
    ASSERT_TRUE(game.Create());
    Lobby l = game.Stored(game.HostLobby());
    EXPECT_EQ(l.maxPlayers, 10);  // no "Max Players" in force
    // Collected before the lookups with [] below, which could add a missing key. Comparing the
    // whole map also catches an extra key or a changed visibility; "code" is the one kept to
    // members.
    std::map<std::string, Visibility> keys;
    for (const auto& [key, value] : l.data) keys[key] = value.visibility;
    EXPECT_EQ(keys, (std::map<std::string, Visibility>{{"code", Visibility::Member},
                                                       {"gamemode", Visibility::Public},
                                                       {"inprogress", Visibility::Public},
                                                       {"map", Visibility::Public},
                                                       {"owner", Visibility::Public},
                                                       {"platform", Visibility::Public},
                                                       {"version", Visibility::Public}}));
    EXPECT_EQ(l.data["owner"].value, "Host");
    EXPECT_EQ(l.data["gamemode"].value, "Siege");
    EXPECT_EQ(l.data["platform"].value, "2");
    EXPECT_EQ(l.data["inprogress"].value, "0");
    // The lobby's "code" entry is the relay's join code, the one a member needs to reach the host,
    // and not the lobby code typed in by players.
    EXPECT_EQ(l.data["code"].value, game.group->Call(0, [] { return Relay().relayHostData.JoinCode; }));
    ASSERT_EQ(l.players.size(), 1u);
    std::set<std::string> playerKeys;
    for (const auto& [key, value] : l.players[0].data) {
      playerKeys.insert(key);
      EXPECT_EQ(value.visibility, Visibility::Member);
    }
    const std::set<std::string> expected =
        estr == 1 ? std::set<std::string>{"Nickname", "c"} : std::set<std::string>{"Nickname"};
    EXPECT_EQ(playerKeys, expected);
    EXPECT_EQ(l.players[0].data["Nickname"].value, "Host");
    EXPECT_TRUE(game.group->Call(0, [] { return RelayManager::InLobby && RelayManager::IsLobbyOwner; }));
    EXPECT_TRUE(game.logs[0]->Contains("Created lobby " + l.id));
  }
}

TEST(RelayManagerTest, HeartbeatsGoAtOnceThenEveryFifteenSecondsAndStopWithTheLobby) {
  Lobbies game(1);
  ASSERT_TRUE(game.Create());
  auto beats = [&] { return game.group->Call(0, [] { return Fake().CountCalls(Op::Heartbeat); }); };
  EXPECT_EQ(beats(), 1);
  // 890 frames fall short of 15 seconds, with ten to spare for frames already spent since the
  // first beat. The 20 frames after that pass the 900 mark.
  game.group->Step(15 * kFramesPerSecond - 10);
  EXPECT_EQ(beats(), 1);
  game.group->Step(20);
  EXPECT_EQ(beats(), 2);
  game.group->Run(0, [] { Relay().StopLobby(); });
  EXPECT_FALSE(game.group->Call(0, [] { return RelayManager::InLobby; }));
  // 31 seconds would have room for two more beats, so an unchanged count shows that the heartbeat
  // has ended and is not merely between beats.
  game.group->Step(31 * kFramesPerSecond);
  EXPECT_EQ(beats(), 2);
  EXPECT_EQ(game.store->lobbyCount(), 0u);
}

TEST(RelayManagerTest, AHeartbeatEndsWhenAnotherLobbyTakesItsPlace) {
  Lobbies game(1);
  ASSERT_TRUE(game.Create());
  const std::string first = game.HostLobby();
  // Made without stopping the first lobby, so the first heartbeat has to notice by itself that its
  // lobby is no longer the current one.
  ASSERT_TRUE(game.Create());
  const std::string second = game.HostLobby();
  ASSERT_NE(first, second);
  // In 31 seconds the second lobby beats at about 0, 15 and 30 seconds, giving three. The first
  // keeps the single beat from its creation.
  game.group->Step(31 * kFramesPerSecond);
  auto calls = game.group->Call(0, [] { return Fake().calls(); });
  int firstBeats = 0, secondBeats = 0;
  for (const auto& c : calls) {
    if (c.op != Op::Heartbeat) continue;
    firstBeats += c.target == first;
    secondBeats += c.target == second;
  }
  EXPECT_EQ(firstBeats, 1);
  EXPECT_EQ(secondBeats, 3);
}

TEST(RelayManagerTest, AFailedAllocationOrJoinCodeLeavesNoLobby) {
  // Both steps come before the lobby is created, so after a failure in either one the CreateLobby
  // request must not have been sent at all.
  for (Op failing : {Op::CreateAllocation, Op::GetJoinCode}) {
    Lobbies game(1);
    // Affects the next call of that operation on this peer's services, so it has to be set before
    // Create().
    game.group->Run(0, [failing] { Fake().FailNext(failing, "Relay unavailable", 503); });
    EXPECT_FALSE(game.Create());
    EXPECT_EQ(game.store->lobbyCount(), 0u);
    EXPECT_EQ(game.group->Call(0, [] { return Fake().CountCalls(Op::CreateLobby); }), 0);
    EXPECT_FALSE(game.group->Call(0, [] { return RelayManager::InLobby || RelayManager::IsLobbyOwner; }));
    EXPECT_TRUE(game.logs[0]->Contains(LogLevel::Error, "Failed to create lobby: Relay unavailable"));
  }
}

TEST(RelayManagerTest, AClientJoinsThroughTheRelayAndBothHoldTwoRecords) {
  Lobbies game(2);
  ASSERT_TRUE(game.Create());
  // The host has to be running on the relay before the client joins, because joining the lobby
  // also connects the game through that relay.
  game.group->Run(0, [] { ASSERT_TRUE(Networking::StartServer()); });
  const std::string code = game.group->Call(0, [] { return Relay().LobbyIn.lobbyCode; });
  auto joined = game.Join(1, code, true);
  EXPECT_TRUE(joined.first) << joined.second;
  EXPECT_TRUE(game.group->Call(1, [] { return RelayManager::InLobby && !RelayManager::IsLobbyOwner; }));
  EXPECT_TRUE(game.logs[1]->Contains("Lobby Joined"));
  // The join task reports on the lobby; the player list fills as the network connection completes,
  // so each peer is stepped until it has both records.
  for (int peer : {0, 1})
    EXPECT_TRUE(game.StepUntil(peer, [] {
      return Networking::instance && Networking::instance->PlayersN.Count() == 2;
    })) << peer;
  EXPECT_EQ(game.group->Call(0, [] { return Networking::instance->PlayersN[1].Name.Get(); }), "Ann");
  EXPECT_EQ(game.Stored(game.HostLobby()).players.size(), 2u);

  // Marked started for late joiners.
  auto started = game.group->Call(0, [] { return Relay().SetLobbyInProgress(); });
  EXPECT_TRUE(game.Await(0, started));
  EXPECT_EQ(game.Stored(game.HostLobby()).data["inprogress"].value, "1");

  // No secret reaches either log.
  std::vector<std::string> secrets = {game.group->Call(0, [] { return Fake().token(); }),
                                      game.group->Call(1, [] { return Fake().token(); })};
  for (int peer : {0, 1}) {
    // The owner's relay data sits in relayHostData and the client's in relayJoinData, so each peer
    // is asked for its own side.
    RelayData d = game.group->Call(peer, [peer] { return peer == 0 ? Relay().relayHostData : Relay().relayJoinData; });
    // Each value is looked for in two forms, as hex and as raw bytes. Empty ones are skipped,
    // because an empty string is found in any text and would fail the check on the first log line.
    for (const auto& bytes : {d.Key, d.ConnectionData, d.HostConnectionData})
      if (!bytes.empty()) {
        secrets.push_back(Hex(bytes));
        secrets.emplace_back(bytes.begin(), bytes.end());
      }
  }
  for (int peer : {0, 1})
    for (const auto& line : game.logs[size_t(peer)]->lines())
      for (const auto& secret : secrets) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
}

TEST(RelayManagerTest, JoiningByAWrongCodeFailsWithTheServicesMessage) {
  Lobbies game(2);
  ASSERT_TRUE(game.Create());
  // Goes by code, so the request fails at the lobby lookup and the service's own message is handed
  // back to the caller unchanged.
  auto joined = game.Join(1, "QQQQQQ", true);
  EXPECT_EQ(joined, (std::pair<bool, std::string>{false, "Lobby not found"}));
  EXPECT_FALSE(game.group->Call(1, [] { return RelayManager::InLobby; }));
  EXPECT_TRUE(game.logs[1]->Contains(LogLevel::Error, "Cannot join lobby: Lobby not found"));
}

TEST(RelayManagerTest, AJoinFailingAfterTheLobbyJoinGivesTheSeatBack) {
  Lobbies game(2);
  ASSERT_TRUE(game.Create());
  // Fails the relay step, which comes after the client has already taken its seat in the lobby.
  // The seat must then be given up, or the host would see a player who never arrives.
  game.group->Run(1, [] { Fake().FailNext(Op::JoinAllocation, "Join code not found", 404); });
  auto joined = game.Join(1, game.HostLobby(), false);
  EXPECT_EQ(joined, (std::pair<bool, std::string>{false, "Join code not found"}));
  EXPECT_FALSE(game.group->Call(1, [] { return RelayManager::InLobby; }));
  Lobby l = game.Stored(game.HostLobby());
  EXPECT_EQ(l.players.size(), 1u);
  EXPECT_FALSE(l.HasPlayer(game.PlayerId(1)));
}

TEST(RelayManagerTest, LeavingAsOwnerEndsTheLobbyAndAsMemberGivesTheSeatBack) {
  Lobbies game(3);
  ASSERT_TRUE(game.Create());
  const std::string id = game.HostLobby();
  // Seats taken without the relay, straight in the store.
  for (int peer : {1, 2}) {
    LobbyPlayer p;
    ASSERT_TRUE(game.store->JoinById(game.PlayerId(peer), id, p).ok());
  }
  game.group->Run(1, [&] {
    // Sets by hand the state that a real join would leave behind, so that LeaveLobby treats this
    // peer as a member of the lobby.
    RelayManager::LobbyId() = id;
    RelayManager::InLobby = true;
    Relay().LeaveLobby();
  });
  game.group->Step(2);
  EXPECT_FALSE(game.Stored(id).HasPlayer(game.PlayerId(1)));
  EXPECT_FALSE(game.group->Call(1, [] { return RelayManager::InLobby; }));

  // The host is listed last, and the removals must follow the order of this list exactly, with the
  // host's own seat among them. Ann is left out because she has already gone.
  const std::vector<std::string> room = {game.PlayerId(2), game.PlayerId(0)};
  game.group->Run(0, [&] {
    ServerLobbyUi::instance->lobbyPlayers = {LobbyPlayer{room[0], {}}, LobbyPlayer{room[1], {}}};
    Relay().LeaveLobby();
  });
  // Leaving sends its requests over the next frames, so the store and the recorded calls are read
  // after a short wait.
  game.group->Step(2);
  EXPECT_EQ(game.store->lobbyCount(), 0u);
  auto calls = game.group->Call(0, [] { return Fake().calls(); });
  std::vector<std::string> removed;
  for (const auto& c : calls)
    if (c.op == Op::RemovePlayer) removed.push_back(c.detail);
  EXPECT_EQ(removed, room);
  EXPECT_EQ(game.group->Call(0, [] { return Fake().CountCalls(Op::DeleteLobby); }), 1);
  EXPECT_FALSE(game.group->Call(0, [] { return RelayManager::InLobby || RelayManager::IsLobbyOwner; }));
}

TEST(RelayManagerTest, TheCleanUpAtStartDeletesTheLastLobbyAndLeavesTheOthers) {
  const std::string credential = std::string(40, 'k');
  auto store = std::make_shared<LobbyStore>();
  // Player ids are derived from the credential, so a peer signing in with the same one below
  // counts as the player of the earlier run.
  const std::string me = LobbyStore::PlayerIdFor(credential);
  const std::string other = LobbyStore::PlayerIdFor(std::string(40, 'o'));
  // Left over from an earlier run: its own lobby and a seat in another's.
  auto own = store->Create(me, "Mine", 4, {});
  auto theirs = store->Create(other, "Theirs", 4, {});
  ASSERT_TRUE(store->JoinById(me, theirs.value.id, {}).ok());
  // The first pass starts without a remembered lobby id, the second with it. The store outlives
  // both groups, so it carries the leftovers from pass to pass.
  for (bool withLobbyId : {false, true}) {
    engine::testing::PeerGroup group(1, [&](int) {
      OnlineServices::Install(std::make_unique<FakeServices>(store, credential));
      if (withLobbyId) RelayManager::LobbyId() = own.value.id;
      content::Install();
      Runtime::Get().LoadSceneNow(0);
    });
    group.Step(6);
    group.Run(0, [&] {
      // A delete request needs the remembered id. Listing the joined lobbies happens in both
      // passes, and that is how the seat in the other player's lobby is found.
      EXPECT_EQ(Fake().CountCalls(Op::DeleteLobby), withLobbyId ? 1 : 0);
      EXPECT_EQ(Fake().CountCalls(Op::JoinedLobbies), 1);
    });
    EXPECT_FALSE(store->Get(other, theirs.value.id).value.HasPlayer(me));
    // Without the id, its own lobby's host seat is given up too, which ends that lobby.
    EXPECT_EQ(store->Get(me, own.value.id).status, 404);
    // The first pass used up both leftovers, so they are made again before the second.
    if (!withLobbyId) {
      own = store->Create(me, "Mine", 4, {});
      ASSERT_TRUE(store->JoinById(me, theirs.value.id, {}).ok());
    }
  }
}

// Quitting runs the peer's end on this thread, with the HTTP client and the daemon.
TEST(RelayManagerTest, AtQuitAMemberGivesItsSeatBackWithinASecond) {
  DaemonOptions o;
  // Port 0 has the system pick a free one; daemon.port() tells which after Start().
  o.port = 0;
  ServicesDaemon daemon(o);
  ASSERT_TRUE(daemon.Start());
  auto store = &daemon.store();
  // A second player owns the lobby, so the one who quits is a plain member and the lobby must
  // outlive the quit.
  auto host = store->SignIn(std::string(40, 'h'));
  CreateLobbyOptions options;
  options.data["code"] = {"NOCODE", Visibility::Member};
  auto lobby = store->Create(host.value.playerId, "Room", 4, options);
  // The process id keeps test runs side by side from sharing a data folder.
  const auto dir = std::filesystem::temp_directory_path() / Str("rubble-quit-", ::getpid());
  std::filesystem::create_directories(dir);
  {
    RuntimeOptions ro;
    ro.dataDir = dir;
    ro.fixedFrameTime = 1.f / 60.f;
    auto runtime = std::make_unique<Runtime>(ro);
    DiscoveryOptions d;
    d.address = Str("127.0.0.1:", daemon.port());
    OnlineServices::Install(std::make_unique<HttpServices>(d));
    content::Install();
    runtime->LoadSceneNow(0);
    // Signing in goes over real HTTP, so frames alternate with short sleeps, up to 400 times,
    // until the answer has come.
    for (int i = 0; i < 400 && !OnlineServices::Get().IsSignedIn(); ++i) {
      runtime->Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(OnlineServices::Get().IsSignedIn());
    const std::string me = OnlineServices::Get().PlayerId();
    // The seat is taken directly in the daemon's store; the RelayManager fields below then make
    // the peer believe it joined as a member.
    ASSERT_TRUE(store->JoinById(me, lobby.value.id, {}).ok());
    RelayManager::LobbyId() = lobby.value.id;
    RelayManager::InLobby = true;
    RelayManager::IsLobbyOwner = false;
    auto start = std::chrono::steady_clock::now();
    // Destroying the runtime is the quit. The request that gives the seat back has to go out
    // within this call, as no frame follows it.
    runtime.reset();
    // Allows half a second more than the one second in the test's name, to leave room for the rest
    // of the shutdown.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    auto after = store->Get(host.value.playerId, lobby.value.id);
    ASSERT_TRUE(after.ok());  // a member's quit does not end the lobby
    EXPECT_FALSE(after.value.HasPlayer(me));
  }
  // With an error code, a failed clean-up of the folder throws nothing and does not fail the test.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(RelayManagerTest, WithTheServicesUnreachableTheSinglePlayerGameStillStarts) {
  engine::testing::PeerGroup group(1, [](int) {
    DiscoveryOptions d;
    // Nothing is expected to listen on this port, so connecting fails and the services stay out of
    // reach for the whole test.
    d.address = "127.0.0.1:1";
    OnlineServices::Install(std::make_unique<HttpServices>(d));
    content::Install();
    Runtime::Get().LoadSceneNow(0);
    MainMenu::PlayerName() = "Solo";
  });
  engine::testing::LogCapture* log = nullptr;
  // Created inside the peer and deleted there at the end, the same rule the Lobbies destructor
  // follows for its captures.
  group.Run(0, [&] { log = new engine::testing::LogCapture(); });
  for (int i = 0; i < 400 && !group.Call(0, [&] { return log->Contains(LogLevel::Error, "Cannot reach"); }); ++i) {
    group.Step(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  group.Run(0, [&] {
    EXPECT_TRUE(log->Contains(LogLevel::Error, "Cannot reach the online services"));
    // The failure has to be logged before this point, so single player is shown to start after the
    // services were given up on, not while they were still being tried.
    Networking::SetRunningSingleplayer(true);
    Networking* n = Networking::StartSingleplayer();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->PlayersN.Count(), 1);
    delete log;
  });
}

}  // namespace
