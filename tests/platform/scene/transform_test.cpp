/*
 * Checks the values and the bookkeeping of transforms: world poses derived from parents, moves
 * between parents, sibling order and the version number that tells of world changes. The tests
 * build small hierarchies, set some values and read others back without running a frame, so
 * results have to be current whenever they are read. Computed vectors are compared with a
 * tolerance, stored local ones exactly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/scene/runtime.h"

using namespace engine;

namespace {

// The tolerance is absolute and applies per component, since rotated values need not come out
// exact in floating point.
void ExpectNear(const Vec3& a, const Vec3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

class TransformTest : public ::testing::Test {
 protected:
  Runtime runtime;
};

TEST_F(TransformTest, LossyScaleUnderRotatedScaledParent) {
  SceneObject* parent = SceneObject::Create("parent");
  parent->transform().SetLocalScale(Vec3(2, 3, 4));
  parent->transform().SetLocalRotation(Euler(0, 90, 0));
  SceneObject* child = SceneObject::Create("child", parent);
  // In z, 0.5 under the parent's 4 gives the expected 2.
  child->transform().SetLocalScale(Vec3(1, 1, 0.5f));
  // Child axes are the parent's: lossy scale multiplies per axis.
  ExpectNear(child->transform().lossyScale(), Vec3(2, 3, 2));
  // A child rotated 90 degrees about y inside a non-uniform parent sees x and z swapped.
  child->transform().SetLocalRotation(Euler(0, 90, 0));
  child->transform().SetLocalScale(Vec3(1));
  // The child's x runs along the parent's z, scaled by 4, and its z along the parent's x, scaled
  // by 2; y keeps 3.
  ExpectNear(child->transform().lossyScale(), Vec3(4, 3, 2));
}

TEST_F(TransformTest, DirectionsAndPointConversions) {
  SceneObject* o = SceneObject::Create("o");
  o->transform().SetPositionAndRotation(Vec3(1, 2, 3), Euler(0, 90, 0));
  ExpectNear(o->transform().forward(), Vec3(1, 0, 0));
  ExpectNear(o->transform().right(), Vec3(0, 0, -1));
  ExpectNear(o->transform().up(), Vec3(0, 1, 0));
  SceneObject* c = SceneObject::Create("c", o);
  // The parent faces along x, so two units of local z become two units of world x: (1, 2, 3) turns
  // into (3, 2, 3). The inverse has to lead back to the local point.
  c->transform().SetLocalPosition(Vec3(0, 0, 2));
  ExpectNear(c->transform().position(), Vec3(3, 2, 3));
  ExpectNear(o->transform().InverseTransformPoint(Vec3(3, 2, 3)), Vec3(0, 0, 2));
  // Directions take the rotation alone; the position (1, 2, 3) does not enter.
  ExpectNear(o->transform().TransformDirection(kVecForward), Vec3(1, 0, 0));
  ExpectNear(o->transform().InverseTransformDirection(Vec3(1, 0, 0)), kVecForward);
}

TEST_F(TransformTest, ReparentingKeepsWorldPoseAndAppends) {
  SceneObject* a = SceneObject::Create("a");
  a->transform().SetPositionAndRotation(Vec3(5, 0, 0), Euler(0, 45, 0));
  a->transform().SetLocalScale(Vec3(2));
  SceneObject* b = SceneObject::Create("b");
  SceneObject* first = SceneObject::Create("first", a);
  b->transform().SetPositionAndRotation(Vec3(1, 2, 3), Euler(10, 20, 30));
  // Read before the move, because SetParent has to choose new local values that leave these world
  // values alone.
  Vec3 wp = b->transform().position();
  Quat wr = b->transform().rotation();
  b->transform().SetParent(&a->transform());
  ExpectNear(b->transform().position(), wp);
  EXPECT_LT(Angle(b->transform().rotation(), wr), 0.01f);
  // The new parent scales by 2, so the local scale must have become 0.5 for the world scale to
  // remain 1.
  ExpectNear(b->transform().lossyScale(), Vec3(1));
  ASSERT_EQ(a->transform().childCount(), 2);
  EXPECT_EQ(a->transform().GetChild(0), &first->transform());
  EXPECT_EQ(a->transform().GetChild(1), &b->transform());
  // Cycles are refused.
  a->transform().SetParent(&b->transform());
  // b is a child of a by now, so the request is dropped and a stays at the top level.
  EXPECT_EQ(a->transform().parent(), nullptr);
}

TEST_F(TransformTest, SiblingMovesGoToEitherEndWhateverTheMovedOneHolds) {
  SceneObject* parent = SceneObject::Create("parent");
  SceneObject* a = SceneObject::Create("a", parent);
  SceneObject* b = SceneObject::Create("b", parent);
  SceneObject* c = SceneObject::Create("c", parent);
  // Gives a children of its own: moving it must still shift one entry in the parent's list and
  // leave these out of it.
  SceneObject::Create("a's own", a);
  SceneObject::Create("a's other", a);
  // Joins the names in child order, so one string shows the whole list; it starts as abc.
  auto order = [&] {
    std::string names;
    for (Transform* t : parent->transform().children()) names += t->gameObject().name;
    return names;
  };
  a->transform().SetAsLastSibling();
  EXPECT_EQ(order(), "bca");
  c->transform().SetAsFirstSibling();
  EXPECT_EQ(order(), "cba");
  b->transform().SetAsLastSibling();
  EXPECT_EQ(order(), "cab");
}

TEST_F(TransformTest, WorldChangeBumpsVersionOfDescendants) {
  SceneObject* a = SceneObject::Create("a");
  SceneObject* b = SceneObject::Create("b", a);
  (void)b->transform().position();
  // Taken right after the world position was read, so the change below meets a descendant with
  // nothing outstanding.
  uint64_t v = b->transform().version();
  a->transform().SetPosition(Vec3(1, 0, 0));
  EXPECT_NE(b->transform().version(), v);
  ExpectNear(b->transform().position(), Vec3(1, 0, 0));
  // Descendants not read since their last change move again with every change above them.
  SceneObject* c = SceneObject::Create("c", b);
  b->transform().SetLocalPosition(Vec3(0, 1, 0));
  for (int i = 2; i < 5; ++i) {
    // The loop reads versions but no poses, so b and c are still unread when the next change
    // arrives. A change must not be skipped because an earlier one has not been looked at yet.
    const uint64_t vb = b->transform().version(), vc = c->transform().version();
    a->transform().SetPosition(Vec3(float(i), 0, 0));
    EXPECT_NE(b->transform().version(), vb) << i;
    EXPECT_NE(c->transform().version(), vc) << i;
  }
  // The last round leaves a at x = 4, b adds y = 1 and c adds nothing.
  ExpectNear(c->transform().position(), Vec3(4, 1, 0));
}

TEST_F(TransformTest, ALocalPoseSetWholeKeepsItsRotationsBits) {
  // A unit quaternion that normalising once more changes in its last bits.
  auto Same = [](const Quat& a, const Quat& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  Quat q = glm::normalize(Quat(0.9f, 0.3f, -0.7f, 0.2f));
  // Tries first components from 0.901 upwards until normalising again changes the bits, for at
  // most 999 steps. The assertion below stops the test if none is found, since the comparison
  // would then prove nothing.
  for (int i = 1; i < 1000 && Same(glm::normalize(q), q); ++i)
    q = glm::normalize(Quat(0.9f + 0.001f * float(i), 0.3f, -0.7f, 0.2f));
  ASSERT_FALSE(Same(glm::normalize(q), q));

  SceneObject* parent = SceneObject::Create("parent");
  SceneObject* o = SceneObject::Create("o", parent);
  (void)o->transform().position();
  const uint64_t v = o->transform().version();
  // Stores the rotation as given, so a pose that is read out and set again comes back bit for bit.
  // It still counts as a change: the version moves on and the world position follows.
  o->transform().SetLocalPose(Vec3(1, 2, 3), q, Vec3(0.1f, 0.5f, 0.25f));
  EXPECT_TRUE(Same(o->transform().localRotation(), q));
  EXPECT_EQ(o->transform().localPosition(), Vec3(1, 2, 3));
  EXPECT_EQ(o->transform().localScale(), Vec3(0.1f, 0.5f, 0.25f));
  EXPECT_NE(o->transform().version(), v);
  ExpectNear(o->transform().position(), Vec3(1, 2, 3));
  // The rotation setter normalises: the same numbers end elsewhere in their last bits.
  o->transform().SetLocalRotation(q);
  EXPECT_FALSE(Same(o->transform().localRotation(), q));
}

}  // namespace
