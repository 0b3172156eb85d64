#pragma once
// The first-person hands: two blocky arms in front of the camera and their
// controller. The weapon controller adds its states and events as data.
#include <string>
#include <vector>

#include "platform/anim/animator_controller.h"
#include "platform/core/math.h"

namespace engine {
class SceneObject;
}

namespace content {

// The hands' root scale that the hand sway sets; the arms are sized for it.
inline const engine::Vec3 kHandsScale{0.1f, 0.1f, 0.06f};

// A state of the hands' first layer, given as data.
struct HandsState {
  std::string name;
  std::string tag;
  // The clip, or none: then a clip of `length` seconds that keys no bone (the
  // arms keep their ready pose) and carries `events`.
  engine::anim::ClipPtr clip;
  float length = 0.5f;
  bool loop = false;
  std::vector<engine::anim::AnimationEvent> events;
  float speed = 1.f;
};

struct HandsCondition {
  std::string parameter;
  engine::anim::ConditionMode mode = engine::anim::ConditionMode::If;
  float threshold = 0.f;
};

struct HandsTransition {
  std::string from;  // empty: any state
  std::string to;
  std::vector<HandsCondition> conditions;
  float exitTime = -1.f;
  float duration = 0.f;
  bool canTransitionToSelf = false;
};

// What the weapon controller adds to the hands: parameters ("WeaponId",
// "Reload", ...), states (tagged "Take" or "Reload", the shot states) and
// the transitions between them and the hands' own states.
struct HandsExtra {
  std::vector<engine::anim::Parameter> parameters;
  std::vector<HandsState> states;
  std::vector<HandsTransition> transitions;
};

// Parameters "WalkSpeed" (the stick's push, the pace of the bob), "Walking"
// (the bob) and "Shoot" (a kick). Layer 0, the arms: "Take" (they come up),
// then "Idle", both tagged "Take"; "Shoot" kicks and returns to "Idle"; then
// the extra states. Layer 1 bobs the arms while walking.
engine::anim::ControllerPtr HandsController(const HandsExtra& extra = {});

// Builds "Hands" (scaled to kHandsScale, where the hand sway sits) at the
// camera's origin, with "HandsModel" (the animator, playing
// HandsController(extra)) and its two arms. Returns the hands' root.
engine::SceneObject* BuildFirstPersonHands(engine::SceneObject& camera, const HandsExtra& extra = {});

}  // namespace content
