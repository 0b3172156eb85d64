/*
 * Checks when and where jobs run: on workers, on the caller inside Complete(), or at once in
 * inline mode. A JobHandle stands for the work until it is done.
 */
#include "platform/jobs/jobs.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace engine::jobs;

namespace {

TEST(Jobs, ScheduleForCoversEveryIndexOnce) {
  for (int batch : {1, 7, 64, 1000}) {
    std::vector<int> hits(1000, 0);
    // Plain ints are enough because each index writes its own element. A batch of 7 leaves a
    // remainder of 6, and 1000 is a single batch.
    JobHandle h = ScheduleFor(1000, batch, [&](int i) { hits[size_t(i)] += 1; });
    h.Complete();
    EXPECT_TRUE(h.IsCompleted());
    for (int v : hits) ASSERT_EQ(v, 1) << "batch " << batch;
  }
}

TEST(Jobs, CompleteRunsUntakenWorkOnTheCaller) {
  // With no worker threads allowed, nobody but the caller can run the job.
  tbb::global_control noWorkers(tbb::global_control::max_allowed_parallelism, 1);
  auto caller = std::this_thread::get_id();
  std::thread::id ranOn;
  JobHandle h = Schedule([&] { ranOn = std::this_thread::get_id(); });
  h.Complete();
  EXPECT_TRUE(h.IsCompleted());
  EXPECT_EQ(ranOn, caller);
}

TEST(Jobs, DroppedHandleStillFinishesItsWork) {
  std::atomic<int> done{0};
  {
    JobHandle h = ScheduleFor(100, 10, [&](int) { done.fetch_add(1); });
  }
  // The handle's destructor must have waited, or the count could still be below 100.
  EXPECT_EQ(done.load(), 100);
}

TEST(Jobs, InlineModeRunsAtOnce) {
  SetInlineMode(true);
  int x = 0;
  JobHandle h = Schedule([&] { x = 5; });
  EXPECT_EQ(x, 5);
  EXPECT_TRUE(h.IsCompleted());
  SetInlineMode(false);
  EXPECT_TRUE(JobHandle().IsCompleted());
  // With a count of zero the body must not run.
  ScheduleFor(0, 4, [](int) { FAIL(); }).Complete();
}

}  // namespace
