#include "platform/jobs/jobs.h"

#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "platform/core/log.h"

namespace engine::jobs {

struct JobState {
  std::function<void(int)> body;
  int count = 0;
  int batch = 1;
  std::unique_ptr<std::atomic<bool>[]> claimed;
  int batches = 0;
  std::atomic<int> remaining{0};

  void RunBatch(int b) {
    int begin = b * batch, end = std::min(count, begin + batch);
    try {
      for (int i = begin; i < end; ++i) body(i);
    } catch (const std::exception& e) {
      Log::Error(std::string("job failed: ") + e.what());
    } catch (...) {
      Log::Error("job failed");
    }
    if (remaining.fetch_sub(1) == 1) remaining.notify_all();
  }
  bool TryRun(int b) {
    bool expected = false;
    if (!claimed[size_t(b)].compare_exchange_strong(expected, true)) return false;
    RunBatch(b);
    return true;
  }
};

namespace {
thread_local bool tInline = false;

tbb::task_arena& Arena() {
  // rubble:shared-static one worker pool for the whole process, shared by every peer
  static tbb::task_arena arena;
  return arena;
}

std::shared_ptr<JobState> Make(int count, int batch, std::function<void(int)> body) {
  auto s = std::make_shared<JobState>();
  s->body = std::move(body);
  s->count = std::max(0, count);
  s->batch = std::max(1, batch);
  s->batches = (s->count + s->batch - 1) / s->batch;
  s->claimed = std::make_unique<std::atomic<bool>[]>(size_t(std::max(1, s->batches)));
  for (int i = 0; i < s->batches; ++i) s->claimed[size_t(i)] = false;
  s->remaining = s->batches;
  return s;
}

JobHandle Launch(std::shared_ptr<JobState> s) {
  if (tInline) {
    for (int b = 0; b < s->batches; ++b) s->TryRun(b);
    return JobHandle(s);
  }
  for (int b = 0; b < s->batches; ++b) {
    Arena().enqueue([s, b] { s->TryRun(b); });
  }
  return JobHandle(s);
}
}  // namespace

bool JobHandle::IsCompleted() const { return !state_ || state_->remaining.load() == 0; }

void JobHandle::Complete() {
  if (!state_) return;
  for (int b = 0; b < state_->batches; ++b) state_->TryRun(b);
  for (int left = state_->remaining.load(); left != 0; left = state_->remaining.load()) state_->remaining.wait(left);
}

JobHandle Schedule(std::function<void()> job) {
  return Launch(Make(1, 1, [job = std::move(job)](int) { job(); }));
}

JobHandle ScheduleFor(int count, int batch, std::function<void(int)> job) {
  return Launch(Make(count, batch, std::move(job)));
}

void SetInlineMode(bool on) { tInline = on; }
bool InlineMode() { return tInline; }

}  // namespace engine::jobs
