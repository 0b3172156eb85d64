// The local player's body in a real physics world with a fixed frame time:
// walking and running by the stick, the ground and the ladders, damage,
// healing, fall and impact damage, death, respawn and footsteps, with the
// game's own avatar. The panel, the weapon controller and the inventory are
// stand-ins that record what the body tells them through its seams.
#include <cmath>
#include <limits>

#include "platform/anim/animator.h"
#include "platform/audio/audio_system.h"
#include "platform/core/time.h"
#include "platform/testing/log_capture.h"
#include "player_test_support.h"
#include "world/pooled_sound_player.h"

using namespace player_test;

namespace {

// Both are used as damage and healing amounts that must leave the health unchanged. A NaN passes
// through ordinary comparisons unnoticed, so it needs rows of its own.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A hit in which just the force and the collider tag vary. The tag "Head" is what turns it into a
// head hit.
DamageData Hit(float force, const std::string& tag = "") {
  return DamageData(HitInfo(), 0.f, force, nullptr, nullptr, tag, DamageData::DamageType::Default);
}

// Counts how often a clip stands in the audio system's record of played sounds. Callers that want
// the effect of one step take the count before it and subtract, because earlier steps may have
// played the same clip.
int Played(const std::string& clip) {
  int n = 0;
  for (const auto& s : audio::AudioSystem::Get().played()) n += s.clip == clip;
  return n;
}

TEST_F(BodyTest, StartsAtTheFirstSpawnPointOnTheFloorThroughItsOwnEyes) {
  EXPECT_NEAR(Position().x, kFirstSpawn.x, 1e-3f);
  EXPECT_NEAR(Position().z, kFirstSpawn.z, 1e-3f);
  // Standing: the capsule's foot on the floor.
  EXPECT_NEAR(Position().y, content::kBodyHeight * 0.5f, 0.05f);
  ASSERT_NE(render::Camera::main(), nullptr);
  EXPECT_EQ(render::Camera::main(), Body().Camera.get());
  EXPECT_EQ(recorder.ready, 1) << "the rules hear once that the player has loaded";
  EXPECT_TRUE(Body().isGrounded(1.f));
}

// Checks both sides of the switch from walking to running. Up to a push of 0.99 the speed is 3 m/s
// times the push (0.99 gives 2.97). Just above, it is 8 m/s times the push (0.991 gives 7.928), so
// the speed jumps there instead of growing smoothly.
TEST_F(BodyTest, TheStickSetsWalkingAndRunningSpeed) {
  struct Case {
    float push;
    float speed;
    bool running;
  };
  const Case cases[] = {{0.5f, 1.5f, false}, {0.99f, 2.97f, false}, {0.991f, 7.928f, true}, {1.f, 8.f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.push);
    HoldStick(Vec2(0.f, c.push));
    EXPECT_EQ(PlayerController::IsRunning(), c.running);
    runtime.RunFrames(3);
    const Vec3 v = ProbedVelocity();
    // Forward is the body's +z; the stick's push scales the speed as it stands.
    EXPECT_NEAR(v.z, c.speed, 1e-4f);
    EXPECT_NEAR(v.x, 0.f, 1e-4f);
    EXPECT_TRUE(Body().HandParent->GetBool("Walking"));
    EXPECT_FLOAT_EQ(Body().HandParent->GetFloat("WalkSpeed"), c.push);
  }
  // Sideways along the body's right.
  HoldStick(Vec2(-0.5f, 0.f));
  runtime.RunFrames(2);
  EXPECT_NEAR(ProbedVelocity().x, -1.5f, 1e-4f);
  ReleaseStick();
  runtime.RunFrames(2);
  EXPECT_FALSE(Body().HandParent->GetBool("Walking"));
  EXPECT_NEAR(glm::length(Vec2(ProbedVelocity().x, ProbedVelocity().z)), 0.f, 1e-4f);
}

// The panel's permission stops the body but not the animator's "WalkSpeed", which still follows
// the stick.
TEST_F(BodyTest, WithoutThePanelsLeaveNoWalkingButTheStickStillShows) {
  recorder.canWalk = false;
  HoldStick(Vec2(0.f, 1.f));
  runtime.RunFrames(3);
  EXPECT_NEAR(ProbedVelocity().z, 0.f, 1e-4f);
  EXPECT_FLOAT_EQ(Body().HandParent->GetFloat("WalkSpeed"), 1.f);
}

// Each row brings the body to a known health, lands one hit and checks what is left. A head hit of
// 30 takes 60, so 100 becomes 40. Negative force heals, and the result stays within 0 to 100. Hits
// on a god or a dead player, and forces that are not finite, must have no effect at all.
TEST_F(BodyTest, DamageCountsHeadsDoubleAndKeepsHealthWithinRange) {
  struct Case {
    const char* name;
    float start;  // health before, reached by plain damage
    float force;
    const char* tag;
    bool god, dead;
    float health;  // after
    bool alive;
  };
  const Case cases[] = {
      {"body hit", 100.f, 30.f, "", false, false, 70.f, true},
      {"head hit", 100.f, 30.f, "Head", false, false, 40.f, true},
      {"exactly zero kills", 100.f, 100.f, "", false, false, 0.f, false},
      {"below zero stops at zero", 20.f, 30.f, "", false, false, 0.f, false},
      {"negative heals", 50.f, -30.f, "", false, false, 80.f, true},
      {"negative heals up to full", 50.f, -80.f, "", false, false, 100.f, true},
      {"god", 100.f, 30.f, "", true, false, 100.f, true},
      {"dead", 100.f, 30.f, "", false, true, 0.f, false},
      {"not a number", 60.f, kNaN, "", false, false, 60.f, true},
      {"infinite", 60.f, kInf, "", false, false, 60.f, true},
      {"infinitely negative", 60.f, -kInf, "Head", false, false, 60.f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Some rows end in death, so each one begins with a respawn, which gives back life and full
    // health.
    Body().Respawn();
    // Brings the health to the row's start: for 20, a plain hit of 80.
    if (c.start < 100.f) Body().Damage(Hit(100.f - c.start));
    if (c.dead) Body().Damage(Hit(100.f));
    // Set after the preparing hits and taken back right after the tested one, so that it covers
    // that hit alone.
    Avatar().God = c.god;
    // Forgets what the respawn and the preparing hits reported, so that the list holds the tested
    // hit's report or nothing.
    recorder.healthShown.clear();
    const int heads = Played("headshot");
    Body().Damage(Hit(c.force, c.tag));
    Avatar().God = false;
    EXPECT_FLOAT_EQ(Body().Health, c.health);
    EXPECT_EQ(Body().Alive, c.alive);
    EXPECT_GE(Body().Health, 0.f);
    EXPECT_LE(Body().Health, 100.f);
    // A hit that does not count must also leave the health display and the head-hit sound alone,
    // not merely the health.
    const bool counted = !c.god && !c.dead && std::isfinite(c.force);
    // This has to be an ASSERT, since the next check reads the last entry, which an empty list
    // does not have.
    ASSERT_EQ(recorder.healthShown.size(), counted ? 1u : 0u);
    if (counted) {
      // The panel is given a fraction of full health, not points: 70 health is shown as 0.7.
      EXPECT_FLOAT_EQ(recorder.healthShown.back(), c.health / 100.f);
    }
    // The head-hit sound plays once, for the hit that counted.
    EXPECT_EQ(Played("headshot") - heads, counted && std::string(c.tag) == "Head" ? 1 : 0);
  }
}

// The receiver's head hit of 25 counts double, leaving 50. Healing is then held to the same 0 to
// 100 range, and a NaN amount is ignored. Unlike damage, a negative heal that reaches zero leaves
// the player alive.
TEST_F(BodyTest, DamageReachesTheBodyThroughTheAvatarsReceiverAndHealingKeepsTheRange) {
  recorder.receiver->Damage(Hit(25.f, "Head"));
  EXPECT_FLOAT_EQ(Body().Health, 50.f);
  Body().Heal(30.f);
  EXPECT_FLOAT_EQ(Body().Health, 80.f);
  Body().Heal(300.f);
  EXPECT_FLOAT_EQ(Body().Health, 100.f);
  EXPECT_FLOAT_EQ(recorder.healthShown.back(), 1.f);
  Body().Heal(-120.f);
  EXPECT_FLOAT_EQ(Body().Health, 0.f) << "healing does not kill, nor go below nothing";
  EXPECT_TRUE(Body().Alive);
  Body().Heal(kNaN);
  EXPECT_FLOAT_EQ(Body().Health, 0.f);
}

TEST_F(BodyTest, HealthComesBackOnlyStrictlyAfterTheWaitWithoutDamage) {
  // A frame of 1/64 s adds up to exactly 5 s.
  runtime.SetFixedFrameTime(1.f / 64.f);
  // 5 s of 1/64 s frames is 320 frames. 1/64 is a power of two, so the sum has no rounding error
  // and the test can tell "at 5 s" from "after 5 s".
  constexpr int kWait = 5 * 64;
  Body().Damage(Hit(50.f));
  runtime.RunFrames(kWait);
  EXPECT_FLOAT_EQ(Body().Health, 50.f) << "not at exactly 5 s";
  runtime.Frame();
  EXPECT_FLOAT_EQ(Body().Health, 50.f + 10.f / 64.f) << "10 a second, from the first frame after";

  // New damage starts the wait again.
  runtime.RunFrames(100);
  // The health right after the next hit of 1. It must stay at this value for the whole new wait,
  // which shows that the time waited before was dropped.
  const float before = Body().Health - 1.f;
  Body().Damage(Hit(1.f));
  runtime.RunFrames(kWait);
  EXPECT_FLOAT_EQ(Body().Health, before);
  runtime.Frame();
  EXPECT_GT(Body().Health, before);

  // It stops at full health.
  runtime.RunFrames(64 * 10);
  EXPECT_FLOAT_EQ(Body().Health, 100.f);
}

TEST_F(BodyTest, NoHealthComesBackWhenTheRulesSayNo) {
  recorder.regenRule = false;
  Body().Damage(Hit(50.f));
  // 8 s is well past the 5 s wait, so the rule alone can be what holds the health back.
  runtime.RunFrames(int(8.f / kFrame));
  EXPECT_FLOAT_EQ(Body().Health, 50.f);
}

// Without gravity the body and the box keep the speed they are given, so the impact speed is the
// row's own. A landing costs 4 times the speed (12 gives 48, 10.5 gives 42), while the 20 kg box
// at 12 costs 120. At exactly 10 neither hurts. Building mode stops both kinds of damage, and the
// level's switch stops the landing's.
TEST_F(BodyTest, HardLandingsAndHeavyBlowsHurtThroughTheAvatarWithItsDamageSound) {
  WithoutGravity();
  // The map's destruction manager carries the pooled player of damage sounds.
  SceneObject::Create("Sounds")->AddComponent<PooledSoundPlayer>()->MakeRing(4);
  struct Case {
    const char* name;
    float speed;
    bool fromAbove;  // a box falls on the body instead of the body landing
    Gamemode mode;
    bool levelSwitch;
    float damage;  // 0: none
  };
  const Case cases[] = {
      {"landing at 12", 12.f, false, Gamemode::Demolition, true, 48.f},
      {"landing at 10.5", 10.5f, false, Gamemode::Demolition, true, 42.f},
      {"landing at exactly 10", 10.f, false, Gamemode::Demolition, true, 0.f},
      {"a box at 12", 12.f, true, Gamemode::Demolition, true, 120.f},
      {"a box at exactly 10", 10.f, true, Gamemode::Demolition, true, 0.f},
      {"landing in Building mode", 12.f, false, Gamemode::Building, true, 0.f},
      {"a box in Building mode", 12.f, true, Gamemode::Building, true, 0.f},
      {"landing with the level's switch off", 12.f, false, Gamemode::Demolition, false, 0.f},
  };
  const float standing = content::kBodyHeight * 0.5f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Body().Respawn();
    GamemodeManager::CurrentGamemode = c.mode;
    recorder.impactSwitch = c.levelSwitch;
    recorder.avatarDamage.clear();
    const int sounds = Played("impact_body"), cries = Played("hurt");
    SceneObject* box = nullptr;
    if (c.fromAbove) {
      Place(Vec3(0.f, standing, 0.f));
      // The box's centre starts 1 m above the top of the standing body, so the two do not touch
      // before it moves.
      box = Block(Vec3(0.f, standing * 2.f + 1.f, 0.f), Vec3(0.5f));
      auto* rb = box->AddComponent<physics::Rigidbody>();
      rb->SetMass(20.f);
      rb->SetVelocity(Vec3(0.f, -c.speed, 0.f));
    } else {
      // The foot starts 1.5 m above the floor. At 12 m/s it lands after 0.125 s, well within the
      // frames run below, which leaves time for any second, unwanted hurt to show.
      Place(Vec3(0.f, standing + 1.5f, 0.f), Vec3(0.f, -c.speed, 0.f));
    }
    runtime.RunFrames(40);
    EXPECT_EQ(Played("impact_body") - sounds, c.damage == 0.f ? 0 : 1) << "the receiver's damage sound";
    EXPECT_EQ(Played("hurt") - cries, c.damage == 0.f ? 0 : 1) << "the avatar's";
    if (c.damage == 0.f) {
      EXPECT_TRUE(recorder.avatarDamage.empty());
      EXPECT_FLOAT_EQ(Body().Health, 100.f);
    } else {
      // One hurt for one landing, however long it then rests.
      ASSERT_EQ(recorder.avatarDamage.size(), 1u);
      const DamageData& d = recorder.avatarDamage.front();
      EXPECT_FLOAT_EQ(d.force, c.damage);
      EXPECT_FLOAT_EQ(d.radius, 1.f);
      EXPECT_EQ(d.ColliderTag, "");
      EXPECT_EQ(d.damageType, c.fromAbove ? DamageData::DamageType::Collision : DamageData::DamageType::Fall);
      // The host applies it like any other damage.
      EXPECT_FLOAT_EQ(Body().Health, std::max(0.f, 100.f - c.damage));
    }
    if (box) Destroy(box);
    runtime.Frame();
  }
  // The mode is a static value that outlives this test, so the last row's mode must not be left
  // for the next one.
  GamemodeManager::CurrentGamemode = Gamemode::Demolition;
}

// Whether a jump takes off shows what counts as ground. The body floats 10 m up without gravity,
// so its vertical speed stays 0 unless Jump sets it.
TEST_F(BodyTest, ALadderWithinReachIsGroundButTheOwnAvatarAndTriggersAreNot) {
  WithoutGravity();
  const Vec3 floating(0.f, 10.f, 0.f);
  const Vec3 foot = floating - Vec3(0.f, content::kBodyHeight * 0.5f, 0.f);
  struct Case {
    const char* name;
    Vec3 offset;  // from the foot to the block's centre
    Vec3 size;
    int layer;
    bool trigger;
    bool jumps;
  };
  // Distances are from the foot to the block's near face. A ladder centred 1 m away and 0.2 m
  // thick has its face at 1 - 0.1 = 0.9 m, within reach; centred at 1.2 m, the face is at 1.1 m
  // and out of reach. The wall in the ladder's place shows that the layer matters, not just the
  // distance.
  const Case cases[] = {
      {"nothing near", Vec3(0.f), Vec3(0.f), -1, false, false},
      {"a ladder 0.9 m away", Vec3(1.f, 0.f, 0.f), Vec3(0.2f, 4.f, 0.6f), Layers::Ladder, false, true},
      {"a ladder 1.1 m away", Vec3(1.2f, 0.f, 0.f), Vec3(0.2f, 4.f, 0.6f), Layers::Ladder, false, false},
      {"a wall 0.9 m away", Vec3(1.f, 0.f, 0.f), Vec3(0.2f, 4.f, 0.6f), Layers::Default, false, false},
      {"ground at the foot", Vec3(0.f, -0.2f, 0.f), Vec3(2.f, 0.2f, 2.f), Layers::Default, false, true},
      {"the own avatar at the foot", Vec3(0.f, -0.2f, 0.f), Vec3(2.f, 0.2f, 2.f), Layers::LocalPlayer, false, false},
      {"a trigger at the foot", Vec3(0.f, -0.2f, 0.f), Vec3(2.f, 0.2f, 2.f), Layers::Default, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Place(floating);
    // Layer -1 stands for no block at all.
    SceneObject* block = c.layer >= 0 ? Block(foot + c.offset, c.size, c.layer, c.trigger) : nullptr;
    Body().Jump();
    EXPECT_FLOAT_EQ(Rb().velocity().y, c.jumps ? Body().JumpForce : 0.f);
    if (block) Destroy(block);
    runtime.Frame();
  }
}

TEST_F(BodyTest, JumpingBesideALadderClimbsIt) {
  // A ladder up a wall 4 m high, the body against it.
  Block(Vec3(0.f, 2.f, 0.7f), Vec3(2.f, 4.f, 0.2f));
  SceneObject* ladder = content::BuildLadder(Vec3(0.f, 0.f, 0.45f), 0.f, Vec3(0.6f, 4.f, 0.3f));
  ASSERT_EQ(ladder->layer, Layers::Ladder);
  runtime.RunFrames(10);
  const float start = Position().y;
  // Most of these jumps start off the floor, where a jump works just while the ladder counts as
  // ground. A climb of more than 2 m therefore needs the ladder to be found again on the way up.
  for (int i = 0; i < 20; ++i) {
    Body().Jump();
    runtime.RunFrames(8);
  }
  EXPECT_GT(Position().y, start + 2.f);
}

TEST_F(BodyTest, DeathLeavesTheBodyWhereItIsAndShowsTheDeathCamera) {
  Place(Vec3(3.f, 6.f, 2.f));  // in the air
  runtime.Frame();
  // The place and the view are taken before the death, because the death camera must begin exactly
  // where the eyes were.
  const Vec3 where = Position();
  const Vec3 eyes = Body().Camera->transform().position();
  const Quat look = Body().Camera->transform().rotation();
  int raised = 0;
  // The event is static and the handler refers to a local counter, so it must be unsubscribed
  // before the test ends.
  auto handle = PlayerController::onPlayerDied += [&] { ++raised; };
  Body().OnDeath(false);
  PlayerController::onPlayerDied.Unsubscribe(handle);

  EXPECT_FALSE(Body().Alive);
  EXPECT_EQ(raised, 1);
  EXPECT_FALSE(Avatar().Alive) << "the host heard of it";
  EXPECT_TRUE(Rb().isKinematic());
  EXPECT_FALSE(Body().Camera->gameObject().activeSelf());
  SceneObject* deathCam = Body().DeathCam.get();
  ASSERT_NE(deathCam, nullptr);
  EXPECT_TRUE(deathCam->activeInHierarchy());
  EXPECT_EQ(render::Camera::main(), deathCam->GetComponent<render::Camera>());
  EXPECT_LT(glm::length(deathCam->transform().position() - eyes), 1e-4f);
  EXPECT_LT(Angle(deathCam->transform().rotation(), look), 1e-2f);
  // Comparing the whole list also checks that the interface was hidden once and not shown again.
  EXPECT_EQ(recorder.interfaceShown, std::vector<bool>{false});
  EXPECT_EQ(recorder.shootUps, 1) << "no shot keeps firing";
  EXPECT_EQ(recorder.drops, 1) << "nothing stays grabbed";

  runtime.RunFrames(30);
  // Gravity is on in this test, so it is the kinematic body that keeps the dead player from
  // falling.
  EXPECT_LT(glm::length(Position() - where), 1e-4f) << "dead in the air, it stays there";

  // The stick flies the death camera along its own axes.
  const Vec3 from = deathCam->transform().position();
  HoldStick(Vec2(0.f, 1.f));
  runtime.RunFrames(10);
  // A full push flies at 8 m/s, for ten frames: with 0.02 s frames, 1.6 m.
  EXPECT_NEAR(glm::length(deathCam->transform().position() - from), 8.f * 10.f * kFrame, 1e-3f);
  EXPECT_GT(glm::dot(deathCam->transform().position() - from, deathCam->transform().forward()), 0.f);
}

// Looks at the player 1.9 s after the death and again 0.2 s later, on either side of the two
// seconds. With the rule off he must still be dead after 5 s more, and a direct call to Respawn
// must work all the same.
TEST_F(BodyTest, TheDeadRespawnByThemselvesAfterTwoSecondsOnlyByTheRules) {
  for (bool rule : {true, false}) {
    SCOPED_TRACE(rule);
    recorder.respawnRule = rule;
    const float respawned = Avatar().WhenRespawned;
    Body().OnDeath(false);
    runtime.RunFrames(int(1.9f / kFrame));
    EXPECT_FALSE(Body().Alive);
    runtime.RunFrames(int(0.2f / kFrame));
    EXPECT_EQ(Body().Alive, rule);
    EXPECT_EQ(Avatar().Alive, rule);
    // The avatar's respawn time changes just when a respawn really happened.
    EXPECT_EQ(Avatar().WhenRespawned != respawned, rule);
    if (!rule) {
      runtime.RunFrames(int(5.f / kFrame));
      EXPECT_FALSE(Body().Alive) << "dead until a button or a message respawns him";
      Body().Respawn();
      EXPECT_TRUE(Body().Alive);
    }
  }
}

TEST_F(BodyTest, RespawnPutsTheBodyAtASpawnPointWithFullHealth) {
  engine::testing::LogCapture log;
  // Leaves a shot waiting in the hands' animator. The respawn must clear it, or the new life would
  // begin with the old one's shot.
  Body().HandParent->SetTrigger("Shoot");
  Body().Damage(Hit(100.f));
  // Moves the body away from both spawn points, so that being at one afterwards is the respawn's
  // doing.
  Place(Vec3(40.f, 0.f, 40.f));
  // Drops the zero reported by the fatal hit, leaving the respawn's report of full health.
  recorder.healthShown.clear();
  Body().Respawn();
  const Vec3 at = Position();
  EXPECT_TRUE(at == kFirstSpawn || at == kSecondSpawn) << at.x << " " << at.y << " " << at.z;
  EXPECT_TRUE(Avatar().Alive);
  EXPECT_FLOAT_EQ(Avatar().WhenRespawned, Time::time());
  // The avatar's sync jumps there at once, not a frame later with the body.
  EXPECT_EQ(Avatar().transform().position(), at);
  EXPECT_TRUE(log.Contains("Spawning at ("));
  EXPECT_TRUE(Body().Alive);
  EXPECT_FLOAT_EQ(Body().Health, 100.f);
  EXPECT_EQ(recorder.healthShown, std::vector<float>{1.f});
  EXPECT_FALSE(Rb().isKinematic());
  EXPECT_TRUE(Body().Camera->gameObject().activeSelf());
  EXPECT_FALSE(Body().DeathCam->activeSelf());
  // Hidden by the death, then shown by the respawn, each once.
  EXPECT_EQ(recorder.interfaceShown, (std::vector<bool>{false, true}));
  EXPECT_EQ(recorder.reselects, 1) << "the weapon in hands is selected again";
  EXPECT_FALSE(Body().HandParent->GetTrigger("Shoot"));
  // The body moves from there with the world.
  runtime.RunFrames(20);
  EXPECT_NEAR(Position().x, at.x, 0.05f);
  EXPECT_NEAR(Position().y, content::kBodyHeight * 0.5f, 0.05f);

  // Every spawn point comes up.
  bool seen[2] = {false, false};
  // The spawn point differs from one respawn to another, so many tries are needed. If both are
  // equally likely, 40 tries practically never miss one. The player is alive throughout, so this
  // also respawns a living body.
  for (int i = 0; i < 40; ++i) {
    Body().Respawn();
    seen[0] = seen[0] || Position() == kFirstSpawn;
    seen[1] = seen[1] || Position() == kSecondSpawn;
  }
  EXPECT_TRUE(seen[0] && seen[1]);
}

// Three causes of death meet before the frame is over: damage of 150, a direct OnDeath and a place
// far below the level. The first one counts; the others must neither raise the event nor hide the
// interface again.
TEST_F(BodyTest, AKillAndADeathOfItsOwnInOneFrameAreOneDeath) {
  int raised = 0;
  auto handle = PlayerController::onPlayerDied += [&] { ++raised; };
  Body().Damage(Hit(150.f));
  Body().OnDeath(false);  // the host's kill arriving in the same frame
  Place(Vec3(0.f, -200.f, 0.f));
  runtime.Frame();  // and below the kill plane
  PlayerController::onPlayerDied.Unsubscribe(handle);
  EXPECT_EQ(raised, 1);
  EXPECT_FALSE(Avatar().Alive);
  EXPECT_EQ(recorder.interfaceShown, std::vector<bool>{false});
}

TEST_F(BodyTest, FallingBelowTheKillPlaneKills) {
  WithoutGravity();
  // Without gravity the body stays where it is put, so 0.1 m above and below the plane tests the
  // limit itself.
  Place(Vec3(0.f, PlayerController::kKillHeight + 0.1f, 0.f));
  runtime.RunFrames(3);
  EXPECT_TRUE(Body().Alive);
  Place(Vec3(0.f, PlayerController::kKillHeight - 0.1f, 0.f));
  runtime.Frame();
  EXPECT_FALSE(Body().Alive);
  EXPECT_FALSE(Avatar().Alive);
}

TEST_F(BodyTest, OneFootstepPerThreeMetresOnTheGround) {
  // 4.5 s at 2.97 m/s: 13.4 m.
  HoldStick(Vec2(0.f, 0.99f));
  const int before = Footsteps();
  runtime.RunFrames(int(4.5f / kFrame));
  EXPECT_EQ(Footsteps() - before, 4);
  ReleaseStick();
  runtime.RunFrames(50);
  EXPECT_EQ(Footsteps() - before, 4) << "standing still";
}

TEST_F(BodyTest, NoFootstepsInTheAirButClimbingCounts) {
  WithoutGravity();
  // On the ground 9 m would give about three footsteps, so a count of 0 shows that distance in the
  // air is not counted.
  Place(Vec3(0.f, 20.f, 0.f), Vec3(3.f, 0.f, 0.f));
  const int before = Footsteps();
  runtime.RunFrames(int(3.f / kFrame));
  EXPECT_EQ(Footsteps() - before, 0) << "9 m through the air";

  // Up a tall ladder at 3 m/s: 7.5 m.
  content::BuildLadder(Vec3(0.f, 0.f, 40.6f), 0.f, Vec3(0.6f, 60.f, 0.2f));
  Place(Vec3(0.f, 5.f, 40.f), Vec3(0.f, 3.f, 0.f));
  const int climbing = Footsteps();
  // Puts a full interval ahead of the first step, whatever the flight left behind. The 7.5 m climb
  // then sounds at 3 m and 6 m, which makes two.
  Body().FootStepDelay = Body().FootstepInterval;
  runtime.RunFrames(int(2.5f / kFrame));
  EXPECT_EQ(Footsteps() - climbing, 2);
}

TEST_F(BodyTest, SinglePlayerSendsNoMotion) {
  // Running gives the body a motion it could send, so a velocity still at zero means that nothing
  // was written.
  HoldStick(Vec2(0.f, 1.f));
  runtime.RunFrames(20);
  // A write would have reached the avatar (the host is this peer).
  EXPECT_EQ(Avatar().Velocity.Value(), Vec3(0.f));
}

// Each switch must change both the light on the body and the state kept by the avatar, so the two
// are checked together after each call.
TEST_F(BodyTest, TheFlashlightSwitches) {
  ASSERT_TRUE(Body().Flaslight);
  EXPECT_FALSE(Body().Flaslight->activeSelf());
  // The host (this peer) keeps what the avatar was told.
  Body().ToggleFlashlight();
  EXPECT_TRUE(Body().Flaslight->activeInHierarchy());
  EXPECT_TRUE(Avatar().FlashlightOn());
  Body().ToggleFlashlight();
  EXPECT_FALSE(Body().Flaslight->activeSelf());
  EXPECT_FALSE(Avatar().FlashlightOn());
}

TEST_F(BodyTest, InstanceIsTheBodyUntilItIsDestroyed) {
  // Keeps the plain pointer, because the instance reference reads as empty once the object is
  // destroyed.
  PlayerController* body = PlayerController::instance.get();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(PlayerController::GetInstance(), body);
  Destroy(&body->gameObject());
  EXPECT_FALSE(PlayerController::instance);
  // Capturing starts after the destruction, so the error found in the log comes from the
  // GetInstance call below, which returns null instead of a destroyed body.
  engine::testing::LogCapture log;
  EXPECT_EQ(PlayerController::GetInstance(), nullptr);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "PlayerController is null"));
}

}  // namespace
