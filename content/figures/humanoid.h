#pragma once
// The blocky humanoid: a figure of plain bone transforms, each with a box
// child, shared by the players' avatars, the bots and the ragdolls; and the
// controller that walks it and holds its weapons.
#include "platform/anim/animator_controller.h"
#include "platform/core/math.h"

namespace engine {
class SceneObject;
}

namespace content {

struct HumanoidLook {
  engine::Color skin{0.87f, 0.68f, 0.52f, 1.f};
  engine::Color shirt{0.25f, 0.38f, 0.55f, 1.f};
  engine::Color trousers{0.22f, 0.24f, 0.2f, 1.f};
  engine::Color boots{0.12f, 0.1f, 0.09f, 1.f};
};

// "Forward" is speed in metres per second times this, as the avatars compute
// it; the bots' templates set their `speedModifier` to it too.
inline constexpr float kHumanoidSpeedModifier = 0.4f;
// Below this "Forward" the figure stands; above kHumanoidRunFrom it runs.
inline constexpr float kHumanoidWalkFrom = 0.25f * kHumanoidSpeedModifier;
inline constexpr float kHumanoidRunFrom = 5.f * kHumanoidSpeedModifier;
// The Spine bone rests turned this far about x (the chest turns back), so
// that a late spine write of SpineRotation 90, or of a pitch of 0 plus a
// RotationOffset of 90, gives the rest pose.
inline constexpr float kHumanoidSpineRest = 90.f;

// "HoldingType": the upper body's pose.
enum class HoldingType { EmptyHands = 0, OneHanded = 1, Rifle = 2, Launcher = 3, Melee = 4 };

// Builds the bones of kHumanoidBones under `root` (feet at its origin, facing
// +z), a BoneData listing them and an Animator playing HumanoidController().
// The head's box is tagged "Head" and carries a box collider.
void BuildHumanoid(engine::SceneObject& root, const HumanoidLook& look = {});

// "Forward", "HoldingType", "Shoot" and "Turn" (which drives nothing).
// Layer 0: Idle, Walk and Run by "Forward". Layer 1, over the chest and the
// arms: one holding pose per HoldingType, each with a short "Shoot" kick.
engine::anim::ControllerPtr HumanoidController();

}  // namespace content
