/*
 * Checks what rays, sphere casts and sphere or capsule overlaps find among boxes, spheres,
 * capsules and meshes, placed so that the answers can be worked out by hand. Results are mostly
 * turned into lists of names by the Names overloads, so a comparison covers order as well as
 * content and a failure prints readably. Many checks run straight after an object is built, moved
 * or switched off, without a frame in between, so queries must see the scene as it stands at the
 * call.
 */
#include <limits>
#include <random>

#include "physics_fixture.h"
#include "platform/testing/log_capture.h"

namespace physics_test {
namespace {

using QueryTest = PhysicsTest;

std::vector<std::string> Names(const std::vector<Collider*>& colliders) {
  std::vector<std::string> out;
  for (Collider* c : colliders) out.push_back(c->name());
  return out;
}

// Each hit must carry a collider, since its name is read without a null check.
std::vector<std::string> Names(const std::vector<RaycastHit>& hits) {
  std::vector<std::string> out;
  for (const RaycastHit& h : hits) out.push_back(h.collider->name());
  return out;
}

TEST_F(QueryTest, RaysReportTheNearestHitAndAllHitsByDistance) {
  // Made far to near, so creation order is not distance order.
  StaticBox("far", Vec3(8.f, 0.f, 0.f));
  StaticBox("middle", Vec3(5.f, 0.f, 0.f));
  StaticBox("near", Vec3(2.f, 0.f, 0.f));

  // The direction is 2 long, yet the distance must come out in metres: the near box spans x 1.5 to
  // 2.5, so 1.5 is expected, not 0.75 as a multiple of the direction.
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vec3(0.f), Vec3(2.f, 0.f, 0.f), hit));
  EXPECT_EQ(hit.collider->name(), "near");
  EXPECT_NEAR(hit.distance, 1.5f, 1e-4f);
  EXPECT_NEAR(glm::distance(hit.point, Vec3(1.5f, 0.f, 0.f)), 0.f, 1e-4f);
  EXPECT_NEAR(glm::distance(hit.normal, Vec3(-1.f, 0.f, 0.f)), 0.f, 1e-4f);
  // A plain box has no parts to tell apart, so the child index is -1; a hit on a triangle mesh
  // gives 0 or more.
  EXPECT_EQ(hit.child, -1);

  // With half a metre from centre to face, the other two boxes are met at 5 - 0.5 = 4.5 and 8 -
  // 0.5 = 7.5.
  auto all = Physics::RaycastAll(Vec3(0.f), kVecRight);
  EXPECT_EQ(Names(all), (std::vector<std::string>{"near", "middle", "far"}));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_NEAR(all[1].distance, 4.5f, 1e-4f);
  EXPECT_NEAR(all[2].distance, 7.5f, 1e-4f);

  // The length limit and the direction count.
  EXPECT_EQ(Names(Physics::RaycastAll(Vec3(0.f), kVecRight, 4.6f)), (std::vector<std::string>{"near", "middle"}));
  // A length of 1.4 ends just short of the first face at 1.5, whereas 4.6 above just takes in the
  // one at 4.5. A zero direction must give no hit rather than a bad normalisation.
  EXPECT_FALSE(Physics::Raycast(Vec3(0.f), kVecRight, 1.4f));
  EXPECT_FALSE(Physics::Raycast(Vec3(0.f), -kVecRight));
  EXPECT_FALSE(Physics::Raycast(Vec3(0.f), Vec3(0.f)));
}

// Squaring 1e30 or the largest float overflows to infinity, so a query that measures its length
// that way, or builds a far end point, would go wrong here while 100 still worked.
TEST_F(QueryTest, HugeMaxDistancesReachAsFarAsAnEndlessRay) {
  StaticBox("box", Vec3(0.f, 0.f, 10.f));
  for (float maxDistance : {Physics::kInfinity, std::numeric_limits<float>::max(), 1e30f, 1e9f, 100.f}) {
    SCOPED_TRACE(maxDistance);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Vec3(0.f), kVecForward, hit, maxDistance));
    EXPECT_NEAR(hit.distance, 9.5f, 1e-4f);
    EXPECT_EQ(Physics::RaycastAll(Vec3(0.f), kVecForward, maxDistance).size(), 1u);
    // A cast reports how far the sphere's centre travels: the face is at 9.5 and the radius is
    // 0.5, so it stops at 9.
    ASSERT_TRUE(Physics::SphereCast(Vec3(0.f), 0.5f, kVecForward, hit, maxDistance));
    EXPECT_NEAR(hit.distance, 9.f, 1e-3f);
  }
}

TEST_F(QueryTest, LayerMasksChooseWhatRaysHit) {
  const int layers[] = {0, 2, 8, 17};
  const char* names[] = {"default", "ignore raycast", "player", "local player"};
  // Boxes stand at x = 2, 4, 6 and 8, one per layer, so the hit lists below read from near to far
  // and their first entry is also the nearest hit.
  for (int i = 0; i < 4; ++i) StaticBox(names[i], Vec3(2.f + 2.f * float(i), 0.f, 0.f), Vec3(1.f), layers[i]);

  // A mask has one bit per layer: 1 << 8 takes layer 8 alone, and the inverted pair takes all but
  // 8 and 17. The default mask leaves out layer 2.
  struct Case {
    const char* label;
    int mask;
    std::vector<std::string> hits;
  } cases[] = {
      {"default layers", Physics::kDefaultRaycastLayers, {"default", "player", "local player"}},
      {"all layers", Physics::kAllLayers, {"default", "ignore raycast", "player", "local player"}},
      {"player only", 1 << 8, {"player"}},
      {"all but the players", ~((1 << 8) | (1 << 17)), {"default", "ignore raycast"}},
      {"nothing", 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Names(Physics::RaycastAll(Vec3(0.f), kVecRight, Physics::kInfinity, c.mask)), c.hits) << c.label;
    RaycastHit hit;
    bool any = Physics::Raycast(Vec3(0.f), kVecRight, hit, Physics::kInfinity, c.mask);
    // Asserted, not just expected, so that front() below is never called on an empty list.
    ASSERT_EQ(any, !c.hits.empty()) << c.label;
    if (any) {
      EXPECT_EQ(hit.collider->name(), c.hits.front()) << c.label;
    }
    // The sphere spans x from -5 to 15 and so covers all four boxes; the mask alone decides the
    // count.
    EXPECT_EQ(Names(Physics::OverlapSphere(Vec3(5.f, 0.f, 0.f), 10.f, c.mask)).size(), c.hits.size()) << c.label;
  }
}

TEST_F(QueryTest, RayStartingInsideAColliderDoesNotReportIt) {
  // The box is turned so that "inside" has to be judged in its own frame, not by world-aligned
  // bounds.
  SceneObject* box = StaticBox("box", Vec3(0.f));
  box->transform().SetRotation(Euler(0.f, 30.f, 10.f));
  Place("sphere", Vec3(0.f, 0.f, 3.f))->AddComponent<SphereCollider>(1.f);
  Place("capsule", Vec3(0.f, 0.f, 6.f))->AddComponent<CapsuleCollider>(0.5f, 3.f, CapsuleDirection::Z);
  StaticBox("wall", Vec3(0.f, 0.f, 10.f), Vec3(4.f, 4.f, 1.f));

  // Along z the sphere fills 2 to 4, the capsule 4.5 to 7.5 and the wall 9.5 to 10.5. Each origin
  // but the last lies inside one shape, which must be left out along with those behind it; from z
  // = -3 all four are ahead.
  struct Case {
    Vec3 origin;
    std::vector<std::string> hits;
  } cases[] = {
      {Vec3(0.f, 0.f, 0.1f), {"sphere", "capsule", "wall"}},
      {Vec3(0.f, 0.f, 3.2f), {"capsule", "wall"}},
      {Vec3(0.f, 0.f, 6.5f), {"wall"}},
      {Vec3(0.f, 0.f, 10.1f), {}},
      {Vec3(0.f, 0.f, -3.f), {"box", "sphere", "capsule", "wall"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Names(Physics::RaycastAll(c.origin, kVecForward)), c.hits) << c.origin.z;
    RaycastHit hit;
    ASSERT_EQ(Physics::Raycast(c.origin, kVecForward, hit), !c.hits.empty()) << c.origin.z;
    if (!c.hits.empty()) {
      EXPECT_EQ(hit.collider->name(), c.hits.front()) << c.origin.z;
    }
  }
}

TEST_F(QueryTest, OverlapSpherePassesOverTheCollidersItIsToldTo) {
  StaticBox("first", Vec3(2.f, 0.f, 0.f));
  StaticBox("second", Vec3(3.f, 0.f, 0.f))->GetComponent<BoxCollider>()->SetTrigger(true);
  StaticBox("third", Vec3(4.f, 0.f, 0.f));
  using Q = QueryTriggerInteraction;
  // The query sphere spans x 1 to 5 and reaches all three boxes, so whatever is absent was dropped
  // by the trigger rule or the filter. In the last case both work at once: the trigger rule drops
  // "second", the filter "third".
  struct Case {
    const char* skipped;  // by name; "" skips none
    Q triggers;
    std::vector<std::string> found;
  } cases[] = {
      {"", Q::Collide, {"first", "second", "third"}},
      {"first", Q::Collide, {"second", "third"}},
      {"second", Q::Collide, {"first", "third"}},
      {"third", Q::Ignore, {"first"}},
  };
  for (const Case& c : cases) {
    const std::string skipped = c.skipped;
    // Returning true means leave this collider out.
    const ColliderFilter skip = [&](const Collider& collider) { return collider.name() == skipped; };
    EXPECT_EQ(Names(Physics::OverlapSphere(Vec3(3.f, 0.f, 0.f), 2.f, Physics::kAllLayers, c.triggers, skip)), c.found)
        << c.skipped;
  }
}

TEST_F(QueryTest, TriggersCountAsTheQuerySays) {
  StaticBox("trigger", Vec3(2.f, 0.f, 0.f))->GetComponent<BoxCollider>()->SetTrigger(true);
  StaticBox("solid", Vec3(4.f, 0.f, 0.f));
  using Q = QueryTriggerInteraction;
  EXPECT_EQ(Names(Physics::RaycastAll(Vec3(0.f), kVecRight, 10.f, Physics::kAllLayers, Q::Collide)),
            (std::vector<std::string>{"trigger", "solid"}));
  EXPECT_EQ(Names(Physics::RaycastAll(Vec3(0.f), kVecRight, 10.f, Physics::kAllLayers, Q::Ignore)),
            (std::vector<std::string>{"solid"}));
  EXPECT_EQ(Names(Physics::OverlapSphere(Vec3(3.f, 0.f, 0.f), 2.f, Physics::kAllLayers, Q::Ignore)),
            (std::vector<std::string>{"solid"}));
  // By default the global setting decides, and it starts on.
  EXPECT_EQ(Physics::RaycastAll(Vec3(0.f), kVecRight).size(), 2u);
  // From here a query that names no trigger rule ignores triggers; one that passes Collide still
  // finds them, because an explicit argument outranks the global setting.
  Physics::SetQueriesHitTriggers(false);
  EXPECT_EQ(Physics::RaycastAll(Vec3(0.f), kVecRight).size(), 1u);
  EXPECT_FALSE(Physics::CheckSphere(Vec3(2.f, 0.f, 0.f), 0.1f));
  EXPECT_TRUE(Physics::CheckSphere(Vec3(2.f, 0.f, 0.f), 0.1f, Physics::kAllLayers, Q::Collide));
}

// Radii sit just under and just over each gap, so a test against bounding boxes alone, or a small
// error in a shape's size, shows up.
TEST_F(QueryTest, SphereOverlapsTouchingShapesOnly) {
  StaticBox("box", Vec3(0.f));
  Place("ball", Vec3(0.f, 0.f, 5.f))->AddComponent<SphereCollider>(1.f);
  SceneObject* pill = Place("pill", Vec3(0.f, 0.f, 10.f));
  // Half the height less the radius gives 1.5 - 0.5 = 1, so once turned the straight part runs
  // from x = -1 to 1 and the caps end at 1.5.
  pill->AddComponent<CapsuleCollider>(0.5f, 3.f);
  pill->transform().SetRotation(Euler(0.f, 0.f, 90.f));  // lying along x
  StaticBox("big", Vec3(0.f, 0.f, 20.f), Vec3(10.f));

  // The box's face is 0.5 from x = 1, and the ball's surface at z = 6 is 0.5 from 6.5. The point
  // at x = 1.3 is 0.3 from the capsule's axis end, so inside its cap; the one at y = 0.9 is 0.4
  // above its side. The last sphere touches no face of the big box and must still count.
  struct Case {
    Vec3 center;
    float radius;
    bool hit;
  } cases[] = {
      {Vec3(1.0f, 0.f, 0.f), 0.49f, false},  {Vec3(1.0f, 0.f, 0.f), 0.51f, true},
      {Vec3(1.0f, 1.0f, 0.f), 0.70f, false},  // the corner is sqrt(0.5) away
      {Vec3(1.0f, 1.0f, 0.f), 0.72f, true},  {Vec3(0.f, 0.f, 6.5f), 0.49f, false},
      {Vec3(0.f, 0.f, 6.5f), 0.51f, true},   {Vec3(1.3f, 0.f, 10.f), 0.05f, true},  // inside the capsule's cap
      {Vec3(0.f, 0.9f, 10.f), 0.35f, false},                                        // above its middle
      {Vec3(0.f, 0.9f, 10.f), 0.45f, true},  {Vec3(1.f, 2.f, 20.f), 0.1f, true},    // deep inside a solid box
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!Physics::OverlapSphere(c.center, c.radius).empty(), c.hit)
        << c.center.x << "," << c.center.y << "," << c.center.z << " r " << c.radius;
    EXPECT_EQ(Physics::CheckSphere(c.center, c.radius), c.hit);
  }
  // A capsule query: from above the box down into it, and one that passes beside it.
  EXPECT_EQ(Names(Physics::OverlapCapsule(Vec3(0.f, 3.f, 0.f), Vec3(0.f, 0.6f, 0.f), 0.25f)),
            (std::vector<std::string>{"box"}));
  // The capsule's side comes to x = 0.8 - 0.25 = 0.55, just clear of the face at 0.5. The one
  // above ends in a sphere centred at 0.6 that reaches down to 0.35, below the top at 0.5.
  EXPECT_TRUE(Physics::OverlapCapsule(Vec3(0.8f, 3.f, 0.f), Vec3(0.8f, -3.f, 0.f), 0.25f).empty());
  // A negative radius finds nothing, even centred inside a collider.
  EXPECT_TRUE(Physics::OverlapSphere(Vec3(0.f), -1.f).empty());
}

// Spheres scattered in a random order of places; the overlap lists them in creation order.
std::vector<std::string> BuildScatterAndOverlap(uint32_t seed) {
  // A runtime of its own gives each call a new world, so nothing from an earlier call can affect
  // the order. Names are returned, not colliders, because the runtime ends with the function.
  Runtime runtime(OneStepPerFrame());
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> coord(-4.f, 4.f);
  std::vector<SceneObject*> objects;
  for (int i = 0; i < 40; ++i) {
    SceneObject* o = Place(("s" + std::to_string(i)).c_str(), Vec3(coord(rng), coord(rng), coord(rng)));
    o->AddComponent<SphereCollider>(0.5f);
    // Every third sphere gets a body, so the results mix bodies with static colliders; without
    // gravity they don't fall during the frames below.
    if (i % 3 == 0) o->AddComponent<Rigidbody>()->SetUseGravity(false);
    objects.push_back(o);
  }
  runtime.RunFrames(2);
  // Moving them reshapes the broadphase; the order must not follow it.
  for (SceneObject* o : objects) o->transform().SetPosition(Vec3(coord(rng), coord(rng), coord(rng)));
  auto found = Physics::OverlapSphere(Vec3(0.f), 5.f);
  std::vector<std::string> names = Names(found);
  std::vector<std::string> capsule = Names(Physics::OverlapCapsule(Vec3(-3.f, 0.f, 0.f), Vec3(3.f, 0.f, 0.f), 2.f));
  // Marks where the sphere's results end and the capsule's begin, as each list is sorted only
  // within itself.
  names.push_back("|");
  names.insert(names.end(), capsule.begin(), capsule.end());
  return names;
}

TEST(OverlapOrderTest, OverlapsComeInCreationOrderAndAlikeInTwoFreshWorlds) {
  std::vector<std::string> first = BuildScatterAndOverlap(7);
  std::vector<std::string> second = BuildScatterAndOverlap(7);
  EXPECT_EQ(first, second);
  // Guards against passing on empty or tiny results, which would be sorted whatever the query did.
  ASSERT_GT(first.size(), 10u);
  std::vector<int> order;
  for (const std::string& n : first)
    if (n != "|") order.push_back(std::stoi(n.substr(1)));
  // The number in each name is its creation index. The bar's position equals the count of sphere
  // results, so it also splits the list of numbers, from which the bar was left out.
  auto bar = std::find(first.begin(), first.end(), "|") - first.begin();
  EXPECT_TRUE(std::is_sorted(order.begin(), order.begin() + bar));
  EXPECT_TRUE(std::is_sorted(order.begin() + bar, order.end()));
}

TEST_F(QueryTest, SphereCastStopsAtTheFirstColliderItTouches) {
  StaticBox("start", Vec3(0.f));
  StaticBox("wall", Vec3(0.f, 0.f, 6.f), Vec3(4.f, 4.f, 1.f));
  RaycastHit hit;
  // Starting inside "start", the sphere leaves it and meets the wall at z = 5.5.
  ASSERT_TRUE(Physics::SphereCast(Vec3(0.f), 0.5f, kVecForward, hit));
  EXPECT_EQ(hit.collider->name(), "wall");
  EXPECT_NEAR(hit.distance, 5.f, 1e-3f);
  EXPECT_NEAR(hit.point.z, 5.5f, 1e-3f);
  EXPECT_NEAR(hit.normal.z, -1.f, 1e-3f);
  // A thin ray passes beside a box a fat sphere hits.
  StaticBox("post", Vec3(1.2f, 0.f, 3.f), Vec3(1.f, 1.f, 0.5f));
  // The post's near side is at x = 0.7: a radius of 0.8 reaches it, while the ray along x = 0 does
  // not.
  ASSERT_TRUE(Physics::SphereCast(Vec3(0.f), 0.8f, kVecForward, hit));
  EXPECT_EQ(hit.collider->name(), "post");
  ASSERT_TRUE(Physics::Raycast(Vec3(0.f, 0.f, 0.6f), kVecForward, hit));
  EXPECT_EQ(hit.collider->name(), "wall");
  // A radius of 0.5 clears the post, and the wall would need 5 m of travel, so a limit of 4 finds
  // nothing.
  EXPECT_FALSE(Physics::SphereCast(Vec3(0.f), 0.5f, kVecForward, hit, 4.f));
}

TEST_F(QueryTest, InactiveDisabledOrDestroyedCollidersAreNotHit) {
  SceneObject* box = StaticBox("box", Vec3(3.f, 0.f, 0.f));
  // Asks with a ray and an overlap, so a collider that comes back must be visible to both kinds of
  // query.
  auto hitsBox = [] {
    return Physics::Raycast(Vec3(0.f), kVecRight) && Physics::CheckSphere(Vec3(3.f, 0.f, 0.f), 0.1f);
  };
  ASSERT_TRUE(hitsBox());
  box->SetActive(false);
  EXPECT_FALSE(Physics::Raycast(Vec3(0.f), kVecRight));
  EXPECT_TRUE(Physics::OverlapSphere(Vec3(3.f, 0.f, 0.f), 1.f).empty());
  box->SetActive(true);
  EXPECT_TRUE(hitsBox());
  box->GetComponent<BoxCollider>()->SetEnabled(false);
  EXPECT_FALSE(Physics::Raycast(Vec3(0.f), kVecRight));
  box->GetComponent<BoxCollider>()->SetEnabled(true);
  EXPECT_TRUE(hitsBox());
  // A deactivated parent takes its children's colliders out too.
  SceneObject* parent = Place("parent", Vec3(0.f));
  // The parent sits unrotated at the origin, so the box stays at x = 3 and the same query can find
  // it again.
  box->transform().SetParent(&parent->transform());
  parent->SetActive(false);
  EXPECT_FALSE(Physics::Raycast(Vec3(0.f), kVecRight));
  parent->SetActive(true);
  EXPECT_TRUE(hitsBox());
  // The collider must be gone from queries at once, not only after the frames that follow.
  Destroy(box);
  EXPECT_FALSE(Physics::Raycast(Vec3(0.f), kVecRight));
  Steps(2);
  EXPECT_FALSE(Physics::Raycast(Vec3(0.f), kVecRight));
}

TEST_F(QueryTest, MovedOrResizedStaticColliderIsFoundWhereItIsNow) {
  SceneObject* box = StaticBox("box", Vec3(3.f, 0.f, 0.f));
  ASSERT_TRUE(Physics::Raycast(Vec3(0.f), kVecRight));
  // The underside is now at 3 - 0.5 = 2.5. Nothing steps between a change and its query in this
  // test.
  box->transform().SetPosition(Vec3(0.f, 3.f, 0.f));
  EXPECT_FALSE(Physics::Raycast(Vec3(0.f), kVecRight));
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vec3(0.f), kVecUp, hit));
  EXPECT_NEAR(hit.distance, 2.5f, 1e-4f);
  // The height becomes 3, so the underside drops to 3 - 1.5 = 1.5.
  box->transform().SetLocalScale(Vec3(1.f, 3.f, 1.f));
  ASSERT_TRUE(Physics::Raycast(Vec3(0.f), kVecUp, hit));
  EXPECT_NEAR(hit.distance, 1.5f, 1e-4f);
  // The local offset of 1 becomes 3 under the scale, which puts the centre at y = 6 and the
  // underside at 4.5.
  box->GetComponent<BoxCollider>()->SetCenter(Vec3(0.f, 1.f, 0.f));  // scaled with the object
  ASSERT_TRUE(Physics::Raycast(Vec3(0.f), kVecUp, hit));
  EXPECT_NEAR(hit.distance, 4.5f, 1e-4f);
}

TEST_F(QueryTest, MeshColliderCollidesAsTrianglesOrAsItsHull) {
  // A square floor of two triangles, 10 m wide, at y = 0, facing up.
  auto floor = std::make_shared<CollisionMesh>();
  floor->vertices = {Vec3(-5.f, 0.f, -5.f), Vec3(5.f, 0.f, -5.f), Vec3(5.f, 0.f, 5.f), Vec3(-5.f, 0.f, 5.f)};
  // The order of indices sets the facing: for 0, 2, 1 the cross product of the edges from the
  // first corner points to +y. Swapping two of them would turn the floor into a back face for the
  // ray from above.
  floor->indices = {0, 2, 1, 0, 3, 2};
  Place("floor", Vec3(0.f))->AddComponent<MeshCollider>(floor);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vec3(1.f, 5.f, 1.f), -kVecUp, hit));
  EXPECT_EQ(hit.collider->name(), "floor");
  EXPECT_NEAR(hit.distance, 5.f, 1e-4f);
  EXPECT_NEAR(hit.normal.y, 1.f, 1e-4f);
  EXPECT_GE(hit.child, 0);  // the triangle
  // Seen from below it is a back face.
  EXPECT_FALSE(Physics::Raycast(Vec3(1.f, -5.f, 1.f), kVecUp));
  // The sphere reaches y = -0.05 and so crosses the surface, which has no thickness.
  EXPECT_TRUE(Physics::CheckSphere(Vec3(1.f, 0.2f, 1.f), 0.25f));

  // A tetrahedron's hull falls onto the floor and rests on it.
  auto tetra = std::make_shared<CollisionMesh>();
  tetra->vertices = {Vec3(-0.5f, 0.f, -0.5f), Vec3(0.5f, 0.f, -0.5f), Vec3(0.f, 0.f, 0.5f), Vec3(0.f, 1.f, 0.f)};
  tetra->indices = {0, 1, 2, 0, 1, 3, 1, 2, 3, 2, 0, 3};
  SceneObject* rock = Place("rock", Vec3(0.f, 3.f, 0.f));
  // The flag asks for the convex hull, which can move with a body. Its base lies at local y = 0,
  // so at rest the object's own height is about 0.
  rock->AddComponent<MeshCollider>(tetra, true);
  rock->AddComponent<Rigidbody>();
  // Three seconds; the 3 m fall takes about 0.8 of them and the rest lets it settle.
  Steps(150);
  EXPECT_NEAR(rock->transform().position().y, 0.f, 0.03f);

  // A broken mesh is refused loudly and collides with nothing.
  engine::testing::LogCapture log;
  // A copy, so that spoiling an index leaves the rock's mesh as it is.
  auto broken = std::make_shared<CollisionMesh>(*tetra);
  broken->indices.back() = 99;
  Place("broken", Vec3(20.f, 0.f, 0.f))->AddComponent<MeshCollider>(broken);
  // The sphere sits where the tetrahedron's middle would be, so a collider built in spite of the
  // bad index would be found.
  EXPECT_FALSE(Physics::CheckSphere(Vec3(20.f, 0.5f, 0.f), 0.3f));
  EXPECT_TRUE(log.Contains("index 99 is past the mesh's 4 vertices"));
}

}  // namespace
}  // namespace physics_test
