// The lobby room with a host and clients in one process, each in the real
// main menu, on the fake online services (one store) with the relay running
// on loopback, which vouches for every joiner's player id: creating a lobby,
// the poll, the rows, kicks that hold, refused joiners, starting the match
// and leaving.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lobby_test_support.h"
#include "modes/gamemode_manager.h"
#include "netgame/chat.h"
#include "netgame/lobby_player.h"
#include "netgame/lobby_settings.h"
#include "netgame/match_setting_names.h"
#include "platform/storage/prefs.h"
#include "platform/ui/text.h"

namespace {
using namespace lobby_test;

// Shown to a player who was already in the room, whether the owner's button or a lobby record
// without that player put them out. A joiner refused at the connection sees another text, "Kicked
// by the owner".
const char* const kKicked = "You were kicked by the room owner";

// The rows of the room as "name: button text".
std::vector<std::string> Rows() {
  std::vector<std::string> out;
  for (Transform* t : Room().LobbyPlayerList->transform().children()) {
    // A kicked row is marked destroyed while its object can still be read, so it must be left out
    // here or a count taken just after a kick would be one too high.
    if (t->gameObject().destroyed()) continue;
    // A live child is expected to carry a LobbyPlayer, because the pointer is used without a test.
    // RowOf does test it.
    LobbyPlayer* row = t->gameObject().GetComponent<LobbyPlayer>();
    // The button text depends on who looks: the host reads "Ann: KICK" where Ann herself reads
    // "Ann: ", with nothing after the space.
    out.push_back(row->PlayerName->text + ": " + row->ButtonText->text);
  }
  return out;
}
// The lobby view's chat holds the line.
bool ChatShows(const std::string& line) {
  // Without a chat or its content the answer is false, so a check for a line fails in the normal
  // way instead of crashing. The match is on the whole text, not a part of it.
  Chat* chat = Chat::instance.get();
  if (!chat || !chat->Content) return false;
  for (Transform* t : chat->Content->transform().children())
    if (auto* text = t->gameObject().GetComponentInChildren<engine::ui::Text>(true); text && text->text == line)
      return true;
  return false;
}
// Gives the first live row with exactly this name, or null. Callers assert on the result before
// they use it.
LobbyPlayer* RowOf(const std::string& name) {
  for (Transform* t : Room().LobbyPlayerList->transform().children())
    if (LobbyPlayer* row = t->gameObject().GetComponent<LobbyPlayer>();
        row && !t->gameObject().destroyed() && row->PlayerName->text == name)
      return row;
  return nullptr;
}

// ---- creating ----

TEST(LobbyRoomTest, LobbyNamesAreCountedInUtf16UnitsAndARefusalLeavesTheMenuUsable) {
  // A row with an error text expects a refusal, and one with an empty error expects a stored
  // lobby. The lengths sit on both sides of the limits: 3 fails and 4 passes, 30 passes and 31
  // fails.
  struct Case {
    const char* what;
    std::string name;
    std::string player;
    std::string error;  // empty: created
  } cases[] = {
      {"3 characters", "abc", "Host", "The name is too short!"},
      {"31 characters", std::string(31, 'a'), "Host", "The name is too long!"},
      {"4 characters", "abcd", "Host", ""},
      {"30 characters", std::string(30, 'a'), "Host", ""},
      // 4 units in 8 bytes, and 31 units in 62 bytes.
      {"Cyrillic, 4", "Дома", "Host", ""},
      {"Cyrillic, 31", "Д" + std::string(30, 'a'), "Host", "The name is too long!"},
      // Two characters outside the basic plane are 4 units.
      {"surrogate pairs", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "Host", ""},
      {"no player name", "abcd", "", "Please enter your name in the settings tab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The lobby is built anew in each round, so the count of zero after a refusal is not disturbed
    // by a lobby that an earlier case created.
    Lobby t({.peers = 1});
    t.OpenCreation(0, Gamemode::Demolition);
    t.group->Run(0, [&] {
      EXPECT_TRUE(Shown(Room().LobbyCreationMenu));
      EXPECT_EQ(Room().selectedMap->text, "Map: LobbyTestMap");
      EXPECT_EQ(Room().selectedGamemode->text, "Gamemode: Demolition");
      // The name is set after the creation menu is open and before Create, so the empty one is met
      // by the check at creation.
      MainMenu::PlayerName() = c.player;
    });
    t.Create(c.name);
    if (!c.error.empty()) {
      t.Frames(3);
      t.group->Run(0, [&] {
        EXPECT_EQ(Room().ErrorMsg->text, c.error);
        EXPECT_TRUE(Shown(Room().LobbyCreationMenu));
        EXPECT_FALSE(Shown(Room().LoadingImage));
        EXPECT_FALSE(Shown(Room().LobbyView));
      });
      // The refusal comes before anything is stored: a name that fails must not leave a lobby
      // behind that others could find.
      EXPECT_EQ(t.store->lobbyCount(), 0u);
      continue;
    }
    ASSERT_TRUE(t.StepUntil(0, [] { return Networking::instance && Shown(Room().LobbyView); }));
    // Waited for separately from the view, since the room can be on screen before the host's own
    // row has been listed.
    ASSERT_TRUE(t.StepUntil(0, [] { return Rows().size() == 1; }));
    t.group->Run(0, [&] {
      EXPECT_EQ(Room().LobbyNameText->text, "Public Lobby: " + c.name);
      EXPECT_EQ(Rows(), std::vector<std::string>{"Host: OWNER"});
      EXPECT_FALSE(Shown(Room().LoadingImage));
      EXPECT_FALSE(Shown(Room().LobbyCreationMenu));
      EXPECT_TRUE(Shown(Room().StartServerButton));
      // Nothing would read a password: there is no field for one.
      EXPECT_FALSE(Room().lobbyPasswordField);
    });
    // The store holds the name as typed, so the 30-character and the Cyrillic names arrive neither
    // cut nor altered.
    EXPECT_EQ(t.Stored().name, c.name);
  }
}

TEST(LobbyRoomTest, AFailedCreationShowsTheCreationMenuAgain) {
  Lobby t({.peers = 1});
  t.OpenCreation(0, Gamemode::Siege);
  // Armed before Create, so the creation request itself fails. Unlike a bad name, this failure
  // comes back from the service while the menu is already waiting for it.
  t.group->Run(0, [] { Fake().FailNext(Op::CreateLobby, "Rate limited", 429); });
  t.Create("Good name");
  t.Frames(10);
  t.group->Run(0, [] {
    // The player sees a general text, not the service's own "Rate limited".
    EXPECT_EQ(Room().ErrorMsg->text, "Failed to create lobby");
    EXPECT_TRUE(Shown(Room().LobbyCreationMenu));
    EXPECT_FALSE(Shown(Room().LoadingImage));
    EXPECT_FALSE(Networking::instance);
  });
}

// ---- starting the match ----

TEST(LobbyRoomTest, StartingTheMatchDeletesOrMarksTheLobbyAndLoadsTheMapOnce) {
  struct Case {
    int players;
    Gamemode mode;
    int connectionInProgress;  // -1: missing from the settings
  };
  // Two player counts, two modes and three values of the setting make twelve cases.
  std::vector<Case> cases;
  for (int players : {1, 2})
    for (Gamemode mode : {Gamemode::Demolition, Gamemode::Siege})
      for (int cip : {0, 1, -1}) cases.push_back({players, mode, cip});
  for (const Case& c : cases) {
    SCOPED_TRACE(
        Str(c.players, " players, ", GamemodeName(c.mode), ", connection in progress ", c.connectionInProgress));
    Lobby t({.peers = c.players});
    t.Host(c.mode);
    if (c.players == 2) t.JoinAndConnect(1);
    int loads = 0;
    t.group->Run(0, [&] {
      auto& settings = *Room().gameObject().GetComponent<LobbySettings>()->Settings;
      // One pass does both jobs: the matching entry gets the case's choice, and is then removed if
      // that choice is negative. With -1 the setting is gone from the list; with 0 or 1 it stays.
      std::erase_if(settings, [&](LobbySetting& s) {
        if (s.SettingName != MatchSettingNames::kConnectionInProgress) return false;
        s.Choice = c.connectionInProgress;
        return c.connectionInProgress < 0;
      });
      // Subscribed before the start so that no load is missed. The comparison adds 1 for the match
      // map and 0 for another scene, such as the menu.
      SceneManager::sceneLoaded().Subscribe([&loads](Scene& s, LoadSceneMode) { loads += s.buildIndex() == kMap; });
      Room().StartServer();
      // The second call stands for a double press. It must cause neither a second load nor a
      // second update of the lobby, which the counts below check.
      Room().StartServer();
      // The host's poll ends with the start, whatever the lobby service says next.
      EXPECT_EQ(Room().Polling(), c.players == 1);
    });
    if (c.players == 1) {
      // Time for a wrongly started load to show itself. A host alone stays in the room, with the
      // lobby still marked as not in progress and the poll still running.
      t.Frames(2 * kFramesPerSecond);
      EXPECT_TRUE(t.group->Call(0, [] { return ChatShows("Can't start server with only one player"); }));
      EXPECT_EQ(loads, 0);
      EXPECT_EQ(t.Stored().data["inprogress"].value, "0");
      EXPECT_TRUE(t.group->Call(0, [] { return Room().Polling(); }));
      continue;
    }
    ASSERT_TRUE(t.StepUntil(0, [] { return SceneManager::GetActiveScene()->buildIndex() == kMap; }));
    ASSERT_TRUE(t.StepUntil(1, [] { return SceneManager::GetActiveScene()->buildIndex() == kMap; }));
    // Both peers are in the map by now; the extra two seconds would let a second load happen and
    // be counted.
    t.Frames(2 * kFramesPerSecond);
    EXPECT_EQ(loads, 1);
    // The lobby survives only if late joining is possible. Demolition with 0 keeps it and marks it
    // "1"; Demolition with 1 or with the setting missing deletes it, and Siege deletes it whatever
    // the setting says.
    const bool refused = c.connectionInProgress != 0 || c.mode == Gamemode::Siege;
    if (refused) {
      EXPECT_EQ(t.store->lobbyCount(), 0u);
    } else {
      EXPECT_EQ(t.Stored().data["inprogress"].value, "1");
      EXPECT_EQ(t.group->Call(0, [] { return Fake().CountCalls(Op::UpdateLobby); }), 1);
    }
    // Neither peer left the match over the lobby's fate.
    EXPECT_TRUE(t.group->Call(1, [] { return Multiplayer().IsConnectedClient(); }));
    EXPECT_EQ(t.group->Call(0, [] { return Networking::instance->PlayersN.Count(); }), 2);
  }
}

// ---- the poll ----

TEST(LobbyRoomTest, ThePollListsConnectedPlayersAndSkipsThoseWithoutANickname) {
  Lobby t;
  t.Host();
  t.JoinAndConnect(1);
  // Seats without a connection: one with a name, one without.
  services::LobbyPlayer ghost{"ghost-player", {{"Nickname", {"Ghost", services::Visibility::Member}}}};
  // Both seats are put straight into the store, so no game stands behind them. Ghost has a
  // nickname but no connection, and the other lacks the nickname too; neither may get a row.
  ASSERT_TRUE(t.store->JoinById("ghost-player", t.HostLobby(), ghost).ok());
  ASSERT_TRUE(t.store->JoinById("nameless-player", t.HostLobby(), {"nameless-player", {}}).ok());
  t.Frames(2 * kFramesPerSecond);
  t.group->Run(0, [] { EXPECT_EQ(Rows(), (std::vector<std::string>{"Host: OWNER", "Ann: KICK"})); });
  // The same two players seen by the client: the owner is still marked, but there is no kick text
  // for someone who does not own the room.
  t.group->Run(1, [] { EXPECT_EQ(Rows(), (std::vector<std::string>{"Host: OWNER", "Ann: "})); });
  EXPECT_TRUE(t.logs[0]->Contains(LogLevel::Error, "Player has no nickname"));
}

TEST(LobbyRoomTest, APlayerMissingFromTheLobbyLeavesWithTheKickText) {
  Lobby t;
  t.Host();
  t.JoinAndConnect(1);
  // The record is removed in the store itself, without the host's kick button, so the client has
  // to conclude from its absence that it was kicked.
  ASSERT_TRUE(t.store->RemovePlayer(t.PlayerId(1), t.HostLobby(), t.PlayerId(1)).ok());
  ASSERT_TRUE(t.InMenu(1));
  EXPECT_EQ(t.Notification(1), kKicked);
  // Connected, it left through a reload of the menu, which shows the text.
  EXPECT_TRUE(t.Shows(1, kKicked)) << t.Notice(1);
}

TEST(LobbyRoomTest, AFailedPollBeforeTheConnectionClosesTheLobbyAndAfterItChangesNothing) {
  // Before: the host's relay allocation is there, the host itself is not.
  {
    Lobby t;
    auto created = t.group->Call(0, [] {
      Networking::SetRunningSingleplayer(false);
      // Called on the relay manager directly instead of through the menu, which leaves a lobby
      // that can be joined but no host game to answer.
      return RelayManager::instance->CreateLobby("Silent", "Host", "LobbyTestMap", "Demolition", false);
    });
    ASSERT_TRUE(t.StepUntil(0, [&] { return created.done(); }));
    // Set before the join, so that the joiner's next lookup of the lobby fails while its
    // connection is still open.
    t.group->Run(1, [] { Fake().FailNext(Op::GetLobby, "Lobby not found", 404); });
    t.Join(1);
    ASSERT_TRUE(t.InMenu(1));
    EXPECT_EQ(t.Notification(1), "Lobby closed");
    EXPECT_TRUE(t.logs[1]->Contains(LogLevel::Error, "Updating lobby failed Lobby not found"));
    // Leaving on a failed poll must also give the seat back, or the lobby would keep counting a
    // player who is gone.
    EXPECT_FALSE(t.Stored().HasPlayer(t.PlayerId(1)));
    // The notice survives the menu's reload.
    t.group->Run(1, [] { Runtime::Get().LoadSceneNow(0); });
    t.Frames(2);
    EXPECT_TRUE(t.Shows(1, "Lobby closed")) << t.Notice(1);
  }
  // After: the connection has completed; a failing service changes nothing, on either side.
  {
    Lobby t;
    t.Host();
    t.JoinAndConnect(1);
    // Each peer has its own fake service front, so the failure is armed once for the host and once
    // for the client.
    for (int peer : {0, 1}) t.group->Run(peer, [] { Fake().FailNext(Op::GetLobby, "Service unavailable", 503, 3); });
    t.Frames(4 * kFramesPerSecond);
    for (int peer : {0, 1}) {
      EXPECT_TRUE(t.group->Call(peer, [] { return Multiplayer().IsConnectedClient() && Shown(Room().LobbyView); }));
      EXPECT_EQ(t.Notification(peer), "");
    }
  }
}

// ---- rows ----

TEST(LobbyRoomTest, RowsShowTheOwnerTheKickButtonTheSpecialColourAndThePlatform) {
  // The preference has to be in place before the menu comes up. Only peer 1 has it set, so the
  // shadow and the custom colour must appear on Ann's row and not on the owner's.
  Lobby t({.peers = 2, .beforeMenu = [](int peer) { storage::Prefs::SetInt("estr", peer == 1 ? 1 : 0); }});
  t.Host();
  t.JoinAndConnect(1);
  ASSERT_TRUE(t.StepUntil(0, [] { return Rows().size() == 2; }));
  t.group->Run(0, [] {
    LobbyPlayer* owner = RowOf("Host");
    LobbyPlayer* ann = RowOf("Ann");
    ASSERT_TRUE(owner && ann);
    EXPECT_FALSE(owner->PlayerName->shadow);
    EXPECT_TRUE(ann->PlayerName->shadow);
    EXPECT_EQ(ann->PlayerName->color, ann->customColor);
    // The owner's own button does nothing.
    owner->OnButtonPressed();
    EXPECT_FALSE(owner->gameObject().destroyed());
    EXPECT_EQ(Fake().CountCalls(Op::RemovePlayer), 0);

    // Platform codes: this build reports 2; 1 and 2 have icons, others none.
    struct Case {
      int32_t platform;
      int icon;  // -1: hidden
    } cases[] = {{0, -1}, {1, 0}, {2, 1}, {3, -1}};
    for (const Case& c : cases) {
      // A copy of the record is changed and written back before SetPlatform, which must then show
      // the new value. Platform 2, for example, gives platformIcons[1], and platform 3 hides the
      // image.
      auto record = *Networking::instance->GetPlayer(std::string_view("Ann"));
      record.platform = c.platform;
      Networking::instance->UpdatePlayerData(record);
      ann->SetPlatform();
      EXPECT_EQ(ann->platformImg->gameObject().activeSelf(), c.icon >= 0) << c.platform;
      // Compared only for a visible icon: -1 converted to size_t would be a huge index.
      if (c.icon >= 0) EXPECT_EQ(ann->platformImg->sprite, ann->platformIcons[size_t(c.icon)]) << c.platform;
    }
  });
}

TEST(LobbyRoomTest, TheOwnersKickHoldsEvenForAClientThatNeverPolls) {
  Lobby t({.peers = 3});
  t.Host();
  t.JoinAndConnect(1);
  t.JoinAndConnect(2);
  ASSERT_TRUE(t.StepUntil(0, [] { return Rows().size() == 3; }));
  // With the poll stopped, Ann cannot learn of the kick by looking at the lobby, so the host has
  // to end her connection for the kick to work.
  t.group->Run(1, [] { Room().StopAllRoutines(); });  // its poll is off
  t.group->Run(0, [] {
    LobbyPlayer* ann = RowOf("Ann");
    ASSERT_TRUE(ann);
    ann->OnButtonPressed();
    // The row is already destroyed at this second press, and it must not send another removal to
    // the service.
    ann->OnButtonPressed();
    EXPECT_TRUE(ann->gameObject().destroyed());
    EXPECT_EQ(Fake().CountCalls(Op::RemovePlayer), 1);
  });
  // Out within a few frames, with the kick text, while Bob stays.
  ASSERT_TRUE(t.InMenu(1));
  EXPECT_EQ(t.Notification(1), kKicked);
  EXPECT_TRUE(t.Shows(1, kKicked)) << t.Notice(1);
  EXPECT_FALSE(t.Stored().HasPlayer(t.PlayerId(1)));
  t.Frames(2 * kFramesPerSecond);
  t.group->Run(0, [] { EXPECT_EQ(Rows(), (std::vector<std::string>{"Host: OWNER", "Bob: KICK"})); });
  EXPECT_TRUE(t.group->Call(2, [] { return Multiplayer().IsConnectedClient(); }));

  // Coming back is refused for the rest of the game.
  t.group->Run(1, [] { MainMenu::instance->CloseNotification(); });
  t.Join(1);
  ASSERT_TRUE(t.InMenu(1));
  // This is the reason the host gave when it denied the connection, carried to the joiner's
  // screen; the host logs the same words.
  EXPECT_TRUE(t.Shows(1, "Kicked by the owner")) << t.Notice(1);
  EXPECT_TRUE(t.logs[0]->Contains(LogLevel::Info, "Ann Connection denied: reason Kicked by the owner"));
  // The host and Bob: the refused attempt must not add a player to the game's own list.
  EXPECT_EQ(t.group->Call(0, [] { return Networking::instance->PlayersN.Count(); }), 2);
}

TEST(LobbyRoomTest, TheHostGivesBackTheSeatOfAClientWhoseConnectionEnds) {
  Lobby t;
  t.Host();
  t.JoinAndConnect(1);
  // Two seats to begin with, so that the drop to one below can only be the client's seat being
  // returned.
  ASSERT_EQ(t.Stored().players.size(), 2u);
  // The client's game goes away without a word to the lobby service.
  t.group->Run(1, [] { Multiplayer().Shutdown(); });
  ASSERT_TRUE(t.Until([&] { return t.Stored().players.size() == 1; }));
  EXPECT_TRUE(t.Stored().HasPlayer(t.PlayerId(0)));
}

// ---- joining ----

TEST(LobbyRoomTest, AJoinerRefusedByAStartedSiegeGameSeesWhyAtOnce) {
  Lobby t;
  t.Host(Gamemode::Siege);
  // Set by hand, so the host still sits in the lobby room and the refusal rests on the flag, not
  // on a loaded map.
  t.group->Run(0, [] { ServerLobbyUi::GameStarted = true; });
  t.Join(1);
  // One second is the limit, far below the ten seconds of the silent-host time-out, so a joiner
  // who merely waited for that would fail here.
  ASSERT_TRUE(t.StepUntil(
      1, [] { return !Shown(Room().LobbyView); }, kFramesPerSecond));
  EXPECT_TRUE(t.Shows(1, "Game already started")) << t.Notice(1);
  EXPECT_FALSE(t.Stored().HasPlayer(t.PlayerId(1)));
}

TEST(LobbyRoomTest, ASilentHostTimesOutAtTenSecondsAndACompletedConnectionStopsTheTimeOut) {
  {
    Lobby t;
    auto created = t.group->Call(0, [] {
      Networking::SetRunningSingleplayer(false);
      return RelayManager::instance->CreateLobby("Silent", "Host", "LobbyTestMap", "Siege", true);
    });
    ASSERT_TRUE(t.StepUntil(0, [&] { return created.done(); }));
    // A private lobby is joined by its code.
    t.Join(1, t.group->Call(0, [] { return RelayManager::instance->LobbyIn.lobbyCode; }), true);
    // The state while the connection is pending: name and mode are already known from the lobby,
    // and the mode is applied before any host has answered. The start button stays hidden for a
    // joiner.
    t.group->Run(1, [] {
      EXPECT_TRUE(Shown(Room().LobbyView));
      EXPECT_TRUE(Shown(Room().LoadingImage));
      EXPECT_EQ(Room().LobbyNameText->text, "Private Lobby: Silent");
      EXPECT_EQ(Room().selectedGamemode->text, "Gamemode: Siege");
      EXPECT_EQ(GamemodeManager::CurrentGamemode, Gamemode::Siege);
      EXPECT_FALSE(Shown(Room().StartServerButton));
    });
    // The two waits close in on the limit: ten frames short of ten seconds there is no notice yet,
    // and twenty frames later, about ten past it, there is.
    t.Frames(10 * kFramesPerSecond - 10);
    EXPECT_EQ(t.Notice(1), "<no notice>");
    t.Frames(20);
    EXPECT_EQ(t.Notice(1), "Unable to connect, host is not responding. Maybe your game version differs with host");
    EXPECT_FALSE(t.Stored().HasPlayer(t.PlayerId(1)));
    EXPECT_FALSE(t.group->Call(1, [] { return Multiplayer().IsListening(); }));
  }
  {
    Lobby t;
    t.Host();
    t.JoinAndConnect(1);
    t.group->Run(1, [] {
      EXPECT_FALSE(Room().timeoutTimerStarted);
      EXPECT_FALSE(Shown(Room().LoadingImage));
    });
    // Longer than the ten-second limit, so a timer that was still running after the connection
    // would have put up its notice.
    t.Frames(11 * kFramesPerSecond);
    EXPECT_EQ(t.Notice(1), "<no notice>");
    EXPECT_TRUE(t.group->Call(1, [] { return Multiplayer().IsConnectedClient(); }));
  }
}

TEST(LobbyRoomTest, AnUnknownGamemodeRefusesTheJoin) {
  Lobby t;
  auto created = t.group->Call(0, [] {
    Networking::SetRunningSingleplayer(false);
    // The mode is passed as plain text here, which allows a name that the Gamemode enum in this
    // build does not have.
    return RelayManager::instance->CreateLobby("Future", "Host", "LobbyTestMap", "Tower Defence", false);
  });
  ASSERT_TRUE(t.StepUntil(0, [&] { return created.done(); }));
  t.Join(1);
  ASSERT_TRUE(t.InMenu(1));
  EXPECT_TRUE(t.Shows(1, "Please update your game")) << t.Notice(1);
  // The refused lobby must leave the current mode as it was, so that the next game in the menu
  // does not start from a half-applied join.
  EXPECT_EQ(t.group->Call(1, [] { return GamemodeManager::CurrentGamemode; }), Gamemode::Demolition);
  EXPECT_FALSE(t.Stored().HasPlayer(t.PlayerId(1)));
}

// ---- leaving ----

TEST(LobbyRoomTest, LeavingInTheMenuWithAndWithoutAGameAndOutsideIt) {
  // The peers stand for three ways to leave: 2 holds only a seat, 1 is in a running game, and 0
  // quits from the map at the end.
  Lobby t({.peers = 3});
  t.Host();
  t.JoinAndConnect(1);
  // Without a game: a seat taken, the connection still on its way.
  auto created = t.group->Call(0, [] { return RelayManager::LobbyId(); });
  {
    auto task = t.group->Call(2, [&] {
      Networking::SetRunningSingleplayer(false);
      return RelayManager::instance->JoinLobby(created, false);
    });
    ASSERT_TRUE(t.StepUntil(2, [&] { return task.done(); }));
    // Entering and quitting happen in one call with no frame between them, so the connection has
    // no chance to complete and the view must switch back at once.
    t.group->Run(2, [] {
      Room().Onlobbyjoined();
      ASSERT_FALSE(Networking::instance);
      Room().OnLobbyQuit();
      EXPECT_FALSE(Shown(Room().LobbyView));
      EXPECT_TRUE(Shown(MainMenu::instance->Title));
      EXPECT_FALSE(RelayManager::InLobby);
    });
    // The network side and the seat take further frames to clear, which is why they are waited for
    // instead of checked in the call above.
    ASSERT_TRUE(t.StepUntil(2, [] { return !Multiplayer().IsListening(); }));
    ASSERT_TRUE(t.Until([&] { return !t.Stored().HasPlayer(t.PlayerId(2)); }));
  }
  // With a game: the central object ends and the menu scene comes again.
  Ref<MainMenu> before = t.group->Call(1, [] { return MainMenu::instance; });
  t.group->Run(1, [] { Room().OnLobbyQuit(); });
  ASSERT_TRUE(t.InMenu(1));
  // A different MainMenu object proves that the scene was loaded again and not just shown again.
  EXPECT_TRUE(t.group->Call(1, [&] { return MainMenu::instance != before; }));
  ASSERT_TRUE(t.Until([&] { return !t.Stored().HasPlayer(t.PlayerId(1)); }));

  // Outside the menu scene only the lobby poll and the flags stop.
  t.group->Run(0, [] { Multiplayer().sceneManager().LoadScene(kMap); });
  ASSERT_TRUE(t.StepUntil(0, [] { return SceneManager::GetActiveScene()->buildIndex() == kMap; }));
  t.group->Run(0, [] {
    EXPECT_TRUE(ServerLobbyUi::GameStarted);
    // A new room object is placed in the map scene, and the flag is raised by hand so that its
    // fall can be seen. The running game must survive the call.
    auto* stray = SceneObject::Create("Stray")->AddComponent<ServerLobbyUi>();
    RelayManager::InLobby = true;
    stray->OnLobbyQuit();
    EXPECT_FALSE(RelayManager::InLobby);
    EXPECT_TRUE(Networking::instance);
  });
  // Some frames for a delayed deletion to arrive; the lobby has to outlast a quit made outside the
  // menu.
  t.Frames(5);
  EXPECT_EQ(t.store->lobbyCount(), 1u);
}

TEST(LobbyRoomTest, NameFromIndexTakesThePathBetweenTheLastSlashAndTheLastDot) {
  // A bare peer is enough here: the test needs the scene list but no menu, lobby or services.
  engine::testing::PeerGroup group(1, [](int) {});
  group.Run(0, [] {
    // The dot counts only after the last slash: "maps.v2/Plain" gives "Plain", and "a/b.c.d" gives
    // "b.c" because only the last dot ends the name. Without a slash the name starts at the
    // beginning, and without a dot it runs to the end.
    struct Case {
      const char* path;
      const char* name;
    } cases[] = {{"Assets/Scenes/Big House.unity", "Big House"},
                 {"Flat", "Flat"},
                 {"maps.v2/Plain", "Plain"},
                 {"a/b.c.d", "b.c"},
                 {"Town.", "Town"}};
    int index = 700;
    for (const Case& c : cases) {
      SceneManager::Register(index, c.path, [] {});
      EXPECT_EQ(ServerLobbyUi::NameFromIndex(index), c.name) << c.path;
      ++index;
    }
    // The cases take indices 700 to 704, so 699 was not registered here, and an unknown index
    // gives an empty name.
    EXPECT_EQ(ServerLobbyUi::NameFromIndex(699), "");
  });
}

}  // namespace
