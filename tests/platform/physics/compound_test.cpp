/*
 * Checks that a CompoundCollider stays correct while its child boxes are added and removed at run
 * time. The main test edits a wall at random over several steps and compares its query results
 * with a second compound built from the surviving boxes in one go. The others cover child ids, and
 * bodies resting on a compound or carrying one. Raycast hits link the two sides: hit.child turns
 * back into the id that GetBox and RemoveChild take.
 */
#include <random>

#include "physics_fixture.h"

namespace physics_test {
namespace {

using CompoundTest = PhysicsTest;
using Box = CompoundCollider::Box;

// A plate wall in the object's y-z plane: square plates, 0.1 thick.
std::vector<Box> Wall(int n) {
  std::vector<Box> boxes;
  // Centres lie on whole numbers and plates are 1 x 1, so neighbours touch without gaps: n = 12
  // gives 144 plates over -0.5 to 11.5 in y and z.
  for (int y = 0; y < n; ++y)
    for (int z = 0; z < n; ++z)
      boxes.push_back(Box{Vec3(0.f, float(y), float(z)), kQuatIdentity, Vec3(0.1f, 1.f, 1.f)});
  return boxes;
}

// The four quarters a damaged plate splits into.
std::vector<Box> Quarters(const Box& b) {
  // Offsets are fractions of the plate's size and are turned by its rotation, so this also works
  // on a quarter. A unit plate gives centres 0.25 off and sides of 0.5; the thickness in x stays.
  std::vector<Box> out;
  for (float dy : {-0.25f, 0.25f})
    for (float dz : {-0.25f, 0.25f})
      out.push_back(Box{b.center + b.rotation * (Vec3(0.f, dy, dz) * b.size), b.rotation,
                        Vec3(b.size.x, b.size.y * 0.5f, b.size.z * 0.5f)});
  return out;
}

SceneObject* Structure(const char* name, const Vec3& position) {
  SceneObject* o = Place(name, position);
  // Rotation and uneven scale make the compound answer through a real transform, not just an
  // identity one.
  o->transform().SetRotation(Euler(0.f, 30.f, 0.f));
  o->transform().SetLocalScale(Vec3(1.f, 1.5f, 1.f));
  o->AddComponent<CompoundCollider>();
  return o;
}

TEST_F(CompoundTest, ChangedCompoundAnswersLikeOneBuiltFromScratch) {
  // Far enough that the two walls, each about 12 long, can't appear in each other's queries.
  const Vec3 offset(0.f, 0.f, 100.f);
  SceneObject* changed = Structure("changed", Vec3(0.f));
  auto* compound = changed->GetComponent<CompoundCollider>();
  std::vector<Box> boxes = Wall(12);
  std::vector<CompoundCollider::ChildId> ids;
  for (const Box& b : boxes) ids.push_back(compound->AddBox(b.center, b.rotation, b.size));
  Steps(1);  // in the world before it changes

  // Damage: some plates split into quarters, some go, some quarters go again.
  std::mt19937 rng(3);
  std::vector<Box> final;
  // Pairs each living child's id with the box it was made from; this list is the test's own record
  // of what the compound should contain.
  std::vector<std::pair<CompoundCollider::ChildId, Box>> live;
  for (size_t i = 0; i < boxes.size(); ++i) live.emplace_back(ids[i], boxes[i]);
  for (int round = 0; round < 3; ++round) {
    std::shuffle(live.begin(), live.end(), rng);
    std::vector<std::pair<CompoundCollider::ChildId, Box>> next;
    for (size_t i = 0; i < live.size(); ++i) {
      auto [id, box] = live[i];
      // Each round turns 12 plates into 48 quarters and removes 8 more, a net gain of 28: 144,
      // 172, 200, then 228. The shuffle lets later rounds hit earlier quarters.
      if (i < 12) {  // split
        ASSERT_TRUE(compound->RemoveChild(id));
        for (const Box& q : Quarters(box)) next.emplace_back(compound->AddBox(q.center, q.rotation, q.size), q);
      } else if (i < 20) {  // removed
        ASSERT_TRUE(compound->RemoveChild(id));
      } else {
        next.emplace_back(id, box);
      }
    }
    live = std::move(next);
    // Stepping between rounds makes each batch of edits act on a collider already in use, not one
    // still being set up.
    Steps(1);
  }
  for (auto& [id, box] : live) final.push_back(box);
  ASSERT_EQ(compound->childCount(), int(final.size()));

  // The same boxes, added at once in another order, elsewhere.
  SceneObject* scratch = Structure("scratch", offset);
  auto* fresh = scratch->GetComponent<CompoundCollider>();
  // Another order gives the boxes other ids and positions in the structure, so equal answers can't
  // come from equal layout.
  std::reverse(final.begin(), final.end());
  for (const Box& b : final) fresh->AddBox(b.center, b.rotation, b.size);

  int hits = 0;
  // The grid runs past the wall's edges, so misses are compared as well as hits.
  for (float y = -0.3f; y < 19.f; y += 0.37f) {
    for (float s = -2.f; s < 12.f; s += 0.41f) {
      // TransformPoint multiplies y by the scale of 1.5, so dividing first keeps y as a world
      // height. The ray starts 3 in front of the wall and runs along its normal.
      Vec3 origin = changed->transform().TransformPoint(Vec3(-3.f, y / 1.5f, s));
      Vec3 dir = changed->transform().TransformDirection(kVecRight);
      RaycastHit a, b;
      bool hitA = Physics::Raycast(origin, dir, a, 10.f);
      bool hitB = Physics::Raycast(origin + offset, dir, b, 10.f);
      ASSERT_EQ(hitA, hitB) << y << " " << s;
      if (hitA) {
        ++hits;
        EXPECT_EQ(a.collider, compound);
        EXPECT_NEAR(a.distance, b.distance, 1e-4f);
        ASSERT_NE(compound->GetBox(CompoundCollider::ChildId(a.child)), nullptr);
        // The ids differ between the two compounds, so the children are matched by their centres,
        // which are copies of the same values and can be compared exactly.
        EXPECT_EQ(compound->GetBox(CompoundCollider::ChildId(a.child))->center,
                  fresh->GetBox(CompoundCollider::ChildId(b.child))->center);
      }
      // The plate's face is at x = 0.05 and a sphere of 0.05 around 0.08 reaches down to 0.03, so
      // it touches a plate but not a hole.
      Vec3 probe = changed->transform().TransformPoint(Vec3(0.08f, y / 1.5f, s));
      EXPECT_EQ(Physics::CheckSphere(probe, 0.05f), Physics::CheckSphere(probe + offset, 0.05f)) << y << " " << s;
    }
  }
  // Guards against both walls agreeing only because the rays miss everything.
  EXPECT_GT(hits, 100);
}

TEST_F(CompoundTest, ChildIdsNameOneChildForItsLife) {
  auto* compound = Place("structure", Vec3(0.f))->AddComponent<CompoundCollider>();
  auto a = compound->AddBox(Vec3(0.f), kQuatIdentity, Vec3(1.f));
  auto b = compound->AddBox(Vec3(2.f, 0.f, 0.f), kQuatIdentity, Vec3(1.f));
  EXPECT_EQ(compound->childCount(), 2);
  EXPECT_TRUE(compound->RemoveChild(a));
  EXPECT_FALSE(compound->RemoveChild(a));
  EXPECT_FALSE(compound->HasChild(a));
  EXPECT_EQ(compound->GetBox(a), nullptr);
  auto c = compound->AddBox(Vec3(4.f, 0.f, 0.f), kQuatIdentity, Vec3(1.f));  // takes a's slot
  // Reusing the slot must not bring the old id back to life, or a stale id would name the new box.
  EXPECT_NE(c, a);
  EXPECT_FALSE(compound->HasChild(a));
  EXPECT_EQ(compound->GetBox(c)->center, Vec3(4.f, 0.f, 0.f));
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vec3(4.f, 5.f, 0.f), -kVecUp, hit));
  EXPECT_EQ(CompoundCollider::ChildId(hit.child), c);
  ASSERT_TRUE(Physics::Raycast(Vec3(2.f, 5.f, 0.f), -kVecUp, hit));
  EXPECT_EQ(CompoundCollider::ChildId(hit.child), b);
  // The removed box's place is empty, although its slot is in use again elsewhere.
  EXPECT_FALSE(Physics::Raycast(Vec3(0.f, 5.f, 0.f), -kVecUp));

  compound->Clear();
  EXPECT_EQ(compound->childCount(), 0);
  EXPECT_FALSE(compound->HasChild(b));
  EXPECT_FALSE(Physics::Raycast(Vec3(2.f, 5.f, 0.f), -kVecUp));
  auto d = compound->AddBox(Vec3(2.f, 0.f, 0.f), kQuatIdentity, Vec3(1.f));
  ASSERT_TRUE(Physics::Raycast(Vec3(2.f, 5.f, 0.f), -kVecUp, hit));
  EXPECT_EQ(CompoundCollider::ChildId(hit.child), d);
}

TEST_F(CompoundTest, SleepingBodyFallsWhenThePlatesUnderItGo) {
  auto* floor = Place("floor", Vec3(0.f))->AddComponent<CompoundCollider>();
  // Tops are at y = 0. The crate is 0.8 wide and centred on one plate of 1, so that plate alone
  // carries it and the hole left behind is wide enough to fall through.
  for (int x = -5; x < 5; ++x)
    for (int z = -5; z < 5; ++z) floor->AddBox(Vec3(float(x), -0.1f, float(z)), kQuatIdentity, Vec3(1.f, 0.2f, 1.f));
  Rigidbody* crate = DynamicBox("crate", Vec3(0.f, 1.f, 0.f), Vec3(0.8f));
  Steps(200);
  ASSERT_TRUE(crate->IsSleeping());
  EXPECT_NEAR(crate->transform().position().y, 0.4f, 0.02f);

  RaycastHit hit;
  // The ray starts inside the crate, which spans 0 to 0.8, and the ASSERT below needs it to report
  // the floor and not the crate.
  ASSERT_TRUE(Physics::Raycast(Vec3(0.f, 0.2f, 0.f), -kVecUp, hit, 1.f, ~0));
  ASSERT_EQ(hit.collider, floor);
  ASSERT_TRUE(floor->RemoveChild(CompoundCollider::ChildId(hit.child)));
  // Nobody wakes the crate by hand: removing its support has to do that, or it would sleep on in
  // the air.
  Steps(50);
  EXPECT_LT(crate->transform().position().y, -2.f);
}

TEST_F(CompoundTest, CompoundOnABodyLosesWeightWhereChildrenGo) {
  Ground();
  SceneObject* cart = Place("cart", Vec3(0.f, 2.f, 0.f));
  auto* compound = cart->AddComponent<CompoundCollider>();
  auto* rb = cart->AddComponent<Rigidbody>();
  // Keeps the cart upright on its single narrow leg, so that its height depends only on which
  // boxes are left.
  rb->SetFreezeRotation(true);
  // The leg reaches from -1 to 0 and the deck from 0 to 0.5, so the origin rests at 1 with the leg
  // and at 0 without it.
  auto leg = compound->AddBox(Vec3(0.f, -0.5f, 0.f), kQuatIdentity, Vec3(0.5f, 1.f, 0.5f));
  compound->AddBox(Vec3(0.f, 0.25f, 0.f), kQuatIdentity, Vec3(2.f, 0.5f, 2.f));
  Steps(150);
  EXPECT_NEAR(cart->transform().position().y, 1.f, 0.03f);  // standing on its leg
  compound->RemoveChild(leg);
  Steps(150);
  EXPECT_NEAR(cart->transform().position().y, 0.f, 0.03f);  // down on its deck
}

}  // namespace
}  // namespace physics_test
