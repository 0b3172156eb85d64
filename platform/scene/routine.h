#pragma once
// Routines: C++20 coroutines owned by a component. StartRoutine runs one at
// once up to its first wait. A routine stops when its owner is destroyed or
// disabled, or through its handle. Due routines resume in start order.
//
//   Routine Blink() {
//     for (;;) { Toggle(); co_await WaitForSeconds{0.5f}; }
//   }
//   StartRoutine(Blink());
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

#include "platform/scene/object.h"

namespace engine {

class Component;
class Runtime;

struct WaitForNextFrame {};
struct WaitForSeconds {
  float seconds;
};
struct WaitForSecondsRealtime {
  float seconds;
};
struct WaitForFixedUpdate {};
struct WaitForEndOfFrame {};
struct WaitUntil {
  std::function<bool()> predicate;
};
struct WaitWhile {
  std::function<bool()> predicate;
};

enum class WaitKind { None, NextFrame, Seconds, Realtime, FixedUpdate, EndOfFrame, Until, While, Routine };

struct RoutineState;

// Handle to a started routine; empty when the routine is not running.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::weak_ptr<RoutineState> s) : state_(std::move(s)) {}
  bool IsRunning() const;
  void Stop();
  explicit operator bool() const { return IsRunning(); }
  std::shared_ptr<RoutineState> state() const { return state_.lock(); }

 private:
  std::weak_ptr<RoutineState> state_;
};

class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(o.handle_) { o.handle_ = {}; }
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = o.handle_;
      o.handle_ = {};
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  ~Routine() {
    if (handle_) handle_.destroy();
  }
  Handle Release() {
    Handle h = handle_;
    handle_ = {};
    return h;
  }
  bool valid() const { return bool(handle_); }

  struct WaitAwaiter {
    promise_type* promise;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Handle) const noexcept {}
    void await_resume() const noexcept {}
  };
  struct RoutineAwaiter {
    promise_type* promise;
    std::shared_ptr<RoutineState> target;
    Routine* child;  // started on suspension when set
    bool await_ready() const noexcept;
    bool await_suspend(Handle h);
    void await_resume() const noexcept {}
  };

  struct promise_type {
    std::shared_ptr<RoutineState> state;
    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept;
    void return_void() noexcept {}
    void unhandled_exception() noexcept;

    WaitAwaiter await_transform(WaitForNextFrame);
    WaitAwaiter await_transform(WaitForSeconds w);
    WaitAwaiter await_transform(WaitForSecondsRealtime w);
    WaitAwaiter await_transform(WaitForFixedUpdate);
    WaitAwaiter await_transform(WaitForEndOfFrame);
    WaitAwaiter await_transform(WaitUntil w);
    WaitAwaiter await_transform(WaitWhile w);
    // `co_await nullptr` waits for the next frame, like a bare yield.
    WaitAwaiter await_transform(std::nullptr_t) { return await_transform(WaitForNextFrame{}); }
    RoutineAwaiter await_transform(RoutineHandle other);
    RoutineAwaiter await_transform(Routine&& child);
  };

 private:
  Handle handle_;
};

struct RoutineState {
  Routine::Handle handle;
  Ref<Component> owner;
  uint64_t sequence = 0;
  WaitKind wait = WaitKind::None;
  double until = 0;
  std::function<bool()> predicate;
  std::shared_ptr<RoutineState> waitingOn;
  std::vector<std::weak_ptr<RoutineState>> waiters;
  uint64_t passAtWait = 0;  // pass counter of the wait's phase when it suspended
  bool running = false;
  bool done = false;
  bool stopped = false;
};

}  // namespace engine
