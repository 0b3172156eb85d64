/*
 * Connects a component to its scene object and to the runtime. Transform, name and tag queries go
 * straight to owner_, so they need an attached component. Routines and delayed calls are handed to
 * the Runtime with this component as their owner, which is how StopAllRoutines finds them.
 */
#include "platform/scene/component.h"

#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"

namespace engine {

Component::~Component() = default;

Transform& Component::transform() const {
  return owner_->transform();
}
const std::string& Component::name() const {
  return owner_->name;
}
bool Component::CompareTag(std::string_view tag) const {
  return owner_->CompareTag(tag);
}

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  // An unattached or removed component only stores the flag; the runtime is not told.
  if (owner_ && !removed_) Runtime::Get().OnComponentEnabledChanged(this);
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && !removed_ && owner_ && owner_->activeInHierarchy();
}

RoutineHandle Component::StartRoutine(Routine routine) {
  return Runtime::Get().StartRoutine(this, std::move(routine));
}

void Component::StopRoutine(RoutineHandle& handle) {
  if (auto s = handle.state()) Runtime::Get().StopRoutine(s);
  handle = RoutineHandle();
}

void Component::StopAllRoutines() {
  Runtime::Get().StopRoutinesOf(this);
}

namespace {
// fn is taken by value because the coroutine outlives the call that started it.
Routine InvokeAfter(std::function<void()> fn, float seconds) {
  co_await WaitForSeconds{seconds};
  fn();
}
Routine InvokeEvery(std::function<void()> fn, float delay, float interval) {
  co_await WaitForSeconds{delay};
  // With delay 2 and interval 5, fn runs at about 2, 7 and 12 seconds.
  for (;;) {
    fn();
    co_await WaitForSeconds{interval};
  }
}
}  // namespace

RoutineHandle Component::Invoke(std::function<void()> fn, float seconds) {
  return StartRoutine(InvokeAfter(std::move(fn), seconds));
}
RoutineHandle Component::InvokeRepeating(std::function<void()> fn, float delay, float interval) {
  return StartRoutine(InvokeEvery(std::move(fn), delay, interval));
}

}  // namespace engine
