#pragma once
// Animator: plays an AnimatorController on its object's bones (found by path
// below the object) with its own parameter values and per-layer state. The
// animation subsystem advances it by scaled game time in phase 5 of the
// frame, before LateUpdate hooks, headless too.
//
// - Normalized time is the state's time over its clip's length, not wrapped:
//   1.5 is half-way through the second loop of a looping state, and half a
//   clip past the end of one that holds its last frame.
// - Play shows in the queries at once. Without a time it keeps the current
//   state running; with one it restarts even the current state there.
// - During a crossfade the state being left is the current one and the
//   state being entered is the next one. A crossfade asked during another
//   starts from the state being entered.
// - Triggers stay set until a transition consumes them or ResetTrigger.
// - Parameters and states survive deactivation; an inactive animator does
//   not advance.
// - Bones that some clip of the controller keys take their rest pose (their
//   pose when the animator bound them) where no playing state keys them;
//   bones no clip keys are never written.
// - Events of the current state that its time crossed since the last update
//   go, once each and in order, to the components of this object that are
//   AnimationEventReceivers; across loop wraps too. A handler may Play, or
//   destroy the object: the rest of that state's events are then dropped.
// - An unknown state, layer or parameter logs one warning per animator and
//   name and changes nothing.
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/anim/animator_controller.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"

namespace engine {
class SceneObject;
}

namespace engine::anim {

// Implemented by components that take animation events.
class AnimationEventReceiver {
 public:
  virtual ~AnimationEventReceiver() = default;
  virtual void OnAnimationEvent(const AnimationEvent& event) = 0;
};

struct AnimatorStateInfo {
  // Views into the controller, valid while the animator keeps it.
  std::string_view name;
  std::string_view tag;
  float normalizedTime = 0.f;
  float length = 0.f;  // seconds
  bool valid = false;
  bool IsName(std::string_view n) const { return valid && name == n; }
  bool IsTag(std::string_view t) const { return valid && tag == t; }
};

class Animator : public Component {
 public:
  // Play without a time: keep the current state running, start another at 0.
  static constexpr float kNoTime = -std::numeric_limits<float>::infinity();

  Animator() = default;
  explicit Animator(ControllerPtr c) { SetController(std::move(c)); }
  // A copy plays the same controller from its defaults on its own bones.
  Animator(const Animator& o);
  std::unique_ptr<Component> Clone() const override { return std::make_unique<Animator>(*this); }

  // Replaces the controller; parameters and states start from its defaults.
  void SetController(ControllerPtr c);
  const ControllerPtr& controller() const { return controller_; }
  // Multiplies the game time that drives this animator.
  float speed = 1.f;

  void SetFloat(std::string_view parameter, float value);
  void SetInteger(std::string_view parameter, int value);
  void SetBool(std::string_view parameter, bool value);
  void SetTrigger(std::string_view parameter);
  void ResetTrigger(std::string_view parameter);
  float GetFloat(std::string_view parameter);
  int GetInteger(std::string_view parameter);
  bool GetBool(std::string_view parameter);
  // A trigger waiting to be consumed.
  bool GetTrigger(std::string_view parameter);
  bool HasParameter(std::string_view parameter) const;

  int layerCount() const;
  float GetLayerWeight(int layer);
  void SetLayerWeight(int layer, float weight);

  AnimatorStateInfo CurrentState(int layer = 0);
  // The state a crossfade leads to; not valid outside a crossfade.
  AnimatorStateInfo NextState(int layer = 0);
  bool IsInTransition(int layer = 0);
  bool HasState(int layer, std::string_view state) const;

  // Layer -1 takes the first layer that has the state.
  void Play(std::string_view state, int layer = -1, float normalizedTime = kNoTime);
  void CrossFade(std::string_view state, float seconds, int layer = -1);

  // Advances by `dt` seconds of game time (before `speed`), poses the bones
  // and sends the events. The animation subsystem calls it once a frame.
  void Advance(float dt);
  // Finds the bones again and takes their present pose as the rest pose.
  void Rebind();

  void Awake() override;

 private:
  struct Value {
    float f = 0.f;
    int i = 0;
    bool b = false;
  };
  struct LayerState {
    int state = 0;
    float time = 0.f;
    bool fresh = true;  // entered since the last update: events at its start time fire
    int next = -1;
    float nextTime = 0.f;
    float fadeElapsed = 0.f;
    float fadeDuration = 0.f;
    float weight = 1.f;
    uint32_t serial = 0;  // changes whenever the state is changed
  };
  struct Pose {
    Vec3 position{0.f};
    Quat rotation{1.f, 0.f, 0.f, 0.f};
    Vec3 scale{1.f};
  };
  struct PendingEvent {
    int layer;
    const AnimationEvent* event;
  };

  void EnsureReady();
  int Parameter(std::string_view name, ParameterType type);
  int ResolveLayer(std::string_view state, int layer, int& stateIndex);
  bool ValidLayer(int layer);
  void Warn(const std::string& message);
  float StateLength(int layer, int state) const;
  float StateSpeed(int layer, int state) const;
  AnimatorStateInfo Info(int layer, int state, float time) const;
  void Enter(int layer, int state, float time);
  bool ConditionsHold(const Transition& t) const;
  bool ExitReached(const Transition& t, int layer, float previousTime) const;
  void UpdateLayer(int layer, float dt);
  void CollectEvents(int layer, float from, float to, bool inclusive);
  void Sample(int layer, int state, float time, std::vector<Pose>& out, std::vector<uint8_t>& touched) const;
  void ApplyPose();
  void SendEvents();

  ControllerPtr controller_;
  bool ready_ = false;
  std::vector<Value> values_;
  std::vector<LayerState> layers_;
  bool bound_ = false;
  std::vector<Ref<SceneObject>> bones_;
  std::vector<Pose> rest_, pose_, layerPose_, fadePose_;
  std::vector<uint8_t> touched_, fadeTouched_;
  std::vector<PendingEvent> pending_;
  std::unordered_set<std::string> warned_;
};

}  // namespace engine::anim
