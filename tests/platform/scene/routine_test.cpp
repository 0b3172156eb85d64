/*
 * Checks where in the frame a coroutine routine resumes and what ends it. A Host component logs
 * its own frame hooks, and routines started on it write to the same log, so one list shows how the
 * two interleave. A started routine runs at once up to its first unfinished wait; after that Frame
 * and RunFrames drive it.
 */
#include <gtest/gtest.h>

#include "platform/scene/runtime.h"

using namespace engine;

namespace {

struct Host : Component {
  std::vector<std::string> log;
  void FixedUpdate() override { log.push_back("fixed"); }
  void Update() override { log.push_back("update"); }
  void LateUpdate() override { log.push_back("late"); }
};

class RoutineTest : public ::testing::Test {
 protected:
  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = 0.02f;  // exactly one physics step per frame
    return o;
  }
  Runtime runtime{Options()};
  // Declared after runtime because members are built in order and making an object needs the
  // runtime in place.
  Host* host = SceneObject::Create("host")->AddComponent<Host>();
};

Routine Waits(Host* h) {
  h->log.push_back("begin");
  co_await WaitForNextFrame{};
  h->log.push_back("after-frame");
  co_await WaitForFixedUpdate{};
  h->log.push_back("after-fixed");
  co_await WaitForEndOfFrame{};
  h->log.push_back("end-of-frame");
}

TEST_F(RoutineTest, RunsAtOnceToFirstWaitThenEachWaitAtItsPlaceInTheFrame) {
  runtime.Frame();  // Start has run
  host->log.clear();
  host->StartRoutine(Waits(host));
  EXPECT_EQ(host->log, (std::vector<std::string>{"begin"}));
  host->log.clear();
  runtime.Frame();
  runtime.Frame();
  // The frame wait ends between Update and LateUpdate. By then the physics step of frame 1 is
  // past, so the fixed wait lasts until just after FixedUpdate in frame 2, and the last wait ends
  // after LateUpdate of that same frame.
  EXPECT_EQ(host->log, (std::vector<std::string>{"fixed", "update", "after-frame", "late",  // frame 1
                                                 "fixed", "after-fixed", "update", "late", "end-of-frame"}));
}

Routine Timed(Host* h, float seconds, bool real) {
  if (real) {
    co_await WaitForSecondsRealtime{seconds};
  } else {
    co_await WaitForSeconds{seconds};
  }
  h->log.push_back(real ? "real" : "game");
}

// At half speed a 0.02 s frame adds 0.01 s of game time, so after all 11 frames 0.11 s have passed
// and the game wait of 0.1 s is over as well.
TEST_F(RoutineTest, GameSecondsFollowTimeScaleRealSecondsDoNot) {
  Time::SetTimeScale(0.5f);
  host->StartRoutine(Timed(host, 0.1f, false));
  host->StartRoutine(Timed(host, 0.1f, true));
  // Asks for exactly one entry, so a routine that resumed twice would fail too.
  auto has = [&](const char* s) { return std::count(host->log.begin(), host->log.end(), s) == 1; };
  runtime.RunFrames(6);  // 0.12 s real, 0.06 s game
  EXPECT_TRUE(has("real"));
  EXPECT_FALSE(has("game"));
  runtime.RunFrames(5);
  EXPECT_TRUE(has("game"));
}

// Takes a pointer so that the test can change the flag while the routine is suspended; the flag
// has to outlive the wait.
Routine UntilFlag(Host* h, bool* flag) {
  co_await WaitUntil{[flag] { return *flag; }};
  h->log.push_back("flag");
}

TEST_F(RoutineTest, PredicateWaitChecksEveryFrame) {
  bool flag = false;
  host->StartRoutine(UntilFlag(host, &flag));
  runtime.RunFrames(3);
  EXPECT_EQ(std::count(host->log.begin(), host->log.end(), "flag"), 0);
  flag = true;
  runtime.Frame();
  EXPECT_EQ(std::count(host->log.begin(), host->log.end(), "flag"), 1);
}

// Counts one run at the start and one per frame after it. The loop has no exit, so the routine
// ends only by being stopped from outside.
Routine Forever(int* counter) {
  for (;;) {
    ++*counter;
    co_await WaitForNextFrame{};
  }
}

// Each routine ends in its own way: a with its object, b with its disabled component, c through
// its handle. All three stand at 2 after the start and one frame, and must stay there.
TEST_F(RoutineTest, StopsWithOwnerDestroyedOrDisabledOrThroughHandle) {
  int a = 0, b = 0, c = 0;
  auto* other = SceneObject::Create("other")->AddComponent<Host>();
  auto* third = SceneObject::Create("third")->AddComponent<Host>();
  host->StartRoutine(Forever(&a));
  other->StartRoutine(Forever(&b));
  RoutineHandle h = third->StartRoutine(Forever(&c));
  runtime.Frame();
  EXPECT_EQ(a, 2);
  Destroy(&host->gameObject());
  other->SetEnabled(false);
  h.Stop();
  EXPECT_FALSE(h.IsRunning());
  runtime.RunFrames(3);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 2);
  // A disabled component cannot start one.
  EXPECT_FALSE(other->StartRoutine(Forever(&b)));
}

Routine Tagged(std::vector<int>* order, int id) {
  co_await WaitForNextFrame{};
  order->push_back(id);
}

// Routines 1 and 3 share a component and 2 sits on another, so the result 1, 2, 3 shows that
// resuming is not grouped by component.
TEST_F(RoutineTest, DueRoutinesResumeInStartOrder) {
  std::vector<int> order;
  auto* second = SceneObject::Create("second")->AddComponent<Host>();
  second->StartRoutine(Tagged(&order, 1));
  host->StartRoutine(Tagged(&order, 2));
  second->StartRoutine(Tagged(&order, 3));
  runtime.Frame();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

Routine Child(Host* h) {
  h->log.push_back("child-begin");
  co_await WaitForNextFrame{};
  h->log.push_back("child-end");
}
Routine Parent(Host* h) {
  // The child begins inside the parent's own start, and the parent goes on in the same frame in
  // which the child ends.
  co_await Child(h);
  h->log.push_back("parent-after-child");
  // The host is passed as a parameter, not captured: parameters are copied into the coroutine,
  // while captures would live in the temporary lambda, which is gone after this statement.
  RoutineHandle quick = h->StartRoutine([](Host* x) -> Routine {
    x->log.push_back("quick");
    co_return;
  }(h));
  co_await quick;  // already finished: no wait
  h->log.push_back("parent-done");
}

TEST_F(RoutineTest, WaitsForAnotherRoutine) {
  host->StartRoutine(Parent(host));
  EXPECT_EQ(host->log, (std::vector<std::string>{"child-begin"}));
  host->log.clear();
  runtime.Frame();
  std::vector<std::string> want{"child-end", "parent-after-child", "quick", "parent-done"};
  std::vector<std::string> got;
  // Leaves out the host's own fixed, update and late entries.
  for (auto& s : host->log)
    if (s.rfind("child", 0) == 0 || s.rfind("parent", 0) == 0 || s == "quick") got.push_back(s);
  EXPECT_EQ(got, want);
}

TEST_F(RoutineTest, InvokeRunsAfterDelayUnlessOwnerGoes) {
  int calls = 0;
  host->Invoke([&] { ++calls; }, 0.1f);
  auto* other = SceneObject::Create("other")->AddComponent<Host>();
  // Adds 100 so that a wrong call would show as 101 instead of 1.
  other->Invoke([&] { calls += 100; }, 0.1f);
  Destroy(&other->gameObject());
  runtime.RunFrames(10);
  EXPECT_EQ(calls, 1);
}

TEST(RoutineStop, RoutineStartedBeforeOnEnableStopsWhenItsOwnerIsDisabled) {
  struct Early : Component {
    int ticks = 0;
    Routine Tick() {
      for (;;) {
        ++ticks;
        co_await WaitForNextFrame{};
      }
    }
    // Awake comes before OnEnable, so the routine starts and its owner is disabled before OnEnable
    // could run. The single tick is the run up to the first wait.
    void Awake() override {
      StartRoutine(Tick());
      SetEnabled(false);
    }
  };
  Runtime runtime;
  auto* early = SceneObject::Create("early")->AddComponent<Early>();
  runtime.RunFrames(3);
  EXPECT_EQ(early->ticks, 1);
}

}  // namespace
