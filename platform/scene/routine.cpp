/*
 * Turns a co_await inside a routine into data the frame loop can act on. The await_transform
 * overloads for timed and phase waits write the kind, deadline or predicate and current pass
 * number into the shared RoutineState and suspend; Runtime::ResumeDue reads that state later and
 * resumes the coroutine. Waiting on another routine links the two states instead, so the one that
 * finishes can resume its waiters directly.
 */
#include "platform/scene/routine.h"

#include <exception>

#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/scene/runtime.h"

namespace engine {

bool RoutineHandle::IsRunning() const {
  auto s = state_.lock();
  return s && !s->done && !s->stopped && s->owner;
}

void RoutineHandle::Stop() {
  if (auto s = state_.lock()) Runtime::Get().StopRoutine(s);
}

// Stays suspended at the end so that Runtime::Resume can still ask the handle whether it is done;
// the frame is then freed by an explicit destroy().
std::suspend_always Routine::promise_type::final_suspend() noexcept {
  return {};
}

void Routine::promise_type::unhandled_exception() noexcept {
  try {
    // Rethrown to learn its type. The coroutine then reaches its final suspend, so a failed
    // routine counts as done and releases its waiters.
    throw;
  } catch (const std::exception& e) {
    Log::Error(Str("routine failed: ", e.what()));
  } catch (...) {
    Log::Error("routine failed");
  }
}

namespace {
Routine::WaitAwaiter Wait(Routine::promise_type* p, WaitKind kind, double until = 0, std::function<bool()> pred = {}) {
  RoutineState& s = *p->state;
  s.wait = kind;
  s.until = until;
  s.predicate = std::move(pred);
  s.waitingOn.reset();
  // ResumeDue needs a counter greater than this one: a wait made in update pass 5 is first due in
  // pass 6.
  s.passAtWait = Runtime::Get().PassCounter(kind);
  return {p};
}
}  // namespace

Routine::WaitAwaiter Routine::promise_type::await_transform(WaitForNextFrame) {
  return Wait(this, WaitKind::NextFrame);
}
Routine::WaitAwaiter Routine::promise_type::await_transform(WaitForSeconds w) {
  return Wait(this, WaitKind::Seconds, Time::timeAsDouble() + double(w.seconds));
}
Routine::WaitAwaiter Routine::promise_type::await_transform(WaitForSecondsRealtime w) {
  return Wait(this, WaitKind::Realtime, Time::realtimeAsDouble() + double(w.seconds));
}
Routine::WaitAwaiter Routine::promise_type::await_transform(WaitForFixedUpdate) {
  return Wait(this, WaitKind::FixedUpdate);
}
Routine::WaitAwaiter Routine::promise_type::await_transform(WaitForEndOfFrame) {
  return Wait(this, WaitKind::EndOfFrame);
}
Routine::WaitAwaiter Routine::promise_type::await_transform(WaitUntil w) {
  return Wait(this, WaitKind::Until, 0, std::move(w.predicate));
}
Routine::WaitAwaiter Routine::promise_type::await_transform(WaitWhile w) {
  return Wait(this, WaitKind::While, 0, std::move(w.predicate));
}
Routine::RoutineAwaiter Routine::promise_type::await_transform(RoutineHandle other) {
  return RoutineAwaiter{this, other.state(), nullptr};
}
Routine::RoutineAwaiter Routine::promise_type::await_transform(Routine&& child) {
  return RoutineAwaiter{this, nullptr, &child};
}

bool Routine::RoutineAwaiter::await_ready() const noexcept {
  if (child) return false;
  return !target || target->done || target->stopped || !target->owner;
}

bool Routine::RoutineAwaiter::await_suspend(Handle) {
  RoutineState& self = *promise->state;
  if (child) {
    Component* owner = self.owner.get();
    if (!owner) return true;  // owner gone: this routine never resumes
    RoutineHandle h = Runtime::Get().StartRoutine(owner, std::move(*child));
    target = h.state();
    // StartRoutine has already run the child to its first wait, so it may be over; returning false
    // carries on without staying suspended.
    if (!target || target->done || target->stopped) return false;
  }
  self.wait = WaitKind::Routine;
  self.waitingOn = target;
  target->waiters.push_back(promise->state);
  return true;
}

}  // namespace engine
