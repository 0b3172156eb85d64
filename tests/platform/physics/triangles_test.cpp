// Colliders' surfaces as world triangles, as the navigation mesh takes them.
#include "physics_fixture.h"
#include "platform/physics/physics_triangles.h"

namespace physics_test {
namespace {

using TrianglesTest = PhysicsTest;

// Every triangle of a closed convex solid faces away from a point inside it.
void ExpectOutward(const TriangleSet& set, const Vec3& inside) {
  // The bound i + 2 keeps the loop from reading past the end if the index count is not a multiple
  // of three.
  for (size_t i = 0; i + 2 < set.indices.size(); i += 3) {
    const Vec3 a = set.vertices[set.indices[i]], b = set.vertices[set.indices[i + 1]],
               c = set.vertices[set.indices[i + 2]];
    // The cross product gives the facing and only its sign matters, so it is not normalised.
    // Pointing the same way as the line from the inside point to the triangle's centre means
    // facing out, which holds for every face only if the solid is convex.
    EXPECT_GT(glm::dot(glm::cross(b - a, c - a), (a + b + c) / 3.f - inside), 0.f) << "triangle " << i / 3;
  }
}

TEST_F(TrianglesTest, ConvexShapesComeWholeFacingOutAndMarkedSolid) {
  struct Case {
    const char* name;
    std::function<void(SceneObject&)> add;
    size_t triangles;  // 0: any
  };
  const Case cases[] = {
      {"box", [](SceneObject& o) { o.AddComponent<BoxCollider>(Vec3(2.f, 1.f, 4.f)); }, 12},
      {"sphere", [](SceneObject& o) { o.AddComponent<SphereCollider>(0.8f); }, 0},
      {"capsule", [](SceneObject& o) { o.AddComponent<CapsuleCollider>(0.4f, 2.f, CapsuleDirection::Z); }, 0},
      {"hull",
       [](SceneObject& o) {
         auto mesh = std::make_shared<CollisionMesh>();
         // A block with one corner cut off: seven faces around its bounds' centre.
         mesh->vertices = {Vec3(0.f),           Vec3(2.f, 0.f, 0.f),  Vec3(0.f, 1.f, 0.f),
                           Vec3(2.f, 1.f, 0.f), Vec3(0.f, 0.f, 1.f),  Vec3(2.f, 0.f, 1.f),
                           Vec3(0.f, 1.f, 1.f), Vec3(1.5f, 1.f, 1.f), Vec3(2.f, 0.5f, 1.f)};
         // The hull has to come from the points: this lone triangle is neither closed nor outward,
         // as its normal is +z while the solid also lies on its +z side.
         mesh->indices = {0, 1, 2};
         o.AddComponent<MeshCollider>(mesh, true);
       },
       0},
  };
  // Spaced 10 m apart so the shapes stay clear of one another.
  float x = 0.f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject* o = Place(c.name, Vec3(x, 1.f, 0.f));
    o->transform().SetRotation(Euler(0.f, 30.f, 10.f));
    c.add(*o);
    // Bounds are taken after the turn and in world space, as the triangles are, so the two can be
    // compared directly.
    Vec3 mn, mx;
    ASSERT_TRUE(ColliderWorldBounds(*o->GetComponent<Collider>(), mn, mx));
    // A box that takes in only part of the shape still gets all of it.
    TriangleSet set;
    ASSERT_TRUE(ColliderTrianglesInBox(*o->GetComponent<Collider>(), (mn + mx) * 0.5f, mx + Vec3(1.f), set));
    // Only the box has a fixed count, two triangles for each of six faces; how finely the round
    // shapes are cut is left open.
    if (c.triangles) EXPECT_EQ(set.triangleCount(), c.triangles);
    ASSERT_EQ(set.solids.size(), 1u);
    // One solid that starts at triangle 0 and takes in the whole set.
    EXPECT_EQ(set.solids[0], std::make_pair(0u, uint32_t(set.triangleCount())));
    ExpectOutward(set, (mn + mx) * 0.5f);
    for (const Vec3& p : set.vertices) {
      // The slack is for rounding. A surface cut outside the true shape would break this.
      EXPECT_TRUE(glm::all(glm::greaterThanEqual(p, mn - 1e-4f)) && glm::all(glm::lessThanEqual(p, mx + 1e-4f)));
    }
    x += 10.f;
  }
}

TEST_F(TrianglesTest, OverlapTakesSolidCollidersOnTheMaskInCreationOrder) {
  // "b" is made before "a", so sorting by name would give a different order from creation.
  SceneObject* b = StaticBox("b", Vec3(0.f), Vec3(1.f));
  SceneObject* a = StaticBox("a", Vec3(0.5f, 0.f, 0.f), Vec3(1.f));
  StaticBox("other layer", Vec3(0.f, 0.5f, 0.f), Vec3(1.f), 5);
  StaticBox("trigger", Vec3(0.f, -0.5f, 0.f), Vec3(1.f))->GetComponent<BoxCollider>()->SetTrigger(true);
  StaticBox("disabled", Vec3(0.f, 0.f, 0.5f), Vec3(1.f))->GetComponent<BoxCollider>()->SetEnabled(false);
  StaticBox("far", Vec3(20.f, 0.f, 0.f), Vec3(1.f));
  Rigidbody* body = DynamicBox("body", Vec3(0.f, 0.f, -0.5f));
  body->SetKinematic(true);
  // Clears only bit 5, so the other layer's box drops out through the mask, the trigger and the
  // disabled one through their state, and the far one by distance.
  auto items = OverlapBoxTriangles(Vec3(-1.f), Vec3(1.f), ~(1 << 5));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(&items[0].collider->gameObject(), b);
  EXPECT_EQ(&items[1].collider->gameObject(), a);
  EXPECT_EQ(&items[2].collider->gameObject(), &body->gameObject()) << "a body's collider, where the body is";
  for (const auto& item : items) EXPECT_EQ(item.triangles.triangleCount(), 12u);
  // With every layer taken, only the box on layer 5 joins the three.
  EXPECT_EQ(OverlapBoxTriangles(Vec3(-1.f), Vec3(1.f), ~0).size(), 4u);
}

TEST_F(TrianglesTest, ACompoundGivesOnlyItsChildrenNearTheBoxAndAMeshOnlyItsTrianglesThere) {
  SceneObject* wall = Place("wall", Vec3(0.f));
  auto* compound = wall->AddComponent<CompoundCollider>();
  for (int i = 0; i < 100; ++i) compound->AddBox(Vec3(float(i), 0.f, 0.f), kQuatIdentity, Vec3(1.f));
  // Child 50 spans x 49.5 to 50.5 and its neighbours end there, so a box from 49.6 to 50.4 stays
  // 0.1 clear of both.
  auto items = OverlapBoxTriangles(Vec3(49.6f, -0.1f, -0.1f), Vec3(50.4f, 0.1f, 0.1f), ~0);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].triangles.solids.size(), 1u) << "the one child there";
  EXPECT_EQ(items[0].triangles.triangleCount(), 12u);

  auto mesh = std::make_shared<CollisionMesh>();
  for (int i = 0; i <= 100; ++i) {
    mesh->vertices.push_back(Vec3(float(i), 0.f, 0.f));
    mesh->vertices.push_back(Vec3(float(i), 0.f, 1.f));
  }
  // One triangle per metre, with corners (i, 0), (i, 1) and (i + 1, 0) in x and z; each shares a
  // corner with the next.
  for (uint32_t i = 0; i < 100; ++i) mesh->indices.insert(mesh->indices.end(), {2 * i, 2 * i + 1, 2 * i + 2});
  Place("strip", Vec3(0.f, 10.f, 0.f))->AddComponent<MeshCollider>(mesh);
  // Triangle 20 covers this box's near corner at x 20.2, z 0.2. The count may be 2 because a
  // neighbour is allowed in, but handing over the whole strip would fail.
  items = OverlapBoxTriangles(Vec3(20.2f, 9.9f, 0.2f), Vec3(20.8f, 10.1f, 0.4f), ~0);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].triangles.solids.empty()) << "a triangle mesh is a surface, not a solid";
  EXPECT_LE(items[0].triangles.triangleCount(), 2u);
  EXPECT_GE(items[0].triangles.triangleCount(), 1u);
}

}  // namespace
}  // namespace physics_test
