// The server browser in the real main menu, on the fake online services
// (scripted replies, failures and holds) with the relay on loopback: the
// order and filters of the list, what a row shows of an untrusted reply,
// refreshes, joining by id and by code, and attempts given up.
#include "netgame/server_browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lobby_test_support.h"
#include "netgame/server_ui.h"
#include "platform/ui/button.h"

namespace {
using namespace lobby_test;
using engine::services::Visibility;

// The static instance is read afresh on each call, so the browser reached is that of the peer
// whose turn is running. Call this, and the helpers below that use it, only inside Run, Call or
// StepUntil for that peer.
ServerBrowser& Browser() {
  return *ServerBrowser::instance;
}
// Relies on the panel being the browser's first child; another child put before it would make
// PanelShown test the wrong object.
SceneObject* BrowserPanel() {
  return &Browser().transform().children().front()->gameObject();
}
bool PanelShown() {
  return BrowserPanel()->activeSelf();
}

// The visible rows' lobby names, top to bottom.
std::vector<std::string> Visible() {
  // The order comes from the rows' places among the parent's children, so comparing the result
  // with a list checks the sorting as well as the filters. Destroyed rows can still be among the
  // children and are skipped. The names are the full ones, not the clipped text on the row.
  std::vector<std::string> out;
  for (Transform* t : Browser().ServerListParent->transform().children())
    if (!t->gameObject().destroyed() && t->gameObject().activeSelf())
      out.push_back(t->gameObject().GetComponent<ServerUi>()->lobbyName);
  return out;
}
// Includes rows hidden by the search or the locked filter, unlike Visible().
std::vector<ServerUi*> AllRows() {
  std::vector<ServerUi*> out;
  for (Transform* t : Browser().ServerListParent->transform().children())
    if (!t->gameObject().destroyed()) out.push_back(t->gameObject().GetComponent<ServerUi>());
  return out;
}
// Compares the full name, so a row whose label is clipped is still found. Gives the first match,
// or null when there is none.
ServerUi* RowNamed(const std::string& name) {
  for (ServerUi* row : AllRows())
    if (row->lobbyName == name) return row;
  return nullptr;
}

// Makes each entry public. Nothing is filled in for keys left out, so WithData({}) gives a lobby
// without even a version, which its row shows as a bare "v" in red.
services::CreateLobbyOptions WithData(std::map<std::string, std::string> data) {
  services::CreateLobbyOptions o;
  for (auto& [key, value] : data) o.data[key] = {value, Visibility::Public};
  return o;
}

TEST(ServerBrowserTest, ReSortOrdersByLowerCasedNamesAndFiltersAtOnce) {
  Lobby t({.peers = 1});
  struct Case {
    bool hideLocked;
    std::string search;
    std::vector<std::string> visible;
  } cases[] = {
      {false, "ALP", {"Alpha", "alpha2"}},
      {true, "ALP", {"alpha2"}},
      {false, "", {"Alpha", "alpha2", "beta", "Бета"}},
      {true, "", {"alpha2", "beta", "Бета"}},
      {false, "zz", {}},
      {true, "zz", {}},
      {false, "бет", {"Бета"}},
      {true, "бет", {"Бета"}},
  };
  t.group->Run(0, [&] {
    const std::string version = Application::version();
    // Added out of order, and only Alpha is locked, so both the sorting and the filter have
    // something to do. Only the first element spells out the pair type; the braced ones after it
    // take the same type.
    for (auto [name, locked] : {std::pair{"beta", "0"}, {"Alpha", "1"}, {"alpha2", "0"}, {"Бета", "0"}})
      Browser().AddServerToUi(name, name, "o", "", "m", "1", locked, "", "Demolition", version, "2", "0", "4");
    // One browser serves all the cases, so each starts from the filters the last one left. Both
    // are set before the check. "ALP" finds "Alpha" and "бет" finds "Бета", so case is ignored
    // beyond ASCII too.
    for (const Case& c : cases) {
      // The field and the toggle re-sort as they change.
      Browser().SearchField->SetText(c.search);
      Browser().hideLocked->SetIsOn(c.hideLocked);
      EXPECT_EQ(Visible(), c.visible) << c.search << (c.hideLocked ? ", hiding locked" : "");
    }
    // Names equal but for case keep an order: capitals first, as the texts compare.
    EXPECT_TRUE(ServerBrowser::NameBefore("Beta", "beta"));
    // The reverse must be false: an order that held both ways for one pair would not be valid for
    // sorting.
    EXPECT_FALSE(ServerBrowser::NameBefore("beta", "Beta"));
    // Lower-casing decides first: "beta" is a prefix of "beta2" and precedes it, though by the raw
    // bytes 'B' would put "BETA2" in front.
    EXPECT_TRUE(ServerBrowser::NameBefore("beta", "BETA2"));
  });
}

TEST(ServerBrowserTest, RowsShowWhatTheReplySaysAndDefaultsForWhatItLacks) {
  Lobby t({.peers = 1});
  const std::string version = t.group->Call(0, [] { return Application::version(); });
  struct Case {
    std::string name;
    std::map<std::string, std::string> data;
    std::string owner, map, mode, players, version;
    // True when the lobby's version is not this game's, a missing version included.
    bool red;
    // Index into PlatformIcons, one less than the platform number sent: "2" gives 1 and "1" gives
    // 0. The values "0", "3" and "x" give no icon.
    int icon;  // -1: none
    bool inProgress;
  };
  // Must stay longer than ServerUi::kMaxShown, or the clipping check at the end would have nothing
  // to clip.
  const std::string longName(40, 'n');
  std::vector<Case> cases = {
      {"Same version",
       {{"owner", "Ann"}, {"map", "Big House"}, {"gamemode", "Siege"}, {"version", version}, {"platform", "2"}},
       "Ann",
       "Big House",
       "Siege",
       "1/4",
       "v" + version,
       false,
       1,
       false},
      {"Other version",
       {{"version", "0.0.1"}, {"platform", "1"}, {"inprogress", "1"}},
       "",
       "",
       "",
       "1/4",
       "v0.0.1",
       true,
       0,
       true},
      {"Platform 0", {{"platform", "0"}, {"inprogress", "0"}}, "", "", "", "1/4", "v", true, -1, false},
      {"Platform 3", {{"platform", "3"}}, "", "", "", "1/4", "v", true, -1, false},
      {"Platform x",
       {{"platform", "x"}, {"gamemode", "Tower Defence"}},
       "",
       "",
       "Tower Defence",
       "1/4",
       "v",
       true,
       -1,
       false},
      {longName, {{"owner", "<b>Bold</b>"}}, "<b>Bold</b>", "", "", "1/4", "v", true, -1, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    auto o = WithData(cases[i].data);
    // Each lobby gets an owner of its own, who takes the first seat; hence "1/4" in every case.
    o.player = {Str("owner-", i), {}};
    ASSERT_TRUE(t.store->Create(Str("owner-", i), cases[i].name, 4, o).ok());
  }
  // A lobby with three of its ten seats taken.
  auto three = WithData({});
  three.player = {"owner-x", {}};
  const auto made = t.store->Create("owner-x", "Three of ten", 10, three);
  ASSERT_TRUE(made.ok());
  // The owner and these two make the three seats of "3/10".
  for (const char* p : {"p1", "p2"}) ASSERT_TRUE(t.store->JoinById(p, made.value.id, {p, {}}).ok());
  t.group->Run(0, [] { Browser().ToggleView(); });
  // Opening the browser starts the query, and the rows come some frames later. The one extra row
  // is "Three of ten".
  ASSERT_TRUE(t.StepUntil(0, [&] { return AllRows().size() == cases.size() + 1; }));
  t.group->Run(0, [&] {
    EXPECT_EQ(RowNamed("Three of ten")->Players->text, "3/10");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ServerUi* row = RowNamed(c.name);
      // Inside the lambda a failed ASSERT leaves only the lambda, which still prevents the null
      // row from being used below.
      ASSERT_TRUE(row);
      // The owner "<b>Bold</b>" must come through with its tags as plain characters, neither
      // stripped nor changed.
      EXPECT_EQ(row->OwnerName->text, c.owner);
      EXPECT_EQ(row->Map->text, c.map);
      EXPECT_EQ(row->Gamemode->text, c.mode);
      EXPECT_EQ(row->Players->text, c.players);
      EXPECT_EQ(row->Version->text, c.version);
      EXPECT_EQ(row->Version->color == Color(1.f, 0.f, 0.f, 1.f), c.red);
      EXPECT_EQ(row->InProgressIMG->activeSelf(), c.inProgress);
      EXPECT_FALSE(row->lockImg->activeSelf());
      if (c.icon < 0) {
        EXPECT_EQ(row->PlatformIcon->sprite, nullptr);
        EXPECT_EQ(row->PlatformIcon->color.a, 0.f);
      } else {
        EXPECT_EQ(row->PlatformIcon->sprite, row->PlatformIcons[size_t(c.icon)]);
        EXPECT_EQ(row->PlatformIcon->color.a, 1.f);
      }
    }
    // A long name is clipped to the row, whole in the details.
    ServerUi* clipped = RowNamed(longName);
    // The limit counts UTF-16 units and includes the ellipsis, which is one unit, so kMaxShown - 1
    // units of the name remain.
    EXPECT_EQ(Utf16Length(clipped->LobbyName->text), ServerUi::kMaxShown);
    EXPECT_TRUE(EndsWith(clipped->LobbyName->text, "\u2026"));
  });
}

TEST(ServerBrowserTest, RefreshesQueryOnceAtATimeAndNotTwiceWithinTwoSeconds) {
  Lobby t({.peers = 1});
  ASSERT_TRUE(t.store->Create("someone", "Only one", 4, WithData({})).ok());
  // A call counts from the moment it is made, even while its reply is held.
  auto queries = [&] { return t.group->Call(0, [] { return Fake().CountCalls(Op::QueryLobbies); }); };
  // Opening, then refresh while the first reply is held: the lobby is listed once.
  t.group->Run(0, [] {
    Fake().Hold(Op::QueryLobbies);
    Browser().ToggleView();
    Browser().RefreshButtonPressed();
    EXPECT_TRUE(PanelShown());
  });
  t.Frames(3);
  // The press during the held query has sent nothing yet; it is remembered, not dropped.
  EXPECT_EQ(queries(), 1);
  t.group->Run(0, [] { Fake().Release(Op::QueryLobbies); });
  ASSERT_TRUE(t.StepUntil(0, [] { return !Browser().Querying() && !Visible().empty(); }));
  t.Frames(3);
  // Once the first reply arrived, the remembered press made the second query.
  EXPECT_EQ(queries(), 2);
  t.group->Run(0, [] { EXPECT_EQ(Visible(), std::vector<std::string>{"Only one"}); });

  // Within two seconds of the last press a press does nothing; after them it asks again.
  t.group->Run(0, [] { Browser().RefreshButtonPressed(); });
  t.Frames(3);
  EXPECT_EQ(queries(), 2);
  // Two full seconds on top of the three frames above, so the wait is long enough even counted
  // from the press that was ignored.
  t.Frames(2 * kFramesPerSecond);
  t.group->Run(0, [] { Browser().RefreshButtonPressed(); });
  t.Frames(3);
  EXPECT_EQ(queries(), 3);

  // A failing query leaves the list empty, is logged and says so.
  t.group->Run(0, [] {
    // RefreshList is called directly because the last button press was three frames ago, and
    // another press would be ignored.
    Fake().FailNext(Op::QueryLobbies, "Service unavailable", 503);
    Browser().RefreshList();
  });
  t.Frames(3);
  t.group->Run(0, [] {
    EXPECT_TRUE(Visible().empty());
    EXPECT_TRUE(Browser().ServersUnavailableMsg->activeSelf());
  });
  EXPECT_TRUE(t.logs[0]->Contains(LogLevel::Error, "Service unavailable"));
}

// A host with its public lobby, the others in the browser's details of it.
struct Listed : Lobby {
  // Peer 0 hosts, and the others open their browsers only after that, so the lobby is there for
  // their first query. EXPECT is used because ASSERT returns from the function, which a
  // constructor does not allow.
  explicit Listed(int peers = 2) : Lobby({.peers = peers}) {
    Host();
    for (int peer = 1; peer < peers; ++peer) {
      group->Run(peer, [] { Browser().ToggleView(); });
      EXPECT_TRUE(StepUntil(peer, [] { return !AllRows().empty(); }));
    }
  }
  // Needs at least one row in that peer's list, which the constructor waited for.
  void Choose(int peer) {
    group->Run(peer, [] { AllRows().front()->OnClicked(); });
  }
  std::string Message(int peer) {
    return group->Call(peer, [] { return Browser().DisconnectionMessage->text; });
  }
};

TEST(ServerBrowserTest, ConnectingToAChosenLobbyOpensTheLobbyRoomWithBothPlayers) {
  Listed t;
  t.Choose(1);
  t.group->Run(1, [] {
    EXPECT_TRUE(Browser().ServerInfo->activeSelf());
    EXPECT_FALSE(PanelShown());
    EXPECT_EQ(Browser().LobbyName->text, "Test room");
    EXPECT_EQ(Browser().OwnerName->text, "Owner: Host");
    EXPECT_EQ(Browser().MapName->text, "Map: LobbyTestMap");
    EXPECT_EQ(Browser().Gamemode->text, "Gamemode: Demolition");
    // Only the host is counted: choosing a lobby shows its details and does not yet join it.
    EXPECT_EQ(Browser().PlayerCount->text, "Players: 1/10");
    EXPECT_FALSE(Browser().passwordField);
    Browser().OnConnectToChosenServer();
    // The connecting screen must be up within the same call, before any answer can arrive.
    EXPECT_TRUE(Browser().ConnectigScreen->activeSelf());
  });
  ASSERT_TRUE(t.Connected(1));
  t.group->Run(1, [] {
    EXPECT_FALSE(Browser().ConnectigScreen->activeSelf());
    EXPECT_FALSE(Browser().ServerInfo->activeSelf());
    EXPECT_TRUE(Shown(Room().LobbyView));
  });
  // Waits separately, as the list may get its two entries only after the connection is made.
  ASSERT_TRUE(t.StepUntil(1, [] { return Room().LobbyPlayerList->transform().childCount() == 2; }));
}

TEST(ServerBrowserTest, ARefusedOrUnansweredJoinShowsWhyAndLeavesNothingBehind) {
  // Refused: the lobby filled after it was listed.
  {
    Listed t(2);
    const std::string id = t.HostLobby();
    // The host and nine fillers take all ten seats, while peer 1 still has the row from before.
    // The refusal therefore comes from the service's answer to the join.
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(t.store->JoinById(Str("filler-", i), id, {Str("filler-", i), {}}).ok());
    t.Choose(1);
    t.group->Run(1, [] { Browser().OnConnectToChosenServer(); });
    ASSERT_TRUE(t.StepUntil(1, [] { return Browser().ServerInfo->activeSelf(); }));
    EXPECT_EQ(t.Message(1), "Failed to connect: Lobby is full");
    EXPECT_FALSE(t.group->Call(1, [] { return Browser().ConnectigScreen->activeSelf(); }));
  }
  // No answer within five seconds; the late answer then leaves no client and no seat.
  {
    Listed t(2);
    t.Choose(1);
    t.group->Run(1, [] {
      Fake().Hold(Op::JoinById);
      Browser().OnConnectToChosenServer();
    });
    // The message must appear between ten frames before five seconds and ten frames after.
    t.Frames(5 * kFramesPerSecond - 10);
    EXPECT_EQ(t.Message(1), "");
    t.Frames(20);
    EXPECT_EQ(t.Message(1), "Failed to connect: timeout");
    t.group->Run(1, [] {
      EXPECT_TRUE(Browser().ServerInfo->activeSelf());
      EXPECT_FALSE(Browser().ConnectigScreen->activeSelf());
      // The held join is now answered after the browser gave up on it. These frames give the game
      // time to leave the lobby again, so that only the host's seat remains.
      Fake().Release(Op::JoinById);
    });
    t.Frames(30);
    EXPECT_TRUE(t.logs[1]->Contains("Join abandoned"));
    EXPECT_FALSE(t.group->Call(1, [] { return Multiplayer().IsListening() || Shown(Room().LobbyView); }));
    EXPECT_FALSE(t.Stored().HasPlayer(t.PlayerId(1)));
    EXPECT_EQ(t.Stored().players.size(), 1u);
  }
}

TEST(ServerBrowserTest, JoiningByCodeSucceedsFailsOrIsCancelledBackToTheCodeWindow) {
  Lobby t({.peers = 3});
  t.Host(Gamemode::Demolition, true);
  const std::string code = t.group->Call(0, [] { return RelayManager::instance->LobbyIn.lobbyCode; });
  // Starts from a closed browser, since ToggleView would shut an open one, and sends the join
  // before returning. A hold meant for that join must be set beforehand.
  auto byCode = [&](int peer, const std::string& text) {
    t.group->Run(peer, [text] {
      Browser().ToggleView();
      Browser().OpenJoinByCodeWindow();
      EXPECT_TRUE(Browser().JoinByCodeWindow->activeSelf());
      EXPECT_FALSE(PanelShown());
      Browser().JoinCode->SetText(text);
      Browser().JoinByCode();
    });
  };
  // A wrong code.
  byCode(1, "QQQQQQ");
  ASSERT_TRUE(t.StepUntil(1, [] { return !Browser().ConnectigScreen->activeSelf(); }));
  t.group->Run(1, [] {
    // A failed code gives this fixed text without the service's reason, unlike a failed join by
    // id.
    EXPECT_EQ(Browser().JoinByCodeError->text, "Failed to join");
    EXPECT_TRUE(Browser().JoinByCodeWindow->activeSelf());
  });
  // Cancelled while the lobby service holds the join.
  t.group->Run(2, [] { Fake().Hold(Op::JoinByCode); });
  byCode(2, code);
  // Lets the join reach the hold, so that the cancel meets an attempt under way.
  t.Frames(3);
  t.group->Run(2, [] {
    Browser().CancelConnection();
    // Cancelling takes effect at once, while the service still holds the join. The player returns
    // to the window the attempt came from, not to a lobby's details.
    EXPECT_TRUE(Browser().JoinByCodeWindow->activeSelf());
    EXPECT_FALSE(Browser().ServerInfo->activeSelf());
    EXPECT_EQ(Browser().JoinByCodeError->text, "Failed to join");
    Fake().Release(Op::JoinByCode);
  });
  // The join released after the cancel must leave neither a running client nor a seat in the
  // stored lobby.
  t.Frames(30);
  EXPECT_FALSE(t.group->Call(2, [] { return Multiplayer().IsListening(); }));
  EXPECT_FALSE(t.Stored().HasPlayer(t.PlayerId(2)));
  // The right code.
  t.group->Run(1, [] { Browser().JoinByCodeCancel(); });
  byCode(1, code);
  ASSERT_TRUE(t.Connected(1));
  t.group->Run(1, [] {
    EXPECT_FALSE(Browser().JoinByCodeWindow->activeSelf());
    EXPECT_TRUE(Shown(Room().LobbyView));
    EXPECT_EQ(Room().LobbyNameText->text, "Private Lobby: Test room");
  });
}

TEST(ServerBrowserTest, ChoosingALobbyEndsAGameStillRunning) {
  Lobby t({.peers = 1});
  ASSERT_TRUE(t.store->Create("someone", "Open", 4, WithData({})).ok());
  t.group->Run(0, [] { Browser().ToggleView(); });
  ASSERT_TRUE(t.StepUntil(0, [] { return !AllRows().empty(); }));
  t.group->Run(0, [] {
    // Without a running game the wait at the end would succeed at once and prove nothing.
    ASSERT_TRUE(Networking::StartSingleplayer());
    AllRows().front()->OnClicked();
    EXPECT_TRUE(Browser().ServerInfo->activeSelf());
  });
  // The details open within the click, but the game may take further frames to shut down, so its
  // end is waited for.
  EXPECT_TRUE(t.StepUntil(
      0, [] { return !Networking::instance; }, 5));
}

}  // namespace
