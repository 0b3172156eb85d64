// A ragdoll takes a figure's pose bone by bone, in the shared order.
#include "actors/bone_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/scene/runtime.h"
#include "platform/testing/log_capture.h"

using namespace engine;

namespace {

// A chain of `count` bones B0/B1/... under a root carrying BoneData, each
// bone turned `step` x its index degrees about y.
BoneData* Chain(const char* name, int count, float step) {
  SceneObject* root = SceneObject::Create(name);
  auto* data = root->AddComponent<BoneData>();
  Transform* parent = &root->transform();
  for (int i = 0; i < count; ++i) {
    // Each bone is parented to the one before, so the third sits at the path "B0/B1/B2" below the
    // root.
    SceneObject* bone = SceneObject::Create("B" + std::to_string(i), parent);
    bone->transform().SetLocalPosition(Vec3(0.f, 1.f, 0.f));
    bone->transform().SetLocalEulerAngles(Vec3(0.f, step * float(i), 0.f));
    data->Bones.emplace_back(bone);
    parent = &bone->transform();
  }
  return data;
}

// Reads the local angle, so turns of the bones above don't add up in it.
float Yaw(const BoneData& d, size_t i) {
  return d.Bones[i]->transform().localEulerAngles().y;
}

TEST(BoneData, CopyFromTakesLocalRotationsIndexByIndex) {
  struct Case {
    int otherCount;
    int copied;
    bool warns;
  };
  // A longer figure has its extra bones ignored without a warning. With 3 bones against 5, indexes
  // 0 to 2 take 0, 10 and 20 degrees, 3 and 4 stay at 0, and one warning is logged.
  const Case cases[] = {{5, 5, false}, {7, 5, false}, {3, 3, true}, {0, 0, true}};
  for (const Case& c : cases) {
    Runtime runtime;
    BoneData* ragdoll = Chain("Ragdoll", 5, 0.f);
    BoneData* figure = Chain("Figure", c.otherCount, 10.f);
    // Moves a bone off the shared (0, 1, 0) offset, so a copied position would show below. The
    // empty figure has no index 1 to move.
    if (figure->Bones.size() > 1) figure->Bones[1]->transform().SetLocalPosition(Vec3(4.f));
    engine::testing::LogCapture log;
    ragdoll->CopyFrom(*figure);
    for (int i = 0; i < 5; ++i)
      EXPECT_NEAR(Yaw(*ragdoll, size_t(i)), i < c.copied ? 10.f * float(i) : 0.f, 1e-3f)
          << "other " << c.otherCount << " bone " << i;
    EXPECT_EQ(ragdoll->Bones[1]->transform().localPosition(), Vec3(0.f, 1.f, 0.f)) << "rotations only";
    EXPECT_EQ(log.Count(LogLevel::Warning), c.warns ? 1 : 0) << "other " << c.otherCount;
  }
}

TEST(BoneData, CollectFindsTheBonesByPathAndWarnsOfAMissingOne) {
  Runtime runtime;
  BoneData* data = Chain("Figure", 3, 0.f);
  const std::string_view paths[] = {"B0", "B0/B1", "B0/Nope", "B0/B1/B2"};
  engine::testing::LogCapture log;
  data->Collect(paths);
  // Chain already listed 3 bones, so a size of 4 shows that Collect replaces the list. The path
  // not found keeps an empty slot, which holds later bones at their own index.
  ASSERT_EQ(data->Bones.size(), 4u);
  EXPECT_EQ(data->Bones[1]->name, "B1");
  EXPECT_FALSE(data->Bones[2]);
  EXPECT_EQ(data->Bones[3]->name, "B2");
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "no bone \"B0/Nope\""));
  // A missing bone on either side is passed over.
  BoneData* other = Chain("Other", 4, 10.f);
  data->CopyFrom(*other);
  // Matching goes by index, not name: B2 sits at index 3 here and takes the 3 x 10 degrees of the
  // other chain's B3.
  EXPECT_NEAR(Yaw(*data, 3), 30.f, 1e-3f);
}

TEST(BoneData, TheHumanoidOrderNamesEachBoneOnceBelowItsParent) {
  for (size_t i = 0; i < kHumanoidBones.size(); ++i) {
    const std::string_view path = kHumanoidBones[i];
    const size_t slash = path.rfind('/');
    // A path without a slash has no parent in the list to look for.
    if (slash == std::string_view::npos) continue;
    const std::string_view parent = path.substr(0, slash);
    // Only entries before i are searched, so a parent listed later counts as not found.
    const auto* at = std::find(kHumanoidBones.begin(), kHumanoidBones.begin() + i, parent);
    EXPECT_NE(at, kHumanoidBones.begin() + i) << path << ": its parent comes first";
    for (size_t j = 0; j < i; ++j) EXPECT_NE(kHumanoidBones[j], path);
  }
}

}  // namespace
