/*
 * Builds clips key by key and samples them. The Key methods find or add the bone's curves and
 * insert in time order, which the binary searches in Bracket rely on. A player first maps its
 * running time through ClipTime, then passes the result to Sample for each keyed channel.
 */
#include "platform/anim/animation_clip.h"

#include <algorithm>
#include <cmath>

namespace engine::anim {
namespace {

template <class Key, class V>
void Insert(std::vector<Key>& keys, float time, const V& value) {
  // Finds the first key not earlier than `time`; only an exactly equal time replaces a value, so
  // nearly equal times stay separate keys.
  auto it = std::lower_bound(keys.begin(), keys.end(), time, [](const Key& k, float t) { return k.time < t; });
  if (it != keys.end() && it->time == time)
    it->value = value;
  else
    keys.insert(it, Key{time, value});
}

// The pair of keys around `time` and the fraction between them.
template <class Key>
size_t Bracket(const std::vector<Key>& keys, float time, float& fraction) {
  // Needs at least two keys, as the result i is always used together with i + 1. With keys at 0, 1
  // and 3, time 2 gives i = 1 and fraction 0.5; times outside the keys hold the first or last
  // value.
  auto it = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const Key& k) { return t < k.time; });
  if (it == keys.begin()) {
    fraction = 0.f;
    return 0;
  }
  if (it == keys.end()) {
    fraction = 1.f;
    return keys.size() - 2;
  }
  const size_t i = size_t(it - keys.begin()) - 1;
  const float span = keys[i + 1].time - keys[i].time;
  fraction = span > 0.f ? (time - keys[i].time) / span : 1.f;
  return i;
}

}  // namespace

BoneCurves& AnimationClip::Bone(std::string_view path) {
  for (BoneCurves& b : bones)
    if (b.path == path) return b;
  // Adding a bone may move the vector's storage, so a reference from an earlier call must not be
  // kept across this one.
  bones.push_back(BoneCurves{std::string(path), {}, {}, {}});
  return bones.back();
}

const BoneCurves* AnimationClip::FindBone(std::string_view path) const {
  for (const BoneCurves& b : bones)
    if (b.path == path) return &b;
  return nullptr;
}

AnimationClip& AnimationClip::KeyPosition(std::string_view path, float time, const Vec3& value) {
  Insert(Bone(path).position, time, value);
  return *this;
}

AnimationClip& AnimationClip::KeyRotation(std::string_view path, float time, const Quat& value) {
  Insert(Bone(path).rotation, time, glm::normalize(value));
  return *this;
}

AnimationClip& AnimationClip::KeyScale(std::string_view path, float time, const Vec3& value) {
  Insert(Bone(path).scale, time, value);
  return *this;
}

AnimationClip& AnimationClip::AddEvent(float time, std::string eventName) {
  // Events at the same time are all kept, in the order they were added.
  auto it =
      std::upper_bound(events.begin(), events.end(), time, [](float t, const AnimationEvent& e) { return t < e.time; });
  events.insert(it, AnimationEvent{time, std::move(eventName)});
  return *this;
}

float AnimationClip::ClipTime(float stateTime) const {
  if (length <= 0.f) return 0.f;
  if (!loop) return Clamp(stateTime, 0.f, length);
  // With length 2, time 5 gives 1 and -0.5 gives 1.5, since fmod keeps the sign; exactly 2 wraps
  // to 0.
  const float t = std::fmod(stateTime, length);
  return t < 0.f ? t + length : t;
}

Vec3 AnimationClip::Sample(const std::vector<Vec3Key>& keys, float time) {
  // The channel must hold at least one key; callers test for an empty one first.
  if (keys.size() == 1) return keys[0].value;
  float f;
  const size_t i = Bracket(keys, time, f);
  return keys[i].value + (keys[i + 1].value - keys[i].value) * f;
}

Quat AnimationClip::Sample(const std::vector<QuatKey>& keys, float time) {
  if (keys.size() == 1) return keys[0].value;
  float f;
  const size_t i = Bracket(keys, time, f);
  if (f <= 0.f) return keys[i].value;
  if (f >= 1.f) return keys[i + 1].value;
  return glm::slerp(keys[i].value, keys[i + 1].value, f);
}

}  // namespace engine::anim
