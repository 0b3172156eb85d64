#pragma once
// AnimationSystem: advances every active animator of the peer once a frame,
// in phase 5 before the LateUpdate hooks (so a late hook's write to a bone
// wins), headless too. Animators join it when they wake, in that order.
#include <vector>

#include "platform/scene/object.h"
#include "platform/scene/runtime.h"

namespace engine::anim {

class Animator;

class AnimationSystem final : public Subsystem {
 public:
  static AnimationSystem& Get() { return Runtime::Get().System<AnimationSystem>(); }

  void Track(Animator& animator);
  size_t trackedCount() const { return animators_.size(); }

  void OnAnimate() override;

 private:
  std::vector<Ref<Animator>> animators_;
};

}  // namespace engine::anim
