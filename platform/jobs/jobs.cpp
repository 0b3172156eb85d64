#include "platform/jobs/jobs.h"

#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <exception>

#include "platform/core/log.h"

namespace engine::jobs {

// Each batch is a task of the job's own task group; waiting on the group runs
// any batch no worker has taken yet on the waiting thread, and nothing of a job
// outlives its state.
struct JobState {
  std::function<void(int)> body;
  int count = 0;
  int batch = 1;
  int batches = 0;
  std::atomic<int> remaining{0};
  tbb::task_group group;

  ~JobState() { group.wait(); }

  void RunBatch(int b) {
    int begin = b * batch, end = std::min(count, begin + batch);
    try {
      for (int i = begin; i < end; ++i) body(i);
    } catch (const std::exception& e) {
      Log::Error(std::string("job failed: ") + e.what());
    } catch (...) {
      Log::Error("job failed");
    }
    remaining.fetch_sub(1);
  }
};

namespace {
thread_local bool tInline = false;

JobHandle Launch(int count, int batch, std::function<void(int)> body) {
  auto s = std::make_shared<JobState>();
  s->body = std::move(body);
  s->count = std::max(0, count);
  s->batch = std::max(1, batch);
  s->batches = (s->count + s->batch - 1) / s->batch;
  s->remaining = s->batches;
  if (tInline) {
    for (int b = 0; b < s->batches; ++b) s->RunBatch(b);
  } else {
    JobState* raw = s.get();  // the state waits for its tasks before it goes
    for (int b = 0; b < s->batches; ++b) s->group.run([raw, b] { raw->RunBatch(b); });
  }
  return JobHandle(std::move(s));
}
}  // namespace

bool JobHandle::IsCompleted() const {
  return !state_ || state_->remaining.load() == 0;
}

void JobHandle::Complete() {
  if (state_) state_->group.wait();
}

JobHandle Schedule(std::function<void()> job) {
  return Launch(1, 1, [job = std::move(job)](int) { job(); });
}

JobHandle ScheduleFor(int count, int batch, std::function<void(int)> job) {
  return Launch(count, batch, std::move(job));
}

void SetInlineMode(bool on) {
  tInline = on;
}
bool InlineMode() {
  return tInline;
}

}  // namespace engine::jobs
