/*
 * Builds two one-layer controllers that scale the animated object itself: one pops an element in
 * and shrinks it away, the other plays a short pulse. The makers add triggers, then the layer,
 * then the states, whose returned indices the transitions need. The public getters build their
 * controller at the first call on a thread and hand out that same shared one afterwards.
 */
#include "content/figures/ui_controller.h"

#include <memory>

#include "platform/anim/animation_clip.h"

using namespace engine;
using namespace engine::anim;

namespace content {
namespace {

// The animator's own object.
constexpr const char* kSelf = "";

std::shared_ptr<AnimationClip> Scale(const char* name, float length,
                                     std::initializer_list<std::pair<float, float>> keys) {
  // The clip does not loop, and z keeps a scale of 1.
  auto c = std::make_shared<AnimationClip>(name, length, false);
  for (auto [time, scale] : keys) c->KeyScale(kSelf, time, Vec3(scale, scale, 1.f));
  return c;
}

std::shared_ptr<AnimatorController> MakeUi() {
  auto c = std::make_shared<AnimatorController>();
  c->name = "Ui";
  c->AddTrigger("Appear");
  c->AddTrigger("Disappear");
  c->AddLayer("Base");
  const int shown = c->AddState(0, "Shown", nullptr);
  const int appear = c->AddState(0, "Appear", Scale("Appear", 0.25f, {{0.f, 0.6f}, {0.15f, 1.1f}, {0.25f, 1.f}}));
  const int gone = c->AddState(0, "Disappear", Scale("Disappear", 0.2f, {{0.f, 1.f}, {0.2f, 0.f}}));
  // Exit time 1 goes back to "Shown" once the clip has run through. "Disappear" has no such way
  // out, so the element keeps its scale of 0.
  c->AddTransition(0, appear, shown, 0.f, 1.f);
  Transition& in = c->AddAnyStateTransition(0, appear);
  in.canTransitionToSelf = true;
  c->When(in, "Appear", ConditionMode::If);
  c->When(c->AddAnyStateTransition(0, gone), "Disappear", ConditionMode::If);
  return c;
}

std::shared_ptr<AnimatorController> MakePulse() {
  auto c = std::make_shared<AnimatorController>();
  c->name = "SelectionPulse";
  c->AddTrigger("Reset");
  c->AddLayer("Base");
  const int rest = c->AddState(0, "Rest", nullptr);
  // With the header's numbers the scale climbs from 1 to 1.08 at 0.12 s and is back at 1 at 0.3 s.
  const int pulse = c->AddState(
      0, "Pulse",
      Scale("Pulse", kSelectionPulseLength,
            {{0.f, 1.f}, {kSelectionPulseLength * 0.4f, kSelectionPulseScale}, {kSelectionPulseLength, 1.f}}));
  c->AddTransition(0, pulse, rest, 0.f, 1.f);
  Transition& again = c->AddAnyStateTransition(0, pulse);
  again.canTransitionToSelf = true;
  c->When(again, "Reset", ConditionMode::If);
  return c;
}

}  // namespace

ControllerPtr UiController() {
  static constinit thread_local std::shared_ptr<const AnimatorController> shared;
  if (!shared) shared = MakeUi();
  return shared;
}

ControllerPtr SelectionPulseController() {
  static constinit thread_local std::shared_ptr<const AnimatorController> shared;
  if (!shared) shared = MakePulse();
  return shared;
}

}  // namespace content
