#pragma once
// Worker jobs over plain arrays, on TBB task groups. A job reads and writes only the data
// handed to it, never peer state. Complete() runs whatever no worker has
// taken yet on the calling thread, then waits. In inline mode (deterministic
// tests) jobs run at once when scheduled.
#include <functional>
#include <memory>

namespace engine::jobs {

struct JobState;

class JobHandle {
 public:
  JobHandle() = default;
  explicit JobHandle(std::shared_ptr<JobState> s) : state_(std::move(s)) {}
  bool IsCompleted() const;
  void Complete();
  bool valid() const { return bool(state_); }

 private:
  std::shared_ptr<JobState> state_;
};

JobHandle Schedule(std::function<void()> job);
// Runs job(i) for i in [0, count), in batches of `batch` indexes spread over workers.
JobHandle ScheduleFor(int count, int batch, std::function<void(int)> job);

// Per peer: run jobs at once on the scheduling thread.
void SetInlineMode(bool on);
bool InlineMode();

}  // namespace engine::jobs
