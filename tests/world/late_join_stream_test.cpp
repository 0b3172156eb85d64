// The destruction manager's part of a late joiner's stream, on one peer:
// captures come between jobs, steps of the stream keep their place among the
// hits, and a plate snapshot rebuilds exactly what it captured.
#include <cstring>
#include <limits>

#include "platform/testing/log_capture.h"
#include "world/plate_snapshot.h"
#include "world_test_support.h"

using namespace world_test;

namespace {

class LateJoinStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager registers the structures there are when it wakes.
    wall = Wall("wall", Vec3(0.f, 2.f, 0.f), 8, 8, 0.5f, TestMaterial("Concrete"), Euler(0.f, 90.f, 0.f));
    SceneObject::Create("DestructionManager")->AddComponent<DestructionManager>();
    runtime.Frame();
  }
  void Settle() {
    for (int frame = 0; frame < 400 && !Manager().Idle(); ++frame) runtime.Frame();
    ASSERT_TRUE(Manager().Idle());
  }
  // Queues a hit as the relay would.
  void Queue(float x, float grain = 0.1f) {
    Manager().netHitsQueue.emplace_back(Vec3(x, 2.f, 0.f), grain, 0.2f, false);
  }

  Runtime runtime{[] {
    RuntimeOptions o;
    o.fixedFrameTime = 0.02f;
    return o;
  }()};
  SceneObject* wall = nullptr;
};

TEST_F(LateJoinStreamTest, ACaptureComesBetweenJobsEvenUnderConstantFire) {
  int captures = 0;
  Manager().RequestCapture([&] { ++captures; });
  EXPECT_EQ(captures, 1);  // idle: at once

  Hit(Vec3(-1.f, 2.f, 0.f), 0.05f, 0.2f);
  ASSERT_TRUE(DestructionManager::DestructionThreadBusy);
  bool busyAtCapture = true;
  size_t waitingAtCapture = 0;
  Manager().RequestCapture([&] {
    ++captures;
    busyAtCapture = DestructionManager::DestructionThreadBusy;
    waitingAtCapture = Manager().netHitsQueue.size();
  });
  // A hit every frame: a job is always running or about to start.
  for (int frame = 0; frame < 60 && captures < 2; ++frame) {
    Hit(Vec3(-1.5f + 0.05f * float(frame), 2.5f, 0.f), 0.05f, 0.2f);
    runtime.Frame();
  }
  EXPECT_EQ(captures, 2);
  EXPECT_FALSE(busyAtCapture);
  EXPECT_GT(waitingAtCapture, 0u);  // the next job had not started
  Settle();
}

TEST_F(LateJoinStreamTest, StepsOfTheStreamKeepTheirPlaceAmongTheHits) {
  std::vector<std::string> order;
  Hit(Vec3(-1.f, 2.f, 0.f), 0.1f, 0.2f);  // a job runs: what follows waits
  Queue(-0.5f);
  Manager().EnqueueBarrier([&] {
    order.push_back(Str("step after ", Manager().netHitsQueue.size(), " waiting"));
    EXPECT_FALSE(DestructionManager::DestructionThreadBusy);
  });
  Queue(0.5f);  // of the same kind as the hit before the step: still not merged with it
  Queue(1.f);
  Manager().EnqueueBarrier([&] { order.push_back(Str("step after ", Manager().netHitsQueue.size(), " waiting")); });
  auto log = std::make_unique<engine::testing::LogCapture>();
  Manager().DeepDebug = true;
  Settle();
  EXPECT_EQ(order, (std::vector<std::string>{"step after 2 waiting", "step after 0 waiting"}));
  EXPECT_EQ(log->Count("StartingPlatIteration"), 2);  // -0.5 alone, then 0.5 with 1

  // With nothing running or waiting, a step is taken at once.
  bool taken = false;
  Manager().EnqueueBarrier([&] { taken = true; });
  EXPECT_TRUE(taken);
}

TEST_F(LateJoinStreamTest, OwnHitsThatWaitForTheHostAreNotAppliedHere) {
  const PlateSet before = PlatesOfAllStructures();
  Manager().SetOwnHitsWaitForHost(true);
  Hit(Vec3(0.f, 2.f, 0.f), 0.1f, 0.3f);
  EXPECT_TRUE(Manager().Idle());
  Settle();
  EXPECT_EQ(PlatesOfAllStructures(), before);
  // What the host sends back is applied.
  Queue(0.f);
  Settle();
  EXPECT_NE(PlatesOfAllStructures(), before);
}

TEST_F(LateJoinStreamTest, ASnapshotRebuildsExactlyTheCapturedPlates) {
  // Plates of every pose and shape, among a child that is not a plate.
  SceneObject* lamp = SceneObject::Create("Lamp", wall);
  std::vector<SceneObject*> plates = Plates(wall);
  for (size_t i = 0; i < plates.size(); ++i) {
    Transform& t = plates[i]->transform();
    t.SetLocalRotation(Euler(float(i) * 7.3f, float(i % 3) * 11.f, 0.f));
    t.SetLocalScale(Vec3(0.1f, 0.5f - 0.01f * float(i % 5), 0.25f + 0.03f * float(i % 4)));
  }
  const std::vector<float> numbers = PlateSnapshot::Capture(*wall);
  ASSERT_EQ(numbers.size(), plates.size() * PlateSnapshot::kNumbersPerPlate);
  EXPECT_EQ(PlateSnapshot::Check(numbers), "");

  SceneObject* copy = Wall("copy", Vec3(5.f, 2.f, 0.f), 3, 3, 1.f, TestMaterial("Concrete"));
  SceneObject* copyLamp = SceneObject::Create("Lamp", copy);
  PlateSnapshot::Rebuild(*copy, numbers);
  const std::vector<float> rebuilt = PlateSnapshot::Capture(*copy);
  ASSERT_EQ(rebuilt.size(), numbers.size());
  EXPECT_EQ(std::memcmp(rebuilt.data(), numbers.data(), numbers.size() * sizeof(float)), 0);
  EXPECT_FALSE(copyLamp->destroyed());
  EXPECT_EQ(copyLamp->transform().parent(), &copy->transform());
  EXPECT_FALSE(lamp->destroyed());
}

TEST_F(LateJoinStreamTest, NumbersThatCannotBePlatesAreNamed) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> plate = {0.f, 1.f, 2.f, 0.f, 0.f, 0.f, 1.f, 0.1f, 0.5f, 0.5f};
  auto with = [&](size_t at, float value) {
    std::vector<float> v = plate;
    v[at] = value;
    return v;
  };
  struct Case {
    const char* what;
    std::vector<float> numbers;
    std::string fault;
  };
  const Case cases[] = {
      {"none", {}, ""},
      {"one plate", plate, ""},
      {"a partial plate", std::vector<float>(plate.begin(), plate.begin() + 5),
       "5 numbers are not a whole number of plates"},
      {"a position not a number", with(1, nan), "a number is not finite"},
      {"an infinite scale", with(8, inf), "a number is not finite"},
      {"a rotation of no length", with(6, 0.f), "plate 0's rotation is not a unit quaternion"},
  };
  for (const Case& c : cases) EXPECT_EQ(PlateSnapshot::Check(c.numbers), c.fault) << c.what;
}

}  // namespace
