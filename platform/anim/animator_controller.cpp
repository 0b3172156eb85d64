/*
 * Builds the tables that describe a controller and looks names up in them. Adders append to
 * vectors and return the new index, by which states, transitions and conditions refer to each
 * other. Adding a state also registers its clip's bone paths as bindings, shared by the whole
 * controller, and the per-layer mask rows are kept as long as that binding list. Lookups are
 * linear searches that return -1 when nothing matches.
 */
#include "platform/anim/animator_controller.h"

#include <algorithm>

#include "platform/core/log.h"

namespace engine::anim {

int AnimatorController::AddParameter(std::string parameterName, ParameterType type) {
  parameters_.push_back(Parameter{std::move(parameterName), type});
  return int(parameters_.size()) - 1;
}

int AnimatorController::AddParameter(Parameter parameter) {
  parameters_.push_back(std::move(parameter));
  return int(parameters_.size()) - 1;
}

int AnimatorController::AddFloat(std::string n, float value) {
  const int i = AddParameter(std::move(n), ParameterType::Float);
  parameters_[i].defaultFloat = value;
  return i;
}

int AnimatorController::AddInt(std::string n, int value) {
  const int i = AddParameter(std::move(n), ParameterType::Int);
  parameters_[i].defaultInt = value;
  return i;
}

int AnimatorController::AddBool(std::string n, bool value) {
  const int i = AddParameter(std::move(n), ParameterType::Bool);
  parameters_[i].defaultBool = value;
  return i;
}

// Fills the mask row for the bindings known so far; BindingOf extends it for later ones, so layers
// and states may be added in either order. The three vectors pushed to at the end share the layer
// index and must grow together.
int AnimatorController::AddLayer(std::string layerName, float weight, std::vector<std::string> mask) {
  Layer layer;
  layer.name = std::move(layerName);
  layer.weight = weight;
  layer.mask = std::move(mask);
  std::vector<bool> masks(bindings_.size());
  for (size_t b = 0; b < bindings_.size(); ++b)
    masks[b] =
        layer.mask.empty() || std::find(layer.mask.begin(), layer.mask.end(), bindings_[b].path) != layer.mask.end();
  layers_.push_back(std::move(layer));
  layerMasks_.push_back(std::move(masks));
  curveBindings_.emplace_back();
  return int(layers_.size()) - 1;
}

// Finds or appends the binding of a bone path. Bindings are only appended, so indices already
// stored in curveBindings_ stay valid.
int AnimatorController::BindingOf(const std::string& path) {
  for (size_t b = 0; b < bindings_.size(); ++b)
    if (bindings_[b].path == path) return int(b);
  bindings_.push_back(Binding{path});
  // Each layer's row needs an entry for the new binding, or Masks would read past its end.
  for (size_t l = 0; l < layers_.size(); ++l) {
    const auto& mask = layers_[l].mask;
    layerMasks_[l].push_back(mask.empty() || std::find(mask.begin(), mask.end(), path) != mask.end());
  }
  return int(bindings_.size()) - 1;
}

int AnimatorController::AddState(int layer, std::string stateName, ClipPtr clip, std::string tag, float speed) {
  std::vector<int> curves;
  if (clip)
    for (const BoneCurves& bone : clip->bones) {
      const int b = BindingOf(bone.path);
      // The flags accumulate over clips: if one clip keys only a bone's position and another only
      // its rotation, the shared binding ends with both set.
      bindings_[b].position |= !bone.position.empty();
      bindings_[b].rotation |= !bone.rotation.empty();
      bindings_[b].scale |= !bone.scale.empty();
      curves.push_back(b);
    }
  Layer& l = layers_.at(size_t(layer));
  l.states.push_back(State{std::move(stateName), std::move(tag), std::move(clip), speed, -1});
  // Pushed for a state without a clip too, as an empty list, to keep this parallel to the layer's
  // states.
  curveBindings_[layer].push_back(std::move(curves));
  return int(l.states.size()) - 1;
}

void AnimatorController::SetSpeedParameter(int layer, int state, std::string_view parameter) {
  // An unknown name stores -1, which means no speed parameter.
  layers_.at(size_t(layer)).states.at(size_t(state)).speedParameter = FindParameter(parameter);
}

// The returned reference points into the layer's vector, so finish with it before adding another
// transition to that layer.
Transition& AnimatorController::AddTransition(int layer, int from, int to, float duration, float exitTime) {
  Transition t;
  t.from = from;
  t.to = to;
  t.duration = duration;
  t.exitTime = exitTime;
  auto& list = layers_.at(size_t(layer)).transitions;
  // Any-state transitions are tried first, in the order they were added.
  auto at = list.end();
  // Inserts before the first transition that leaves a specific state: any-state C added to [any A,
  // B] gives [A, C, B].
  if (from == Transition::kAnyState)
    at = std::find_if(list.begin(), list.end(), [](const Transition& x) { return x.from != Transition::kAnyState; });
  return *list.insert(at, std::move(t));
}

Transition& AnimatorController::AddAnyStateTransition(int layer, int to, float duration) {
  return AddTransition(layer, Transition::kAnyState, to, duration);
}

void AnimatorController::When(Transition& t, const AnimatorController& c, std::string_view parameter,
                              ConditionMode mode, float threshold) {
  const int p = c.FindParameter(parameter);
  if (p < 0) {
    Log::Error(Str("Animator controller ", c.name, ": no parameter \"", parameter, "\" for a condition"));
  }
  // A condition on no parameter never holds, so a misspelt name leaves the
  // transition unable to fire rather than firing on every frame.
  t.conditions.push_back(Condition{p, mode, threshold});
}

// With duplicate names the first one added wins.
int AnimatorController::FindParameter(std::string_view parameterName) const {
  for (size_t i = 0; i < parameters_.size(); ++i)
    if (parameters_[i].name == parameterName) return int(i);
  return -1;
}

int AnimatorController::FindState(int layer, std::string_view stateName) const {
  if (layer < 0 || size_t(layer) >= layers_.size()) return -1;
  const auto& states = layers_[size_t(layer)].states;
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].name == stateName) return int(i);
  return -1;
}

}  // namespace engine::anim
