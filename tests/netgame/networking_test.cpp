// The networked game's central object with a host and clients in one process
// over the loopback transport, each peer in the real main menu.
#include "netgame/networking.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/game_seams.h"
#include "content/content.h"
#include "content/match_settings.h"
#include "modes/gamemode_manager.h"
#include "netgame/lobby_settings.h"
#include "netgame/match_setting_names.h"
#include "netgame/server_lobby_ui.h"
#include "platform/core/text.h"
#include "platform/net/loopback_transport.h"
#include "platform/scene/runtime.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "shell/loading_screen.h"
#include "shell/main_menu.h"

using namespace engine;
using namespace engine::net;

namespace {

constexpr int kMap = 900;  // a scene of its own, beside the built-in maps
// Indexed by peer number, with peer 0 as the host. Five names cover FivePeersTest; a larger group
// would read past the end.
const char* const kNames[] = {"Host", "Ann", "Bob", "Cid", "Dee"};

// What the seams were asked, on every peer, in order.
class Journal {
 public:
  // The seams of several peers write here, so the lock keeps one order of lines across them.
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  // Returns a copy, so callers can loop over it without holding the lock while peers go on
  // writing.
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Compares whole lines: "connected" does not match "connected with the thing". It goes through
  // lines() and takes no lock itself, because std::mutex cannot be locked twice by one thread.
  bool Has(const std::string& line) const {
    for (const auto& l : lines())
      if (l == line) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The test name keeps tests apart, and the counter keeps apart several games inside one test, such
// as the four in NetworkingRefusal. It needs a running test, since current_test_info() is null
// outside one.
std::string UniqueAddress() {
  static std::atomic<int> counter{0};
  return Str(::testing::UnitTest::GetInstance()->current_test_info()->name(), "-", counter++);
}

// Which manager this gives depends on the peer that is running, so call it inside group.Run,
// group.Call or a StepUntil condition.
NetworkManager& Multiplayer() {
  return *MainMenu::networkManager;
}
// Dereferences the instance unchecked. Code that may run before the central object exists, or
// after StopNet, has to test Networking::instance first, as Records() does.
Networking& Net() {
  return *Networking::instance;
}

// Every peer: the game's content, a map scene and a spawnable thing, the
// main menu with a loopback transport on its multiplayer manager, and seams
// that write to the journal.
struct Game {
  // logs gets its slots before group is built, because building the group calls SetUpPeer, which
  // stores into logs[peer].
  explicit Game(int peers) : logs(size_t(peers)), group(peers, [this](int peer) { SetUpPeer(peer); }) {}
  // Each capture was created while its peer was running, so it is released the same way, while the
  // group still exists.
  ~Game() {
    for (int peer = 0; peer < group.size(); ++peer) group.Run(peer, [&] { logs[size_t(peer)].reset(); });
  }

  // Order matters here: the capture comes first to catch the set-up's own lines, the scene and
  // resources are registered before anything loads, and scene 0, the main menu, is loaded before
  // its multiplayer manager gets the transport.
  void SetUpPeer(int peer) {
    logs[size_t(peer)] = std::make_unique<engine::testing::LogCapture>();
    content::Install();
    SceneManager::Register(kMap, "TestMap", [] { SceneObject::Create("Ground"); });
    // Instances of this are later found by the name "Thing", the last part of the path. The
    // NetworkObject component is what allows them to be spawned over the network.
    Resources::Register("Test/Thing", [](SceneObject& root) { root.AddComponent<NetworkObject>(); });
    Resources::Register("Test/Avatar", [](SceneObject& root) { root.AddComponent<NetworkObject>(); });
    Runtime::Get().LoadSceneNow(0);
    Multiplayer().SetTransport(std::make_unique<LoopbackTransport>(address));
    MainMenu::PlayerName() = kNames[peer];
    GameSeams& s = Seams();
    s.sendServerChatMessage.Uninstall();  // the journal stands in for the chat
    s.sendServerChatMessage.Install([this, peer](const std::string& text) { journal.Add(Str(peer, " chat ", text)); });
    // This seam takes handlers with +=, so nothing is uninstalled first, unlike the chat above.
    // The suffix records whether the thing already existed at the moment of the call, which a
    // check made after the frame could not tell.
    s.syncLateJoiner += [this, peer](uint64_t id) {
      journal.Add(Str(peer, " late join ", id, SceneObject::Find("Thing") ? " (thing exists)" : ""));
    };
    s.playerDisconnected += [this, peer](uint64_t id) { journal.Add(Str(peer, " avatar left ", id)); };
    s.closeChosenServerWindow.Uninstall();  // the journal stands in for the server browser
    // Bools are written as 1 or 0, so a call with reopen false on peer 1 reads "1 close server
    // window 0".
    s.closeChosenServerWindow.Install(
        [this, peer](bool reopen) { journal.Add(Str(peer, " close server window ", reopen)); });
    s.mapLoadingStarted += [this, peer](bool custom) { journal.Add(Str(peer, " map loading ", custom)); };
  }

  // A multiplayer host: the central object comes when the host has started.
  void Host() {
    group.Run(0, [] {
      Networking::SetRunningSingleplayer(false);
      // A failing ASSERT inside a lambda returns from that lambda alone. The test records the
      // failure but carries on with its next step.
      ASSERT_TRUE(Networking::StartServer());
    });
  }
  // Only begins the connection. The caller steps the group until the state it needs, for example
  // with Connected() or by watching loadingPlayers on the host.
  void Join(int peer) {
    group.Run(peer, [peer] {
      Networking::SetRunningSingleplayer(false);
      // The name travels as UTF-16 in little-endian bytes: "Ann" becomes the six bytes A 0 n 0 n
      // 0.
      Multiplayer().connectionData = Utf16ToLeBytes(Utf8ToUtf16(kNames[peer]));
      ASSERT_TRUE(Multiplayer().StartClient());
    });
  }
  // Waits for the instance as well as the connection, so that Net() can be used on the client
  // straight afterwards.
  bool Connected(int peer) {
    return group.StepUntil(peer, [] { return Multiplayer().IsConnectedClient() && Networking::instance; });
  }
  // Clients start in peer order, and the tests count on getting network ids equal to their peer
  // numbers, as in KickPlayer(1) for Ann. All are started before the first is waited for, so their
  // connections overlap.
  void HostAndJoin(int clients) {
    Host();
    for (int i = 1; i <= clients; ++i) Join(i);
    for (int i = 1; i <= clients; ++i) ASSERT_TRUE(Connected(i));
    group.Step(2);  // the host learns of the completed connections and the platform reports
  }
  // Checks just that the load has started and gives it one frame. A test that needs a client in
  // the map has to wait for that itself.
  void LoadMapOnHost() {
    group.Run(0, [] { ASSERT_EQ(Multiplayer().sceneManager().LoadScene(kMap), NetworkSceneManager::Status::Started); });
    group.Step(1);
  }
  // "name/id/platform/kills" of each record on a peer.
  std::vector<std::string> Records(int peer) {
    // A peer without a central object gives an empty list. A fresh host reads "Host/0/2/0": id 0,
    // platform 2, no kills.
    return group.Call(peer, [] {
      std::vector<std::string> out;
      if (Networking::instance)
        for (const PlayerData& p : Net().PlayersN)
          out.push_back(Str(p.GetName(), "/", p.Id, "/", p.platform, "/", p.kills));
      return out;
    });
  }
  std::string NotificationOn(int peer) {
    return group.Call(peer, [] { return MainMenu::NotificationString(); });
  }
  // Needs both signs of the end: the manager no longer listening and the central object gone.
  // Either one alone could be seen halfway through the shutdown.
  bool Down(int peer) {
    return group.StepUntil(peer, [] { return !Multiplayer().IsListening() && !Networking::instance; });
  }

  // What each peer logged (read between frames).
  const engine::testing::LogCapture& LogOf(int peer) const { return *logs[size_t(peer)]; }

  // Address, journal and logs are declared ahead of group because members are built in this order
  // and SetUpPeer uses all three. Destruction runs backwards, so the group ends before anything
  // its handlers refer to.
  std::string address = UniqueAddress();
  Journal journal;
  std::vector<std::unique_ptr<engine::testing::LogCapture>> logs;
  engine::testing::PeerGroup group;
};

// kPeers counts the host too: NetworkingTest has a host and two clients. The peers are set up in
// the fixture's constructor, before the test body runs.
template <int kPeers>
class PeersTest : public ::testing::Test, protected Game {
 protected:
  PeersTest() : Game(kPeers) {}
};
using SinglePlayerTest = PeersTest<1>;
using NetworkingTest = PeersTest<3>;
using FivePeersTest = PeersTest<5>;

TEST_F(SinglePlayerTest, IsALocalHostWithOneRecordAndNoConnectionHandling) {
  group.Run(0, [&] {
    engine::testing::LogCapture log;
    Networking* n = Networking::StartSingleplayer();
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Setting singleplayer to True"));
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Networking Spawned"));
    EXPECT_TRUE(Networking::isHost());
    EXPECT_TRUE(Networking::RunningSingleplayer());
    // Single player runs on a manager of its own, not on the one that Multiplayer() returns and
    // that carries the loopback transport.
    EXPECT_EQ(NetworkManager::current(), MainMenu::networkManagerSinglePlayer.get());
    ASSERT_EQ(n->PlayersN.Count(), 1);
    EXPECT_EQ(n->PlayersN[0].GetName(), "Host");
    EXPECT_EQ(n->PlayersN[0].Id, NetworkManager::current()->LocalClientId());
    EXPECT_EQ(n->PlayersN[0].platform, 0);  // no connect handling reports it
    // The loading-screen call reaches the host alone, which skips it.
    n->StartLoadingScreen_ClientRpc(true);
    EXPECT_FALSE(LoadingScreen::IsLoading());
    // Write-backs reach the list.
    n->PlayersN[0].AddKill();
    EXPECT_EQ(n->PlayersN[0].kills, 1);
  });
  // Gives anything queued a few frames to show up, so that the empty journal below means more than
  // "not yet".
  group.Step(3);
  EXPECT_TRUE(journal.lines().empty());  // no chat line, no settings, no map loading

  group.Run(0, [] {
    Networking* n = Networking::instance.get();
    n->StopNet();
    n->StopNet();  // harmless
  });
  // The object and the listener are checked a frame after the stop, not right after the call.
  group.Step(1);
  group.Run(0, [] {
    EXPECT_FALSE(Networking::instance);
    EXPECT_FALSE(MainMenu::networkManagerSinglePlayer->IsListening());
    PlayerData("Gone", 1).AddKill();  // no player list left: the write-back is dropped
  });
}

TEST_F(SinglePlayerTest, ThePlayerListFindsRecordsByIdAndExactName) {
  group.Run(0, [] {
    Networking* n = Networking::StartSingleplayer();
    // Two records share Id 5 on purpose. Lookups by Id reach the first of them, while the second
    // can still be found by name.
    n->PlayersN.Add(PlayerData("Ann", 5));
    n->PlayersN.Add(PlayerData("Ann's twin", 5));
    std::vector<std::string> names;
    for (const PlayerData& p : n->GetPlayers()) names.push_back(p.GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "Ann"}));  // one record per Id
    EXPECT_EQ(n->GetPlayer(5)->GetName(), "Ann");
    EXPECT_EQ(n->GetPlayer("Ann's twin")->Id, 5u);
    EXPECT_FALSE(n->GetPlayer("ann"));  // letter case counts
    EXPECT_FALSE(n->GetPlayer(9));

    PlayerData gone("Gone", 9);
    gone.AddKill();  // no record with that Id: nothing changes
    n->PlayersN[1].SetReady();
    EXPECT_TRUE(n->PlayersN[1].Ready);
    EXPECT_FALSE(n->PlayersN[2].Ready);  // the first record with the Id
    // Removes one record, not each one with the Id: Host, Ann and the twin become Host and the
    // twin.
    n->RemovePlayer(5);
    EXPECT_EQ(n->PlayersN.Count(), 2);
    EXPECT_EQ(n->PlayersN[1].GetName(), "Ann's twin");

    engine::testing::LogCapture log;
    // Takes away the host's own record, so the platform report that follows finds no record for
    // its caller and logs an error.
    n->RemovePlayer(0);
    n->PlayerData_ServerRpc(2);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Cannot set platform, ply has no value"));
  });
}

TEST_F(NetworkingTest, AMultiplayerHostsOwnRecordStartsAtPlatformZeroThenReportsTwo) {
  group.Run(0, [&] {
    Networking::SetRunningSingleplayer(false);
    // The menu's RelayManager spawns the central object first.
    Multiplayer().onServerStarted += [&] {
      Networking* n = Networking::instance.get();
      ASSERT_NE(n, nullptr);
      ASSERT_EQ(n->PlayersN.Count(), 1);
      // Written from inside the start event, so the journal shows that the record exists with
      // platform 0 before the "Host Joined" line is written.
      journal.Add(Str("at start platform ", n->PlayersN[0].platform));
    };
    ASSERT_TRUE(Networking::StartServer());
    EXPECT_FALSE(Networking::RunningSingleplayer());
  });
  EXPECT_EQ(Records(0), (std::vector<std::string>{"Host/0/2/0"}));
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"at start platform 0", "0 chat Host Joined"}));
}

TEST_F(NetworkingTest, ClientsAreApprovedWithTheirRecordsAndCounterChangesReplicate) {
  // Kept apart from the shared journal so the ids can be compared as a whole. The event fires for
  // the host as well, hence the leading "0".
  Journal joined;
  group.Run(0, [&] {
    Networking::playerJoinedInProgress += [&](uint64_t id) { joined.Add(Str(id)); };
    // The lobby room's match settings, with a choice made before anyone joined.
    LobbySetting night = (*LobbySettings::instance->Settings)[2];
    // Guards the index 2 used above: if the order of the settings changes, the test stops here
    // instead of changing another setting. The setting is a copy, so the new choice counts only
    // once UpdateSetting has written it back.
    ASSERT_EQ(night.SettingName, MatchSettingNames::kTime);
    night.Choice = MatchSettingChoices::kNight;
    LobbySettings::instance->UpdateSetting(night);
  });
  HostAndJoin(2);
  const std::vector<std::string> expected{"Host/0/2/0", "Ann/1/2/0", "Bob/2/2/0"};
  for (int peer = 0; peer < 3; ++peer) EXPECT_EQ(Records(peer), expected) << peer;
  EXPECT_EQ(joined.lines(), (std::vector<std::string>{"0", "1", "2"}));
  for (const char* line : {"0 chat Ann Joined", "0 chat Bob Joined"}) EXPECT_TRUE(journal.Has(line)) << line;
  for (int peer : {1, 2})
    EXPECT_EQ(group.Call(peer, [] { return LobbySettings::GetSetting(MatchSettingNames::kTime); }),
              MatchSettingChoices::kNight)
        << peer;
  EXPECT_FALSE(journal.Has("1 chat Ann Joined"));  // only the host writes chat lines
  EXPECT_TRUE(group.Call(0, [] { return Net().loadingPlayers.empty(); }));

  // Records are equal by Id, yet the list sees new counters by their bytes.
  group.Run(0, [] {
    Net().GetPlayer(1)->AddKill();
    Net().GetPlayer(2)->SetReady();
  });
  // The changes were made on the host's list; these frames carry them to the clients. Ready is
  // checked separately below because Records() does not print it.
  group.Step(2);
  for (int peer : {1, 2}) {
    EXPECT_EQ(Records(peer)[1], "Ann/1/2/1") << peer;
    EXPECT_TRUE(group.Call(peer, [] { return Net().GetPlayer(2)->Ready; })) << peer;
  }
}

TEST_F(NetworkingTest, AClientJoiningAStartedDemolitionGameSeesWhatSpawnedWhileItLoadedOnlyOnceConnected) {
  Host();
  LoadMapOnHost();
  group.Run(0, [] {
    ServerLobbyUi::GameStarted = true;
    LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>(content::MatchSettings());
    // The rest of the test relies on the content's default allowing a join in progress, so that
    // default is checked first.
    ASSERT_EQ(LobbySettings::GetSetting(MatchSettingNames::kConnectionInProgress),
              MatchSettingChoices::kJoinInProgressEnabled);
  });
  // Registered before the join, so it catches the very moment the connection completes and notes
  // whether the thing was already there.
  group.Run(1, [&] {
    Multiplayer().onClientConnected +=
        [&](uint64_t) { journal.Add(SceneObject::Find("Thing") ? "connected with the thing" : "connected"); };
  });
  Join(1);
  // Stops the host in the gap between approving Ann and her finishing the load. The thing has to
  // spawn inside this gap for the test to mean anything.
  ASSERT_TRUE(group.StepUntil(0, [] { return !Net().loadingPlayers.empty(); }));
  group.Run(0, [] {
    NetworkObject* thing = Instantiate(*Resources::Load("Test/Thing"))->GetComponent<NetworkObject>();
    thing->Spawn();
    // Spawning comes first, then hiding from those still loading. Client 1 therefore does not see
    // the thing yet, which the next check confirms.
    Networking::SyncSpawnForLoadingPlayers(*thing);
    EXPECT_FALSE(thing->IsNetworkVisibleTo(1));
  });
  ASSERT_TRUE(Connected(1));
  ASSERT_TRUE(group.StepUntil(1, [] { return SceneObject::Find("Thing") != nullptr; }));
  auto lines = journal.lines();
  EXPECT_TRUE(journal.Has("connected"));
  // By the time the host handles the late joiner the thing is there, and the checks below show it
  // visible to her with nobody left loading.
  EXPECT_TRUE(journal.Has("0 late join 1 (thing exists)"));
  EXPECT_TRUE(group.Call(0, [] {
    NetworkObject* thing = SceneObject::Find("Thing")->GetComponent<NetworkObject>();
    return thing->IsNetworkVisibleTo(1) && Net().loadingPlayers.empty();
  }));
  EXPECT_EQ(Records(1).size(), 2u);
}

// A plain TEST, since each case needs a new Game: the started flag, the mode and the settings of
// one case must not reach the next.
TEST(NetworkingRefusal, JoiningAStartedGameIsRefusedUnlessAllowedOutsideSiege) {
  struct Case {
    const char* what;
    Gamemode mode;
    int connectionInProgress;  // -1: the setting is missing from the match settings
    bool approved;
  };
  const Case cases[] = {
      {"demolition, allowed", Gamemode::Demolition, MatchSettingChoices::kJoinInProgressEnabled, true},
      {"demolition, not allowed", Gamemode::Demolition, MatchSettingChoices::kJoinInProgressDisabled, false},
      {"demolition, setting missing", Gamemode::Demolition, -1, false},
      {"siege, allowed", Gamemode::Siege, MatchSettingChoices::kJoinInProgressEnabled, false},
  };
  for (const Case& c : cases) {
    Game t(2);
    t.Host();
    t.group.Run(0, [&] {
      ServerLobbyUi::GameStarted = true;
      GamemodeManager::CurrentGamemode = c.mode;
      auto settings = std::make_shared<LobbySettingList>(content::MatchSettings());
      // The predicate does two jobs. It leaves other settings alone, and for the one in question
      // writes the case's choice, then drops the entry if that choice is negative. With -1 the
      // entry is erased, so the value is never read.
      std::erase_if(*settings, [&](LobbySetting& s) {
        if (s.SettingName != MatchSettingNames::kConnectionInProgress) return false;
        s.Choice = c.connectionInProgress;
        return c.connectionInProgress < 0;
      });
      LobbySettings::settinsGlobal = settings;
    });
    t.Join(1);
    // Waits for either outcome: an approved client becomes connected, a refused one stops
    // listening. Waiting for approval alone would run the refused cases to the step limit.
    ASSERT_TRUE(t.group.StepUntil(1, [] { return Multiplayer().IsConnectedClient() || !Multiplayer().IsListening(); }))
        << c.what;
    EXPECT_EQ(t.group.Call(1, [] { return Multiplayer().IsConnectedClient(); }), c.approved) << c.what;
    const auto& hostLog = t.LogOf(0);
    EXPECT_EQ(hostLog.Contains(LogLevel::Info, "Ann Connection denied: reason Game already started"), !c.approved)
        << c.what;
    EXPECT_EQ(hostLog.Contains(LogLevel::Info, "Ann connecting in progress"), c.approved) << c.what;
    // The remaining checks concern refusals: the reason reaches the client, and the host keeps
    // neither a record nor a loading entry for it.
    if (c.approved) continue;
    EXPECT_EQ(t.group.Call(1, [] { return Multiplayer().disconnectReason(); }), "Game already started") << c.what;
    EXPECT_EQ(t.Records(0), (std::vector<std::string>{"Host/0/2/0"})) << c.what;
    EXPECT_TRUE(t.group.Call(0, [] { return Net().loadingPlayers.empty(); })) << c.what;
  }
}

TEST_F(NetworkingTest, KickedClientsReturnToTheMenuWithTheReason) {
  HostAndJoin(2);
  LoadMapOnHost();
  // Ann must really be in the map before the kick, so that her return to scene 0 is a real change
  // of scene and not the menu she started in.
  ASSERT_TRUE(group.StepUntil(1, [] { return SceneManager::GetActiveScene()->buildIndex() == kMap; }));
  group.Run(0, [] { Networking::KickPlayer(1, "Kicked by the owner"); });
  ASSERT_TRUE(Down(1));
  EXPECT_EQ(NotificationOn(1), "Kicked by the owner");
  EXPECT_TRUE(journal.Has("0 chat Kicking Ann"));
  EXPECT_TRUE(journal.Has("0 chat Ann Left"));
  EXPECT_TRUE(journal.Has("0 avatar left 1"));
  group.Step(2);
  EXPECT_EQ(Records(0), (std::vector<std::string>{"Host/0/2/0", "Bob/2/2/0"}));
  EXPECT_EQ(Records(2), (std::vector<std::string>{"Host/0/2/0", "Bob/2/2/0"}));
  group.Run(1, [] {
    EXPECT_TRUE(Networking::RunningSingleplayer());
    EXPECT_EQ(SceneManager::GetActiveScene()->buildIndex(), 0);
    ASSERT_TRUE(MainMenu::instance);
    // The notification also has to be on screen in the menu loaded after the kick, not just in the
    // stored string.
    EXPECT_EQ(MainMenu::instance->NotificationMessage->text, "Kicked by the owner");
  });

  // The host leaving closes the game for everyone, once, however often it is asked.
  group.Run(0, [] {
    engine::testing::LogCapture log;
    Networking* n = Networking::instance.get();
    // The second call must do nothing: the switch back to single player is logged once, as counted
    // below.
    n->StopNet();
    n->StopNet();
    EXPECT_EQ(log.Count("Setting singleplayer to True"), 1);
  });
  ASSERT_TRUE(Down(2));
  EXPECT_EQ(NotificationOn(2), "Server closed");
  EXPECT_TRUE(Down(0));
  std::vector<std::string> chat;
  for (const auto& line : journal.lines())
    if (StartsWith(line, "0 chat")) chat.push_back(line);
  // Only the last two chat lines matter, as the journal still holds the earlier kick of Ann. They
  // show that a stopping host kicks whoever remains.
  EXPECT_EQ(std::vector<std::string>(chat.end() - 2, chat.end()),
            (std::vector<std::string>{"0 chat Kicking Bob", "0 chat Bob Left"}));
}

TEST_F(NetworkingTest, AConnectionEndingWithoutAReasonTellsTheClientItWasKicked) {
  HostAndJoin(2);
  // A client that leaves by its own StopNet gets no notification, unlike one whose connection is
  // ended from the other side.
  group.Run(2, [] { Net().StopNet(); });  // Bob leaves
  group.Step(3);
  EXPECT_TRUE(journal.Has("0 chat Bob Left"));
  EXPECT_EQ(Records(0), (std::vector<std::string>{"Host/0/2/0", "Ann/1/2/0"}));
  EXPECT_EQ(NotificationOn(2), "");

  // Shuts the manager down directly, bypassing StopNet, so no reason is sent and the client falls
  // back to its default text.
  group.Run(0, [] { Multiplayer().Shutdown(); });  // the link just drops
  ASSERT_TRUE(Down(1));
  EXPECT_EQ(NotificationOn(1), "You were kicked by the room owner");
  // Still in the menu: the server browser's window closes instead of a load.
  EXPECT_TRUE(journal.Has("1 close server window 0"));
}

TEST_F(NetworkingTest, AClientLeavingWhileItLoadsIsForgottenWithItsRecord) {
  Host();
  LoadMapOnHost();
  Join(1);
  // Waits until the host counts Ann as loading; the shutdown then hits a join that is approved but
  // not complete.
  ASSERT_TRUE(group.StepUntil(0, [] { return !Net().loadingPlayers.empty(); }));
  group.Run(1, [] { Multiplayer().Shutdown(); });
  group.Step(3);
  group.Run(0, [] { EXPECT_TRUE(Net().loadingPlayers.empty()); });
  EXPECT_EQ(Records(0), (std::vector<std::string>{"Host/0/2/0"}));
}

TEST_F(NetworkingTest, ALeaversRecordGoesWithOrWithoutAnAvatar) {
  Host();
  // The template in place when a client joins decides whether it gets a player object. It stays
  // until Ann is connected and is cleared before Bob joins, so one leaver has an avatar and the
  // other has none.
  group.Run(0, [] { Multiplayer().playerTemplate = Resources::Load("Test/Avatar"); });
  Join(1);
  ASSERT_TRUE(Connected(1));
  group.Run(0, [] { Multiplayer().playerTemplate = nullptr; });
  Join(2);
  ASSERT_TRUE(Connected(2));
  group.Step(2);
  EXPECT_TRUE(group.Call(0, [] { return Multiplayer().GetPlayerObject(1) && !Multiplayer().GetPlayerObject(2); }));
  for (int peer : {1, 2}) group.Run(peer, [] { Net().StopNet(); });
  group.Step(3);
  EXPECT_EQ(Records(0), (std::vector<std::string>{"Host/0/2/0"}));
  // Bob's missing player object must not show up as an error when the host clears up after him.
  EXPECT_EQ(LogOf(0).Count(LogLevel::Error), 0);
}

TEST_F(FivePeersTest, TheConnectionPayloadIsDecodedSafely) {
  struct Case {
    int peer;
    std::vector<uint8_t> payload;
    std::string name;
  };
  std::u16string longName(124, u'a');
  // The 124 letters take 124 bytes in UTF-8 and the next letter two more. The name is cut there
  // instead of split, and the z is dropped too, although it is a single byte: the cut ends the
  // name.
  longName += u"Жz";  // the two-byte letter would end at byte 126
  // In the second payload the bytes 00 D8 form the unit D800, half of a pair, and x cannot
  // complete it, so U+FFFD (EF BF BD) takes its place. The last expected string is split in two
  // because b is a hex digit and would otherwise be read as part of the escape.
  const Case cases[] = {
      {1, {'A', 0, 'n', 0, 'n'}, "An"},            // odd byte count: the last byte is dropped
      {2, {0x00, 0xD8, 'x', 0}, "\xEF\xBF\xBDx"},  // an unpaired surrogate is replaced
      {3, Utf16ToLeBytes(longName), std::string(124, 'a')},
      {4,
       {'a', 0, '\n', 0, 'b', 0},
       "a\xEF\xBF\xBD"
       "b"},  // a line break could forge log lines
  };
  Host();
  for (const Case& c : cases)
    group.Run(c.peer, [&] {
      Networking::SetRunningSingleplayer(false);
      // Raw bytes replace the encoded name here, so Join() cannot be used.
      Multiplayer().connectionData = c.payload;
      ASSERT_TRUE(Multiplayer().StartClient());
    });
  for (const Case& c : cases) ASSERT_TRUE(Connected(c.peer));
  group.Step(2);
  for (const Case& c : cases)
    EXPECT_EQ(group.Call(0, [&] { return Net().GetPlayer(uint64_t(c.peer))->GetName(); }), c.name) << c.peer;
}

TEST_F(NetworkingTest, ClientItemRequestsReachTheSpawnMenuOnlyInRange) {
  HostAndJoin(1);
  group.Run(0, [&] {
    // Three items make 0 to 2 the valid indices: of the requests below 1 passes, while 3 and -1
    // are dropped.
    Seams().spawnableItemCount.Install([] { return 3; });
    Seams().spawnItem.Install(
        [&](int index, Vec3 at, uint64_t client) { journal.Add(Str("spawn ", index, " at ", at.x, " for ", client)); });
  });
  group.Run(1, [] {
    for (int index : {1, 3, -1}) Net().SpawnClientItem_ServerRpc(Vec3(float(index), 0, 0), index);
    // Index 2 is valid, so the position alone causes these to be refused.
    for (float bad : {NAN, INFINITY, -INFINITY}) Net().SpawnClientItem_ServerRpc(Vec3(0, bad, 0), 2);
    Net().StartLoadingScreen_ClientRpc(false);  // only the host calls client calls
  });
  group.Step(2);
  std::vector<std::string> spawns;
  for (const auto& l : journal.lines())
    if (StartsWith(l, "spawn")) spawns.push_back(l);
  // The trailing 1 is the id of the client that asked, which the host's seam receives along with
  // the index and position.
  EXPECT_EQ(spawns, (std::vector<std::string>{"spawn 1 at 1 for 1"}));

  group.Run(0, [] { Net().StartLoadingScreen_ClientRpc(true); });
  group.Step(2);
  EXPECT_TRUE(journal.Has("1 map loading 1"));
  // The host receives its own call too but skips it, as in single player; only the client starts
  // loading.
  EXPECT_FALSE(journal.Has("0 map loading 1"));
  EXPECT_TRUE(group.Call(1, [] { return LoadingScreen::IsLoading(); }));
}

}  // namespace
