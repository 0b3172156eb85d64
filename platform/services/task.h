#pragma once
// Task<T>: the outcome of an asynchronous service call. It completes on the
// peer thread that made the call (in phase 1 of a frame), succeeding with a
// value or failing with the service's message. Continuations run in the order
// they were added, at once when the task is done already. Routines wait for
// one with `co_await task.Wait();`.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/scene/routine.h"

namespace engine::services {

// The value of calls that return nothing.
struct Unit {};

template <class T>
class Task {
 public:
  Task() : state_(std::make_shared<State>()) {}

  bool done() const { return state_->done; }
  bool ok() const { return state_->done && state_->ok; }
  bool failed() const { return state_->done && !state_->ok; }
  const T& value() const { return state_->value; }
  // The service's message when failed.
  const std::string& error() const { return state_->error; }
  // An HTTP-like status: 200 when ok, 0 when the service could not be reached.
  int status() const { return state_->status; }

  void Then(std::function<void(const Task&)> fn) const {
    if (state_->done) {
      fn(*this);
      return;
    }
    state_->then.push_back(std::move(fn));
  }
  WaitUntil Wait() const {
    return WaitUntil{[s = state_] { return s->done; }};
  }

  // ---- for implementations, on the peer thread ----
  void Succeed(T value) const {
    if (state_->done) return;
    state_->value = std::move(value);
    state_->ok = true;
    state_->status = 200;
    Finish();
  }
  void Fail(std::string message, int status = 0) const {
    if (state_->done) return;
    state_->error = std::move(message);
    state_->status = status;
    Finish();
  }

  static Task Succeeded(T value) {
    Task t;
    t.Succeed(std::move(value));
    return t;
  }
  static Task Failed(std::string message, int status = 0) {
    Task t;
    t.Fail(std::move(message), status);
    return t;
  }

 private:
  struct State {
    bool done = false;
    bool ok = false;
    int status = 0;
    T value{};
    std::string error;
    std::vector<std::function<void(const Task&)>> then;
  };
  void Finish() const {
    state_->done = true;
    auto then = std::move(state_->then);
    state_->then.clear();
    for (auto& fn : then) fn(*this);
  }
  std::shared_ptr<State> state_;
};

}  // namespace engine::services
