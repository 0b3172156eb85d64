// Deathmatch on one host with a fixed clock: the bot budget and its
// respawns, the bot's brain by the distance of what it sees, its damage and
// death and whom they credit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "actors/actor_seams.h"
#include "actors/network_player.h"
#include "content/actors/network_avatar.h"
#include "content/bots.h"
#include "content/content.h"
#include "content/maps/map_scene.h"
#include "content/maps/maps.h"
#include "content/match_settings.h"
#include "modes/ai_base.h"
#include "modes/ai_target.h"
#include "modes/ai_weapons.h"
#include "modes/deathmatch_manager.h"
#include "modes/gamemode_manager.h"
#include "modes/mode_seams.h"
#include "modes/pvp_bot_ai.h"
#include "netgame/lobby_settings.h"
#include "netgame/match_setting_names.h"
#include "platform/core/log.h"
#include "platform/nav/nav_agent.h"
#include "platform/nav/nav_mesh.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/log_capture.h"
#include "shell/settings_manager.h"
#include "world/damagable.h"

using namespace engine;
namespace names = MatchSettingNames;

namespace {

constexpr int kScene = 8;
// At 0.02 s a frame, 50 frames make one second of game time; the frame counts in the cases below
// are chosen by that.
constexpr float kFrame = 0.02f;

using Rows = std::vector<std::pair<std::string_view, int32_t>>;

// Replaces the whole list, so a setting left out of the rows is absent and not at some default. A
// choice is an option's index and not its value: choice 4 of kNumberOfBots stands for five bots,
// and choice 0 of kBots turns bots on while 1 turns them off. The cases call it before Load, so
// the settings are in force when the manager comes up.
void SetSettings(const Rows& rows) {
  LobbySettingList list;
  for (const auto& [name, choice] : rows) {
    LobbySetting row;
    row.SettingName = std::string(name);
    row.Choice = choice;
    list.push_back(row);
  }
  LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>(list);
}

// A bot leaves this list in the same call that kills it, because the died flag is checked and not
// whether the object is gone. The pointers are a snapshot: take a new one after running frames.
std::vector<PvPBotAi*> LiveBots() {
  std::vector<PvPBotAi*> out;
  for (const Ref<AiBase>& ai : AiBase::AllAis)
    if (ai && ai->IsSpawned())
      if (auto* brain = ai->GetComponent<PvPBotAi>(); brain && !brain->died) out.push_back(brain);
  return out;
}

// Sends the hit through the bot's damage receiver, so tag, type and credit are handled as for a
// real shot. It takes effect before it returns, so callers read Health or died on the next line.
// With the default empty `by` no player is behind the hit.
void Hit(PvPBotAi& bot, float force, const std::string& tag = "",
         DamageData::DamageType type = DamageData::DamageType::Default, Ref<net::NetworkObject> by = {}) {
  bot.GetComponent<Damagable>()->Damage(
      DamageData(HitInfo::At(bot.transform().position()), 0.f, force, nullptr, by, tag, type));
}

// A box someone could stand in, with a damage receiver that counts its hits.
struct Dummy {
  SceneObject* object = nullptr;
  // Shared, so that the counter in the receiver's callback and the one in a copied Dummy stay the
  // same.
  std::shared_ptr<int> hits = std::make_shared<int>(0);
};
Dummy MakeDummy(Vec3 feet) {
  Dummy d;
  d.object = SceneObject::Create("Dummy");
  // The box is 1.8 m high and centred on the object, so lifting it by half of that puts its lower
  // face at `feet`.
  d.object->transform().SetPosition(feet + Vec3(0.f, 0.9f, 0.f));
  d.object->AddComponent<physics::BoxCollider>(Vec3(0.6f, 1.8f, 0.6f));
  d.object->AddComponent<AiTarget>();
  // The callback holds the counter itself; a reference to `d` would dangle once this function
  // returns.
  std::shared_ptr<int> hits = d.hits;
  d.object->AddComponent<Damagable>()->onDamaged += [hits](const DamageData&) { ++*hits; };
  return d;
}

// A host alone on a floor with the rules (and so the Deathmatch manager),
// whatever else the case builds.
class DeathmatchHost : public ::testing::Test {
 protected:
  // The mode is static state that the manager works by, so it is set here, ahead of any Load. The
  // runtime member is already constructed when this body runs, so the content is installed with a
  // runtime alive.
  DeathmatchHost() {
    GamemodeManager::CurrentGamemode = Gamemode::Deathmatch;
    SettingsManager::BodyDespawnTime = 0.f;
    content::Install();
  }
  // The settings and the mode are static and would carry over into the next test. This body runs
  // before the members are destroyed, so the runtime still exists at this point.
  ~DeathmatchHost() override {
    LobbySettings::settinsGlobal = nullptr;
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
  }
  // Static, since it is called to initialise the runtime member and again for each Fresh runtime.
  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = kFrame;
    return o;
  }
  // Builds the scene, then starts the host, then sets the shooting flag. The order matters: the
  // flag lives on the GamemodeManager instance, which exists once the scene is loaded, and Bot()
  // can spawn only after the host runs. A failed StartHost leaves this helper alone, and the
  // calling test goes on.
  void Load(std::function<void()> extra, bool shooting = false) {
    // The builder keeps its own copy of `extra`, because the scene registration outlives this
    // call.
    SceneManager::Register(kScene, "Deathmatch", [extra] {
      content::maps::BuildGround("Ground", 80.f, Color::Gray());
      content::maps::BuildGamemodeManager(false, true, true);
      if (extra) extra();
    });
    // Goes through Runtime::Get() and not the fixture's member, so that a case with a Fresh
    // runtime loads into that one. Frames() does the same.
    Runtime::Get().LoadSceneNow(kScene);
    SceneObject* network = SceneObject::Create("NetworkManager");
    DontDestroyOnLoad(network);
    auto* manager = network->AddComponent<net::NetworkManager>();
    net::NetworkManager::SetCurrent(manager);
    ASSERT_TRUE(manager->StartHost());
    // Bots placed on one spot would shoot each other at once.
    GamemodeManager::instance->AiCanShoot = shooting;
  }
  // A bot of the game's template, spawned by the host.
  static PvPBotAi* Bot(Vec3 feet, float yaw = 0.f) {
    // Needs a running host, so call it after Load. The manager did not place this bot, yet its
    // death still adds one to BotBudget.
    SceneObject* bot = Instantiate(*Resources::Load(content::kPvpBotTemplatePath), feet, Euler(0.f, yaw, 0.f));
    bot->GetComponent<net::NetworkObject>()->Spawn();
    return bot->GetComponent<PvPBotAi>();
  }
  // A steady aim and range, whatever weapon the bot drew.
  static void Arm(PvPBotAi& bot, float range) {
    AiWeapons& w = *bot.weapons;
    w.SwitchWeapon_ClientRpc(std::string("Rifle"));
    w.SelectedWeapon->AttackRange = range;
    w.SelectedWeapon->Spread = 0.f;
    w.SelectedWeapon->recoil = 0.f;
  }

  static void Frames(int n) { Runtime::Get().RunFrames(n); }

  Runtime runtime{Options()};
  engine::testing::LogCapture logs;
};

// A runtime of its own for one case of a table, with the game's content.
struct Fresh {
  // Lives for one pass of a loop, so the bots and the manager of one case cannot reach the next.
  // The runtime member is initialised before the body installs the content.
  explicit Fresh(RuntimeOptions options) : runtime(std::move(options)) { content::Install(); }
  Runtime runtime;
};

// ---- the budget ----

TEST_F(DeathmatchHost, FiveBotsComeAtOnceAndTwoKilledTogetherReturnOneAtEachOfTheNextTwoTurns) {
  SetSettings({{names::kBots, 0}, {names::kNumberOfBots, 4}, {names::kBotRespawnTime, 0}});
  Load([] { content::maps::Spawnpoint(Vec3(0.f, 0.f, 0.f), 0.f); });
  runtime.RunFrames(1);
  EXPECT_EQ(LiveBots().size(), 5u);
  EXPECT_EQ(DeathmatchManager::instance->BotBudget, 0);
  // 21 frames have run by then, 0.42 s, so the two kills fall between the turns at 0 s and at 1 s.
  runtime.RunFrames(20);
  // Taken once for both kills: after the first, a new list would be one shorter and index 3 would
  // name a different bot.
  const std::vector<PvPBotAi*> bots = LiveBots();
  Hit(*bots[0], 1000.f);
  Hit(*bots[3], 1000.f);
  EXPECT_EQ(LiveBots().size(), 3u);
  EXPECT_EQ(DeathmatchManager::instance->BotBudget, 2);
  // One turn a second (option 0 is 1 s) from the first frame.
  runtime.RunFrames(25);  // 0.92 s
  EXPECT_EQ(LiveBots().size(), 3u);
  runtime.RunFrames(10);  // 1.12 s
  EXPECT_EQ(LiveBots().size(), 4u);
  runtime.RunFrames(40);  // 1.92 s
  EXPECT_EQ(LiveBots().size(), 4u);
  runtime.RunFrames(10);  // 2.12 s
  EXPECT_EQ(LiveBots().size(), 5u);
  // These 60 frames reach 3.32 s and so cross the turn at 3 s; with the budget back at zero it
  // must not bring a sixth bot.
  runtime.RunFrames(60);
  EXPECT_EQ(LiveBots().size(), 5u);
}

TEST_F(DeathmatchHost, WithoutBotsOrSettingsNoBotComesAndAMissingIntervalStillWaitsAFramePerTurn) {
  struct Case {
    const char* name;
    std::optional<Rows> rows;
    size_t atStart;
    // BotBudget after one extra BotDied() call at the end of the pass. In the last case the single
    // bot is back alive, which leaves the budget at 0, and the call makes it 1. Without settings
    // the call adds nothing.
    int budgetAfterBotDied;
  };
  const Case cases[] = {
      {"bots disabled", Rows{{names::kBots, 1}, {names::kNumberOfBots, 4}, {names::kBotRespawnTime, 0}}, 0, 5},
      {"no settings", std::nullopt, 0, 0},
      {"no respawn time", Rows{{names::kBots, 0}, {names::kNumberOfBots, 0}}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh fresh(Options());
    if (c.rows) {
      SetSettings(*c.rows);
    } else {
      LobbySettings::settinsGlobal = nullptr;
    }
    Load({});
    Frames(1);
    EXPECT_EQ(LiveBots().size(), c.atStart);
    if (c.atStart > 0) {
      Hit(*LiveBots()[0], 1000.f);
      EXPECT_EQ(LiveBots().size(), 0u);
      // With no interval the next frame's turn places it again.
      Frames(2);
      EXPECT_EQ(LiveBots().size(), c.atStart);
    }
    // Called directly, with no bot dying, so the bookkeeping is tested apart from damage. It also
    // runs where no bot was ever placed.
    DeathmatchManager::instance->BotDied();
    EXPECT_EQ(DeathmatchManager::instance->BotBudget, c.budgetAfterBotDied);
    Frames(50);
  }
}

// ---- the brain ----

class DeathmatchBrain : public DeathmatchHost {
 protected:
  // A bot at the origin facing +z on a navigation mesh, the match placing no bots of its own.
  PvPBotAi* Start(bool roamPoint, bool spawnPoint) {
    SetSettings({{names::kBots, 1}});
    Load(
        [roamPoint, spawnPoint] {
          content::maps::Navmesh(Vec3(0.f, 5.f, 0.f), Vec3(60.f, 20.f, 60.f));
          // The roaming point and the spawn point lie on opposite sides in x, so RandomPoint alone
          // shows which kind was chosen. Both are behind the bot, which faces +z, where the cases
          // put their targets.
          if (roamPoint) content::maps::Spawnpoint(Vec3(-12.f, 0.f, -12.f), 0.f, "AiRoamPoint");
          if (spawnPoint) content::maps::Spawnpoint(Vec3(12.f, 0.f, -12.f), 0.f);
        },
        true);
    Frames(1);
    // The mesh is baked as the scene starts, by workers: here at once.
    nav::NavMesh::Get().Flush();
    PvPBotAi* bot = Bot(Vec3(0.f));
    for (int i = 0; i < 200 && !bot->ai->nma->onMesh(); ++i) Frames(1);
    EXPECT_TRUE(bot->ai->nma->onMesh());
    Frames(2);
    return bot;
  }
  static float Default(const PvPBotAi& bot) { return bot.ai->AgentDefaultSpeed * bot.ai->speedScaler; }
  // Height is left out because a dummy's position is the middle of its box, 0.9 m up, while the
  // agent's goal lies on the mesh.
  static float Flat(Vec3 a, Vec3 b) { return glm::length(Vec2(a.x - b.x, a.z - b.z)); }
};

struct BrainCase {
  float distance;
  const char* behaviour;
  // Where it is sent: 0 the roaming goal, 1 the target, 2 where it stands.
  int goal;
  // A calm bot moves at a third of its default speed.
  bool calm;
  bool shoots;
};
// GoogleTest finds this by its name and argument types and prints the distance in place of the
// struct's raw bytes.
void PrintTo(const BrainCase& c, std::ostream* os) {
  *os << c.distance << " m";
}

class DeathmatchBrainByDistance : public DeathmatchBrain, public ::testing::WithParamInterface<BrainCase> {};

TEST_P(DeathmatchBrainByDistance, WhatTheBotDoesFollowsTheDistanceOfItsTargetAgainstItsRange) {
  const BrainCase& c = GetParam();
  PvPBotAi* bot = Start(true, true);
  ASSERT_EQ(bot->DebugText, "Roaming");
  const Vec3 roam = bot->RandomPoint;
  EXPECT_EQ(roam, Vec3(-12.f, 0.f, -12.f));
  Arm(*bot, 10.f);
  const Vec3 here = bot->transform().position();
  Dummy dummy = MakeDummy(here + Vec3(0.f, 0.f, c.distance));
  Frames(3);
  // Holds at 15 m too: a target beyond the weapon's range is still noticed, it just does not
  // change what the bot does.
  EXPECT_EQ(bot->target.get(), dummy.object->GetComponent<AiTarget>());
  EXPECT_EQ(bot->DebugText, c.behaviour);
  const Vec3 goal = c.goal == 0 ? roam : c.goal == 1 ? dummy.object->transform().position() : here;
  EXPECT_LT(Flat(bot->ai->nma->destination(), goal), 0.6f);
  EXPECT_FLOAT_EQ(bot->ai->UsedSpeed, c.calm ? Default(*bot) / 3.f : Default(*bot));
  // Compares both ways, so a hit on the dummy at 15 m fails the case as surely as no hit at 9 m or
  // 3 m.
  EXPECT_EQ(*dummy.hits > 0, c.shoots);
}

// With a range of 10 m, 15 m is out of reach and the bot goes on roaming at full speed; at 9 m it
// fires while closing in; at 3 m it fires and stands still.
INSTANTIATE_TEST_SUITE_P(Range10, DeathmatchBrainByDistance,
                         ::testing::Values(BrainCase{15.f, "Roaming", 0, false, false},
                                           BrainCase{9.f, "Going towards target", 1, true, true},
                                           BrainCase{3.f, "Not moving", 2, true, true}));

TEST_F(DeathmatchBrain, TheLastSeenPositionIsVisitedAndDroppedWithin3Metres) {
  PvPBotAi* bot = Start(true, true);
  Arm(*bot, 10.f);
  Dummy dummy = MakeDummy(bot->transform().position() + Vec3(0.f, 0.f, 8.f));
  runtime.RunFrames(2);
  const Vec3 seen = dummy.object->transform().position();
  EXPECT_EQ(bot->LastSeenPos, seen);
  // Switching the dummy off takes it out of the bot's sight, so the remembered position is all
  // that is left to follow.
  dummy.object->SetActive(false);
  runtime.RunFrames(2);
  EXPECT_EQ(bot->DebugText, "Going to last seen pos");
  EXPECT_LT(Flat(bot->ai->nma->destination(), seen), 0.6f);
  // 1.5 m to the side and 0.9 m below the remembered point gives about 1.75 m, well inside the 3 m
  // at which it is dropped.
  ASSERT_TRUE(bot->ai->nma->Warp(Vec3(seen.x + 1.5f, 0.f, seen.z)));
  runtime.RunFrames(1);
  EXPECT_LT(Distance(bot->transform().position(), seen), 3.f);
  runtime.RunFrames(1);
  EXPECT_EQ(bot->DebugText, "Roaming");
  // The zero vector stands for having no remembered position.
  EXPECT_EQ(bot->LastSeenPos, Vec3(0.f));
}

TEST_F(DeathmatchBrain, WithoutRoamPointsTheBotRoamsToSpawnPoints) {
  PvPBotAi* bot = Start(false, true);
  EXPECT_EQ(bot->DebugText, "Roaming");
  EXPECT_EQ(bot->RandomPoint, Vec3(12.f, 0.f, -12.f));
}

TEST_F(DeathmatchBrain, WithNeitherRoamNorSpawnPointsTheBotStaysAndWarnsOnce) {
  PvPBotAi* bot = Start(false, false);
  const Vec3 start = bot->transform().position();
  Frames(30);
  EXPECT_EQ(bot->DebugText, "Roaming");
  EXPECT_EQ(bot->RandomPoint, Vec3(0.f));
  EXPECT_LT(Flat(bot->transform().position(), start), 0.1f);
  // The 30 frames give the brain many chances to look for a point, so a count of one shows that
  // the warning is not repeated.
  EXPECT_EQ(logs.Count("neither roam nor spawn points"), 1);
}

TEST_F(DeathmatchBrain, ADeadPlayersAvatarInFrontDoesNotHideALiveTargetBehindIt) {
  PvPBotAi* bot = Start(true, true);
  Arm(*bot, 20.f);
  const Vec3 here = bot->transform().position();
  // The host's own avatar keeps its collider while he sits dead in the picker.
  SceneObject* dead = SceneObject::Create("Dead avatar");
  // About 4.3 m from the bot against 9.1 m for the live target, so a choice by distance alone
  // would settle on the dead one.
  dead->transform().SetPosition(here + Vec3(-1.5f, 0.9f, 4.f));
  dead->AddComponent<physics::BoxCollider>(Vec3(0.6f, 1.8f, 0.6f));
  dead->AddComponent<AiTarget>()->IsPlayer = true;
  dead->AddComponent<NetworkPlayer>()->Alive = false;
  // The line from the bot to this target passes x = 0.67 at z = 4, clear of the dead avatar's box
  // from -1.8 to -1.2. What is tested is therefore the choice of target and not a blocked view.
  Dummy live = MakeDummy(here + Vec3(1.5f, 0.f, 9.f));
  Frames(3);
  EXPECT_EQ(bot->target.get(), live.object->GetComponent<AiTarget>());
  EXPECT_EQ(bot->DebugText, "Going towards target");
}

TEST_F(DeathmatchBrain, TwoBotsThatSeeEachOtherFight) {
  PvPBotAi* a = Start(true, true);
  // Eight metres ahead and turned by 180 degrees, so the two face each other.
  PvPBotAi* b = Bot(Vec3(0.f, 0.f, 8.f), 180.f);
  // The second bot did not go through Start, so it gets its first frames here before Arm touches
  // its weapon.
  runtime.RunFrames(3);
  Arm(*a, 20.f);
  Arm(*b, 20.f);
  runtime.RunFrames(60);
  EXPECT_EQ(a->target.get(), b->GetComponent<AiTarget>());
  EXPECT_EQ(b->target.get(), a->GetComponent<AiTarget>());
  EXPECT_LT(a->Health, 100.f);
  EXPECT_LT(b->Health, 100.f);
}

TEST_F(DeathmatchHost, OnThePvpArenaFiveBotsRoamFightDieAndComeBack) {
  LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>(content::MatchSettings());
  int deaths = 0;
  // Stands in for the ragdoll and counts deaths, since the seam is called once for each bot that
  // dies.
  ModeSeams::Get().botRagdoll.Install(
      [&deaths](const Template*, SceneObject&, Vec3, Quat, float, const HitInfo&) { ++deaths; });
  runtime.LoadSceneNow(content::kPvpArenaScene);
  SceneObject* network = SceneObject::Create("NetworkManager");
  DontDestroyOnLoad(network);
  auto* manager = network->AddComponent<net::NetworkManager>();
  net::NetworkManager::SetCurrent(manager);
  ASSERT_TRUE(manager->StartHost());
  Frames(1);
  nav::NavMesh::Get().Flush();
  EXPECT_EQ(LiveBots().size(), 5u);
  // Where each bot was first seen, and the farthest any walked from there.
  std::vector<std::pair<Ref<PvPBotAi>, Vec3>> first;
  float walked = 0.f;
  // 1500 frames are 30 s of play.
  for (int frame = 0; frame < 1500; ++frame) {
    Frames(1);
    const std::vector<PvPBotAi*> bots = LiveBots();
    // Every bot is alive or owed by the budget.
    ASSERT_EQ(int(bots.size()) + DeathmatchManager::instance->BotBudget, 5) << frame;
    for (PvPBotAi* bot : bots) {
      auto it = std::find_if(first.begin(), first.end(), [bot](const auto& f) { return f.first.get() == bot; });
      if (it == first.end()) {
        first.emplace_back(bot, bot->transform().position());
      } else {
        walked = std::max(walked, Distance(bot->transform().position(), it->second));
      }
    }
  }
  EXPECT_GT(walked, 5.f);
  // Bots that died were replaced: more bots were seen than ever lived at once.
  EXPECT_EQ(int(first.size()), 5 + deaths - (5 - int(LiveBots().size())));
  EXPECT_GT(deaths, 0);
}

// ---- damage and death ----

TEST_F(DeathmatchHost, HeadHitsCostThreeQuartersMoreAndLethalHitsInOneFrameDieOnce) {
  // No bot of the match's own; a dead one would be replaced only after 10 s.
  SetSettings({{names::kBots, 0}, {names::kNumberOfBots, -1}, {names::kBotRespawnTime, 9}});
  std::vector<std::pair<Vec3, float>> bodies;
  Load({});
  ModeSeams::Get().botRagdoll.Install([&bodies](const Template*, SceneObject&, Vec3 at, Quat, float radius,
                                                const HitInfo&) { bodies.emplace_back(at, radius); });
  runtime.RunFrames(1);
  PvPBotAi* bot = Bot(Vec3(3.f, 0.f, 4.f));
  // A head hit counts 1.75 times: 40 becomes 70 and leaves 30 of 100.
  Hit(*bot, 40.f, "Head");
  EXPECT_FLOAT_EQ(bot->Health, 30.f);

  PvPBotAi* other = Bot(Vec3(-3.f, 0.f, 0.f));
  Hit(*other, 30.f, "Head");
  EXPECT_FLOAT_EQ(other->Health, 47.5f);
  EXPECT_FALSE(other->died);
  // Each of these hits costs 52.5, so the second takes 47.5 below zero.
  Hit(*other, 30.f, "Head");
  EXPECT_TRUE(other->died);

  // Read after the other bot has died, so the difference checked below belongs to this bot's death
  // alone.
  const int budget = DeathmatchManager::instance->BotBudget;
  // The pellets of one shot reach the receiver one after another.
  Damagable* receiver = bot->GetComponent<Damagable>();
  const Vec3 at = bot->transform().position();
  // The first hit of 100 already kills a bot with 30 health. The other two reach a dead bot and
  // must add neither a body nor a place in the budget; the second body counted is this one, after
  // the other bot's.
  for (int i = 0; i < 3; ++i)
    receiver->Damage(DamageData(HitInfo::At(at), 0.f, 100.f, nullptr, nullptr, "", DamageData::DamageType::Default));
  EXPECT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies.back().first, Vec3(3.f, 0.f, 4.f));
  EXPECT_EQ(DeathmatchManager::instance->BotBudget, budget + 1);
  runtime.RunFrames(1);
  EXPECT_TRUE(LiveBots().empty());

  // A bad number changes nothing.
  PvPBotAi* third = Bot(Vec3(0.f));
  // Subtracting NaN would make Health NaN, and no comparison with zero would ever find the bot
  // dead. A negative force would heal it.
  Hit(*third, std::nanf(""));
  Hit(*third, -50.f);
  EXPECT_FLOAT_EQ(third->Health, 100.f);
}

TEST_F(DeathmatchHost, OnlyAPlayersKillIsCreditedNeverFireAnotherBotOrOneWhoLeft) {
  SetSettings({{names::kBots, 1}});
  Load({});
  int rewards = 0;
  // The game's own reward is taken out first, so that a credited kill does nothing but raise the
  // counter.
  ActorSeams::Get().killReward.Uninstall();
  ActorSeams::Get().killReward.Install([&rewards] { ++rewards; });
  runtime.RunFrames(1);
  SceneObject* avatar =
      Instantiate(*Resources::Load(content::kPlayerTemplatePath), Vec3(20.f, 0.f, 0.f), kQuatIdentity);
  avatar->GetComponent<net::NetworkObject>()->Spawn();
  Ref<net::NetworkObject> player(avatar->GetComponent<net::NetworkObject>());
  SceneObject* gone = SceneObject::Create("Left");
  // The reference is taken before the object is destroyed, as with a player who fires and leaves
  // before the bot dies.
  Ref<net::NetworkObject> leaver(gone->AddComponent<net::NetworkObject>());
  Destroy(gone);

  struct Case {
    const char* name;
    DamageData::DamageType type;
    Ref<net::NetworkObject> by;
    int rewards;
  };
  const Case cases[] = {
      {"a player", DamageData::DamageType::Default, player, 1},
      {"a player's fire", DamageData::DamageType::Fire, player, 0},
      {"another bot", DamageData::DamageType::Default, {}, 0},
      {"one who left", DamageData::DamageType::Default, leaver, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rewards = 0;
    logs.Clear();
    PvPBotAi* bot = Bot(Vec3(0.f));
    // 200 against 100 health kills with this one hit, so the hit's type and sender alone decide
    // the credit.
    Hit(*bot, 200.f, "", c.type, c.by);
    EXPECT_TRUE(bot->died);
    EXPECT_EQ(rewards, c.rewards);
    // Without a player list the killer has no record to count the kill in.
    EXPECT_EQ(logs.Count("Can't add kill because victim has no data"), c.rewards);
  }
}

}  // namespace
