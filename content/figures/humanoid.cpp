#include "content/figures/humanoid.h"

#include <memory>
#include <string>
#include <vector>

#include "actors/bone_data.h"
#include "content/figures/figure_parts.h"
#include "platform/anim/animator.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/scene/scene_object.h"

using namespace engine;
using namespace engine::anim;

namespace content {
namespace {

constexpr const char* kHips = "Hips";
constexpr const char* kSpine = "Hips/Spine";
constexpr const char* kChest = "Hips/Spine/Chest";
constexpr const char* kUpperArm[2] = {"Hips/Spine/Chest/LeftUpperArm", "Hips/Spine/Chest/RightUpperArm"};
constexpr const char* kLowerArm[2] = {"Hips/Spine/Chest/LeftUpperArm/LeftLowerArm",
                                      "Hips/Spine/Chest/RightUpperArm/RightLowerArm"};
constexpr const char* kHand[2] = {"Hips/Spine/Chest/LeftUpperArm/LeftLowerArm/LeftHand",
                                  "Hips/Spine/Chest/RightUpperArm/RightLowerArm/RightHand"};
constexpr const char* kUpperLeg[2] = {"Hips/LeftUpperLeg", "Hips/RightUpperLeg"};
constexpr const char* kLowerLeg[2] = {"Hips/LeftUpperLeg/LeftLowerLeg", "Hips/RightUpperLeg/RightLowerLeg"};
constexpr const char* kFoot[2] = {"Hips/LeftUpperLeg/LeftLowerLeg/LeftFoot",
                                  "Hips/RightUpperLeg/RightLowerLeg/RightFoot"};
constexpr float kSide[2] = {-1.f, 1.f};  // left is -x

// ---- clips ----

// Legs and arms swinging through one stride; `swing` and `knee` in degrees.
ClipPtr Stride(const char* name, float length, float swing, float knee, float arm, float elbow) {
  auto c = std::make_shared<AnimationClip>(name, length, true);
  for (int s = 0; s < 2; ++s) {
    // The left leg starts forward (a negative turn about x), the right one back.
    const float phase = s == 0 ? -1.f : 1.f;
    const float half = length * 0.5f;
    c->KeyEuler(kUpperLeg[s], 0.f, Vec3(swing * phase, 0.f, 0.f))
        .KeyEuler(kUpperLeg[s], half, Vec3(-swing * phase, 0.f, 0.f))
        .KeyEuler(kUpperLeg[s], length, Vec3(swing * phase, 0.f, 0.f));
    // The knee bends as the leg swings forward through the middle.
    const float bentAt = s == 0 ? length * 0.75f : length * 0.25f;
    c->KeyEuler(kLowerLeg[s], 0.f, Vec3(knee * 0.2f, 0.f, 0.f))
        .KeyEuler(kLowerLeg[s], bentAt, Vec3(knee, 0.f, 0.f))
        .KeyEuler(kLowerLeg[s], half, Vec3(knee * 0.2f, 0.f, 0.f))
        .KeyEuler(kLowerLeg[s], length, Vec3(knee * 0.2f, 0.f, 0.f));
    // Arms against the legs.
    c->KeyEuler(kUpperArm[s], 0.f, Vec3(-arm * phase, 0.f, 0.f))
        .KeyEuler(kUpperArm[s], half, Vec3(arm * phase, 0.f, 0.f))
        .KeyEuler(kUpperArm[s], length, Vec3(-arm * phase, 0.f, 0.f));
    c->KeyEuler(kLowerArm[s], 0.f, Vec3(-elbow, 0.f, 0.f));
  }
  return c;
}

ClipPtr Idle() {
  auto c = std::make_shared<AnimationClip>("Idle", 3.f, true);
  for (int s = 0; s < 2; ++s) {
    c->KeyEuler(kUpperLeg[s], 0.f, Vec3(0.f));
    c->KeyEuler(kLowerLeg[s], 0.f, Vec3(0.f));
    // Arms hang a little away from the body and sway with the breath.
    c->KeyEuler(kUpperArm[s], 0.f, Vec3(0.f, 0.f, -4.f * kSide[s]))
        .KeyEuler(kUpperArm[s], 1.5f, Vec3(2.f, 0.f, -6.f * kSide[s]))
        .KeyEuler(kUpperArm[s], 3.f, Vec3(0.f, 0.f, -4.f * kSide[s]));
    c->KeyEuler(kLowerArm[s], 0.f, Vec3(-6.f, 0.f, 0.f));
  }
  return c;
}

// The chest's local rotation for a turn of the upper body: the chest turns
// back from the spine's rest first.
Quat ChestTurn(const Vec3& degrees) {
  return glm::inverse(Euler(kHumanoidSpineRest, 0.f, 0.f)) * Euler(degrees);
}

// Upper arm, lower arm (both Euler degrees) of each side, and the chest's turn.
struct HoldPose {
  const char* name;
  Vec3 upper[2];
  Vec3 lower[2];
  Vec3 chest;
};

// Forward is a negative turn about x: the arms come up in front.
const HoldPose kHoldPoses[] = {
    {"EmptyHands", {}, {}, {}},
    {"OneHanded", {Vec3(0.f, 0.f, 6.f), Vec3(-85.f, 0.f, 0.f)}, {Vec3(-10.f, 0.f, 0.f), Vec3(-5.f, 0.f, 0.f)}, {}},
    {"Rifle",
     {Vec3(-70.f, -40.f, 0.f), Vec3(-80.f, 10.f, 0.f)},
     {Vec3(-40.f, 0.f, 0.f), Vec3(-50.f, 0.f, 0.f)},
     Vec3(0.f, 10.f, 0.f)},
    {"Launcher",
     {Vec3(-60.f, -30.f, 0.f), Vec3(-150.f, 0.f, 10.f)},
     {Vec3(-50.f, 0.f, 0.f), Vec3(-100.f, 0.f, 0.f)},
     Vec3(0.f, 15.f, 0.f)},
    {"Melee", {Vec3(-30.f, 0.f, 10.f), Vec3(-130.f, 20.f, 0.f)}, {Vec3(-30.f, 0.f, 0.f), Vec3(-60.f, 0.f, 0.f)}, {}},
};

ClipPtr Hold(const HoldPose& p, bool kick) {
  auto c = std::make_shared<AnimationClip>(std::string(p.name) + (kick ? "Shoot" : ""), kick ? 0.15f : 1.f, !kick);
  for (int s = 0; s < 2; ++s) {
    c->KeyEuler(kUpperArm[s], 0.f, p.upper[s]);
    c->KeyEuler(kLowerArm[s], 0.f, p.lower[s]);
    c->KeyEuler(kHand[s], 0.f, Vec3(0.f));
  }
  c->KeyRotation(kChest, 0.f, ChestTurn(p.chest));
  if (kick) {
    // The chest and the shooting arm jerk back and settle.
    c->KeyRotation(kChest, 0.04f, ChestTurn(p.chest + Vec3(-6.f, 0.f, 0.f)))
        .KeyRotation(kChest, 0.15f, ChestTurn(p.chest));
    c->KeyEuler(kUpperArm[1], 0.04f, p.upper[1] + Vec3(8.f, 0.f, 0.f)).KeyEuler(kUpperArm[1], 0.15f, p.upper[1]);
  }
  return c;
}

std::shared_ptr<AnimatorController> MakeController() {
  auto c = std::make_shared<AnimatorController>();
  c->name = "Humanoid";
  c->AddFloat("Forward");
  c->AddInt("HoldingType");
  c->AddTrigger("Shoot");
  c->AddFloat("Turn");

  // Layer 0: the legs. The stride's pace follows "Forward"; each clip is made
  // for the speed it plays at 1 (walking 3 m/s, running 8 m/s).
  c->AddLayer("Base");
  const int idle = c->AddState(0, "Idle", Idle());
  const int walk =
      c->AddState(0, "Walk", Stride("Walk", 1.f, 25.f, 40.f, 18.f, 10.f), {}, 1.f / (3.f * kHumanoidSpeedModifier));
  const int run =
      c->AddState(0, "Run", Stride("Run", 0.64f, 45.f, 80.f, 40.f, 70.f), {}, 1.f / (8.f * kHumanoidSpeedModifier));
  c->SetSpeedParameter(0, walk, "Forward");
  c->SetSpeedParameter(0, run, "Forward");
  constexpr float kFade = 0.2f;
  c->When(c->AddTransition(0, idle, walk, kFade), "Forward", ConditionMode::Greater, kHumanoidWalkFrom);
  c->When(c->AddTransition(0, walk, idle, kFade), "Forward", ConditionMode::Less, kHumanoidWalkFrom);
  c->When(c->AddTransition(0, walk, run, kFade), "Forward", ConditionMode::Greater, kHumanoidRunFrom);
  c->When(c->AddTransition(0, run, walk, kFade), "Forward", ConditionMode::Less, kHumanoidRunFrom);

  // Layer 1: what the hands hold, over the chest and the arms.
  std::vector<std::string> mask = {kChest};
  for (int s = 0; s < 2; ++s) mask.insert(mask.end(), {kUpperArm[s], kLowerArm[s], kHand[s]});
  c->AddLayer("Hands", 1.f, std::move(mask));
  const int poses = int(std::size(kHoldPoses));
  for (int i = 0; i < poses; ++i) {
    // Empty hands leave the arms to the stride.
    const HoldPose& p = kHoldPoses[i];
    c->AddState(1, p.name, i == 0 ? nullptr : Hold(p, false));
  }
  for (int i = 0; i < poses; ++i) {
    const HoldPose& p = kHoldPoses[i];
    const std::string kickName = std::string(p.name) + "Shoot";
    const int kick =
        c->AddState(1, kickName, i == 0 ? std::make_shared<AnimationClip>(kickName, 0.15f, false) : Hold(p, true));
    c->When(c->AddTransition(1, i, kick), "Shoot", ConditionMode::If);
    c->AddTransition(1, kick, i, 0.05f, 1.f);
    for (int j = 0; j < poses; ++j)
      if (j != i) c->When(c->AddTransition(1, i, j, 0.15f), "HoldingType", ConditionMode::Equals, float(j));
  }
  return c;
}

}  // namespace

ControllerPtr HumanoidController() {
  // One per peer, shared by every figure of it.
  static constinit thread_local std::shared_ptr<const AnimatorController> shared;
  if (!shared) shared = MakeController();
  return shared;
}

void BuildHumanoid(SceneObject& root, const HumanoidLook& look) {
  const figure_parts::Paint skin = figure_parts::Material("Skin", look.skin);
  const figure_parts::Paint shirt = figure_parts::Material("Shirt", look.shirt);
  const figure_parts::Paint trousers = figure_parts::Material("Trousers", look.trousers);
  const figure_parts::Paint boots = figure_parts::Material("Boots", look.boots);
  using figure_parts::Bone;
  using figure_parts::Box;

  SceneObject* hips = Bone(root, "Hips", Vec3(0.f, 0.95f, 0.f));
  Box(*hips, Vec3(0.f), Vec3(0.34f, 0.16f, 0.2f), trousers);

  // The spine rests turned about x; its box and the chest turn back, so the
  // rest pose stands upright.
  const Quat spineRest = Euler(kHumanoidSpineRest, 0.f, 0.f);
  const Quat back = glm::inverse(spineRest);
  SceneObject* spine = Bone(*hips, "Spine", Vec3(0.f, 0.08f, 0.f), spineRest);
  Box(*spine, back * Vec3(0.f, 0.11f, 0.f), Vec3(0.32f, 0.22f, 0.19f), shirt, back);
  SceneObject* chest = Bone(*spine, "Chest", back * Vec3(0.f, 0.22f, 0.f), back);
  Box(*chest, Vec3(0.f, 0.14f, 0.f), Vec3(0.38f, 0.28f, 0.21f), shirt);
  SceneObject* neck = Bone(*chest, "Neck", Vec3(0.f, 0.28f, 0.f));
  Box(*neck, Vec3(0.f, 0.04f, 0.f), Vec3(0.1f, 0.08f, 0.1f), skin);
  SceneObject* head = Bone(*neck, "Head", Vec3(0.f, 0.08f, 0.f));
  SceneObject* skull = Box(*head, Vec3(0.f, 0.125f, 0.01f), Vec3(0.22f, 0.25f, 0.24f), skin);
  skull->SetTag("Head");
  skull->AddComponent<physics::BoxCollider>(Vec3(1.f));

  for (int s = 0; s < 2; ++s) {
    const std::string side = s == 0 ? "Left" : "Right";
    SceneObject* upper = Bone(*chest, side + "UpperArm", Vec3(0.24f * kSide[s], 0.24f, 0.f));
    Box(*upper, Vec3(0.f, -0.15f, 0.f), Vec3(0.09f, 0.3f, 0.1f), shirt);
    SceneObject* lower = Bone(*upper, side + "LowerArm", Vec3(0.f, -0.3f, 0.f));
    Box(*lower, Vec3(0.f, -0.135f, 0.f), Vec3(0.08f, 0.27f, 0.09f), shirt);
    SceneObject* hand = Bone(*lower, side + "Hand", Vec3(0.f, -0.27f, 0.f));
    Box(*hand, Vec3(0.f, -0.05f, 0.f), Vec3(0.08f, 0.1f, 0.05f), skin);

    SceneObject* thigh = Bone(*hips, side + "UpperLeg", Vec3(0.1f * kSide[s], -0.05f, 0.f));
    Box(*thigh, Vec3(0.f, -0.21f, 0.f), Vec3(0.14f, 0.42f, 0.15f), trousers);
    SceneObject* shin = Bone(*thigh, side + "LowerLeg", Vec3(0.f, -0.42f, 0.f));
    Box(*shin, Vec3(0.f, -0.2f, 0.f), Vec3(0.12f, 0.4f, 0.13f), trousers);
    SceneObject* foot = Bone(*shin, side + "Foot", Vec3(0.f, -0.4f, 0.f));
    Box(*foot, Vec3(0.f, -0.04f, 0.05f), Vec3(0.11f, 0.08f, 0.25f), boots);
  }

  root.AddComponent<BoneData>()->Collect(kHumanoidBones);
  root.AddComponent<Animator>(HumanoidController());
}

}  // namespace content
