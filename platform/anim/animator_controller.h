#pragma once
// AnimatorController: the parameters, layers, states and transitions that an
// Animator plays. Built once, then shared, unchanged, by every animator that
// plays it (hold it as a ControllerPtr).
//
// Layers are evaluated in order; a later layer overrides, by its weight, the
// bones of its mask (an empty mask is every bone). The first layer always
// has full weight. A state plays one clip at a speed, optionally multiplied
// by a float parameter. A transition leaves one state, or any state, when
// all of its conditions hold and, with an exit time, once the state's
// normalized time has reached it; it crossfades over seconds. A trigger is
// consumed by the transition that it fires.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/anim/animation_clip.h"

namespace engine::anim {

enum class ParameterType { Float, Int, Bool, Trigger };

struct Parameter {
  std::string name;
  ParameterType type = ParameterType::Float;
  float defaultFloat = 0.f;
  int defaultInt = 0;
  bool defaultBool = false;
};

enum class ConditionMode {
  If,        // bool or trigger set
  IfNot,     // bool clear
  Greater,   // float or int above the threshold
  Less,      // float or int below the threshold
  Equals,    // int equal to the threshold
  NotEqual,  // int not equal to the threshold
};

struct Condition {
  int parameter = -1;
  ConditionMode mode = ConditionMode::If;
  float threshold = 0.f;
};

struct Transition {
  static constexpr int kAnyState = -1;
  int from = kAnyState;
  int to = 0;
  std::vector<Condition> conditions;
  // Normalized time the source state must have reached; negative for none.
  // Below 1 in a looping state it is met once per loop, as that loop passes it.
  float exitTime = -1.f;
  float duration = 0.f;  // crossfade, seconds
  // Any-state transitions only: may restart the state it leads to.
  bool canTransitionToSelf = false;
};

struct State {
  std::string name;
  std::string tag;
  ClipPtr clip;
  float speed = 1.f;
  int speedParameter = -1;  // a float parameter multiplying the speed, or none
};

struct Layer {
  std::string name;
  float weight = 1.f;
  // Bone paths this layer drives; empty drives every bone.
  std::vector<std::string> mask;
  std::vector<State> states;
  int defaultState = 0;
  // In priority order: any-state transitions first, then the current state's.
  std::vector<Transition> transitions;
};

// One channel of one bone that some clip of the controller keys.
struct Binding {
  std::string path;
  bool position = false, rotation = false, scale = false;
};

class AnimatorController {
 public:
  std::string name;

  // ---- building (before the controller is shared) ----
  int AddParameter(std::string parameterName, ParameterType type);
  int AddParameter(Parameter parameter);
  int AddFloat(std::string n, float value = 0.f);
  int AddInt(std::string n, int value = 0);
  int AddBool(std::string n, bool value = false);
  int AddTrigger(std::string n) { return AddParameter(std::move(n), ParameterType::Trigger); }
  int AddLayer(std::string layerName, float weight = 1.f, std::vector<std::string> mask = {});
  // The first state of a layer is its default.
  int AddState(int layer, std::string stateName, ClipPtr clip, std::string tag = {}, float speed = 1.f);
  void SetSpeedParameter(int layer, int state, std::string_view parameter);
  Transition& AddTransition(int layer, int from, int to, float duration = 0.f, float exitTime = -1.f);
  Transition& AddAnyStateTransition(int layer, int to, float duration = 0.f);
  // Adds a condition on a parameter by name; on a name it lacks, an error is
  // logged and the condition never holds.
  static void When(Transition& t, const AnimatorController& c, std::string_view parameter, ConditionMode mode,
                   float threshold = 0.f);
  Transition& When(Transition& t, std::string_view parameter, ConditionMode mode, float threshold = 0.f) {
    When(t, *this, parameter, mode, threshold);
    return t;
  }

  // ---- reading ----
  const std::vector<Parameter>& parameters() const { return parameters_; }
  const std::vector<Layer>& layers() const { return layers_; }
  int FindParameter(std::string_view parameterName) const;
  int FindState(int layer, std::string_view stateName) const;
  // Every bone channel some clip keys, and for each state the binding of each
  // of its clip's curves (parallel to the clip's bones).
  const std::vector<Binding>& bindings() const { return bindings_; }
  const std::vector<int>& CurveBindings(int layer, int state) const { return curveBindings_[layer][state]; }
  // Per layer and binding: the layer drives that bone.
  bool Masks(int layer, int binding) const { return layerMasks_[layer][binding]; }

 private:
  int BindingOf(const std::string& path);

  std::vector<Parameter> parameters_;
  std::vector<Layer> layers_;
  std::vector<Binding> bindings_;
  std::vector<std::vector<std::vector<int>>> curveBindings_;
  std::vector<std::vector<bool>> layerMasks_;
};

using ControllerPtr = std::shared_ptr<const AnimatorController>;

}  // namespace engine::anim
