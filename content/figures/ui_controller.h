#pragma once
// Controllers of user-interface elements: they animate the scale of the
// animator's own object.
#include "platform/anim/animator_controller.h"

namespace content {

// "Appear" pops the element in; "Disappear" shrinks it away, and it stays
// away until it appears again.
engine::anim::ControllerPtr UiController();

// "Reset" plays a short scale pulse from its start, also in the middle of one.
engine::anim::ControllerPtr SelectionPulseController();
inline constexpr float kSelectionPulseLength = 0.3f;
inline constexpr float kSelectionPulseScale = 1.08f;

}  // namespace content
