// The animator's state machine, times, crossfades, layers and pose.
#include <cstring>
#include <vector>

#include "anim_test_support.h"
#include "platform/core/time.h"
#include "platform/testing/log_capture.h"

using namespace anim_test;

namespace {

// Idle and Walk, both a second long, sliding the arm over different ranges.
std::shared_ptr<AnimatorController> TwoStates(bool loop = true) {
  // Both clips hold one arm position, 0 for Idle (state 0) and 10 for Walk (state 1), so the arm's
  // x shows the blend directly: 5 means the two are mixed half and half.
  auto c = std::make_shared<AnimatorController>();
  c->name = "two";
  c->AddLayer("Base");
  c->AddState(0, "Idle", Slide("idle", 1.f, loop, "Arm", 0.f, 0.f), "Rest");
  c->AddState(0, "Walk", Slide("walk", 1.f, loop, "Arm", 10.f, 10.f), "Move");
  return c;
}

// Both directions listen to the same trigger. If taking the first transition left it set, one of
// the five following frames would send the machine back to Idle.
TEST_F(AnimTest, ATriggerFiresOneTransitionAndIsConsumed) {
  auto c = TwoStates();
  c->AddTrigger("Go");
  c->When(c->AddTransition(0, 0, 1), "Go", ConditionMode::If);
  c->When(c->AddTransition(0, 1, 0), "Go", ConditionMode::If);
  Rig(c);
  Frames(2);
  EXPECT_EQ(Current(), "Idle");

  animator->SetTrigger("Go");
  Frames(1);
  EXPECT_EQ(Current(), "Walk");
  EXPECT_FALSE(animator->GetTrigger("Go"));
  Frames(5);
  EXPECT_EQ(Current(), "Walk") << "the consumed trigger must not fire the way back";

  animator->SetTrigger("Go");
  // The reset comes before any frame runs, so the request is withdrawn before transitions are next
  // evaluated.
  animator->ResetTrigger("Go");
  Frames(3);
  EXPECT_EQ(Current(), "Walk") << "a reset trigger fires nothing";
}

// A trigger stays pending while the current state has no transition that wants it. The later
// frames also show that one frame takes one step: once Ready is set, both conditions hold, yet
// Walk is entered first and Hit a frame later.
TEST_F(AnimTest, ATriggerWaitsUntilAStateListensForIt) {
  auto c = TwoStates();
  // A state may have no clip at all; it still takes part in transitions.
  c->AddState(0, "Hit", nullptr);
  c->AddTrigger("Go");
  c->AddBool("Ready");
  c->When(c->AddTransition(0, 0, 1), "Ready", ConditionMode::If);
  c->When(c->AddTransition(0, 1, 2), "Go", ConditionMode::If);
  Rig(c);
  animator->SetTrigger("Go");
  Frames(10);
  EXPECT_EQ(Current(), "Idle");
  EXPECT_TRUE(animator->GetTrigger("Go"));
  animator->SetBool("Ready", true);
  Frames(1);
  EXPECT_EQ(Current(), "Walk");
  Frames(1);
  EXPECT_EQ(Current(), "Hit");
  EXPECT_FALSE(animator->GetTrigger("Go"));
}

// Each row puts a single condition on the way from Idle to Walk, runs its setter and then one
// frame. Greater and Less are strict: N = 1 is not Less than 1, and F = 0.5 is not Greater than
// 0.5.
TEST_F(AnimTest, ConditionsOnIntBoolAndFloatParameters) {
  struct Case {
    const char* parameter;
    ConditionMode mode;
    float threshold;
    // A setter that does nothing tests the parameter's default, which is 0 for N and false for B.
    void (*set)(Animator&);
    bool moves;
  };
  const Case cases[] = {
      {"N", ConditionMode::Equals, 3, [](Animator& a) { a.SetInteger("N", 3); }, true},
      {"N", ConditionMode::Equals, 3, [](Animator& a) { a.SetInteger("N", 2); }, false},
      {"N", ConditionMode::NotEqual, 3, [](Animator& a) { a.SetInteger("N", 2); }, true},
      {"N", ConditionMode::NotEqual, 0, [](Animator&) {}, false},
      {"N", ConditionMode::Greater, 1, [](Animator& a) { a.SetInteger("N", 2); }, true},
      {"N", ConditionMode::Less, 1, [](Animator& a) { a.SetInteger("N", 1); }, false},
      {"B", ConditionMode::If, 0, [](Animator& a) { a.SetBool("B", true); }, true},
      {"B", ConditionMode::If, 0, [](Animator&) {}, false},
      {"B", ConditionMode::IfNot, 0, [](Animator&) {}, true},
      {"B", ConditionMode::IfNot, 0, [](Animator& a) { a.SetBool("B", true); }, false},
      {"F", ConditionMode::Greater, 0.5f, [](Animator& a) { a.SetFloat("F", 0.6f); }, true},
      {"F", ConditionMode::Greater, 0.5f, [](Animator& a) { a.SetFloat("F", 0.5f); }, false},
      {"F", ConditionMode::Less, 0.5f, [](Animator& a) { a.SetFloat("F", 0.4f); }, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    auto c = TwoStates();
    c->AddInt("N");
    c->AddBool("B");
    c->AddFloat("F");
    c->When(c->AddTransition(0, 0, 1), k.parameter, k.mode, k.threshold);
    Animator* a = Rig(c);
    k.set(*a);
    Frames(1);
    EXPECT_EQ(Current(), k.moves ? "Walk" : "Idle") << "case " << i;
    // Every row builds its own rig, so the old hierarchy is destroyed before the next one is made.
    Destroy(root);
  }
}

TEST_F(AnimTest, AnyStateTransitionsLeaveEveryStateButNotTheirOwnTarget) {
  auto c = TwoStates();
  const int hit = c->AddState(0, "Hit", Slide("hit", 1.f, false, "Arm", 0.f, 1.f));
  c->AddTrigger("Hit");
  c->AddTrigger("Walk");
  c->When(c->AddAnyStateTransition(0, hit), "Hit", ConditionMode::If);
  c->When(c->AddTransition(0, 0, 1), "Walk", ConditionMode::If);
  Rig(c);
  animator->SetTrigger("Hit");
  Frames(1);
  EXPECT_EQ(Current(), "Hit");
  // Sixteen frames bring Hit to 16/64 = 0.25 and the next one to 17/64, just above the bound
  // checked below. A restart would have put the time back to 0.
  Frames(16);
  animator->SetTrigger("Hit");
  Frames(1);
  EXPECT_EQ(Current(), "Hit");
  EXPECT_GT(animator->CurrentState().normalizedTime, 0.25f) << "not a transition to itself";
  EXPECT_TRUE(animator->GetTrigger("Hit")) << "a transition not taken consumes nothing";

  // No trigger is set here: the one refused above is still pending, and the any-state transition
  // takes it as soon as the current state is no longer its own target.
  animator->Play("Walk");
  Frames(1);
  EXPECT_EQ(Current(), "Hit") << "from any state, Walk included";
}

TEST_F(AnimTest, AnAnyStateTransitionToItselfRestartsWhenAllowed) {
  auto c = TwoStates();
  c->AddTrigger("Reset");
  auto& t = c->AddAnyStateTransition(0, 1);
  // Without this flag, the second trigger would be left pending, because Walk is already the
  // current state.
  t.canTransitionToSelf = true;
  c->When(t, "Reset", ConditionMode::If);
  Rig(c);
  animator->SetTrigger("Reset");
  // The first frame enters Walk and the other nineteen advance it to 19/64, so the 0 read at the
  // end can only come from a restart. It is exactly 0 because the frame that takes a transition
  // does not advance the state it enters.
  Frames(20);
  EXPECT_EQ(Current(), "Walk");
  animator->SetTrigger("Reset");
  Frames(1);
  EXPECT_FLOAT_EQ(animator->CurrentState().normalizedTime, 0.f);
}

TEST_F(AnimTest, ExitTimeOfAOneShotAndOfALoop) {
  // One shot: leaves at 0.75 with no conditions.
  {
    auto c = TwoStates(false);
    // The last two arguments are the fade duration, 0 for an immediate switch, and the exit time
    // in normalized units.
    c->AddTransition(0, 0, 1, 0.f, 0.75f);
    Rig(c);
    Frames(47);  // 47/64 < 0.75
    EXPECT_EQ(Current(), "Idle");
    Frames(1);  // 48/64 = 0.75
    EXPECT_EQ(Current(), "Walk");
    Destroy(root);
  }
  // Loop: exit time 0.5 with a condition that comes true at 0.75 waits for 1.5.
  {
    auto c = TwoStates(true);
    c->AddBool("Go");
    // On a loop, the exit time comes round once per turn, at 0.5, 1.5 and so on. A condition that
    // turns true between two of these points has to wait for the next.
    c->When(c->AddTransition(0, 0, 1, 0.f, 0.5f), "Go", ConditionMode::If);
    Rig(c);
    Frames(48);
    animator->SetBool("Go", true);
    Frames(47);  // 95/64 < 1.5
    EXPECT_EQ(Current(), "Idle");
    Frames(1);  // 96/64 = 1.5
    EXPECT_EQ(Current(), "Walk");
  }
}

TEST_F(AnimTest, NormalizedTimeIsNotWrapped) {
  for (bool loop : {true, false}) {
    Rig(TwoStates(loop));
    animator->Play("Walk");
    // 96/64 = 1.5 for both kinds of clip. The whole part counts the turns of a loop, and a
    // finished one-shot keeps counting past 1, so code can wait for any time beyond the end.
    Frames(96);
    EXPECT_FLOAT_EQ(animator->CurrentState().normalizedTime, 1.5f) << "loop " << loop;
    EXPECT_FLOAT_EQ(animator->CurrentState().length, 1.f);
    Destroy(root);
  }
}

TEST_F(AnimTest, PlayFromATimeCrossesALaterTimeOnTheExpectedFrame) {
  // The shell reload: played from 0.1, credited as it passes 0.8.
  Rig(TwoStates(false));
  animator->Play("Walk", 0, 0.1f);
  EXPECT_EQ(Current(), "Walk") << "Play shows at once";
  EXPECT_FLOAT_EQ(animator->CurrentState().normalizedTime, 0.1f);
  int frame = 0;
  // The limit of 100 frames ends the loop if the time never advances. After 44 frames the time is
  // 0.1 + 0.6875 = 0.7875, still short of 0.8.
  while (animator->CurrentState().normalizedTime < 0.8f && frame < 100) {
    Frames(1);
    ++frame;
  }
  EXPECT_EQ(frame, 45);  // first n with 0.1 + n/64 >= 0.8
}

TEST_F(AnimTest, PlayWithATimeRestartsTheCurrentStateAndWithoutOneKeepsIt) {
  Rig(TwoStates());
  animator->Play("Walk");
  Frames(32);
  // Naming the state that is already playing, with no time given, leaves it at 32/64 = 0.5.
  // Passing a time, even 0, is what asks for a restart.
  animator->Play("Walk");
  EXPECT_FLOAT_EQ(animator->CurrentState().normalizedTime, 0.5f);
  animator->Play("Walk", 0, 0.f);
  EXPECT_FLOAT_EQ(animator->CurrentState().normalizedTime, 0.f);
  // Layer -1 names no particular layer; the state is found on the only one there is. The new time
  // can be read at once, with no frame run in between.
  animator->Play("Idle", -1, 0.25f);
  EXPECT_EQ(Current(), "Idle");
  EXPECT_FLOAT_EQ(animator->CurrentState().normalizedTime, 0.25f);
}

TEST_F(AnimTest, HalfWayThroughACrossfadeTheBoneIsHalfWayAndTheSourceStaysCurrent) {
  Rig(TwoStates());
  Frames(1);
  EXPECT_FLOAT_EQ(ArmX(), 0.f);
  animator->CrossFade("Walk", 0.5f);
  // The fade counts from the call, so sixteen frames give a weight of 0.25 / 0.5 = 0.5 and the arm
  // stands at 0 * 0.5 + 10 * 0.5 = 5. Walk's own clock runs during the fade, while code asking for
  // the current state still gets Idle.
  Frames(16);  // 0.25 s of 0.5
  EXPECT_FLOAT_EQ(ArmX(), 5.f);
  EXPECT_EQ(Current(), "Idle");
  EXPECT_TRUE(animator->IsInTransition());
  EXPECT_EQ(animator->NextState().name, "Walk");
  EXPECT_FLOAT_EQ(animator->NextState().normalizedTime, 0.25f);
  // At 32 frames the fade is complete: Walk is promoted to current and the next-state slot becomes
  // invalid.
  Frames(16);
  EXPECT_EQ(Current(), "Walk");
  EXPECT_FALSE(animator->NextState().valid);
  EXPECT_FLOAT_EQ(ArmX(), 10.f);
}

TEST_F(AnimTest, ACrossfadeDuringACrossfadeStartsFromTheStateBeingEntered) {
  auto c = TwoStates();
  c->AddState(0, "Run", Slide("run", 1.f, true, "Arm", 20.f, 20.f));
  Rig(c);
  animator->CrossFade("Walk", 0.5f);
  Frames(16);
  // The interrupted fade is cut short: Walk, which was being entered, becomes the source at once
  // and Idle the new target. The half-mixed pose is not kept as a starting point.
  animator->CrossFade("Idle", 0.5f);
  EXPECT_EQ(Current(), "Walk");
  EXPECT_FLOAT_EQ(animator->CurrentState().normalizedTime, 0.25f) << "it keeps its time";
  EXPECT_EQ(animator->NextState().name, "Idle");
  animator->CrossFade("Run", 0.25f);
  // The second interruption makes Idle the source, and 8/64 s is half of the 0.25 s fade, so the
  // arm is midway between 0 and 20. With Walk still the source, it would read 15.
  Frames(8);
  EXPECT_FLOAT_EQ(ArmX(), 10.f);  // half-way from Idle to Run
}

TEST_F(AnimTest, ATransitionCrossfadesOverItsDuration) {
  auto c = TwoStates();
  c->AddTrigger("Go");
  c->When(c->AddTransition(0, 0, 1, 0.25f), "Go", ConditionMode::If);
  Rig(c);
  animator->SetTrigger("Go");
  // This frame only starts the fade. Unlike a direct CrossFade call, it adds no fade time, so the
  // half-way point comes eight frames later: 0.125 s of 0.25.
  Frames(1);
  EXPECT_EQ(Current(), "Idle");
  EXPECT_EQ(animator->NextState().name, "Walk");
  Frames(8);
  EXPECT_FLOAT_EQ(ArmX(), 5.f);
  Frames(8);
  EXPECT_EQ(Current(), "Walk");
}

// A bone keyed by some state of the controller is written in every state, from the clip or from
// its rest pose. A bone that no clip keys is left to other code.
TEST_F(AnimTest, BonesThePlayingStateDoesNotKeyTakeTheirRestPose) {
  auto c = std::make_shared<AnimatorController>();
  c->AddLayer("Base");
  c->AddState(0, "Reach", Slide("reach", 1.f, true, "Leg", 3.f, 3.f));
  c->AddState(0, "Wave", Slide("wave", 1.f, true, "Arm", 7.f, 7.f));
  Rig(c);
  hand->transform().SetLocalPosition(Vec3(9.f, 1.f, 0.f));  // no clip keys the hand
  Frames(1);
  EXPECT_FLOAT_EQ(LegX(), 3.f);
  animator->Play("Wave");
  Frames(1);
  EXPECT_FLOAT_EQ(ArmX(), 7.f);
  EXPECT_FLOAT_EQ(LegX(), 0.f);
  // The whole vector is compared, since the rest pose has a y of -5 that a reset to zero would
  // lose.
  EXPECT_EQ(leg->transform().localPosition(), Vec3(0.f, -5.f, 0.f)) << "its rest pose";
  EXPECT_FLOAT_EQ(HandX(), 9.f) << "never written";
}

TEST_F(AnimTest, AMaskedLayerOverridesItsBonesByItsWeight) {
  auto c = std::make_shared<AnimatorController>();
  c->AddLayer("Base");
  auto base = std::make_shared<AnimationClip>("base", 1.f, true);
  base->KeyPosition("Arm", 0.f, Vec3(2.f, 0.f, 0.f)).KeyPosition("Leg", 0.f, Vec3(2.f, 0.f, 0.f));
  c->AddState(0, "Base", base);
  // The layer has a weight of 0.5 and a mask holding just the arm: 2 + (6 - 2) * 0.5 = 4.
  c->AddLayer("Arms", 0.5f, {"Arm"});
  auto upper = std::make_shared<AnimationClip>("upper", 1.f, true);
  // The upper clip keys the leg as well, so a leg that stays at 2 proves the mask works and not
  // merely that a key is absent.
  upper->KeyPosition("Arm", 0.f, Vec3(6.f, 0.f, 0.f)).KeyPosition("Leg", 0.f, Vec3(6.f, 0.f, 0.f));
  c->AddState(1, "Hold", upper);
  Rig(c);
  Frames(1);
  EXPECT_FLOAT_EQ(ArmX(), 4.f);
  EXPECT_FLOAT_EQ(LegX(), 2.f) << "outside the mask";
  // Weights can change while playing. At 1 the layer replaces the base on its bones, and at 0 the
  // base shows through unchanged.
  animator->SetLayerWeight(1, 1.f);
  Frames(1);
  EXPECT_FLOAT_EQ(ArmX(), 6.f);
  animator->SetLayerWeight(1, 0.f);
  Frames(1);
  EXPECT_FLOAT_EQ(ArmX(), 2.f);
}

// Writes the arm's rotation after the animation, as the avatars write their spines.
class SpineWriter : public Component {
 public:
  // All three angles are set, so the clip's 45 degrees around z must vanish too. This holds only
  // while the animator writes its pose before LateUpdate runs in the same frame.
  void LateUpdate() override { gameObject().transform().Find("Arm")->SetLocalEulerAngles(Vec3(30.f, 0.f, 0.f)); }
};

TEST_F(AnimTest, ALateUpdateWriteToABoneStays) {
  auto c = std::make_shared<AnimatorController>();
  c->AddLayer("Base");
  auto clip = std::make_shared<AnimationClip>("bend", 1.f, true);
  clip->KeyEuler("Arm", 0.f, Vec3(0.f, 0.f, 45.f));
  c->AddState(0, "Bend", clip);
  Rig(c);
  root->AddComponent<SpineWriter>();
  Frames(3);
  const Vec3 e = arm->transform().localEulerAngles();
  EXPECT_NEAR(e.x, 30.f, 1e-3f);
  EXPECT_NEAR(e.z, 0.f, 1e-3f);
}

TEST_F(AnimTest, AFixedFrameTimeGivesBitIdenticalPoses) {
  // Each run builds its own runtime, hierarchy and controller from the same options, so the two
  // runs share no animation state.
  auto run = [] {
    Runtime peer(AnimTest::Options());
    SceneObject* r = SceneObject::Create("Root");
    SceneObject* a = SceneObject::Create("Arm", r);
    auto c = std::make_shared<AnimatorController>();
    c->AddLayer("Base");
    // The length of 0.7 and the key at 0.33 do not fall on multiples of 1/64, so frames sample
    // between keys and the loop wraps in the middle of a frame, where rounding differences would
    // show.
    auto swing = std::make_shared<AnimationClip>("swing", 0.7f, true);
    swing->KeyEuler("Arm", 0.f, Vec3(10.f, 20.f, 0.f))
        .KeyEuler("Arm", 0.33f, Vec3(-40.f, 5.f, 12.f))
        .KeyEuler("Arm", 0.7f, Vec3(10.f, 20.f, 0.f))
        .KeyPosition("Arm", 0.f, Vec3(0.1f))
        .KeyPosition("Arm", 0.7f, Vec3(0.3f, 0.2f, 0.1f));
    c->AddState(0, "Swing", swing);
    c->AddState(0, "Still", Slide("still", 1.f, true, "Arm", 1.f, 2.f));
    auto* anim = r->AddComponent<Animator>(c);
    std::vector<float> out;
    for (int i = 0; i < 90; ++i) {
      // Switching at frame 40 makes the 90 frames cover plain sampling, a fade of about 19 frames
      // and the state after it.
      if (i == 40) anim->CrossFade("Still", 0.3f);
      peer.Frame();
      const Quat q = a->transform().localRotation();
      const Vec3 p = a->transform().localPosition();
      out.insert(out.end(), {q.w, q.x, q.y, q.z, p.x, p.y, p.z});
    }
    return out;
  };
  const std::vector<float> first = run();
  const std::vector<float> second = run();
  // The sizes must match before the comparison below, which reads as many floats from the second
  // run as the first one holds.
  ASSERT_EQ(first.size(), second.size());
  // Comparing bytes is stricter than comparing floats: 0 and -0 count as different.
  EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

TEST_F(AnimTest, ScaledGameTimeDrivesItAndDeactivationKeepsParametersAndState) {
  auto c = TwoStates();
  c->AddFloat("Speed");
  Rig(c);
  animator->Play("Walk");
  animator->SetFloat("Speed", 2.5f);
  Time::SetTimeScale(0.5f);
  // 32 frames are half a second of unscaled time, and the scale of 0.5 turns them into 0.25 of the
  // clip.
  Frames(32);
  EXPECT_FLOAT_EQ(animator->CurrentState().normalizedTime, 0.25f);
  Time::SetTimeScale(1.f);
  root->SetActive(false);
  // Had these ten frames counted, the time below would be about 0.41 instead of 0.25.
  Frames(10);
  root->SetActive(true);
  EXPECT_EQ(Current(), "Walk");
  EXPECT_FLOAT_EQ(animator->CurrentState().normalizedTime, 0.25f) << "an inactive animator does not advance";
  EXPECT_FLOAT_EQ(animator->GetFloat("Speed"), 2.5f);
}

TEST_F(AnimTest, AStateSpeedAndItsMultiplierParameter) {
  auto c = TwoStates();
  c->AddFloat("Rate", 1.f);
  // Walk's speed is multiplied by Rate, which is read as it plays: set to 2 after Play, it makes
  // sixteen frames cover 0.5 of the clip instead of 0.25.
  c->SetSpeedParameter(0, 1, "Rate");
  Rig(c);
  animator->Play("Walk");
  animator->SetFloat("Rate", 2.f);
  Frames(16);
  EXPECT_FLOAT_EQ(animator->CurrentState().normalizedTime, 0.5f);
}

TEST_F(AnimTest, UnknownStatesAndParametersWarnOnceAndChangeNothing) {
  Rig(TwoStates());
  engine::testing::LogCapture log;
  animator->Play("Walk");
  Frames(8);
  // Play and CrossFade ask for the same missing state six times in all, yet one warning is
  // expected, so a call repeated every frame cannot flood the log.
  for (int i = 0; i < 3; ++i) {
    animator->Play("AK47Hit");
    animator->CrossFade("AK47Hit", 0.2f);
    animator->SetTrigger("Shoot");
    animator->SetFloat("Forward", 1.f);
  }
  EXPECT_EQ(Current(), "Walk");
  // 8/64 = 0.125 shows that the failed calls neither restarted nor moved the playing state.
  EXPECT_FLOAT_EQ(animator->CurrentState().normalizedTime, 0.125f);
  EXPECT_EQ(log.Count("no state \"AK47Hit\""), 1);
  EXPECT_EQ(log.Count("no parameter \"Shoot\""), 1);
  EXPECT_EQ(log.Count("no parameter \"Forward\""), 1);
  EXPECT_FALSE(animator->GetTrigger("Shoot"));
  // Asking for a layer that does not exist gives an invalid state.
  EXPECT_FALSE(animator->CurrentState(3).valid);
  Frames(1);
  EXPECT_EQ(Current(), "Walk");
}

TEST_F(AnimTest, AConditionOnAnUnknownParameterNeverHolds) {
  // A misspelt name in a controller given as data must not leave a transition
  // that fires on every frame.
  auto c = TwoStates();
  c->AddTrigger("Reload");
  // The capture starts before the conditions are added, because the error is logged at that moment
  // and not when the controller plays.
  engine::testing::LogCapture log;
  c->When(c->AddAnyStateTransition(0, 1), "Relaod", ConditionMode::If);
  // When returns the transition, so conditions can be chained, and all of them must hold. The
  // unknown one keeps this transition shut even with Reload set.
  c->When(c->When(c->AddTransition(0, 0, 1), "Reload", ConditionMode::If), "Relaod", ConditionMode::If);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "no parameter \"Relaod\""));
  Rig(c);
  Frames(3);
  EXPECT_EQ(Current(), "Idle");
  animator->SetTrigger("Reload");
  Frames(3);
  EXPECT_EQ(Current(), "Idle");
  EXPECT_TRUE(animator->GetTrigger("Reload")) << "a transition that cannot fire consumes nothing";
}

TEST_F(AnimTest, AParameterOfAnotherTypeIsRefused) {
  auto c = TwoStates();
  c->AddInt("HoldingType");
  Rig(c);
  engine::testing::LogCapture log;
  animator->SetFloat("HoldingType", 2.f);
  // The refused float write leaves the parameter usable, and a write of the right type takes
  // effect.
  animator->SetInteger("HoldingType", 3);
  EXPECT_EQ(animator->GetInteger("HoldingType"), 3);
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "\"HoldingType\" is an int, not a float"));
}

TEST_F(AnimTest, AnimatorsAdvanceHeadlessInTheAnimationPhase) {
  ASSERT_TRUE(runtime.headless());
  Rig(TwoStates());
  Frames(1);
  EXPECT_EQ(AnimationSystem::Get().trackedCount(), 1u);
  // The clip is one second long, so one frame's duration is also its normalized time.
  EXPECT_FLOAT_EQ(animator->CurrentState().normalizedTime, kFrame);
  Destroy(root);
  Frames(1);
  EXPECT_EQ(AnimationSystem::Get().trackedCount(), 0u);
}

}  // namespace
