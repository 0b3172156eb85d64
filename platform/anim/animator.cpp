/*
 * Runs a controller's state machine on an object and writes the resulting pose to its bones.
 * Advance moves each layer's time, queues the clip events passed and tries the transitions, then
 * blends the layers over the rest pose, and sends the queued events last. Parameter values and
 * layer states are built from the controller on first use, bones are looked up at the first
 * Advance, and SetController makes both happen again. A layer's serial goes up whenever its state
 * or crossfade changes, which lets the event dispatch notice what a handler did.
 */
#include "platform/anim/animator.h"

#include <algorithm>
#include <cmath>

#include "platform/anim/animation_system.h"
#include "platform/core/log.h"
#include "platform/scene/scene_object.h"

namespace engine::anim {
namespace {

// Bits of the touched masks: which channels of a bone a layer has keyed in this frame.
constexpr uint8_t kPosition = 1, kRotation = 2, kScale = 4;
// A long frame on a very short looping clip must not fire its events without end.
constexpr int kMaxLoopsPerUpdate = 64;

const char* TypeName(ParameterType t) {
  switch (t) {
    case ParameterType::Float:
      return "a float";
    case ParameterType::Int:
      return "an int";
    case ParameterType::Bool:
      return "a bool";
    case ParameterType::Trigger:
      return "a trigger";
  }
  return "?";
}

}  // namespace

// A copy shares the controller and takes the speed, but parameter values, layer states and bones
// are not copied; it builds its own when first used.
Animator::Animator(const Animator& o) : Component(o), speed(o.speed) {
  SetController(o.controller_);
}

void Animator::SetController(ControllerPtr c) {
  controller_ = std::move(c);
  // Clearing both flags delays the rebuild to the next use. Parameter values and layer weights set
  // before the change are lost then.
  ready_ = false;
  bound_ = false;
}

void Animator::Awake() {
  AnimationSystem::Get().Track(*this);
}

void Animator::EnsureReady() {
  if (ready_ || !controller_) return;
  ready_ = true;
  values_.clear();
  for (const auto& p : controller_->parameters()) values_.push_back(Value{p.defaultFloat, p.defaultInt, p.defaultBool});
  layers_.clear();
  for (const auto& l : controller_->layers()) {
    LayerState s;
    // A default index out of range is pulled to the nearest state. -1 marks a layer without
    // states, which updating and blending pass over.
    s.state = l.states.empty() ? -1 : Clamp(l.defaultState, 0, int(l.states.size()) - 1);
    s.weight = l.weight;
    layers_.push_back(s);
  }
}

void Animator::Warn(const std::string& message) {
  // Each different message is logged once per animator, so a wrong name used every frame does not
  // flood the log.
  if (warned_.insert(message).second) Log::Warning(Str("Animator on \"", name(), "\": ", message));
}

// ---- parameters ----

int Animator::Parameter(std::string_view parameterName, ParameterType type) {
  // The values must exist before an index into them is handed out, so parameters can be set before
  // the first Advance. An unknown name or a wrong type warns and gives -1; setters then do nothing
  // and getters return zero or false.
  EnsureReady();
  const int p = controller_ ? controller_->FindParameter(parameterName) : -1;
  if (p < 0) {
    Warn(Str("no parameter \"", parameterName, "\""));
    return -1;
  }
  const ParameterType actual = controller_->parameters()[size_t(p)].type;
  if (actual != type) {
    Warn(Str("parameter \"", parameterName, "\" is ", TypeName(actual), ", not ", TypeName(type)));
    return -1;
  }
  return p;
}

bool Animator::HasParameter(std::string_view parameterName) const {
  // Unlike the getters, this neither warns nor looks at the type.
  return controller_ && controller_->FindParameter(parameterName) >= 0;
}

void Animator::SetFloat(std::string_view p, float value) {
  if (int i = Parameter(p, ParameterType::Float); i >= 0) values_[size_t(i)].f = value;
}
void Animator::SetInteger(std::string_view p, int value) {
  if (int i = Parameter(p, ParameterType::Int); i >= 0) values_[size_t(i)].i = value;
}
void Animator::SetBool(std::string_view p, bool value) {
  if (int i = Parameter(p, ParameterType::Bool); i >= 0) values_[size_t(i)].b = value;
}
void Animator::SetTrigger(std::string_view p) {
  // A trigger is stored as a bool that stays set until a transition uses it or ResetTrigger clears
  // it.
  if (int i = Parameter(p, ParameterType::Trigger); i >= 0) values_[size_t(i)].b = true;
}
void Animator::ResetTrigger(std::string_view p) {
  if (int i = Parameter(p, ParameterType::Trigger); i >= 0) values_[size_t(i)].b = false;
}
float Animator::GetFloat(std::string_view p) {
  const int i = Parameter(p, ParameterType::Float);
  return i >= 0 ? values_[size_t(i)].f : 0.f;
}
int Animator::GetInteger(std::string_view p) {
  const int i = Parameter(p, ParameterType::Int);
  return i >= 0 ? values_[size_t(i)].i : 0;
}
bool Animator::GetBool(std::string_view p) {
  const int i = Parameter(p, ParameterType::Bool);
  return i >= 0 && values_[size_t(i)].b;
}
bool Animator::GetTrigger(std::string_view p) {
  const int i = Parameter(p, ParameterType::Trigger);
  return i >= 0 && values_[size_t(i)].b;
}

// ---- layers and states ----

int Animator::layerCount() const {
  return controller_ ? int(controller_->layers().size()) : 0;
}

bool Animator::ValidLayer(int layer) {
  EnsureReady();
  // A layer without states is refused too, so callers may index its state.
  if (layer >= 0 && size_t(layer) < layers_.size() && layers_[size_t(layer)].state >= 0) return true;
  Warn(Str("no layer ", layer));
  return false;
}

float Animator::GetLayerWeight(int layer) {
  return ValidLayer(layer) ? layers_[size_t(layer)].weight : 0.f;
}

void Animator::SetLayerWeight(int layer, float weight) {
  if (ValidLayer(layer)) layers_[size_t(layer)].weight = Clamp01(weight);
}

float Animator::StateLength(int layer, int state) const {
  // The lower bound keeps the divisions by this length finite for a clip of length 0.
  const State& s = controller_->layers()[size_t(layer)].states[size_t(state)];
  // A state without a clip lasts a second, so exit times still mean something.
  return s.clip ? std::max(s.clip->length, 1e-4f) : 1.f;
}

float Animator::StateSpeed(int layer, int state) const {
  const State& s = controller_->layers()[size_t(layer)].states[size_t(state)];
  // The animator's speed, the state's speed and the optional parameter multiply: 2, 0.5 and 3 give
  // 3.
  float v = s.speed * speed;
  if (s.speedParameter >= 0) v *= values_[size_t(s.speedParameter)].f;
  return v;
}

AnimatorStateInfo Animator::Info(int layer, int state, float time) const {
  const State& s = controller_->layers()[size_t(layer)].states[size_t(state)];
  const float length = StateLength(layer, state);
  // Normalized time is not wrapped: 5 seconds into a looping clip of 2 seconds reads 2.5, halfway
  // through the third loop.
  return AnimatorStateInfo{s.name, s.tag, time / length, length, true};
}

AnimatorStateInfo Animator::CurrentState(int layer) {
  if (!ValidLayer(layer)) return {};
  const LayerState& l = layers_[size_t(layer)];
  return Info(layer, l.state, l.time);
}

AnimatorStateInfo Animator::NextState(int layer) {
  if (!ValidLayer(layer)) return {};
  const LayerState& l = layers_[size_t(layer)];
  // Outside a crossfade the result is a default-built info.
  return l.next >= 0 ? Info(layer, l.next, l.nextTime) : AnimatorStateInfo{};
}

bool Animator::IsInTransition(int layer) {
  return ValidLayer(layer) && layers_[size_t(layer)].next >= 0;
}

bool Animator::HasState(int layer, std::string_view state) const {
  return controller_ && controller_->FindState(layer, state) >= 0;
}

int Animator::ResolveLayer(std::string_view state, int layer, int& stateIndex) {
  EnsureReady();
  stateIndex = -1;
  if (!controller_) {
    Warn(Str("no controller to play \"", state, "\""));
    return -1;
  }
  // A negative layer means the first layer, in order, that has a state of this name. `layer` is
  // set only on a find, so it is still negative for the warning below.
  if (layer < 0) {
    for (int l = 0; l < int(layers_.size()) && stateIndex < 0; ++l)
      if ((stateIndex = controller_->FindState(l, state)) >= 0) layer = l;
  } else {
    stateIndex = controller_->FindState(layer, state);
  }
  if (stateIndex < 0) {
    Warn(layer < 0 ? Str("no state \"", state, "\"") : Str("no state \"", state, "\" in layer ", layer));
    return -1;
  }
  return layer;
}

void Animator::Enter(int layer, int state, float time) {
  LayerState& l = layers_[size_t(layer)];
  l.state = state;
  l.time = time;
  // Marks the start time as not yet processed, so the next update includes an event lying exactly
  // on it. Callers clear the flag when that time has already been dealt with.
  l.fresh = true;
  l.next = -1;
  l.fadeElapsed = l.fadeDuration = 0.f;
  ++l.serial;
}

void Animator::Play(std::string_view state, int layer, float normalizedTime) {
  int s;
  layer = ResolveLayer(state, layer, s);
  if (layer < 0) return;
  LayerState& l = layers_[size_t(layer)];
  // kNoTime means no time was asked for: a state already running is then left alone, while a given
  // time restarts it even if it is current.
  const bool withTime = normalizedTime != kNoTime;
  if (!withTime && l.state == s) {
    // Keeps running; a crossfade away from it is called off.
    if (l.next >= 0) {
      l.next = -1;
      // The serial goes up although the state stays, so a handler calling off a crossfade also
      // ends this layer's remaining events.
      ++l.serial;
    }
    return;
  }
  // The time is a share of the state's length: 0.5 in a state of 2 seconds starts at 1 second.
  Enter(layer, s, withTime ? normalizedTime * StateLength(layer, s) : 0.f);
}

void Animator::CrossFade(std::string_view state, float seconds, int layer) {
  int s;
  layer = ResolveLayer(state, layer, s);
  if (layer < 0) return;
  LayerState& l = layers_[size_t(layer)];
  // Already there or on the way, so asking again every frame does not restart the fade. The state
  // being left is not covered: going from A to B, a request for A starts a new crossfade.
  if (l.next == s || (l.next < 0 && l.state == s)) return;
  if (l.next >= 0) {
    // A crossfade asked during another starts from the state being entered.
    Enter(layer, l.next, l.nextTime);
    // If B has run 0.4 seconds while fading in from A, a crossfade to C makes B current at 0.4.
    // Its start must not count as new, or an event at that time could be taken as just reached.
    l.fresh = false;
  }
  // Without a fade time the state is entered at once, so fadeDuration is above zero whenever a
  // next state is set; ApplyPose divides by it.
  if (seconds <= 0.f) {
    Enter(layer, s, 0.f);
    return;
  }
  l.next = s;
  l.nextTime = 0.f;
  l.fadeElapsed = 0.f;
  l.fadeDuration = seconds;
  ++l.serial;
}

// ---- transitions ----

bool Animator::ConditionsHold(const Transition& t) const {
  // All conditions must hold, and a transition without conditions passes. One whose parameter
  // index is negative blocks its transition.
  for (const Condition& c : t.conditions) {
    if (c.parameter < 0) return false;
    const Value& v = values_[size_t(c.parameter)];
    const ParameterType type = controller_->parameters()[size_t(c.parameter)].type;
    const float x = type == ParameterType::Int ? float(v.i) : v.f;
    bool ok = false;
    switch (c.mode) {
      case ConditionMode::If:
        // Triggers share this slot with bools, so If serves both.
        ok = v.b;
        break;
      case ConditionMode::IfNot:
        ok = !v.b;
        break;
      case ConditionMode::Greater:
        ok = x > c.threshold;
        break;
      case ConditionMode::Less:
        ok = x < c.threshold;
        break;
      case ConditionMode::Equals:
        // Equality compares whole numbers, with the threshold cut to an int: 2.7 compares as 2.
        ok = v.i == int(c.threshold);
        break;
      case ConditionMode::NotEqual:
        ok = v.i != int(c.threshold);
        break;
    }
    if (!ok) return false;
  }
  return true;
}

bool Animator::ExitReached(const Transition& t, int layer, float previousTime) const {
  // A negative exit time means there is none, so the conditions alone decide.
  if (t.exitTime < 0.f) return true;
  const LayerState& l = layers_[size_t(layer)];
  const float length = StateLength(layer, l.state);
  const float now = l.time / length;
  const State& s = controller_->layers()[size_t(layer)].states[size_t(l.state)];
  // Without a loop, or from 1 up, the exit time is a mark on the unwrapped time and stays met once
  // passed: 2.5 means after two and a half loops.
  if (!(s.clip && s.clip->loop) || t.exitTime >= 1.f) return now >= t.exitTime;
  // Looping, below 1: met as each loop passes the exit time.
  const float before = previousTime / length;
  // The latest point at or before now where a loop reaches the exit time. With exit 0.75, going
  // from 1.6 to 1.8 gives floor(1.05) + 0.75 = 1.75, which lies past 1.6, so it is met; from 1.8
  // to 1.9 it is again 1.75 and not met.
  const float passed = std::floor(now - t.exitTime) + t.exitTime;
  return passed >= 0.f && passed <= now && (passed > before || (l.fresh && passed >= before));
}

void Animator::UpdateLayer(int layer, float dt) {
  LayerState& l = layers_[size_t(layer)];
  const float previous = l.time;
  const bool fresh = l.fresh;
  l.time += dt * StateSpeed(layer, l.state);
  // Events must be collected before any state change below, because CollectEvents reads the
  // layer's current state and these times belong to it.
  CollectEvents(layer, previous, l.time, fresh);

  if (l.next >= 0) {
    // Both states run on during a crossfade, each at its own speed, while the fade itself counts
    // plain seconds. Only the state being left queues events here, and transitions are not tried
    // until the fade is over.
    l.nextTime += dt * StateSpeed(layer, l.next);
    l.fadeElapsed += dt;
    l.fresh = false;
    if (l.fadeElapsed >= l.fadeDuration) {
      const float time = l.nextTime;
      Enter(layer, l.next, time);
      // Its time up to here passed while it was the next state.
      l.fresh = false;
    }
    return;
  }

  const Layer& def = controller_->layers()[size_t(layer)];
  // The first transition in list order that fits wins, and at most one is taken per update.
  for (const Transition& t : def.transitions) {
    if (t.from != Transition::kAnyState && t.from != l.state) continue;
    if (t.from == Transition::kAnyState && t.to == l.state && !t.canTransitionToSelf) continue;
    // ConditionsHold comes first, so below this line each condition has a valid parameter index.
    if (!ConditionsHold(t) || !ExitReached(t, layer, previous)) continue;
    // Triggers are used up only when the transition is really taken; one that still waits for its
    // exit time leaves them set.
    for (const Condition& c : t.conditions)
      if (controller_->parameters()[size_t(c.parameter)].type == ParameterType::Trigger)
        values_[size_t(c.parameter)].b = false;
    // A transition to the state already running restarts it at once, as a layer does not fade a
    // state into itself.
    if (t.duration <= 0.f || t.to == l.state) {
      Enter(layer, t.to, 0.f);
    } else {
      l.next = t.to;
      l.nextTime = 0.f;
      l.fadeElapsed = 0.f;
      l.fadeDuration = t.duration;
      ++l.serial;
      // Its first update is done: its start time must not count as crossed again.
      l.fresh = false;
    }
    return;
  }
  l.fresh = false;
}

void Animator::CollectEvents(int layer, float from, float to, bool inclusive) {
  const State& s = controller_->layers()[size_t(layer)].states[size_t(layers_[size_t(layer)].state)];
  // Time running backwards, as with a negative speed, sends no events.
  if (!s.clip || s.clip->events.empty() || to < from) return;
  const float length = s.clip->length;
  // The start is left out and the end is included, so an event on the border of two updates fires
  // once. `inclusive` lets the first update after entering take an event exactly at the start
  // time.
  auto crossed = [&](float t) { return t <= to && (t > from || (inclusive && t >= from)); };
  if (!s.clip->loop || length <= 0.f) {
    for (const AnimationEvent& e : s.clip->events)
      if (crossed(e.time)) pending_.push_back(PendingEvent{layer, &e});
    return;
  }
  // Starts one loop early because an event placed at the clip's very end belongs to the loop
  // before. For a length of 2 and an update from 3.9 to 4.1, loop 1 puts an event at time 2 on 4.0
  // and loop 2 puts one at time 0 there too.
  const int first = std::max(0, int(std::floor(from / length)) - 1);
  const int last = std::min(int(std::floor(to / length)), first + kMaxLoopsPerUpdate);
  for (int k = first; k <= last; ++k)
    for (const AnimationEvent& e : s.clip->events)
      if (crossed(float(k) * length + e.time)) pending_.push_back(PendingEvent{layer, &e});
}

// ---- pose ----

void Animator::Rebind() {
  EnsureReady();
  if (!controller_) return;
  bound_ = true;
  const auto& bindings = controller_->bindings();
  // All the pose arrays share the order of the controller's bindings, so one index means the same
  // bone in each. A path not found keeps a null entry, which ApplyPose skips.
  bones_.assign(bindings.size(), nullptr);
  rest_.assign(bindings.size(), Pose{});
  for (size_t b = 0; b < bindings.size(); ++b) {
    Transform* t = bindings[b].path.empty() ? &transform() : transform().Find(bindings[b].path);
    if (!t) {
      Warn(Str("no bone \"", bindings[b].path, "\""));
      continue;
    }
    bones_[b] = &t->gameObject();
    // The rest pose is whatever the transforms hold at this moment, so Rebind has to run before
    // this controller's first pose is written.
    rest_[b] = Pose{t->localPosition(), t->localRotation(), t->localScale()};
  }
  pose_.resize(bindings.size());
  layerPose_.resize(bindings.size());
  fadePose_.resize(bindings.size());
  touched_.resize(bindings.size());
  fadeTouched_.resize(bindings.size());
}

void Animator::Sample(int layer, int state, float time, std::vector<Pose>& out, std::vector<uint8_t>& touched) const {
  const State& s = controller_->layers()[size_t(layer)].states[size_t(state)];
  if (!s.clip) return;
  // State time runs on without wrapping; only here is it mapped into the clip.
  const float t = s.clip->ClipTime(time);
  const std::vector<int>& curves = controller_->CurveBindings(layer, state);
  for (size_t i = 0; i < s.clip->bones.size(); ++i) {
    // `curves` maps the clip's bone order to binding indices. Bones the layer's mask leaves out
    // are neither written nor marked.
    const int b = curves[i];
    if (!controller_->Masks(layer, b)) continue;
    const BoneCurves& bone = s.clip->bones[i];
    if (!bone.position.empty()) {
      out[size_t(b)].position = AnimationClip::Sample(bone.position, t);
      // Marks are added to what is there, so the caller clears the array first. Channels without
      // keys keep what `out` held before.
      touched[size_t(b)] |= kPosition;
    }
    if (!bone.rotation.empty()) {
      out[size_t(b)].rotation = AnimationClip::Sample(bone.rotation, t);
      touched[size_t(b)] |= kRotation;
    }
    if (!bone.scale.empty()) {
      out[size_t(b)].scale = AnimationClip::Sample(bone.scale, t);
      touched[size_t(b)] |= kScale;
    }
  }
}

void Animator::ApplyPose() {
  const size_t n = rest_.size();
  // Each frame starts from rest, so a bone that no layer keys any more goes back to its rest pose
  // instead of keeping its last one.
  pose_ = rest_;
  for (int layer = 0; layer < int(layers_.size()); ++layer) {
    const LayerState& l = layers_[size_t(layer)];
    // The base layer counts in full, whatever weight was set for it.
    const float weight = layer == 0 ? 1.f : l.weight;
    if (l.state < 0 || weight <= 0.f) continue;
    // Sampling over the result of the layers below means a channel that only one of two fading
    // states keys blends with what lies beneath.
    layerPose_ = pose_;
    std::fill(touched_.begin(), touched_.end(), uint8_t(0));
    Sample(layer, l.state, l.time, layerPose_, touched_);
    if (l.next >= 0) {
      fadePose_ = pose_;
      std::fill(fadeTouched_.begin(), fadeTouched_.end(), uint8_t(0));
      Sample(layer, l.next, l.nextTime, fadePose_, fadeTouched_);
      // With 0.1 of 0.4 seconds gone, f is 0.25: three quarters of the old state and one quarter
      // of the new.
      const float f = Clamp01(l.fadeElapsed / l.fadeDuration);
      for (size_t b = 0; b < n; ++b) {
        const uint8_t either = touched_[b] | fadeTouched_[b];
        Pose& p = layerPose_[b];
        const Pose& q = fadePose_[b];
        if (either & kPosition) p.position = glm::mix(p.position, q.position, f);
        if (either & kRotation) p.rotation = glm::slerp(p.rotation, q.rotation, f);
        if (either & kScale) p.scale = glm::mix(p.scale, q.scale, f);
        touched_[b] = either;
      }
    }
    for (size_t b = 0; b < n; ++b) {
      if (!touched_[b]) continue;
      Pose& p = pose_[b];
      const Pose& q = layerPose_[b];
      // A full weight replaces the pose below; otherwise it is mixed in. At weight 0.5, a height
      // of 2 below and 4 in this layer gives 3.
      if (weight >= 1.f) {
        if (touched_[b] & kPosition) p.position = q.position;
        if (touched_[b] & kRotation) p.rotation = q.rotation;
        if (touched_[b] & kScale) p.scale = q.scale;
      } else {
        if (touched_[b] & kPosition) p.position = glm::mix(p.position, q.position, weight);
        if (touched_[b] & kRotation) p.rotation = glm::slerp(p.rotation, q.rotation, weight);
        if (touched_[b] & kScale) p.scale = glm::mix(p.scale, q.scale, weight);
      }
    }
  }
  const auto& bindings = controller_->bindings();
  for (size_t b = 0; b < n; ++b) {
    SceneObject* o = bones_[b].get();
    if (!o) continue;
    Transform& t = o->transform();
    const Pose& p = pose_[b];
    // Unchanged bones keep their version, so bodies on them are not moved for nothing.
    if (bindings[b].position && t.localPosition() != p.position) t.SetLocalPosition(p.position);
    if (bindings[b].rotation && t.localRotation() != p.rotation) t.SetLocalRotation(p.rotation);
    if (bindings[b].scale && t.localScale() != p.scale) t.SetLocalScale(p.scale);
  }
}

void Animator::SendEvents() {
  if (pending_.empty()) return;
  std::vector<PendingEvent> events;
  // The queue is emptied before any handler runs, so whatever is queued meanwhile cannot disturb
  // this loop.
  events.swap(pending_);
  // Handlers may replace the controller; its clips must outlive this dispatch.
  const ControllerPtr keep = controller_;
  // A handler that changes a layer's state drops the rest of that layer's events.
  std::vector<uint32_t> serials;
  // Taken after the layers were updated, so a transition made in this same frame does not drop the
  // events passed before it; only changes made by handlers do.
  for (const LayerState& l : layers_) serials.push_back(l.serial);
  std::vector<AnimationEventReceiver*> receivers;
  for (Component* c : gameObject().components())
    if (auto* r = dynamic_cast<AnimationEventReceiver*>(c)) receivers.push_back(r);
  for (const PendingEvent& e : events) {
    for (AnimationEventReceiver* r : receivers) {
      if (gameObject().destroyed() || controller_ != keep) return;
      // Leaves only the inner loop: events of other layers still go out, whereas a destroyed
      // object or a new controller above ends the whole dispatch.
      if (layers_.size() != serials.size() || layers_[size_t(e.layer)].serial != serials[size_t(e.layer)]) break;
      auto* c = dynamic_cast<Component*>(r);
      // Asked again before each call, since an earlier handler may have disabled or destroyed this
      // receiver.
      if (c && c->IsAlive() && c->isActiveAndEnabled()) r->OnAnimationEvent(*e.event);
    }
  }
}

void Animator::Advance(float dt) {
  EnsureReady();
  if (!controller_) return;
  if (!bound_) Rebind();
  for (int layer = 0; layer < int(layers_.size()); ++layer)
    if (layers_[size_t(layer)].state >= 0) UpdateLayer(layer, dt);
  // The pose is written before the events go out, so handlers find the bones where this frame puts
  // them. A Play or CrossFade they make shows in the next frame's pose.
  ApplyPose();
  SendEvents();
}

}  // namespace engine::anim
