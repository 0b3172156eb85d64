#pragma once
// HandsViewmodel: on the animated first-person hands; turns the hands
// animation's events into calls of the weapon controller above them: the
// swing's hit of a melee weapon, the timed reload sound and the shell sound.
#include "platform/anim/animator.h"
#include "platform/scene/component.h"

class HandsViewmodel : public engine::Component, public engine::anim::AnimationEventReceiver {
 public:
  void OnHit();
  void PlayTimedReloadSound();
  void PlayShellSound();

  void OnAnimationEvent(const engine::anim::AnimationEvent& event) override;
};
