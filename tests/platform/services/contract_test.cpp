// One contract for both implementations of the online services: the fake on
// its in-process store and the HTTP client against the daemon on loopback.
#include <functional>
#include <set>

#include "platform/core/text.h"
#include "services_test_support.h"

using namespace servicestest;

namespace {

// One implementation to test. The name ends up in the names of its tests.
struct Kind {
  const char* name;
  // A factory rather than a finished backend, because the fixture calls it anew for each test.
  std::function<std::unique_ptr<Backend>()> make;
};

// Runs each test once per Kind. Tests act through Services, while backend gives them a hand on the
// clock, the store and the tokens. Requests return tasks, and Ok and Refusal wait for those
// through peer before they look at the outcome.
class ServicesContract : public ::testing::TestWithParam<Kind> {
 protected:
  // Declared ahead of backend, so it is there before the backend is made and goes after it.
  ServicesPeer peer;
  std::unique_ptr<Backend> backend = GetParam().make();

  // A new player, started and signed in.
  std::unique_ptr<Services> Player() {
    auto s = backend->NewPlayer();
    // Start and sign-in are awaited and checked one by one, so a failure shows at the step that
    // caused it.
    EXPECT_TRUE(peer.Await(s->Initialize("production")).ok());
    EXPECT_TRUE(peer.Await(s->SignInAnonymously()).ok());
    EXPECT_TRUE(s->IsSignedIn());
    return s;
  }

  template <class T>
  T Ok(const Task<T>& task) {
    // The task has to finish first; until then there is no outcome to check. Its error text goes
    // into the failure message.
    peer.Await(task);
    EXPECT_TRUE(task.ok()) << task.error();
    return task.value();
  }

  template <class T>
  std::pair<int, std::string> Refusal(const Task<T>& task) {
    // The counterpart of Ok: here success fails the test. Returns status and message together, so
    // a caller can compare either one, such as 403 or "Lobby is full", or both.
    peer.Await(task);
    EXPECT_TRUE(task.failed());
    return {task.status(), task.error()};
  }

  // Uses each visibility for the lobby's own data: owner and map are public, code is for members,
  // secret is private. The tests count on this, for example when a query must show exactly two
  // keys.
  static CreateLobbyOptions GameLobby(bool isPrivate = false) {
    CreateLobbyOptions o;
    o.isPrivate = isPrivate;
    // Belongs to the player rather than to the lobby: outsiders get the player's id without this
    // entry.
    o.player.data["Nickname"] = {"Host", Visibility::Member};
    o.data["owner"] = {"Host", Visibility::Public};
    o.data["map"] = {"Big House", Visibility::Public};
    o.data["code"] = {"JOINME", Visibility::Member};
    o.data["secret"] = {"host only", Visibility::Private};
    return o;
  }

  static LobbyPlayer Named(const std::string& name) {
    LobbyPlayer p;
    p.data["Nickname"] = {name, Visibility::Member};
    return p;
  }
};

// The same lobby is read by a stranger, a guest and the host. What comes back depends on who asks:
// public keys for the first, member keys too for the second, and the private one for the host.
TEST_P(ServicesContract, EachSeesWhatItsPlaceInTheLobbyAllows) {
  auto host = Player();
  auto guest = Player();
  auto stranger = Player();
  EXPECT_NE(host->PlayerId(), guest->PlayerId());
  Lobby made = Ok(host->CreateLobby("Room", 4, GameLobby()));
  EXPECT_EQ(made.lobbyCode.size(), 6u);
  EXPECT_EQ(made.hostId, host->PlayerId());

  // A query: public data only, no code, no players' data.
  std::vector<Lobby> listed = Ok(stranger->QueryLobbies());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, made.id);
  EXPECT_EQ(listed[0].data.size(), 2u);
  EXPECT_TRUE(listed[0].data.count("owner") && listed[0].data.count("map"));
  EXPECT_FALSE(listed[0].data.count("code"));
  EXPECT_TRUE(listed[0].lobbyCode.empty());
  for (const auto& p : listed[0].players) EXPECT_TRUE(p.data.empty());
  // Four places less the one that the host takes.
  EXPECT_EQ(listed[0].availableSlots, 3);

  // A non-member's get: public data and player ids.
  Lobby seen = Ok(stranger->GetLobby(made.id));
  EXPECT_FALSE(seen.data.count("code"));
  EXPECT_TRUE(seen.lobbyCode.empty());
  ASSERT_EQ(seen.players.size(), 1u);
  EXPECT_EQ(seen.players[0].id, host->PlayerId());
  EXPECT_TRUE(seen.players[0].data.empty());

  // A member: member data and the players' data, not the host's private keys.
  Lobby joined = Ok(guest->JoinLobbyByCode(made.lobbyCode, Named("Guest")));
  EXPECT_EQ(joined.data.at("code").value, "JOINME");
  EXPECT_FALSE(joined.data.count("secret"));
  EXPECT_EQ(joined.lobbyCode, made.lobbyCode);
  // Players are listed in the order they joined, host first and guest second, which the indexed
  // checks below rely on.
  ASSERT_EQ(joined.players.size(), 2u);
  EXPECT_EQ(joined.players[0].data.at("Nickname").value, "Host");
  EXPECT_EQ(joined.players[1].id, guest->PlayerId());
  // The private key was stored all along, although the guest's copy lacks it.
  EXPECT_EQ(Ok(host->GetLobby(made.id)).data.at("secret").value, "host only");
  EXPECT_EQ(Ok(guest->GetJoinedLobbies()), std::vector<std::string>{made.id});
  EXPECT_TRUE(Ok(stranger->GetJoinedLobbies()).empty());
}

TEST_P(ServicesContract, OnlyTheHostChangesKeepsAliveOrDeletesTheLobby) {
  auto host = Player();
  auto guest = Player();
  Lobby made = Ok(host->CreateLobby("Room", 4, GameLobby()));
  Ok(guest->JoinLobbyById(made.id, Named("Guest")));
  UpdateLobbyOptions started;
  started.data = DataMap{{"inprogress", {"1", Visibility::Public}}};
  // The guest is a member and can see the lobby, so it gets 403 rather than 404. Its attempts come
  // before the host's, so the lobby is still there when the host does the same things with
  // success.
  EXPECT_EQ(Refusal(guest->DeleteLobby(made.id)).first, 403);
  EXPECT_EQ(Refusal(guest->UpdateLobby(made.id, started)).first, 403);
  EXPECT_EQ(Refusal(guest->SendHeartbeatPing(made.id)).first, 403);
  // Removing someone else is refused to a guest, while removing itself is allowed, as the test of
  // removed players shows.
  EXPECT_EQ(Refusal(guest->RemovePlayer(made.id, host->PlayerId())).first, 403);
  EXPECT_EQ(Ok(host->UpdateLobby(made.id, started)).data.at("inprogress").value, "1");
  EXPECT_EQ(Ok(host->GetLobby(made.id)).data.at("map").value, "Big House");  // keys are merged
  Ok(host->SendHeartbeatPing(made.id));
  Ok(host->DeleteLobby(made.id));
  // The deletion reaches the members too: the guest was inside a moment ago and now gets the same
  // answer as for an unknown id.
  EXPECT_EQ(Refusal(guest->GetLobby(made.id)), (std::pair<int, std::string>{404, "Lobby not found"}));
}

TEST_P(ServicesContract, JoiningByIdIsRefusedWhenPrivateFullOrLockedAndACodeStillOpensAPrivateLobby) {
  auto host = Player();
  auto a = Player();
  auto b = Player();
  Lobby secret = Ok(host->CreateLobby("Private", 4, GameLobby(true)));
  // Two places, of which the host takes one.
  Lobby small = Ok(host->CreateLobby("Small", 2, GameLobby()));
  Lobby locked = Ok(host->CreateLobby("Locked", 4, GameLobby()));
  UpdateLobbyOptions lock;
  lock.isLocked = true;
  Ok(host->UpdateLobby(locked.id, lock));
  // Takes the last place in the small lobby; without this the "full" case would be an ordinary
  // join.
  Ok(a->JoinLobbyById(small.id, Named("A")));

  // A private lobby gives the same message as an unknown id, so the reply does not reveal that it
  // exists.
  struct Case {
    const char* what;
    std::string id;
    std::string message;
  } cases[] = {{"private", secret.id, "Lobby not found"},
               {"full", small.id, "Lobby is full"},
               {"locked", locked.id, "Lobby is locked"},
               {"unknown", "0123456789abcdef01234567", "Lobby not found"}};
  for (const Case& c : cases) EXPECT_EQ(Refusal(b->JoinLobbyById(c.id, Named("B"))).second, c.message) << c.what;
  // A code gets a player past the privacy of a lobby, not past its size.
  EXPECT_EQ(Refusal(b->JoinLobbyByCode(small.lobbyCode, Named("B"))).second, "Lobby is full");
  EXPECT_EQ(Refusal(b->JoinLobbyByCode("QQQQQQ", Named("B"))).second, "Lobby not found");
  // Codes are read out: any case and stray spaces pass.
  std::string lower = " " + ToLower(secret.lobbyCode) + " ";
  EXPECT_TRUE(Ok(b->JoinLobbyByCode(lower, Named("B"))).HasPlayer(b->PlayerId()));
  // Private and locked lobbies are never listed, nor full ones.
  EXPECT_TRUE(Ok(b->QueryLobbies()).empty());
}

// A player that wonders what happened asks for the lobby again: an answer that no longer lists it
// means it was removed, a 404 means the lobby is closed.
TEST_P(ServicesContract, ARemovedPlayerTellsRemovedFromClosed) {
  auto host = Player();
  auto guest = Player();
  Lobby made = Ok(host->CreateLobby("Room", 4, GameLobby()));
  Ok(guest->JoinLobbyById(made.id, Named("Guest")));
  Ok(host->RemovePlayer(made.id, guest->PlayerId()));
  Lobby after = Ok(guest->GetLobby(made.id));  // still there, without it: removed
  EXPECT_FALSE(after.HasPlayer(guest->PlayerId()));
  // Member data goes with the membership, so the guest is back to an outsider's view.
  EXPECT_FALSE(after.data.count("code"));
  EXPECT_TRUE(Ok(guest->GetJoinedLobbies()).empty());
  // The guest joins again and leaves by itself; the host removing itself ends the lobby: closed.
  Ok(guest->JoinLobbyById(made.id, Named("Guest")));
  Ok(guest->RemovePlayer(made.id, guest->PlayerId()));
  Ok(host->RemovePlayer(made.id, host->PlayerId()));
  EXPECT_EQ(Refusal(guest->GetLobby(made.id)).first, 404);
  // Asks the store itself, to show that the lobby is gone and not merely hidden from the guest.
  EXPECT_EQ(backend->store().lobbyCount(), 0u);
}

// Counted from creation, the heartbeat at 20 s moves the end from 30 s to 50 s. The lobby is still
// listed at 49 s, which is past the first limit, and is gone at 51 s. Time passes by moving the
// backend's clock, without waiting.
TEST_P(ServicesContract, ALobbyExpiresThirtySecondsAfterItsLastHeartbeat) {
  auto host = Player();
  auto other = Player();
  Lobby made = Ok(host->CreateLobby("Room", 4, GameLobby()));
  backend->clock.Advance(20);
  Ok(host->SendHeartbeatPing(made.id));
  backend->clock.Advance(29);
  EXPECT_EQ(Ok(other->QueryLobbies()).size(), 1u);
  backend->clock.Advance(2);
  EXPECT_TRUE(Ok(other->QueryLobbies()).empty());
  // A late heartbeat does not bring an expired lobby back, not even from its host.
  EXPECT_EQ(Refusal(host->SendHeartbeatPing(made.id)).second, "Lobby not found");
}

TEST_P(ServicesContract, MissingForgedAndExpiredTokensAreRefusedUntilAFreshSignIn) {
  auto player = Player();
  const std::string id = player->PlayerId();
  // plant puts the player into the bad state and message is the answer expected from then on. The
  // cases run in order on one player, so each starts from the token the last one left.
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string message;
  } cases[] = {
      {"missing", [&] { backend->UseToken(*player, ""); }, "Missing token"},
      {"forged", [&] { backend->UseToken(*player, std::string(64, 'a')); }, "Invalid token"},
      {"expired",
       [&] {
         // Needs a genuine token first, since the case before left a forged one. Moving the clock
         // one second past the lifetime then makes it expire.
         Ok(player->SignInAnonymously());
         backend->clock.Advance(backend->store().limits().tokenLifetime + 1);
       },
       "Token expired"},
  };
  for (const Case& c : cases) {
    c.plant();
    // The status is 401 in each case; the message alone tells what is wrong with the token.
    EXPECT_EQ(Refusal(player->QueryLobbies()), (std::pair<int, std::string>{401, c.message})) << c.what;
    // A request that would create something is refused just like one that reads.
    EXPECT_EQ(Refusal(player->CreateLobby("Room", 4, GameLobby())).first, 401) << c.what;
  }
  Ok(player->SignInAnonymously());
  EXPECT_EQ(player->PlayerId(), id);  // the same credential: the same player
  Ok(player->CreateLobby("Room", 4, GameLobby()));
}

TEST_P(ServicesContract, LobbiesOutsideTheLimitsAreRefusedAndGoodOnesStillMade) {
  auto host = Player();
  auto tooManyKeys = GameLobby();
  // Adds k0 to k29 to the four keys already there, which makes 34.
  for (int i = 0; i < 30; ++i) tooManyKeys.data[Str("k", i)] = {"v", Visibility::Public};
  auto longValue = GameLobby();
  longValue.data["map"].value = std::string(1000, 'x');
  auto longKey = GameLobby();
  longKey.data[std::string(100, 'k')] = {"v", Visibility::Public};
  auto bigPlayer = GameLobby();
  bigPlayer.player.data["Nickname"].value = std::string(1000, 'n');
  // Each entry departs from a good request in one respect, so a missing refusal points to the
  // limit that did not hold.
  struct Case {
    const char* what;
    std::string name;
    int maxPlayers;
    CreateLobbyOptions options;
  } cases[] = {{"no players", "Room", 0, GameLobby()},
               {"a thousand players", "Room", 1000, GameLobby()},
               {"negative players", "Room", -5, GameLobby()},
               {"empty name", "", 4, GameLobby()},
               {"long name", std::string(200, 'n'), 4, GameLobby()},
               {"too many keys", "Room", 4, tooManyKeys},
               {"long value", "Room", 4, longValue},
               {"long key", "Room", 4, longKey},
               {"long player data", "Room", 4, bigPlayer}};
  for (const Case& c : cases)
    EXPECT_EQ(Refusal(host->CreateLobby(c.name, c.maxPlayers, c.options)).first, 400) << c.what;
  // The refused requests must have left nothing behind in the store.
  EXPECT_EQ(backend->store().lobbyCount(), 0u);
  // The largest size tried with success. It is also the host's first lobby, which is why the loop
  // below starts at 1 and ends with the host exactly at its limit.
  Ok(host->CreateLobby("Room", 20, GameLobby()));
  // One player holds only so many lobbies.
  for (int i = 1; i < backend->store().limits().maxLobbiesPerPlayer; ++i) Ok(host->CreateLobby("More", 2, GameLobby()));
  // This request is well formed, so it gets 429 for the quota and not the 400 of bad options.
  EXPECT_EQ(Refusal(host->CreateLobby("One too many", 2, GameLobby())).first, 429);
}

TEST_P(ServicesContract, LobbyCodesAreSixLettersUniqueAmongLiveLobbies) {
  std::set<std::string> codes;
  // Keeps the five players alive for the whole test, next to the lobbies they made.
  std::vector<std::unique_ptr<Services>> hosts;
  // Five hosts with ten lobbies each, because one player may hold only a limited number; ten has
  // to stay within that limit.
  for (int p = 0; p < 5; ++p) {
    auto& host = hosts.emplace_back(Player());
    for (int i = 0; i < 10; ++i) {
      Lobby l = Ok(host->CreateLobby("Room", 2, GameLobby()));
      EXPECT_EQ(l.lobbyCode.size(), 6u);
      for (char c : l.lobbyCode) EXPECT_TRUE(c >= 'A' && c <= 'Z') << l.lobbyCode;
      codes.insert(l.lobbyCode);
    }
  }
  // The set drops duplicates, so one repeated code would leave fewer than 50.
  EXPECT_EQ(codes.size(), 50u);
}

TEST_P(ServicesContract, AllocationsIssueJoinCodesAndConnectionDataOfTheirOwn) {
  auto host = Player();
  auto joiner = Player();
  Allocation a = Ok(host->CreateAllocation(4));
  EXPECT_EQ(a.address, "127.0.0.1");
  EXPECT_EQ(a.allocationIdBytes.size(), 16u);
  EXPECT_EQ(a.key.size(), 32u);
  std::string code = Ok(host->GetJoinCode(a.allocationId));
  // Asking again gives the same code, so one that was already passed on is not replaced.
  EXPECT_EQ(Ok(host->GetJoinCode(a.allocationId)), code);
  // The code is given to the owner of the allocation alone; a joiner has to get it from the host.
  EXPECT_EQ(Refusal(joiner->GetJoinCode(a.allocationId)).first, 403);
  JoinAllocation j = Ok(joiner->JoinAllocationByCode(code));
  // Both sides name the same allocation, but each has connection data and a key of its own.
  EXPECT_EQ(j.allocationIdBytes, a.allocationIdBytes);
  // The host's connection data is shown to joiners, its key is not.
  EXPECT_EQ(j.key.size(), 32u);
  EXPECT_NE(j.key, a.key);
  EXPECT_EQ(j.hostConnectionData, a.connectionData);
  EXPECT_NE(j.connectionData, a.connectionData);
  EXPECT_EQ(Refusal(joiner->JoinAllocationByCode("NOCODE")).first, 404);
  // Tries a size below the range and one above it; both are bad requests, unlike the unknown code,
  // which is not found.
  for (int bad : {0, 1000}) EXPECT_EQ(Refusal(host->CreateAllocation(bad)).first, 400);
}

// Makes the suite run once per Kind. The last argument turns the kind's name into the end of the
// test name, so names must differ and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(OnBoth, ServicesContract,
                         ::testing::Values(Kind{"Fake", [] { return std::unique_ptr<Backend>(new FakeBackend()); }},
                                           Kind{"Daemon",
                                                [] { return std::unique_ptr<Backend>(new DaemonBackend()); }}),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
