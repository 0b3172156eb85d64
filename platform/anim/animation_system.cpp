/*
 * Keeps the list of woken animators and advances those that are active and enabled, in list order.
 */
#include "platform/anim/animation_system.h"

#include <algorithm>

#include "platform/anim/animator.h"
#include "platform/core/time.h"

namespace engine::anim {

void AnimationSystem::Track(Animator& animator) {
  animators_.push_back(&animator);
}

void AnimationSystem::OnAnimate() {
  const float dt = Time::deltaTime();
  // Animators woken by an event handler start with the next frame.
  const size_t count = animators_.size();
  // The loop goes by index because Track may grow the vector during Advance. Emptied references
  // are only noted here and erased after the loop, so no index shifts midway.
  bool gone = false;
  for (size_t i = 0; i < count; ++i) {
    Animator* a = animators_[i].get();
    if (!a) {
      gone = true;
      continue;
    }
    if (a->isActiveAndEnabled()) a->Advance(dt);
  }
  if (gone)
    animators_.erase(std::remove_if(animators_.begin(), animators_.end(), [](const Ref<Animator>& a) { return !a; }),
                     animators_.end());
}

}  // namespace engine::anim
