// The bots' base and weapons on one host: what a bot sees, where its shots
// go and whom they hurt, how the difficulty scales its weapons, and the pose
// it keeps finite whatever it is asked to look at.
#include "content/bots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actors/actor_seams.h"
#include "actors/network_player.h"
#include "common/layers.h"
#include "content/actors/local_player.h"
#include "content/content.h"
#include "content/maps/map_scene.h"
#include "modes/ai_base.h"
#include "modes/ai_target.h"
#include "modes/ai_weapons.h"
#include "modes/gamemode_manager.h"
#include "netgame/lobby_settings.h"
#include "netgame/match_setting_names.h"
#include "platform/audio/audio_system.h"
#include "platform/core/random.h"
#include "platform/core/time.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/render/material.h"
#include "platform/render/particle_system.h"
#include "platform/render/renderer.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/log_capture.h"
#include "world/damagable.h"
#include "world/world_seams.h"

using namespace engine;

namespace {

// Each test gets a fresh runtime: BotTest fixes mode and settings, loads a scene with floor and
// rules, then starts the host, and the tests spawn their bots on that host. Target and Wall place
// what surrounds a bot, while BotShotTest adds a pistol without spread and a record of who was
// hurt. The tests call the bot's components directly and step frames by hand, so cooldowns,
// respawn ages and turns are counted in kFrame steps. Mode and match settings are statics shared
// by the whole process, so the fixture resets them when it ends.
constexpr int kScene = 7;
constexpr float kFrame = 0.02f;

// Something bots may aim at: a box the size of a person standing on `feet`,
// with its damage receiver and, for a player, an avatar.
SceneObject* Target(const std::string& name, Vec3 feet, bool player, int layer = Layers::Default) {
  // The transform is the box's centre, so it is raised by half the 1.8 m height: feet at y 0 give
  // a box from 0 to 1.8. The layer matters to the shot tests, where another bot must stand on
  // Layers::Bot to count as one.
  SceneObject* o = SceneObject::Create(name);
  o->layer = layer;
  o->transform().SetPosition(feet + Vec3(0.f, 0.9f, 0.f));
  o->AddComponent<physics::BoxCollider>(Vec3(0.6f, 1.8f, 0.6f));
  o->AddComponent<Damagable>();
  o->AddComponent<AiTarget>()->IsPlayer = player;
  // The avatar carries the respawn time, the alive flag and the timer that reveals a player who
  // fired; the sight cases set these after Target returns.
  if (player) o->AddComponent<NetworkPlayer>();
  return o;
}

SceneObject* Wall(Vec3 center, Vec3 size) {
  SceneObject* o = SceneObject::Create("Wall");
  o->transform().SetPosition(center);
  o->AddComponent<physics::BoxCollider>(size);
  return o;
}

// A host alone with a floor, the rules and bots of the game's template.
class BotTest : public ::testing::Test {
 protected:
  BotTest() {
    // Mode, content and difficulty are in place before the scene is built and before a bot exists.
    // The difficulty can still change later, as the scaling test does, provided it changes before
    // the bot is made.
    GamemodeManager::CurrentGamemode = Gamemode::Deathmatch;
    content::Install();
    Difficulty(1);
    SceneManager::Register(kScene, "Bots", [] {
      content::maps::BuildGround("Ground", 200.f, Color::Gray());
      content::maps::BuildGamemodeManager(false, true, true);
    });
    runtime.LoadSceneNow(kScene);
    SceneObject* network = SceneObject::Create("NetworkManager");
    // The sight test reloads the scene for each case. Keeping the network object across loads
    // leaves the host running, so Bot() can go on spawning.
    DontDestroyOnLoad(network);
    auto* manager = network->AddComponent<net::NetworkManager>();
    net::NetworkManager::SetCurrent(manager);
    EXPECT_TRUE(manager->StartHost());
    runtime.RunFrames(1);
  }
  ~BotTest() override {
    // Both values are static and would outlive this runtime, so the next test in the process would
    // otherwise inherit a deathmatch and this test's settings.
    LobbySettings::settinsGlobal = nullptr;
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
  }

  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = kFrame;
    return o;
  }
  // The match settings in force, with the difficulty's choice.
  static void Difficulty(int32_t choice) {
    // The list holds this single row; a lookup of another setting finds nothing in it. Replacing
    // the whole shared list also drops the previous choice.
    LobbySetting row;
    row.SettingName = std::string(MatchSettingNames::kDifficulty);
    row.Choice = choice;
    LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>(LobbySettingList{row});
  }
  // A bot of the game's template at `feet`, facing +z, spawned by the host.
  static SceneObject* Bot(Vec3 feet = Vec3(0.f)) {
    SceneObject* bot = Instantiate(*Resources::Load(content::kBotBodyTemplatePath), feet, kQuatIdentity);
    // Spawning needs the host that the fixture's constructor started. The bot is placed at its
    // feet position before it is spawned.
    bot->GetComponent<net::NetworkObject>()->Spawn();
    return bot;
  }

  // Members are built before the constructor's body runs, so the runtime is already there for the
  // scene load and the host start, and it is still there while the destructor's body runs.
  Runtime runtime{Options()};
};

struct SightCase {
  const char* name;
  // Builds the targets around a bot at the origin facing +z; the one named "Seen" is expected.
  std::function<void(SceneObject& bot)> build;
  // Passed to GetNearestVisibleTarget: true makes the bot ignore other bots, which is why a bot 6
  // m in front is expected to go unseen in one case.
  bool onlyPlayer;
  bool seen;
};

TEST_F(BotTest, ABotSeesTheNearestTargetItsRulesAndItsSightAllow) {
  // Puts a row of child boxes on the line to a player 8 m ahead, at z = 1, 2 and 3 for a count of
  // three. Sight passes through up to two of the bot's own parts; the third blocks it, so a change
  // to that limit shows up between the last two cases.
  const auto own = [](int count) {
    return [count](SceneObject& bot) {
      for (int i = 0; i < count; ++i) {
        SceneObject* part = SceneObject::Create("Own part", &bot);
        part->layer = Layers::Bot;
        // The position is local to the bot, which stands at the origin facing +z, so local and
        // world positions agree here.
        part->transform().SetLocalPosition(Vec3(0.f, 1.5f, 1.f + float(i)));
        part->AddComponent<physics::BoxCollider>(Vec3(0.5f, 0.5f, 0.2f));
      }
      Target("Seen", Vec3(0.f, 0.f, 8.f), true);
    };
  };
  const auto respawned = [](float secondsAgo, bool alive) {
    return [secondsAgo, alive](SceneObject&) {
      NetworkPlayer* avatar = Target("Seen", Vec3(0.f, 0.f, 6.f), true)->GetComponent<NetworkPlayer>();
      // The age is set relative to the current time, and one more frame runs before the bot looks.
      // The two ages are thus about 2.02 s and 2.52 s at the check, on either side of the grace
      // period that hides a fresh player.
      avatar->WhenRespawned = Time::time() - secondsAgo;
      avatar->Alive = alive;
    };
  };
  const SightCase cases[] = {
      {"a player 2 m behind", [](SceneObject&) { Target("Seen", Vec3(0.f, 0.f, -2.f), true); }, false, true},
      {"a player 10 m behind", [](SceneObject&) { Target("Seen", Vec3(0.f, 0.f, -10.f), true); }, false, false},
      {"a player 10 m behind who just fired",
       [](SceneObject&) {
         // The same player at the same spot is unseen without this timer. One second outlasts the
         // single 0.02 s frame that passes before the check.
         Target("Seen", Vec3(0.f, 0.f, -10.f), true)->GetComponent<NetworkPlayer>()->VisibleForAiTimer = 1.f;
       },
       false, true},
      {"a bot 10 m behind", [](SceneObject&) { Target("Seen", Vec3(0.f, 0.f, -10.f), false); }, false, true},
      {"a player respawned 2 s ago", respawned(2.f, true), true, false},
      {"a player respawned 2.5 s ago", respawned(2.5f, true), true, true},
      {"a dead player", respawned(10.f, false), true, false},
      {"a bot, to a bot that hunts players", [](SceneObject&) { Target("Seen", Vec3(0.f, 0.f, 6.f), false); }, true,
       false},
      {"through no own part", own(0), false, true},
      {"through one own part", own(1), false, true},
      {"through two own parts", own(2), false, true},
      {"behind three own parts", own(3), false, false},
      {"behind a wall",
       [](SceneObject&) {
         Wall(Vec3(0.f, 1.5f, 3.f), Vec3(4.f, 3.f, 0.3f));
         Target("Seen", Vec3(0.f, 0.f, 6.f), true);
       },
       false, false},
      {"out of range", [](SceneObject&) { Target("Seen", Vec3(0.f, 0.f, 30.f), true); }, false, false},
      {"the nearer of two, and the first of a tie",
       [](SceneObject&) {
         // The farther target is made first, so taking the first one found would fail. The other
         // two are equally far, at the square root of 9 + 25, about 5.83 m; the tie goes to the
         // one created earlier.
         Target("Far", Vec3(0.f, 0.f, 9.f), true);
         Target("Seen", Vec3(-3.f, 0.f, 5.f), true);
         Target("Tie", Vec3(3.f, 0.f, 5.f), true);
       },
       false, true},
  };
  for (const SightCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Reloading removes the previous case's bot, targets and walls, so a leftover target cannot be
    // the nearest one.
    runtime.LoadSceneNow(kScene);
    runtime.RunFrames(1);
    SceneObject* bot = Bot();
    c.build(*bot);
    runtime.RunFrames(1);
    AiTarget* found = bot->GetComponent<AiBase>()->GetNearestVisibleTarget(c.onlyPlayer);
    if (c.seen) {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->gameObject().name, "Seen");
    } else {
      // The streamed name is evaluated only if the expectation fails, and then found is not null.
      EXPECT_EQ(found, nullptr) << found->gameObject().name;
    }
  }
}

TEST_F(BotTest, TheBotsAndItsOwnTargetAreKnownToTheWorldAndTheRegistry) {
  SceneObject* bot = Bot();
  runtime.RunFrames(1);
  ASSERT_EQ(AiBase::AllAis.size(), 1u);
  EXPECT_EQ(AiBase::AllAis[0].get(), bot->GetComponent<AiBase>());
  EXPECT_TRUE(bot->GetComponent<Damagable>()->IsAi());
  EXPECT_FALSE(WorldSeams::Get().isAi(*SceneObject::Find("Ground")));
  // The camera's aim assist finds it at its ray source.
  const std::vector<AimAssistTarget> targets = ActorSeams::Get().aimAssistTargets();
  // Exactly one entry is expected, so neither the floor nor anything else in the scene may be
  // offered to the aim assist.
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].bot, bot);
  EXPECT_EQ(targets[0].raySource, bot->GetComponent<AiBase>()->GetRaySource());
  // Its own target is skipped: alone, it sees nobody.
  EXPECT_EQ(bot->GetComponent<AiBase>()->GetNearestVisibleTarget(false), nullptr);
  // Destroying makes the reference in AllAis test false at once, but the entry itself stays until
  // the next frame. Code that walks the list must therefore skip empty references, even within the
  // frame of the destruction.
  Destroy(bot);
  EXPECT_FALSE(AiBase::AllAis[0]);
  runtime.RunFrames(1);
  EXPECT_TRUE(AiBase::AllAis.empty());
  EXPECT_TRUE(ActorSeams::Get().aimAssistTargets().empty());
}

struct DifficultyCase {
  // Choices 0 to 3 are real levels. Here -1 stands for a settings list without a difficulty row,
  // and 7 for a choice out of range; both are expected to leave the pistol as choice 1 does.
  int32_t choice;
  float speed, recoil, spread, range;
  int rewardMin, rewardMax;
  float damage, interval;
};

TEST_F(BotTest, TheDifficultyScalesEachBotsOwnWeaponsOnce) {
  // The template's pistol: speed 1, recoil 2, spread 1.5, range 12, reward 10 to 30, damage 12, every 0.4 s.
  const DifficultyCase cases[] = {
      {0, 0.9f, 3.f, 2.25f, 12.f, 10, 30, 12.f, 0.4f},         {1, 1.f, 2.f, 1.5f, 12.f, 10, 30, 12.f, 0.4f},
      {2, 1.2f, 2.f / 1.5f, 1.f, 14.4f, 20, 60, 13.2f, 0.36f}, {3, 1.2f, 1.f, 0.75f, 24.f, 30, 90, 24.f, 0.32f},
      {-1, 1.f, 2.f, 1.5f, 12.f, 10, 30, 12.f, 0.4f},          {7, 1.f, 2.f, 1.5f, 12.f, 10, 30, 12.f, 0.4f},
  };
  // Choice 2 worked through: recoil 2 / 1.5 = 1.33, spread 1.5 / 1.5 = 1, range 12 x 1.2 = 14.4,
  // rewards doubled, damage 12 x 1.1 = 13.2 and interval 0.4 x 0.9 = 0.36. Choice 0 worsens the
  // aim, to recoil 3 and spread 2.25, but leaves damage, range and reward alone.
  for (const DifficultyCase& c : cases) {
    SCOPED_TRACE(Str("difficulty ", c.choice));
    engine::testing::LogCapture log;
    if (c.choice == -1) {
      LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>();
    } else {
      Difficulty(c.choice);
    }
    // The second bot shows whether scaling the first touched the shared template. At choice 2 a
    // leak would give it a range of 14.4 x 1.2 = 17.28 instead of 14.4.
    for (int copy = 0; copy < 2; ++copy) {
      SceneObject* bot = Bot(Vec3(float(copy) * 3.f, 0.f, 0.f));
      const AiWeapon* pistol = bot->GetComponent<AiWeapons>()->Find("Pistol");
      ASSERT_NE(pistol, nullptr);
      EXPECT_FLOAT_EQ(pistol->SpeedMultiplier, c.speed);
      EXPECT_FLOAT_EQ(pistol->recoil, c.recoil);
      EXPECT_FLOAT_EQ(pistol->Spread, c.spread);
      EXPECT_FLOAT_EQ(pistol->AttackRange, c.range);
      EXPECT_EQ(pistol->KillRewardMin, c.rewardMin);
      EXPECT_EQ(pistol->KillRewardMax, c.rewardMax);
      EXPECT_FLOAT_EQ(pistol->damage, c.damage);
      EXPECT_FLOAT_EQ(pistol->Interval, c.interval);
      Destroy(bot);
    }
    // The missing row is reported as an error, whereas the out-of-range choice 7 falls back
    // without that message.
    EXPECT_EQ(log.Contains(LogLevel::Error, "setting not working"), c.choice == -1);
  }
}

// A bot holding its pistol, with no spread, and what its shots did.
class BotShotTest : public BotTest {
 protected:
  BotShotTest() {
    bot = Bot();
    weapons = bot->GetComponent<AiWeapons>();
    // Spread would turn a shot away from the point aimed at. With zero in every weapon, the
    // outcome depends on what stands in the line of fire.
    for (AiWeapon& w : weapons->Weapons) w.Spread = 0.f;
    weapons->SwitchWeapon_ClientRpc(std::string("Pistol"));
    runtime.RunFrames(1);
  }
  void Watch(SceneObject& o) {
    // The name is copied into the handler rather than read from the object later, and hits keeps
    // one entry per damage event, in order. A single shot that hurt two receivers would thus show
    // as two names.
    o.GetComponent<Damagable>()->onDamaged += [this, name = o.name](const DamageData& d) {
      hits.push_back(name);
      last = d;
    };
  }
  bool TracerPlayed() {
    // Reading also stops the tracer, so each call answers for the shots since the previous call
    // and an earlier shot cannot make a later check pass.
    const bool played = weapons->Tracer->isPlaying();
    weapons->Tracer->Stop(true);
    return played;
  }

  SceneObject* bot = nullptr;
  AiWeapons* weapons = nullptr;
  std::vector<std::string> hits;
  DamageData last;
};

TEST_F(BotShotTest, AShotHurtsTheFirstReceiverItMeetsWithTheWeaponsDamageAndNoAttacker) {
  SceneObject* target = Target("Player", Vec3(0.f, 0.f, 6.f), true);
  Watch(*target);
  weapons->Shoot(*target->GetComponent<AiTarget>(), false);
  ASSERT_EQ(hits, (std::vector<std::string>{"Player"}));
  // The force field carries the weapon's damage: the template's 12, unscaled because the fixture
  // sets difficulty 1. A radius of 0 and an empty tag mark a plain direct hit.
  EXPECT_EQ(last.force, 12.f);
  EXPECT_EQ(last.radius, 0.f);
  EXPECT_FALSE(last.damagedBy);
  EXPECT_EQ(last.ColliderTag, "");
  EXPECT_EQ(last.damageType, DamageData::DamageType::Default);
  EXPECT_EQ(last.collider.get(), target->GetComponent<physics::BoxCollider>());
  EXPECT_TRUE(TracerPlayed());
  // The kick comes from the shot itself; the recoil test further down shows how it fades over
  // later frames.
  EXPECT_GT(bot->GetComponent<AiBase>()->CurrentRecoil.Value(), 0.f);
}

TEST_F(BotShotTest, WhatStandsInFrontDecidesWhoIsHurt) {
  struct Case {
    const char* name;
    // With friendly fire off, the other bot at 4 m is unhurt but still stops the shot, so the
    // player at 8 m is unhurt too. The wall and distance cases turn friendly fire on, which rules
    // it out as the reason for their empty lists.
    bool botInFront, wallInFront, friendlyFire, far;
    std::vector<std::string> hurt;
  };
  const Case cases[] = {
      {"a bot in front, no friendly fire", true, false, false, false, {}},
      {"a bot in front, friendly fire", true, false, true, false, {"Other bot"}},
      {"a wall in front", false, true, true, false, {}},
      {"a target 150 m away", false, false, true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // hits belongs to the fixture and is shared by all cases, so an entry left from the
    // friendly-fire case would spoil the next one.
    hits.clear();
    SceneObject* target = Target("Player", Vec3(0.f, 0.f, c.far ? 150.f : 8.f), true);
    Watch(*target);
    std::vector<SceneObject*> made{target};
    if (c.botInFront) {
      made.push_back(Target("Other bot", Vec3(0.f, 0.f, 4.f), false, Layers::Bot));
      Watch(*made.back());
    }
    if (c.wallInFront) made.push_back(Wall(Vec3(0.f, 1.5f, 4.f), Vec3(4.f, 3.f, 0.3f)));
    runtime.RunFrames(1);
    weapons->Shoot(*target->GetComponent<AiTarget>(), c.friendlyFire);
    EXPECT_EQ(hits, c.hurt);
    // The effects play, hit or miss.
    EXPECT_TRUE(TracerPlayed());
    // The frame after the destruction lets it finish before the next case puts new targets on the
    // same line.
    for (SceneObject* o : made) Destroy(o);
    runtime.RunFrames(1);
  }
}

TEST_F(BotShotTest, WithBotShootingOffNoShotGoesAndTheCooldownWaits) {
  SceneObject* target = Target("Player", Vec3(0.f, 0.f, 6.f), true);
  Watch(*target);
  AiTarget& aim = *target->GetComponent<AiTarget>();
  // The first call fires at once and starts the cooldown at the pistol's 0.4 s. The call one frame
  // later fires nothing and takes off that frame's time, leaving 0.38 s.
  weapons->TryShootWeapon(aim, 1.f, false);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_FLOAT_EQ(weapons->WeaponInterval, 0.4f);
  runtime.RunFrames(1);
  weapons->TryShootWeapon(aim, 1.f, false);
  EXPECT_NEAR(weapons->WeaponInterval, 0.4f - Time::deltaTime(), 1e-6f);

  GamemodeManager::instance->AiCanShoot = false;
  const float waiting = weapons->WeaponInterval;
  // Forty frames are 0.8 s, twice the pistol's interval, so a cooldown that kept running would
  // have expired. It must stay exactly where it was, and shooting resumes from there once it is
  // allowed again.
  for (int i = 0; i < 40; ++i) {
    runtime.RunFrames(1);
    weapons->TryShootWeapon(aim, 1.f, false);
  }
  EXPECT_EQ(weapons->WeaponInterval, waiting);
  // Calling Shoot directly skips the cooldown, which shows that the switch is obeyed there as
  // well. The first shot's tracer has had 41 frames to end by itself, so a playing tracer would
  // mean a new shot.
  weapons->Shoot(aim, false);
  EXPECT_EQ(hits.size(), 1u);
  EXPECT_FALSE(TracerPlayed());
}

TEST_F(BotTest, WithoutAHeldWeaponNothingIsShotAndTheRangeIsNone) {
  SceneObject* bot = Bot();
  AiWeapons* weapons = bot->GetComponent<AiWeapons>();
  SceneObject* target = Target("Player", Vec3(0.f, 0.f, 6.f), true);
  int hurt = 0;
  target->GetComponent<Damagable>()->onDamaged += [&](const DamageData&) { ++hurt; };
  // No weapon of the bot has this name, so the switch leaves it holding nothing. Shooting then
  // causes neither damage nor recoil, and the range reads 0 instead of that of a weapon held
  // before.
  weapons->SwitchWeapon_ClientRpc(std::string("Bazooka"));
  weapons->Shoot(*target->GetComponent<AiTarget>(), false);
  EXPECT_EQ(hurt, 0);
  EXPECT_EQ(weapons->AttackRange(), 0.f);
  EXPECT_EQ(bot->GetComponent<AiBase>()->CurrentRecoil.Value(), 0.f);

  // With an empty list there is no weapon to pick from: the result is null, with one warning. The
  // capture starts just before the call, so earlier messages are not counted.
  weapons->Weapons.clear();
  engine::testing::LogCapture log;
  EXPECT_EQ(weapons->RandomWeapon(), nullptr);
  EXPECT_EQ(log.Count(LogLevel::Warning), 1);
}

TEST_F(BotTest, TheHeldWeaponsModelIsTheOnlyOneShown) {
  SceneObject* bot = Bot();
  AiWeapons* weapons = bot->GetComponent<AiWeapons>();
  for (const char* held : {"Rifle", "Shotgun", "Pistol"}) {
    SCOPED_TRACE(held);
    // One switch has to update three things together: the model shown, the held weapon's name and
    // the hold animation. Checking all models after each switch catches a previous one left
    // visible.
    weapons->SwitchWeapon_ClientRpc(std::string(held));
    for (const AiWeapon& w : weapons->Weapons)
      EXPECT_EQ(w.WeaponInHands->activeSelf(), w.WeaponName == held) << w.WeaponName;
    EXPECT_EQ(weapons->heldWeapon.Value().ToString(), held);
    EXPECT_EQ(bot->GetComponent<AiBase>()->holdingN.Value(), weapons->Find(held)->HoldTypeAnimId);
  }
  // The pistol is held last, and at difficulty 1 its speed multiplier is 1, so the bot moves at
  // its plain speed.
  EXPECT_FLOAT_EQ(bot->GetComponent<AiBase>()->speedScaler, 1.f);
}

TEST_F(BotTest, LookingAnywhereKeepsThePoseFiniteAndTurnsTowardsThePoint) {
  SceneObject* bot = Bot();
  AiBase* ai = bot->GetComponent<AiBase>();
  runtime.RunFrames(1);
  const Vec3 spine = ai->Spine->transform().position();
  // These points have awkward directions: the spine itself is at distance zero, and points
  // straight above or below have no horizontal part to turn the body towards. Normalising such a
  // zero vector would give NaN, which would then stay in the rotation.
  for (Vec3 point : {spine, ai->GetRaySource(), spine + Vec3(0.f, 5.f, 0.f), spine - Vec3(0.f, 5.f, 0.f)}) {
    ai->LookAt(point);
    runtime.RunFrames(1);
    EXPECT_TRUE(std::isfinite(ai->SpineRotation.Value()));
    EXPECT_TRUE(IsFinite(bot->transform().forward()));
    EXPECT_TRUE(IsFinite(ai->Spine->transform().forward()));
  }
  // A point to the right, a little below the spine: the body turns right, the spine pitches down.
  for (int i = 0; i < 200; ++i) {
    // Turning takes time, so the same point is given for 200 frames, or 4 s, before the result is
    // read. The bot starts out facing +z.
    ai->LookAt(spine + Vec3(10.f, -1.f, 0.f));
    runtime.RunFrames(1);
  }
  EXPECT_GT(glm::dot(bot->transform().forward(), Vec3(1.f, 0.f, 0.f)), 0.99f);
  // A pitch of 90 degrees is level and larger values look down. One metre down over ten metres
  // across is atan(0.1), about 5.7 degrees, so the spine should settle near 95.7.
  EXPECT_NEAR(ai->SpineRotation.Value(), 90.f + std::atan2(1.f, 10.f) * kRad2Deg, 1.f);
  // After animation, the spine takes the pitch less the kick.
  ai->ApplyRecoil(4.f);
  runtime.RunFrames(1);
  // The kick is subtracted when the spine is posed and SpineRotation keeps the aim alone, so the
  // view comes back to the target as the kick fades. With a pitch of 95.7, a kick below 4 puts the
  // spine between 91.7 and 95.7.
  const float expected = ai->SpineRotation.Value() - ai->CurrentRecoil.Value();
  EXPECT_LT(Angle(ai->Spine->transform().localRotation(), Euler(expected, 0.f, 0.f)), 0.01f);
  EXPECT_GT(ai->CurrentRecoil.Value(), 0.f);
  EXPECT_LT(ai->CurrentRecoil.Value(), 4.f);
  runtime.RunFrames(100);
  // The kick must end at exactly zero within these 2 s, not merely come close to it.
  EXPECT_EQ(ai->CurrentRecoil.Value(), 0.f);
}

}  // namespace

namespace {

TEST_F(BotTest, FootstepsTakeTheLocalPlayersGrassOrFloorStepsAndNeedThem) {
  SceneObject* bot = Bot();
  AiBase* ai = bot->GetComponent<AiBase>();
  audio::AudioSystem& audio = audio::AudioSystem::Get();
  // No local player here: nothing plays.
  audio.ClearPlayed();
  // The step sounds belong to the local player, so a peer without one must get through this call
  // silently and without a crash.
  ai->PlayFootStep_ClientRpc();
  EXPECT_TRUE(audio.played().empty());

  // The player stands far from the three places tested, so its own collider is not what lies under
  // the bot.
  content::BuildLocalPlayer()->transform().SetPosition(Vec3(20.f, 1.f, 20.f));
  // Under the bot: a lawn structure, a grass-tagged patch, or the plain ground.
  SceneObject* lawn = SceneObject::Create("Lawn");
  // This lawn lacks the grass tag; its material's name tells it apart from the plain floor. The
  // patch below is recognised the other way, by its tag and without a material set here.
  lawn->SetTag("QuadTreeParent");
  lawn->transform().SetPosition(Vec3(10.f, 0.05f, 0.f));
  lawn->AddComponent<physics::BoxCollider>(Vec3(2.f, 0.1f, 2.f));
  lawn->AddComponent<render::MeshRenderer>()->SetSharedMaterial(
      std::make_shared<render::Material>(render::ShaderType::Standard, "Structure Grass"));
  SceneObject* patch = SceneObject::Create("Patch");
  patch->SetTag("Grass");
  patch->transform().SetPosition(Vec3(-10.f, 0.05f, 0.f));
  patch->AddComponent<physics::BoxCollider>(Vec3(2.f, 0.1f, 2.f));
  runtime.RunFrames(2);
  // Both boxes have their top at y = 0.1, so a bot at 0.2 stands just above them. The third place
  // has bare ground below it.
  const std::pair<Vec3, const char*> places[] = {{Vec3(10.f, 0.2f, 0.f), "footstep_grass"},
                                                 {Vec3(-10.f, 0.2f, 0.f), "footstep_grass"},
                                                 {Vec3(0.f, 0.2f, 10.f), "footstep_floor"}};
  for (const auto& [at, kind] : places) {
    SCOPED_TRACE(kind);
    bot->transform().SetPosition(at);
    runtime.RunFrames(1);
    audio.ClearPlayed();
    // -1 matches no clip index, so the first step is free to use any clip. Twelve steps give a
    // repeat many chances to appear.
    int previous = -1;
    for (int i = 0; i < 12; ++i) {
      ai->PlayFootStep_ClientRpc();
      ASSERT_EQ(audio.played().size(), size_t(i + 1));
      const audio::PlayedSound& step = audio.played().back();
      // Searching backwards from position 0 can match only at the start, so this tests that the
      // clip's name begins with the expected kind.
      EXPECT_EQ(step.clip.rfind(kind, 0), 0u) << step.clip;
      EXPECT_GE(step.pitch, 0.6f);
      EXPECT_LE(step.pitch, 1.2f);
      EXPECT_GE(step.volume, 0.8f);
      EXPECT_LE(step.volume, 1.1f);
      // Never the same clip twice in a row.
      EXPECT_NE(ai->previousFootStep, previous);
      previous = ai->previousFootStep;
    }
  }
}

}  // namespace
