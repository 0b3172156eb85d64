#pragma once
// AnimationClip: curves of local position, rotation and scale per bone path
// ("Hips/Spine/Chest", "" for the animator's own object), sampled linearly
// between keys, and named events at times. Clips are built once and shared.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"

namespace engine::anim {

struct Vec3Key {
  float time = 0.f;
  Vec3 value{0.f};
};
struct QuatKey {
  float time = 0.f;
  Quat value{1.f, 0.f, 0.f, 0.f};
};

// The keyed channels of one bone; an empty channel leaves that part of the
// pose to other states or the rest pose.
struct BoneCurves {
  std::string path;
  std::vector<Vec3Key> position;
  std::vector<QuatKey> rotation;
  std::vector<Vec3Key> scale;
};

struct AnimationEvent {
  float time = 0.f;  // seconds into the clip
  std::string name;
};

class AnimationClip {
 public:
  AnimationClip() = default;
  AnimationClip(std::string name, float length, bool loop) : name(std::move(name)), length(length), loop(loop) {}

  std::string name;
  float length = 1.f;  // seconds
  bool loop = false;
  std::vector<BoneCurves> bones;
  // Kept in time order by AddEvent.
  std::vector<AnimationEvent> events;

  // The curves of a path, added on first use.
  BoneCurves& Bone(std::string_view path);
  const BoneCurves* FindBone(std::string_view path) const;
  // Keys are kept in time order; a key at an existing time replaces it.
  AnimationClip& KeyPosition(std::string_view path, float time, const Vec3& value);
  AnimationClip& KeyRotation(std::string_view path, float time, const Quat& value);
  AnimationClip& KeyEuler(std::string_view path, float time, const Vec3& degrees) {
    return KeyRotation(path, time, Euler(degrees));
  }
  AnimationClip& KeyScale(std::string_view path, float time, const Vec3& value);
  AnimationClip& AddEvent(float time, std::string name);

  // Clip time of a state's unwrapped time: wrapped when looping, held at the
  // end otherwise.
  float ClipTime(float stateTime) const;

  static Vec3 Sample(const std::vector<Vec3Key>& keys, float time);
  static Quat Sample(const std::vector<QuatKey>& keys, float time);
};

using ClipPtr = std::shared_ptr<const AnimationClip>;

}  // namespace engine::anim
