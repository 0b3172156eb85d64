#pragma once
// BoneData: a figure's bones in one fixed order, shared by the living figures
// and their ragdolls, so that a ragdoll can start in the exact pose of the
// figure it replaces.
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"

// The humanoid bones by path below the figure's root, in the shared order.
inline constexpr std::array<std::string_view, 17> kHumanoidBones = {
    "Hips",
    "Hips/Spine",
    "Hips/Spine/Chest",
    "Hips/Spine/Chest/Neck",
    "Hips/Spine/Chest/Neck/Head",
    "Hips/Spine/Chest/LeftUpperArm",
    "Hips/Spine/Chest/LeftUpperArm/LeftLowerArm",
    "Hips/Spine/Chest/LeftUpperArm/LeftLowerArm/LeftHand",
    "Hips/Spine/Chest/RightUpperArm",
    "Hips/Spine/Chest/RightUpperArm/RightLowerArm",
    "Hips/Spine/Chest/RightUpperArm/RightLowerArm/RightHand",
    "Hips/LeftUpperLeg",
    "Hips/LeftUpperLeg/LeftLowerLeg",
    "Hips/LeftUpperLeg/LeftLowerLeg/LeftFoot",
    "Hips/RightUpperLeg",
    "Hips/RightUpperLeg/RightLowerLeg",
    "Hips/RightUpperLeg/RightLowerLeg/RightFoot",
};

class BoneData : public engine::Component {
 public:
  // The bones' objects (their transforms are the bones); filled with the template.
  std::vector<engine::Ref<engine::SceneObject>> Bones;

  // Each bone takes the local rotation of `other`'s bone at the same index.
  // With fewer bones in `other`, the common ones are copied and a warning logged.
  void CopyFrom(const BoneData& other);
  // Fills `Bones` with the objects at these paths below this object; a
  // missing one leaves an empty entry and logs a warning.
  void Collect(std::span<const std::string_view> paths);
};
