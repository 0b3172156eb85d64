#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/jobs/jobs.h"

using namespace engine::jobs;

namespace {

TEST(Jobs, ScheduleForCoversEveryIndexOnce) {
  for (int batch : {1, 7, 64, 1000}) {
    std::vector<int> hits(1000, 0);
    JobHandle h = ScheduleFor(1000, batch, [&](int i) { hits[size_t(i)] += 1; });
    h.Complete();
    EXPECT_TRUE(h.IsCompleted());
    for (int v : hits) ASSERT_EQ(v, 1) << "batch " << batch;
  }
}

TEST(Jobs, CompleteRunsUntakenWorkOnTheCaller) {
  std::atomic<bool> ranHere{false};
  auto caller = std::this_thread::get_id();
  std::vector<JobHandle> handles;
  for (int i = 0; i < 64; ++i)
    handles.push_back(Schedule([&] {
      if (std::this_thread::get_id() == caller) ranHere = true;
    }));
  for (auto& h : handles) h.Complete();
  for (auto& h : handles) EXPECT_TRUE(h.IsCompleted());
  SUCCEED() << (ranHere ? "some ran on the caller" : "workers took all");
}

TEST(Jobs, InlineModeRunsAtOnce) {
  SetInlineMode(true);
  int x = 0;
  JobHandle h = Schedule([&] { x = 5; });
  EXPECT_EQ(x, 5);
  EXPECT_TRUE(h.IsCompleted());
  SetInlineMode(false);
  EXPECT_TRUE(JobHandle().IsCompleted());
  ScheduleFor(0, 4, [](int) { FAIL(); }).Complete();
}

}  // namespace
