// Players' damage, death and respawn between a host ("Host", client 0) and
// two clients ("Ann" 1, "Bob" 2) with the central object and its player list:
// the kill feed and the counters, silent deaths, where damage goes and what
// every peer sees of it, stale attackers, double death reports, respawns,
// dropped weapons and their despawn times, leaving players, resurrection,
// forced teleports, vehicle seats and the owner check.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actors/actor_seams.h"
#include "actors/actors_install.h"
#include "actors/bone_data.h"
#include "actors/network_player.h"
#include "actors/player_controller.h"
#include "common/game_seams.h"
#include "content/actors/local_player.h"
#include "content/actors/network_avatar.h"
#include "content/figures/humanoid.h"
#include "content/maps/map_scene.h"
#include "modes/gamemode_manager.h"
#include "netgame/netgame_install.h"
#include "netgame/networking.h"
#include "platform/audio/audio_system.h"
#include "platform/core/time.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/particle_system.h"
#include "platform/render/screen.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "player_test_support.h"
#include "shell/main_menu.h"
#include "shell/settings_manager.h"
#include "tests/actors/peers_support.h"
#include "world/damagable.h"
#include "world/destruction_manager.h"
#include "world/world_seams.h"

using namespace engine;
using engine::net::NetworkManager;
using player_test::AvatarOf;
using player_test::Body;
using DamageType = DamageData::DamageType;

namespace {

// The build index the test scene is registered and loaded under.
constexpr int kScene = 1;
constexpr float kFrame = 0.02f;
const char* const kNames[] = {"Host", "Ann", "Bob"};
// The two points lie about 31.6 apart, 30 along x and 10 along z, so a position shows which of
// them was used.
const Vec3 kSpawns[] = {{0.f, content::kSpawnHeight, 0.f}, {30.f, content::kSpawnHeight, 10.f}};

void BuildScene() {
  content::maps::BuildGround("Ground", 200.f, Color::Gray());
  for (const Vec3& at : kSpawns) content::maps::Spawnpoint(at, 0.f);
  content::BuildLocalPlayer();
  content::maps::BuildGameCanvas();
}

// Counts since the peer started, so tests compare the count before and after an event.
int Played(const std::string& clip) {
  int n = 0;
  for (const auto& s : audio::AudioSystem::Get().played()) n += s.clip == clip;
  return n;
}

int DroppedWeapons() {
  int n = 0;
  // Searching from position 0 only makes this a test for the prefix; an object without a rigidbody
  // is not counted.
  for (physics::Rigidbody* body : FindObjectsOfType<physics::Rigidbody>())
    n += body->gameObject().name.rfind("Dropped ", 0) == 0;
  return n;
}

using peers_test::UniqueAddress;

// What the parts around the avatar were told on one peer.
struct Told {
  std::vector<std::string> lines;  // the kill feed (and join lines), on the host
  // These counters are not reset between the cases of a test, so checks work with differences or
  // running totals.
  int refills = 0;
  int ads = 0;
  int hiddenMessages = 0;
  int aliveChecks = 0;
};

// Run and Call execute a function on one peer, where Body is that peer's own player and AvatarOf
// finds its copy of a given client's avatar. Messages need frames to arrive, so the helpers below
// step the group after acting.
class DeathsBetweenPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string address = UniqueAddress();
    engine::testing::PeerGroupOptions options;
    options.frameTime = kFrame;
    group = std::make_unique<engine::testing::PeerGroup>(
        3,
        [this, address](int peer) {
          Networking::SetRunningSingleplayer(false);
          GamemodeManager::CurrentGamemode = Gamemode::Demolition;
          // 0 means never removed, so a dropped weapon is still there to be counted however many
          // frames a test runs.
          SettingsManager::BodyDespawnTime = 0.f;
          render::Screen::SetResolution(1280, 720, false);
          InstallNetgameSeams();
          InstallActorsSeams();
          content::InstallNetworkAvatar();
          peers_test::RegisterCentralObject();
          SceneManager::Register(kScene, "Deaths", BuildScene);
          Runtime::Get().LoadSceneNow(kScene);
          MainMenu::PlayerName() = kNames[peer];
          peers_test::AddNetworkManager(address, kNames[peer]);
          Told& t = told[peer];
          GameSeams& game = Seams();
          game.sendServerChatMessage.Uninstall();  // the list stands in for the chat
          game.sendServerChatMessage.Install([&t](const std::string& line) { t.lines.push_back(line); });
          // Counts a request only when its delay is exactly 1 second.
          game.showAdAfterSeconds.Install([&t](float seconds) { t.ads += seconds == 1.f; });
          game.checkAlivePlayers.Install([&t] { ++t.aliveChecks; });
          ActorSeams& actors = ActorSeams::Get();
          // In place of the inventory's refill.
          actors.killReward.Uninstall();
          actors.killReward.Install([&t] { ++t.refills; });
          actors.hideSiegeRespawnMessage.Install([&t] { ++t.hiddenMessages; });
        },
        options);
    ASSERT_TRUE(group->Call(0, [] { return NetworkManager::current()->StartHost(); }));
    ASSERT_TRUE(group->Call(0, [] { return Networking::SpawnForHost() != nullptr; }));
    // The clients join one after the other, so Ann gets id 1 and Bob id 2; the check on Bob's id
    // below guards the order that the tests rely on.
    for (int peer : {1, 2}) {
      ASSERT_TRUE(group->Call(peer, [] { return NetworkManager::current()->StartClient(); }));
      ASSERT_TRUE(group->StepUntil(peer, [] { return NetworkManager::current()->IsConnectedClient(); }));
      // The host and the clients already in must see the newcomer too: after Ann joins, peers 0
      // and 1 wait for two players, after Bob joins, all three wait for three.
      for (int p = 0; p <= peer; ++p)
        ASSERT_TRUE(group->StepUntil(p, [peer] { return int(NetworkPlayer::players.size()) == peer + 1; }));
    }
    group->Step(10);
    ASSERT_EQ(group->Call(2, [] { return NetworkManager::current()->LocalClientId(); }), 2u);
    // Joining writes lines of its own, which would otherwise mix with the kill feed.
    group->Run(0, [this] { told[0].lines.clear(); });
  }

  // Read on the host.
  std::pair<int, int> KillsAndDeaths(uint64_t id) {
    return group->Call(0, [id] {
      const std::optional<PlayerData> record = Networking::instance->GetPlayer(id);
      // A pair of -1 marks a missing record, which a player with no kills and no deaths could not
      // be told from otherwise.
      return record ? std::make_pair(int(record->kills), int(record->deaths)) : std::make_pair(-1, -1);
    });
  }
  std::vector<std::string> Lines() {
    return group->Call(0, [this] { return told[0].lines; });
  }
  // The host damages `victim`'s avatar as `attacker` (-1: nobody) would.
  void Hurt(uint64_t victim, int attacker, DamageType type, float force = 1.f, const std::string& tag = "") {
    // With attacker -1 the reference stays empty. The hit leaves an attacker and a damage type on
    // record; in the feed tests the death itself comes from a following call to Die.
    group->Run(0, [=] {
      Ref<net::NetworkObject> by;
      if (attacker >= 0) by = AvatarOf(uint64_t(attacker))->networkObject();
      AvatarOf(victim)->GetComponent<Damagable>()->Damage(
          DamageData(HitInfo::At(AvatarOf(victim)->transform().position()), 0.f, force, nullptr, by, tag, type));
    });
    group->Step(3);
  }
  // The owner's body dies (as by its own doing) or comes back.
  void Die(int peer, bool silent = false) {
    // Goes through the body, as in play; tests that need a report the body would not send call the
    // avatar's server message directly.
    group->Run(peer, [silent] { Body().OnDeath(silent); });
    group->Step(4);
  }
  void Respawn(int peer) {
    group->Run(peer, [] { Body().Respawn(); });
    group->Step(4);
  }
  void HoldRifle(int peer) {
    // A death drops the weapon in hand, so tests that count dropped weapons begin with this.
    group->Run(peer, [peer] { AvatarOf(uint64_t(peer))->SetHoldingWeapon_ServerRpc(std::string("Rifle")); });
    group->Step(4);
  }

  // Declared before group, so it is destroyed after it: the handlers installed on the peers hold
  // references into this array.
  Told told[3];
  std::unique_ptr<engine::testing::PeerGroup> group;
};

TEST_F(DeathsBetweenPeers, TheKillFeedAndTheCountersFollowWhoDidItAndHow) {
  group->Run(0, [] { GamemodeManager::CurrentGamemode = Gamemode::Deathmatch; });
  struct Case {
    int killer;  // -1 none; 1 Ann herself; 2 Bob
    DamageType type;
    const char* line;
    bool credited;  // Bob gets the kill and his peer alone refills
  };
  // Without an attacker the type makes no difference to the line. By her own hand Ann dies with a
  // line for the type and nobody is credited. From Bob, fire still reads as her burning and brings
  // him nothing, while an explosion gives "Bob blew Ann up", one kill and one refill on his peer.
  const Case cases[] = {
      {-1, DamageType::Default, "Ann died", false},        {-1, DamageType::Fire, "Ann died", false},
      {-1, DamageType::Fall, "Ann died", false},           {1, DamageType::Default, "Ann killed himself", false},
      {1, DamageType::Fire, "Ann burned to death", false}, {1, DamageType::Explosion, "Ann blew himself up", false},
      {1, DamageType::Vehicle, "Ann got smashed", false},  {1, DamageType::Collision, "Ann got hit very hard", false},
      {1, DamageType::Fall, "Ann fell to death", false},   {2, DamageType::Default, "Bob killed Ann", true},
      {2, DamageType::Fire, "Ann burned to death", false}, {2, DamageType::Explosion, "Bob blew Ann up", true},
      {2, DamageType::Vehicle, "Bob ran Ann over", true},  {2, DamageType::Collision, "Bob killed Ann", true},
      {2, DamageType::Fall, "Bob killed Ann", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + std::string(" by ") + std::to_string(c.killer) + " type " + std::to_string(int(c.type)));
    // Ann is dead from the case before, and a further report for a dead player would not count.
    Respawn(1);
    // Counters run on through the cases, so the checks compare with the values from just before
    // the death.
    const auto [annKills, annDeaths] = KillsAndDeaths(1);
    const int bobKills = KillsAndDeaths(2).first;
    int refills[3];
    for (int p = 0; p < 3; ++p) refills[p] = group->Call(p, [this, p] { return told[p].refills; });
    group->Run(0, [this] { told[0].lines.clear(); });
    Hurt(1, c.killer, c.type);
    Die(1);
    EXPECT_EQ(Lines(), std::vector<std::string>{c.line});
    EXPECT_EQ(KillsAndDeaths(1), std::make_pair(annKills, annDeaths + 1));
    EXPECT_EQ(KillsAndDeaths(2).first, bobKills + (c.credited ? 1 : 0));
    for (int p = 0; p < 3; ++p)
      EXPECT_EQ(group->Call(p, [this, p] { return told[p].refills; }) - refills[p], c.credited && p == 2 ? 1 : 0)
          << "peer " << p;
  }

  // Without records: no line and no count for the one missing.
  struct Missing {
    const char* name;
    uint64_t removed;
    std::vector<std::string> lines;
    int annDeaths, bobKills;  // added
  };
  // The line needs both names, so either gap leaves the feed empty. The two counters are
  // independent: with Bob's record gone Ann still gains a death, and with Ann's gone Bob still
  // gains a kill.
  const Missing missing[] = {
      {"the killer has none", 2, {}, 1, 0},
      {"the victim has none", 1, {}, 0, 1},
  };
  for (const Missing& m : missing) {
    SCOPED_TRACE(m.name);
    Respawn(1);
    const int annDeaths = KillsAndDeaths(1).second, bobKills = KillsAndDeaths(2).first;
    std::optional<PlayerData> kept;
    group->Run(0, [this, &m, &kept] {
      told[0].lines.clear();
      // The copy is taken before the hit, so the record put back later carries the old counts and
      // shows a difference of 0.
      kept = Networking::instance->GetPlayer(m.removed);
      Networking::instance->PlayersN.Remove(*kept);
    });
    Hurt(1, 2, DamageType::Default);
    Die(1);
    EXPECT_EQ(Lines(), m.lines);
    // Put back before counting, as a missing record would read as -1 and spoil the differences.
    group->Run(0, [&kept] { Networking::instance->PlayersN.Add(*kept); });
    group->Step(2);
    EXPECT_EQ(KillsAndDeaths(1).second - annDeaths, m.annDeaths);
    EXPECT_EQ(KillsAndDeaths(2).first - bobKills, m.bobKills);
  }
}

TEST_F(DeathsBetweenPeers, ASilentDeathLeavesNothingBehind) {
  group->Run(0, [] { GamemodeManager::CurrentGamemode = Gamemode::Deathmatch; });
  HoldRifle(1);
  Hurt(1, 2, DamageType::Default);
  Die(1, true);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(KillsAndDeaths(1), std::make_pair(0, 0));
  EXPECT_EQ(KillsAndDeaths(2), std::make_pair(0, 0));
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE("peer " + std::to_string(p));
    // Shows that the death did happen; without this, the empty feed and zero counts could come
    // from a report that was lost.
    EXPECT_FALSE(group->Call(p, [] { return AvatarOf(1)->Alive; }));
    EXPECT_EQ(group->Call(p, [this, p] { return told[p].refills; }), 0);
    EXPECT_EQ(group->Call(p, [] { return DroppedWeapons(); }), 0);
  }
}

TEST_F(DeathsBetweenPeers, OutsideDeathmatchASilentReportCountsAsADeath) {
  group->Run(0, [] { GamemodeManager::CurrentGamemode = Gamemode::Demolition; });
  HoldRifle(1);
  Hurt(1, 2, DamageType::Default);
  // A client's own report, as a cheat would send it.
  group->Run(1, [] { AvatarOf(1)->PlayerDied_ServerRpc(true); });
  group->Step(4);
  // The silent flag is ignored in this mode, so the line, both counters and the dropped rifle are
  // the same as for an ordinary death.
  EXPECT_EQ(Lines(), std::vector<std::string>{"Bob killed Ann"});
  EXPECT_EQ(KillsAndDeaths(1), std::make_pair(0, 1));
  EXPECT_EQ(KillsAndDeaths(2), std::make_pair(1, 0));
  for (int p = 0; p < 3; ++p) EXPECT_EQ(group->Call(p, [] { return DroppedWeapons(); }), 1) << "peer " << p;
}

TEST_F(DeathsBetweenPeers, InDeathmatchOnlyTheStartDeathIsSilentAndOnlyTheDeadRespawn) {
  group->Run(0, [] { GamemodeManager::CurrentGamemode = Gamemode::Deathmatch; });
  // The opening death of a match, which may be silent: it leaves no line and no count.
  Die(1, true);
  Respawn(1);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(KillsAndDeaths(1), std::make_pair(0, 0));
  // Reports a cheat would send to keep Bob from his kill: a respawn while
  // alive (wiping the attacker), then a second silent death.
  Hurt(1, 2, DamageType::Default);
  const Vec3 asked(40.f, 0.f, 40.f);
  group->Run(1, [asked] { AvatarOf(1)->PlayerRespawned_ServerRpc(asked); });
  group->Step(4);
  // Had the request been taken, she would stand at the asked point. The nearer spawn point is more
  // than 31 away from it, so 10 separates the two outcomes clearly.
  EXPECT_GT(glm::distance(group->Call(0, [] { return AvatarOf(1)->transform().position(); }), asked), 10.f);
  group->Run(1, [] { AvatarOf(1)->PlayerDied_ServerRpc(true); });
  group->Step(4);
  // Bob's name in the line shows two things: the early respawn did not wipe him as attacker, and
  // the second silent death was treated as an ordinary one.
  EXPECT_EQ(Lines(), std::vector<std::string>{"Bob killed Ann"});
  EXPECT_EQ(KillsAndDeaths(1), std::make_pair(0, 1));
  EXPECT_EQ(KillsAndDeaths(2), std::make_pair(1, 0));
  EXPECT_EQ(group->Call(2, [this] { return told[2].refills; }), 1);
  // A new match opens silent again.
  group->Run(0, [] { NetworkPlayer::NewMatch(); });
  // Ann must be alive again for the next report to be a new death.
  Respawn(1);
  group->Run(0, [this] { told[0].lines.clear(); });
  Die(1, true);
  EXPECT_TRUE(Lines().empty());
  // Still the one death from before: the opening death of the new match added nothing.
  EXPECT_EQ(KillsAndDeaths(1), std::make_pair(0, 1));
}

TEST_F(DeathsBetweenPeers, DamageReachesOnlyTheOwnersBodyAndEveryPeerSeesTheHitOnce) {
  struct Case {
    const char* name;
    uint64_t victim;
    DamageType type;
    const char* tag;
    Gamemode mode;
    bool dead;
    float health[3];  // each peer's body after a hit of 10
    bool effects;
  };
  // A hit of 10 takes 10 from the owner's body alone, or 20 on the head. Fire hurts without cry or
  // blood. The dead case ends at 100 because dying by OnDeath leaves the health alone and the
  // later hit adds nothing.
  const Case cases[] = {
      {"a client", 1, DamageType::Default, "", Gamemode::Demolition, false, {100.f, 90.f, 100.f}, true},
      {"a client's head", 1, DamageType::Explosion, "Head", Gamemode::Demolition, false, {100.f, 80.f, 100.f}, true},
      {"the host's own", 0, DamageType::Default, "", Gamemode::Demolition, false, {90.f, 100.f, 100.f}, true},
      {"fire", 2, DamageType::Fire, "", Gamemode::Demolition, false, {100.f, 100.f, 90.f}, false},
      {"a dead one", 1, DamageType::Default, "", Gamemode::Demolition, true, {100.f, 100.f, 100.f}, false},
      {"Building mode", 1, DamageType::Default, "", Gamemode::Building, false, {100.f, 100.f, 100.f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Coming back restores full health, so a case starts from 100 on all three peers whatever the
    // one before did.
    for (int p = 0; p < 3; ++p) {
      group->Run(p, [&c] {
        GamemodeManager::CurrentGamemode = c.mode;
        Body().Respawn();
      });
    }
    group->Step(4);
    if (c.dead) Die(int(c.victim));
    int cries[3];
    for (int p = 0; p < 3; ++p) {
      cries[p] = group->Call(p, [] { return Played("hurt"); });
      // Blood still running from an earlier case would pass for an effect of this hit.
      group->Run(p, [&c] { AvatarOf(c.victim)->Blood->Stop(); });
    }
    Hurt(c.victim, -1, c.type, 10.f, c.tag);
    for (int p = 0; p < 3; ++p) {
      SCOPED_TRACE("peer " + std::to_string(p));
      EXPECT_FLOAT_EQ(group->Call(p, [] { return Body().Health; }), c.health[p]);
      // A difference of exactly 1 also rules out a peer playing the cry twice, once for the hit
      // and once for its message.
      EXPECT_EQ(group->Call(p, [] { return Played("hurt"); }) - cries[p], c.effects ? 1 : 0);
      EXPECT_EQ(group->Call(p, [&c] { return AvatarOf(c.victim)->Blood->isPlaying(); }), c.effects);
    }
  }
  for (int p = 0; p < 3; ++p) group->Run(p, [] { GamemodeManager::CurrentGamemode = Gamemode::Demolition; });
}

TEST_F(DeathsBetweenPeers, PlateAreaDamageOnEveryPeerLeavesAPlayerAlone) {
  for (int p = 0; p < 3; ++p)
    group->Run(p, [] { SceneObject::Create("Destruction")->AddComponent<DestructionManager>(); });
  group->Step(2);
  // The area damage of plate destruction runs on every peer from the same hit.
  for (int p = 0; p < 3; ++p)
    group->Run(p, [] {
      // Taken from the peer's own copy of Ann's avatar, so the blast is centred on her everywhere.
      const Vec3 at = AvatarOf(1)->transform().position();
      DestructionManager::instance->DoDamage(HitInfo::At(at), 0.5f, 3.f);
    });
  group->Step(5);
  // Three peers ran the same blast; had their damage counted, she could have been hurt more than
  // once for one hit.
  EXPECT_FLOAT_EQ(group->Call(1, [] { return Body().Health; }), 100.f);
  EXPECT_TRUE(group->Call(1, [] { return AvatarOf(1)->GetComponent<Damagable>()->OnlyDirectDamage; }));
}

TEST_F(DeathsBetweenPeers, AnAttackerBeforeTheRespawnIsNotTheKiller) {
  Hurt(1, 2, DamageType::Default);
  // Unlike in Deathmatch, a respawn while alive is accepted in this mode, and it clears Bob as the
  // last attacker.
  Respawn(1);
  group->Run(0, [this] { told[0].lines.clear(); });
  // Just below the kill height the body dies by itself, with no new attacker to name.
  group->Run(1, [] { Body().transform().SetPosition(Vec3(0.f, PlayerController::kKillHeight - 1.f, 0.f)); });
  group->Step(4);
  EXPECT_FALSE(group->Call(1, [] { return Body().Alive; }));
  EXPECT_EQ(Lines(), std::vector<std::string>{"Ann died"});
  EXPECT_EQ(KillsAndDeaths(2).first, 0);
  EXPECT_EQ(KillsAndDeaths(1).second, 1);
}

TEST_F(DeathsBetweenPeers, ADeathReportedTwiceCountsOnce) {
  HoldRifle(1);
  // The host's kill crossing a death of the body's own: two reports.
  group->Run(1, [] {
    AvatarOf(1)->PlayerDied_ServerRpc(false);
    AvatarOf(1)->PlayerDied_ServerRpc(false);
  });
  group->Step(4);
  // A second report that got through would show as another line, another death or another weapon,
  // so all three are checked.
  EXPECT_EQ(Lines(), std::vector<std::string>{"Ann died"});
  EXPECT_EQ(KillsAndDeaths(1).second, 1);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(group->Call(p, [] { return DroppedWeapons(); }), 1) << "peer " << p;
}

TEST_F(DeathsBetweenPeers, TheHostsKillOrdersTheOwnersBodyToDie) {
  group->Run(0, [] { AvatarOf(1)->Kill_ClientRpc(); });
  group->Step(4);
  EXPECT_FALSE(group->Call(1, [] { return Body().Alive; }));
  // Body is the peer's own player, so this shows that the order was not carried out by the players
  // of the peers that merely hold a copy of Ann's avatar.
  for (int p : {0, 2}) EXPECT_TRUE(group->Call(p, [] { return Body().Alive; })) << "peer " << p;
  EXPECT_EQ(KillsAndDeaths(1).second, 1);
}

TEST_F(DeathsBetweenPeers, ARespawnShowsThePlayerAgainOnEveryPeer) {
  Die(1);
  // Gathers three facts about a peer's copy of Ann: alive, figure active, and head collider active
  // in the hierarchy, which takes its parents into account.
  auto seen = [](int) {
    return [] {
      NetworkPlayer* a = AvatarOf(1);
      SceneObject& figure = a->transform().children().front()->gameObject();
      const auto* head = figure.GetComponentInChildren<physics::Collider>(true);
      return std::make_tuple(a->Alive, figure.activeSelf(), head && head->gameObject().activeInHierarchy());
    };
  };
  for (int p : {0, 2}) EXPECT_EQ(group->Call(p, seen(p)), std::make_tuple(false, false, false)) << "peer " << p;
  // The owner's own figure is left as it was.
  EXPECT_EQ(group->Call(1, seen(1)), std::make_tuple(false, true, true));

  // A point outside the world is refused.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  group->Run(1, [nan] { AvatarOf(1)->PlayerRespawned_ServerRpc(Vec3(nan, 0.f, 0.f)); });
  group->Step(4);
  // She was dead before the request, so staying dead on the three peers is the sign that it was
  // refused.
  for (int p = 0; p < 3; ++p) EXPECT_FALSE(group->Call(p, [] { return AvatarOf(1)->Alive; })) << "peer " << p;

  Respawn(1);
  // The owner's body sets the position; the copies on the other peers must have followed it.
  const Vec3 at = group->Call(1, [] { return Body().transform().position(); });
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE("peer " + std::to_string(p));
    EXPECT_EQ(group->Call(p, seen(p)), std::make_tuple(true, true, true));
    const auto [when, now] = group->Call(p, [] { return std::make_pair(AvatarOf(1)->WhenRespawned, Time::time()); });
    EXPECT_GT(when, 0.f);
    // Respawn steps the group 4 frames, 0.08 s, so a stamp from this respawn lies within 5 frames,
    // 0.1 s, and an older one does not pass.
    EXPECT_LE(now - when, 5 * kFrame);
    EXPECT_LT(glm::distance(group->Call(p, [] { return AvatarOf(1)->transform().position(); }), at), 0.05f);
  }
}

TEST_F(DeathsBetweenPeers, AResurrectionBringsBackOnlyTheDead) {
  // The living case runs first, on the same player, so the second round starts from its counters
  // and its respawn time.
  for (bool dead : {false, true}) {
    SCOPED_TRACE(dead ? "dead" : "alive");
    if (dead) Die(1);
    const float respawned = group->Call(1, [] { return AvatarOf(1)->WhenRespawned; });
    // Far from both spawn points and from the point in the message, so that ending up at a spawn
    // point proves a move.
    group->Run(1, [] { Body().transform().SetPosition(Vec3(60.f, 5.f, 60.f)); });
    group->Run(0, [] { AvatarOf(1)->RessurectPlayer_ClientRpc.To({1}, Vec3(-50.f, 0.f, -50.f)); });
    group->Step(4);
    // Running totals over both rounds: the message asks for the ad and hides the respawn text for
    // the living too, and only the respawn itself depends on being dead.
    EXPECT_EQ(group->Call(1, [this] { return std::make_pair(told[1].ads, told[1].hiddenMessages); }),
              std::make_pair(dead ? 2 : 1, dead ? 2 : 1));
    EXPECT_TRUE(group->Call(1, [] { return Body().Alive; }));
    // The time stamp must change when she was dead and must not when she was alive.
    EXPECT_EQ(group->Call(1, [] { return AvatarOf(1)->WhenRespawned; }) != respawned, dead);
    if (dead) {
      // At one of his own spawn points, not where the message said.
      const Vec3 at = group->Call(1, [] { return Body().transform().position(); });
      EXPECT_TRUE(glm::distance(at, kSpawns[0]) < 0.5f || glm::distance(at, kSpawns[1]) < 0.5f);
    }
  }
  // The message was addressed to client 1 alone.
  EXPECT_EQ(group->Call(2, [this] { return told[2].ads; }), 0);
}

TEST_F(DeathsBetweenPeers, AForcedTeleportMovesTheOwnerAndSeatsHideTheFigure) {
  const Vec3 to(12.f, 3.f, -7.f);
  // The way the block registry asks for it; a client without an avatar gets nothing.
  EXPECT_TRUE(group->Call(0, [to] { return WorldSeams::Get().forcePlayerTeleport(1, to); }));
  EXPECT_FALSE(group->Call(0, [to] { return WorldSeams::Get().forcePlayerTeleport(99, to); }));
  group->Step(6);
  EXPECT_LT(glm::distance(group->Call(1, [] { return Body().transform().position(); }), to), 0.2f);
  for (int p : {0, 2})
    EXPECT_LT(glm::distance(group->Call(p, [] { return AvatarOf(1)->transform().position(); }), to), 0.2f)
        << "peer " << p;

  auto figureShown = [] { return AvatarOf(2)->transform().children().front()->gameObject().activeSelf(); };
  group->Run(0, [] { AvatarOf(2)->PlayerEnteredVehicle_ClientRpc(); });
  group->Step(3);
  // The seat hides the figure on the owner's peer as well, unlike a death, which leaves the
  // owner's own figure active.
  for (int p = 0; p < 3; ++p) EXPECT_FALSE(group->Call(p, figureShown)) << "peer " << p;
  group->Run(0, [] { AvatarOf(2)->PlayerLeftVehicle_ClientRpc(); });
  group->Step(3);
  for (int p = 0; p < 3; ++p) EXPECT_TRUE(group->Call(p, figureShown)) << "peer " << p;
}

TEST_F(DeathsBetweenPeers, ALeaverIsNoLongerAliveAndAMissingRecordIsLoggedAndSkipped) {
  group->Run(0, [] {
    // Must exist before the call whose error it is to record.
    engine::testing::LogCapture log;
    // The host's record first in the list of avatars, then gone.
    Networking::instance->PlayersN.Remove(PlayerData({}, 0));
    NetworkPlayer::PlayerDisconnected(1);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Player has no data 1"));
    // The gap met earlier in the list must not end the walk: Ann's avatar comes after the host's
    // and is still marked, while the other two keep their state.
    EXPECT_FALSE(AvatarOf(1)->Alive);
    EXPECT_TRUE(AvatarOf(0)->Alive);
    EXPECT_TRUE(AvatarOf(2)->Alive);
  });
}

TEST_F(DeathsBetweenPeers, AnotherPlayersDeathReportIsRefused) {
  // Bob's peer holds a copy of Ann's avatar but does not own it, so the host must drop the report
  // before anything changes.
  group->Run(2, [] { AvatarOf(1)->PlayerDied_ServerRpc(false); });
  group->Step(4);
  for (int p = 0; p < 3; ++p) EXPECT_TRUE(group->Call(p, [] { return AvatarOf(1)->Alive; })) << "peer " << p;
  EXPECT_TRUE(Lines().empty());
}

TEST_F(DeathsBetweenPeers, InSiegeEveryDeathHasTheRulesCountTheLiving) {
  group->Run(0, [] { GamemodeManager::CurrentGamemode = Gamemode::Siege; });
  Die(1);
  // One death leads to exactly one count.
  EXPECT_EQ(group->Call(0, [this] { return told[0].aliveChecks; }), 1);
}

// ---- one peer ----

// A single-player host on the test scene with the game's avatar; nobody respawns by himself.
bool StartAlone() {
  Networking::SetRunningSingleplayer(true);
  GamemodeManager::CurrentGamemode = Gamemode::Demolition;
  // A dead player stays dead, so what the death left behind can be looked at for as long as a test
  // runs.
  Seams().respawnEnabled.Install([] { return false; });
  content::InstallNetworkAvatar();
  SceneManager::Register(kScene, "Deaths", BuildScene);
  // The avatar's template and the scene must be registered before this point, as the load builds
  // the scene and the host is then given its avatar from the template.
  Runtime::Get().LoadSceneNow(kScene);
  auto* manager = SceneObject::Create("NetworkManager")->AddComponent<NetworkManager>();
  manager->playerTemplate = Resources::Load(content::kPlayerTemplatePath);
  NetworkManager::SetCurrent(manager);
  return manager->StartHost();
}

TEST(DroppedWeapon, FallsAndGoesAfterTheBodyDespawnTime) {
  struct Case {
    float despawn;
    int dropped;   // right after the death
    int after[2];  // at 14.9 s and at 15.1 s
  };
  // -1 drops nothing at all, 0 drops a weapon that stays, and 15 drops one that is still there at
  // 14.9 s and gone at 15.1 s.
  const Case cases[] = {{-1.f, 0, {0, 0}}, {0.f, 1, {1, 1}}, {15.f, 1, {1, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.despawn);
    RuntimeOptions options;
    options.fixedFrameTime = 0.1f;
    // A fresh runtime for each case, so weapons from the case before are not counted.
    Runtime runtime(options);
    SettingsManager::BodyDespawnTime = c.despawn;
    ASSERT_TRUE(StartAlone());
    runtime.RunFrames(3);
    AvatarOf(0)->SetHoldingWeapon_ServerRpc(std::string("Pistol"));
    runtime.RunFrames(2);
    // Read before the death, as the place the dropped copy has to start from.
    Vec3 held(0.f);
    for (const NetPlayerWeapon& w : AvatarOf(0)->weapons)
      if (w.WeaponName == "Pistol") held = w.WeaponInHands->transform().position();
    Body().OnDeath(false);
    runtime.Frame();
    ASSERT_EQ(DroppedWeapons(), c.dropped);
    if (c.dropped) {
      // The rigidbody listed last is taken as the dropped copy.
      SceneObject& copy = FindObjectsOfType<physics::Rigidbody>().back()->gameObject();
      EXPECT_LT(glm::distance(copy.transform().position(), held), 0.1f) << "from the hand";
      EXPECT_EQ(copy.transform().parent(), nullptr);
      EXPECT_TRUE(copy.activeInHierarchy()) << "the owner's own model was hidden; its copy is not";
      EXPECT_EQ(copy.layer, 0);
      // Ten frames of 0.1 s give it a full second to fall more than 0.2.
      runtime.RunFrames(10);
      EXPECT_LT(copy.transform().position().y, held.y - 0.2f) << "it falls";
    }
    // 14.9 s are 149 frames; the single frame after the death and the ten of the fall are 11 of
    // them, which leaves 138. Two more frames then reach 15.1 s. Where nothing was dropped the
    // fall is not run, which does not matter to a count of 0.
    runtime.RunFrames(int(14.9f / 0.1f) - 11);
    EXPECT_EQ(DroppedWeapons(), c.after[0]);
    runtime.RunFrames(2);
    EXPECT_EQ(DroppedWeapons(), c.after[1]);
    // The static outlives the runtime, so the next test would start with this case's time.
    SettingsManager::BodyDespawnTime = 0.f;
  }
}

// With the spawn menu's "Ragdoll" template: a body of this peer only, in the figure's place and pose.
TEST(Ragdoll, TakesTheFiguresPlaceAndPoseAsALocalObject) {
  RuntimeOptions options;
  options.fixedFrameTime = kFrame;
  Runtime runtime(options);
  // The network parts are there to be removed: the test below expects a ragdoll without them.
  Resources::Register("Test/Ragdoll", [](SceneObject& root) {
    root.AddComponent<net::NetworkObject>();
    root.AddComponent<net::NetworkTransform>();
    content::BuildHumanoid(root);
  });
  std::vector<std::string> asked;
  Seams().getSpawnablePrefab.Install([&asked](std::string_view name) {
    asked.emplace_back(name);
    return Resources::Load("Test/Ragdoll");
  });
  ASSERT_TRUE(StartAlone());
  runtime.RunFrames(20);
  SceneObject& figure = AvatarOf(0)->transform().children().front()->gameObject();
  const BoneData& pose = *figure.GetComponent<BoneData>();
  const Vec3 at = figure.transform().position();
  // An arm raised as no rest pose has it.
  const Quat bone = Euler(40.f, 10.f, -20.f);
  // Set directly before the death with no frame between, so that no animation can move the bone
  // back first.
  pose.Bones[5]->transform().SetLocalRotation(bone);
  Body().OnDeath(false);
  EXPECT_EQ(asked, std::vector<std::string>{"Ragdoll"});
  BoneData* ragdoll = nullptr;
  for (BoneData* b : FindObjectsOfType<BoneData>())
    if (&b->gameObject() != &figure) ragdoll = b;
  ASSERT_NE(ragdoll, nullptr);
  SceneObject& body = ragdoll->gameObject();
  EXPECT_EQ(body.GetComponent<net::NetworkObject>(), nullptr);
  EXPECT_EQ(body.GetComponent<net::NetworkTransform>(), nullptr);
  EXPECT_LT(glm::distance(body.transform().position(), at), 1e-4f);
  // A rotation and its negated quaternion are the same, hence the absolute value. Above 0.9999 the
  // two differ by less than about 1.6 degrees.
  EXPECT_GT(std::fabs(glm::dot(ragdoll->Bones[5]->transform().localRotation(), bone)), 0.9999f);
  runtime.RunFrames(2);
  // The figure's own BoneData and the ragdoll's; a despawn time of 0 keeps the body.
  EXPECT_EQ(FindObjectsOfType<BoneData>().size(), 2u) << "it stays";
}

}  // namespace
