/*
 * Checks that the peers of one group keep their own statics, clock, prefs and folder while they
 * step together. The lambdas given to the group run where the chosen peer's thread-local state is
 * visible, which is how the tests read it.
 */
#include "platform/testing/peer_group.h"

#include <gtest/gtest.h>

#include "platform/core/time.h"
#include "platform/scene/runtime.h"
#include "platform/storage/prefs.h"
#include "platform/testing/log_capture.h"

using namespace engine;

namespace {

thread_local int tCounter = 0;

struct Counter : Component {
  void Update() override { ++tCounter; }
};

TEST(PeerGroup, PeersKeepSeparateStatics) {
  engine::testing::PeerGroup group(3, [](int peer) {
    tCounter = peer * 100;
    SceneObject::Create("counter")->AddComponent<Counter>();
    storage::Prefs::SetInt("who", peer);
  });
  group.Step(10);
  for (int i = 0; i < 3; ++i) {
    // Peer 2 starts at 200 and ten updates bring it to 210; a shared counter would mix the peers'
    // updates.
    EXPECT_EQ(group.Call(i, [] { return tCounter; }), i * 100 + 10);
    EXPECT_EQ(group.Call(i, [] { return Time::frameCount(); }), 10);
    EXPECT_EQ(group.Call(i, [] { return storage::Prefs::GetInt("who", -1); }), i);
  }
  EXPECT_NE(group.dataDir(0), group.dataDir(1));
}

TEST(PeerGroup, StepUntilAndLogCaptureOnAPeer) {
  engine::testing::PeerGroup group(2);
  EXPECT_TRUE(group.StepUntil(1, [] { return Time::frameCount() >= 5; }));
  // Peer 0 moved too, though the condition was asked of peer 1.
  EXPECT_EQ(group.Call(0, [] { return Time::frameCount(); }), 5);
  EXPECT_FALSE(group.StepUntil(
      0, [] { return false; }, 3));
  int seen = group.Call(1, [] {
    engine::testing::LogCapture capture;
    Log::Warning("only here");
    return capture.Count(LogLevel::Warning);
  });
  EXPECT_EQ(seen, 1);
}

}  // namespace
