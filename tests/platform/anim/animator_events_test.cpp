// Animation events: which crossings fire, in what order, and handlers that
// play or destroy.
#include <functional>
#include <string>
#include <vector>

#include "anim_test_support.h"

using namespace anim_test;

namespace {

class Recorder : public Component, public AnimationEventReceiver {
 public:
  void OnAnimationEvent(const AnimationEvent& e) override {
    heard.push_back(e.name);
    frames.push_back(Time::frameCount());
    if (outlives) outlives->push_back(e.name);
    if (onEvent) onEvent(e);
  }
  std::vector<std::string> heard;
  std::vector<int> frames;
  std::function<void(const AnimationEvent&)> onEvent;
  // Also heard here, for checks after the object has gone.
  std::vector<std::string>* outlives = nullptr;
};

// One state "Swing" of `length` seconds with the given events, and an empty "Other".
std::shared_ptr<AnimatorController> WithEvents(float length, bool loop,
                                               std::vector<std::pair<float, const char*>> events) {
  auto clip = std::make_shared<AnimationClip>("swing", length, loop);
  clip->KeyPosition("Arm", 0.f, Vec3(0.f));
  for (auto& [time, name] : events) clip->AddEvent(time, name);
  auto c = std::make_shared<AnimatorController>();
  c->AddLayer("Base");
  c->AddState(0, "Swing", clip);
  c->AddState(0, "Other", nullptr);
  return c;
}

class AnimEventsTest : public AnimTest {
 protected:
  Recorder* Listen() { return root->AddComponent<Recorder>(); }
};

TEST_F(AnimEventsTest, EachCrossingFiresOnceAtTheStartTheMiddleAndTheEnd) {
  Rig(WithEvents(1.f, false, {{0.f, "Start"}, {0.5f, "OnHit"}, {1.f, "End"}}));
  Recorder* r = Listen();
  Frames(1);
  EXPECT_EQ(r->heard, (std::vector<std::string>{"Start"}));
  Frames(31);  // 32/64 = 0.5
  EXPECT_EQ(r->heard, (std::vector<std::string>{"Start", "OnHit"}));
  EXPECT_EQ(r->frames.back(), 32);
  Frames(32);
  EXPECT_EQ(r->heard, (std::vector<std::string>{"Start", "OnHit", "End"}));
  Frames(64);
  EXPECT_EQ(r->heard.size(), 3u) << "a one-shot holding its end fires nothing more";
}

TEST_F(AnimEventsTest, ALoopFiresItsEventsAgainAcrossTheWrap) {
  Rig(WithEvents(0.5f, true, {{0.f, "Loop"}, {0.4f, "Step"}}));
  Recorder* r = Listen();
  Frames(64);  // two loops: 0, 0.4, 0.5, 0.9, 1.0
  EXPECT_EQ(r->heard, (std::vector<std::string>{"Loop", "Step", "Loop", "Step", "Loop"}));
}

TEST_F(AnimEventsTest, TwoEventsInOneLongFrameFireInOrder) {
  Rig(WithEvents(1.f, true, {{0.2f, "PlayShellSound"}, {0.3f, "PlayTimedReloadSound"}, {0.9f, "Late"}}));
  Recorder* r = Listen();
  runtime.SetFixedFrameTime(0.5f);
  Frames(1);
  EXPECT_EQ(r->heard, (std::vector<std::string>{"PlayShellSound", "PlayTimedReloadSound"}));
  Frames(1);  // 0.5 .. 1.0, then 1.0 .. 1.5 wraps into the next loop
  Frames(1);
  EXPECT_EQ(r->heard, (std::vector<std::string>{"PlayShellSound", "PlayTimedReloadSound", "Late", "PlayShellSound",
                                                "PlayTimedReloadSound"}));
}

TEST_F(AnimEventsTest, OnlyTheCurrentStateFires) {
  auto c = WithEvents(1.f, false, {{0.1f, "FromSwing"}});
  auto other = std::make_shared<AnimationClip>("other", 1.f, false);
  other->AddEvent(0.1f, "FromOther");
  c->AddState(0, "Third", other);
  Rig(c);
  Recorder* r = Listen();
  animator->Play("Third");
  animator->CrossFade("Swing", 0.5f);
  Frames(16);  // the state being left is current; its event fires, the next one's does not
  EXPECT_EQ(r->heard, (std::vector<std::string>{"FromOther"}));
}

TEST_F(AnimEventsTest, AStateLeftInItsFirstUpdateFiresNothingTwice) {
  // The crossfade away begins on the state's first update; the event at the
  // end of that update must not fire again on the next.
  auto c = WithEvents(1.f, false, {{0.f, "Start"}, {kFrame, "AtTheFirstFrame"}});
  c->AddBool("Go", true);
  c->When(c->AddTransition(0, 0, 1, 0.5f), "Go", ConditionMode::If);
  Rig(c);
  Recorder* r = Listen();
  Frames(8);
  EXPECT_EQ(r->heard, (std::vector<std::string>{"Start", "AtTheFirstFrame"}));
}

TEST_F(AnimEventsTest, AHandlerThatPlaysDropsTheRestOfThatStatesEvents) {
  Rig(WithEvents(1.f, false, {{0.1f, "First"}, {0.2f, "Second"}}));
  Recorder* r = Listen();
  r->onEvent = [this](const AnimationEvent&) { animator->Play("Other"); };
  runtime.SetFixedFrameTime(0.25f);
  Frames(1);
  EXPECT_EQ(r->heard, (std::vector<std::string>{"First"}));
  EXPECT_EQ(Current(), "Other");
  Frames(2);
  EXPECT_EQ(Current(), "Other");
}

TEST_F(AnimEventsTest, AHandlerThatDestroysTheObjectEndsTheDispatch) {
  Rig(WithEvents(1.f, false, {{0.1f, "First"}, {0.2f, "Second"}}));
  Recorder* r = Listen();
  Recorder* second = Listen();
  std::vector<std::string> first, other;
  r->outlives = &first;
  second->outlives = &other;
  Ref<SceneObject> rootRef(root);
  r->onEvent = [this](const AnimationEvent&) { Destroy(root); };
  runtime.SetFixedFrameTime(0.25f);
  Frames(3);
  EXPECT_FALSE(rootRef);
  // The first receiver heard the first event and destroyed the object: nobody hears more.
  EXPECT_EQ(first, (std::vector<std::string>{"First"}));
  EXPECT_TRUE(other.empty());
}

TEST_F(AnimEventsTest, EveryReceiverOfTheObjectHearsEachEventAndDisabledOnesDoNot) {
  Rig(WithEvents(1.f, false, {{0.f, "Take"}}));
  Recorder* a = Listen();
  Recorder* b = Listen();
  Recorder* off = Listen();
  off->SetEnabled(false);
  Recorder* elsewhere = arm->AddComponent<Recorder>();
  Frames(2);
  EXPECT_EQ(a->heard.size(), 1u);
  EXPECT_EQ(b->heard.size(), 1u);
  EXPECT_TRUE(off->heard.empty());
  EXPECT_TRUE(elsewhere->heard.empty());
}

}  // namespace
