// The blocky humanoid: its bones, its rest pose under the spine writes of the
// avatars and bots, and what its controller plays for their parameters.
#include "content/figures/humanoid.h"

#include <gtest/gtest.h>

#include <string>

#include "actors/bone_data.h"
#include "platform/anim/animator.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/render/renderer.h"
#include "platform/scene/runtime.h"

using namespace engine;
using namespace engine::anim;

namespace {

class HumanoidTest : public ::testing::Test {
 protected:
  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = 1.f / 60.f;
    return o;
  }
  // The runtime member is initialised before this body runs, so it already exists when the figure
  // is created. Each test gets a fresh figure.
  HumanoidTest() {
    root = SceneObject::Create("Figure");
    content::BuildHumanoid(*root);
    animator = root->GetComponent<Animator>();
  }
  // The path starts below the root and must exist, since the result is dereferenced without a
  // check.
  Transform& Bone(const char* path) { return *root->transform().Find(path); }

  Runtime runtime{Options()};
  SceneObject* root = nullptr;
  Animator* animator = nullptr;
};

TEST_F(HumanoidTest, HasTheSharedBonesEachAPlainTransformWithABox) {
  auto* data = root->GetComponent<BoneData>();
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->Bones.size(), kHumanoidBones.size());
  // Position i in the bone list must be the transform at path i of kHumanoidBones. Comparing
  // addresses catches a list with the right bones in the wrong order.
  for (size_t i = 0; i < kHumanoidBones.size(); ++i) {
    SceneObject* bone = data->Bones[i].get();
    ASSERT_NE(bone, nullptr) << kHumanoidBones[i];
    EXPECT_EQ(&bone->transform(), root->transform().Find(kHumanoidBones[i]));
    // A bone carries nothing but its transform. What is drawn hangs on a child named after it, so
    // "Head" has a "HeadBox".
    EXPECT_TRUE(bone->components().empty()) << bone->name;
    Transform* box = bone->transform().Find(bone->name + "Box");
    ASSERT_NE(box, nullptr) << bone->name;
    EXPECT_NE(box->gameObject().GetComponent<render::MeshRenderer>(), nullptr);
    EXPECT_EQ(bone->transform().localScale(), Vec3(1.f)) << "sizes never scale the chain";
  }
  // The tagged object is a child of the head bone, not the bone itself, which lets it hold a
  // collider while the bone stays without components.
  SceneObject* head = SceneObject::FindWithTag("Head");
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->transform().parent(), &Bone("Hips/Spine/Chest/Neck/Head"));
  EXPECT_NE(head->GetComponent<physics::BoxCollider>(), nullptr);
}

// Writes the spine as the avatars and bots do after the animation.
class SpineWrite : public Component {
 public:
  float pitch = 90.f;
  // LateUpdate comes after the animator has posed the figure, so this write is the one that lasts
  // for the frame. It also sets the other two angles to zero.
  void LateUpdate() override {
    gameObject().transform().Find("Hips/Spine")->SetLocalEulerAngles(Vec3(pitch, 0.f, 0.f));
  }
};

TEST_F(HumanoidTest, StandsUprightWithTheSpineAtNinetyWhichNoClipKeys) {
  const Vec3 spine = Bone("Hips/Spine").localEulerAngles();
  EXPECT_NEAR(spine.x, content::kHumanoidSpineRest, 1e-3f);
  // The chest is upright in the world although the spine above it in the chain is pitched, so the
  // chain itself has to cancel that pitch.
  EXPECT_NEAR(Angle(Bone("Hips/Spine/Chest").rotation(), kQuatIdentity), 0.f, 0.05f);
  // A clip that keyed the spine would write it every frame and compete with the scripts that steer
  // it.
  for (const Binding& b : animator->controller()->bindings()) EXPECT_NE(b.path, "Hips/Spine");

  const Vec3 head = Bone("Hips/Spine/Chest/Neck/Head").position();
  EXPECT_GT(head.y, 1.5f);
  auto* write = root->AddComponent<SpineWrite>();
  runtime.RunFrames(10);
  EXPECT_LT(Distance(Bone("Hips/Spine/Chest/Neck/Head").position(), head), 1e-4f) << "SpineRotation 90 is the rest";
  // This is 30 degrees past the rest value of 90.
  write->pitch = 120.f;  // looking down
  runtime.RunFrames(1);
  EXPECT_GT(Bone("Hips/Spine/Chest/Neck/Head").position().z, head.z + 0.2f) << "the upper body bows forward";
}

TEST_F(HumanoidTest, ForwardPicksIdleWalkOrRunAtTheSpeedsAvatarsAndBotsReport) {
  struct Case {
    float metresPerSecond;
    const char* state;
  };
  // The cases run in order on one figure, so each also tests the change from the state before it,
  // as in the last step from "Run" down to "Walk". They place the limit between idle and walk
  // above 0.1 and at most 1 m/s, and between walk and run above 3.5 and at most 8.
  const Case cases[] = {{0.f, "Idle"}, {0.1f, "Idle"}, {3.f, "Walk"}, {3.5f, "Walk"}, {8.f, "Run"}, {1.f, "Walk"}};
  for (const Case& c : cases) {
    animator->SetFloat("Forward", c.metresPerSecond * content::kHumanoidSpeedModifier);
    runtime.RunFrames(60);
    EXPECT_EQ(animator->CurrentState(0).name, c.state) << c.metresPerSecond << " m/s";
  }
  // "Turn" is there for the bots to write.
  animator->SetFloat("Turn", 30.f);
  EXPECT_FLOAT_EQ(animator->GetFloat("Turn"), 30.f);
}

TEST_F(HumanoidTest, WalkingSwingsTheLegsThatStandStillInIdle) {
  runtime.RunFrames(5);
  const Quat still = Bone("Hips/LeftUpperLeg").localRotation();
  EXPECT_NEAR(Angle(still, kQuatIdentity), 0.f, 1e-3f);
  animator->SetFloat("Forward", 3.f * content::kHumanoidSpeedModifier);
  runtime.RunFrames(30);
  // A swinging leg passes through its rest angle, so the result depends on the moment of the
  // check. The fixed frame time makes that moment the same in every run.
  EXPECT_GT(Angle(Bone("Hips/LeftUpperLeg").localRotation(), still), 5.f);
}

TEST_F(HumanoidTest, EachHoldingTypeHasItsPoseAndAShortShootKick) {
  // The index is the HoldingType value, so type 2 expects "Rifle" and, after a shot, "RifleShoot".
  const char* poses[] = {"EmptyHands", "OneHanded", "Rifle", "Launcher", "Melee"};
  for (int type : {2, 0, 4, 1, 3}) {
    animator->SetInteger("HoldingType", type);
    runtime.RunFrames(20);
    EXPECT_EQ(animator->CurrentState(1).name, poses[type]);
    animator->SetTrigger("Shoot");
    runtime.RunFrames(1);
    EXPECT_EQ(animator->CurrentState(1).name, std::string(poses[type]) + "Shoot");
    // The transition has to use up the trigger, or the kick would start again after returning to
    // the pose.
    EXPECT_FALSE(animator->GetTrigger("Shoot"));
    runtime.RunFrames(20);
    EXPECT_EQ(animator->CurrentState(1).name, poses[type]);
  }
  // A rifle raises the right arm in front; empty hands leave it to the legs' layer.
  animator->SetInteger("HoldingType", 2);
  runtime.RunFrames(20);
  Transform& hand = Bone("Hips/Spine/Chest/RightUpperArm/RightLowerArm/RightHand");
  EXPECT_GT(hand.position().z, 0.3f);
  EXPECT_GT(hand.position().y, 1.1f);
  animator->SetInteger("HoldingType", 0);
  runtime.RunFrames(20);
  // The same hand that was more than 0.3 m in front must have dropped back, so the rifle pose
  // leaves nothing behind.
  EXPECT_LT(hand.position().z, 0.15f);
}

}  // namespace
