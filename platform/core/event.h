#pragma once
// Event<Args...>: handlers run in subscription order. Subscribing or
// unsubscribing during a dispatch is safe: a dispatch runs the handlers that
// were subscribed when it began and skips those removed meanwhile.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;
  using Handle = uint64_t;

  Event() = default;
  // Events belong to their owner; copying one would duplicate subscriptions.
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  Event(Event&&) noexcept = default;
  Event& operator=(Event&&) noexcept = default;

  Handle Subscribe(Handler handler) {
    auto slot = std::make_shared<Slot>();
    slot->id = ++lastId_;
    slot->handler = std::move(handler);
    slots_.push_back(slot);
    return slot->id;
  }
  // Subscribes a handler that is dropped once `alive` reports false (for
  // handlers that belong to a scene object which may be destroyed).
  Handle Subscribe(std::function<bool()> alive, Handler handler) {
    Handle h = Subscribe(std::move(handler));
    slots_.back()->alive = std::move(alive);
    return h;
  }
  Handle operator+=(Handler handler) { return Subscribe(std::move(handler)); }

  void Unsubscribe(Handle handle) {
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i]->id == handle) {
        slots_[i]->removed = true;
        slots_.erase(slots_.begin() + long(i));
        return;
      }
    }
  }
  void Clear() {
    for (auto& s : slots_) s->removed = true;
    slots_.clear();
  }
  size_t Count() const { return slots_.size(); }
  bool Empty() const { return slots_.empty(); }

  void Invoke(Args... args) {
    if (slots_.empty()) return;
    std::vector<std::shared_ptr<Slot>> snapshot = slots_;
    for (auto& slot : snapshot) {
      if (slot->removed) continue;
      if (slot->alive && !slot->alive()) {
        Unsubscribe(slot->id);
        continue;
      }
      slot->handler(args...);
    }
  }
  void operator()(Args... args) { Invoke(std::forward<Args>(args)...); }

 private:
  struct Slot {
    Handle id = 0;
    Handler handler;
    std::function<bool()> alive;
    bool removed = false;
  };
  std::vector<std::shared_ptr<Slot>> slots_;
  Handle lastId_ = 0;
};

}  // namespace engine
