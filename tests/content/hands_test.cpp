// The first-person hands: where they sit, what their own states do, and the
// weapon controller's states and events added as data.
#include "content/figures/hands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/anim/animator.h"
#include "platform/scene/runtime.h"
#include "platform/testing/log_capture.h"

using namespace engine;
using namespace engine::anim;

namespace {

// Keeps the event names in the order they arrive, duplicates included, so a test can check both
// the order and how often each one fired.
class Heard : public Component, public AnimationEventReceiver {
 public:
  void OnAnimationEvent(const AnimationEvent& e) override { names.push_back(e.name); }
  std::vector<std::string> names;
};

class HandsTest : public ::testing::Test {
 protected:
  static RuntimeOptions Options() {
    RuntimeOptions o;
    // With every frame pinned to 1/60 s, a frame count is a length of time: RunFrames(40) is about
    // 0.67 s however fast the machine runs.
    o.fixedFrameTime = 1.f / 60.f;
    return o;
  }
  // The pointers below are null until this has run, so each test calls it before State() or
  // BobPosition(). "HandsModel" has to be found by that name, since the result is dereferenced at
  // once.
  void Build(const content::HandsExtra& extra = {}) {
    camera = SceneObject::Create("FpsCamera");
    camera->transform().SetPosition(Vec3(0.f, 1.6f, 0.f));
    hands = content::BuildFirstPersonHands(*camera, extra);
    model = &hands->transform().Find("HandsModel")->gameObject();
    animator = model->GetComponent<Animator>();
  }
  std::string State() { return std::string(animator->CurrentState(0).name); }
  Vec3 BobPosition() { return model->transform().Find("Bob")->localPosition(); }

  Runtime runtime{Options()};
  SceneObject* camera = nullptr;
  SceneObject* hands = nullptr;
  SceneObject* model = nullptr;
  Animator* animator = nullptr;
};

TEST_F(HandsTest, TwoArmsInFrontOfTheCameraSizedForTheSwayScale) {
  Build();
  EXPECT_EQ(hands->transform().localScale(), content::kHandsScale);
  ASSERT_NE(animator, nullptr);
  runtime.RunFrames(40);  // past "Take"
  for (const char* side : {"LeftArm", "RightArm"}) {
    Transform* arm = model->transform().Find(std::string("Bob/") + side);
    ASSERT_NE(arm, nullptr);
    // In the camera's own space z is the distance ahead and a negative y is below the eyes, so the
    // limits do not depend on the camera standing 1.6 m up.
    const Vec3 p = camera->transform().InverseTransformPoint(arm->position());
    EXPECT_GT(p.z, 0.2f) << side;
    EXPECT_LT(p.z, 0.5f) << side;
    EXPECT_LT(p.y, -0.1f) << side;
    // Both sides are booleans: the left arm must have a negative x and the right arm must not. The
    // std::string makes this compare text, not pointers.
    EXPECT_EQ(p.x < 0.f, side == std::string("LeftArm"));
    // Forearms are boxes a few centimetres thick and 40 long, whatever the scale above them.
    const Vec3 size = arm->GetChild(0)->lossyScale();
    EXPECT_NEAR(size.x, 0.085f, 0.01f) << side;
    EXPECT_NEAR(size.z, 0.4f, 0.04f) << side;
  }
}

TEST_F(HandsTest, TheyComeUpIntoAStateTaggedTakeAndKickOnShoot) {
  Build();
  runtime.RunFrames(1);
  EXPECT_EQ(State(), "Take");
  EXPECT_TRUE(animator->CurrentState(0).IsTag("Take"));
  runtime.RunFrames(30);
  EXPECT_EQ(State(), "Idle");
  // "Idle" carries the "Take" tag too, so a check for that tag still holds once the hands have
  // come up.
  EXPECT_TRUE(animator->CurrentState(0).IsTag("Take"));
  EXPECT_GE(animator->CurrentState(0).normalizedTime, 0.9f) << "ready to shoot";
  animator->SetTrigger("Shoot");
  runtime.RunFrames(1);
  EXPECT_EQ(State(), "Shoot");
  runtime.RunFrames(20);
  EXPECT_EQ(State(), "Idle");
}

TEST_F(HandsTest, WalkingBobsThemAtThePaceOfTheStick) {
  Build();
  runtime.RunFrames(10);
  EXPECT_EQ(BobPosition(), Vec3(0.f));
  animator->SetBool("Walking", true);
  animator->SetFloat("WalkSpeed", 0.5f);
  runtime.RunFrames(20);
  EXPECT_EQ(animator->CurrentState(1).name, "Walking");
  EXPECT_GT(glm::length(BobPosition()), 0.01f);
  // Measures how far the walk advances in 10 frames. The subtraction only means something while
  // layer 1 stays in the same state between the two readings.
  auto advance = [&] {
    const float before = animator->CurrentState(1).normalizedTime;
    runtime.RunFrames(10);
    return animator->CurrentState(1).normalizedTime - before;
  };
  const float slow = advance();
  animator->SetFloat("WalkSpeed", 1.f);
  EXPECT_NEAR(advance(), 2.f * slow, 1e-4f) << "twice the pace";
  animator->SetBool("Walking", false);
  runtime.RunFrames(20);
  EXPECT_EQ(BobPosition(), Vec3(0.f));
}

TEST_F(HandsTest, TheWeaponControllersStatesAndEventsComeAsData) {
  // The data mixes valid entries with two bad ones, a state that exists already and a transition
  // to an unknown state. Each should cost a warning while the rest still works.
  content::HandsExtra extra;
  extra.parameters = {{"WeaponId", ParameterType::Int}, {"Reload", ParameterType::Trigger}};
  extra.states = {
      {"AK47Hit", "", nullptr, 0.3f, false, {{0.1f, "OnHit"}, {0.2f, "PlayShellSound"}}},
      {"Reload", "Reload", nullptr, 1.f, false, {{0.5f, "PlayTimedReloadSound"}}},
      {"Idle", "Take"},  // there already
  };
  extra.transitions = {
      {"AK47Hit", "Idle", {}, 1.f, 0.05f},
      {"", "Reload", {{"Reload", ConditionMode::If}}, -1.f, 0.1f},
      {"Reload", "Idle", {}, 1.f, 0.1f},
      {"Reload", "Missing", {}, 1.f},
  };
  // Capturing starts before Build, because the warnings are logged while the hands are being
  // built.
  engine::testing::LogCapture log;
  Build(extra);
  // The receiver sits on the animator's own object and is added before the first frame, so it
  // misses no event.
  auto* heard = model->AddComponent<Heard>();
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "\"Idle\" is there already"));
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "no state \"Missing\""));
  runtime.RunFrames(40);

  animator->Play("AK47Hit");
  // 15 frames are 0.25 s, past both event times. Comparing the whole list also catches an event
  // that fires twice.
  runtime.RunFrames(15);
  EXPECT_EQ(heard->names, (std::vector<std::string>{"OnHit", "PlayShellSound"}));
  runtime.RunFrames(10);
  EXPECT_EQ(State(), "Idle");

  animator->SetTrigger("Reload");
  runtime.RunFrames(10);
  EXPECT_TRUE(animator->CurrentState(0).IsTag("Reload"));
  // With the 10 frames before, this makes 80 frames or 1.33 s, enough for the 1 s reload and its
  // 0.1 s blend back.
  runtime.RunFrames(70);
  EXPECT_EQ(State(), "Idle");
  EXPECT_EQ(heard->names.back(), "PlayTimedReloadSound");
  animator->SetInteger("WeaponId", 3);
  EXPECT_EQ(animator->GetInteger("WeaponId"), 3);
}

}  // namespace
