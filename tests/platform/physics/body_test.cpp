/*
 * Checks how a Rigidbody moves, sleeps, takes forces and stays in step with its object's
 * transform. The tests build a small scene with the fixture's helpers, advance it with Steps, and
 * read the result from transforms, velocities and Physics queries. Several of them query or read
 * right after a change without stepping, because such changes must be visible at once. Expected
 * heights follow from the half-heights of the shapes above a ground whose top is at y = 0.
 */
#include "physics_fixture.h"

namespace physics_test {
namespace {

using BodyTest = PhysicsTest;

// The shape text picks the collider in the test body and also becomes part of the test's name, so
// a new case needs a branch there.
struct RestCase {
  const char* shape;
  float restHeight;  // of the object's origin above the ground
};

class RestingTest : public PhysicsTest, public ::testing::WithParamInterface<RestCase> {};

TEST_P(RestingTest, DroppedBodyComesToRestOnTheGround) {
  Ground();
  // Placed away from the origin in x and z, so that sideways drift during the fall or a lost
  // coordinate shows up.
  SceneObject* o = Place("dropped", Vec3(2.f, 3.f, -1.f));
  std::string shape = GetParam().shape;
  if (shape == "box") o->AddComponent<BoxCollider>(Vec3(1.f, 0.6f, 1.f));
  if (shape == "sphere") o->AddComponent<SphereCollider>(0.4f);
  if (shape == "capsule") o->AddComponent<CapsuleCollider>(0.3f, 1.8f);
  if (shape == "scaled box") {
    o->AddComponent<BoxCollider>();
    // The scale is set after the collider is added, so the collider has to follow it. With a
    // height scale of 0.5 the origin rests at 0.25, half the scaled height.
    o->transform().SetLocalScale(Vec3(2.f, 0.5f, 2.f));
  }
  auto* rb = o->AddComponent<Rigidbody>();
  // Without the freeze a capsule could tip over and rest on its side, at its radius of 0.3 instead
  // of its half-height of 0.9.
  rb->SetFreezeRotation(shape == "capsule");  // a standing player body
  // 200 steps of 0.02 s are 4 s, while the fall itself takes under one; the rest is time to
  // settle.
  Steps(200);
  Vec3 p = o->transform().position();
  EXPECT_NEAR(p.y, GetParam().restHeight, 0.02f);
  EXPECT_NEAR(p.x, 2.f, 0.02f);
  EXPECT_NEAR(p.z, -1.f, 0.02f);
  EXPECT_LT(glm::length(rb->velocity()), 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RestingTest,
                         ::testing::Values(RestCase{"box", 0.3f}, RestCase{"sphere", 0.4f}, RestCase{"capsule", 0.9f},
                                           RestCase{"scaled box", 0.25f}),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "scaled box" becomes "scaled_box".
                           std::string n = info.param.shape;
                           for (char& c : n)
                             if (c == ' ') c = '_';
                           return n;
                         });

TEST_F(BodyTest, ForceModesChangeVelocityAsTheirUnitsSay) {
  // Impulse divides by mass: 4 / 2 = 2. VelocityChange ignores mass and gives 4. Force uses mass
  // and time: 100 / 2 x 0.02 = 1. Acceleration uses time only: 50 x 0.02 = 1.
  struct Case {
    ForceMode mode;
    float amount;
    float expectedSpeed;  // mass 2, one step of 0.02 s
  } cases[] = {
      {ForceMode::Impulse, 4.f, 2.f},
      {ForceMode::VelocityChange, 4.f, 4.f},
      {ForceMode::Force, 100.f, 1.f},
      {ForceMode::Acceleration, 50.f, 1.f},
  };
  for (const Case& c : cases) {
    Rigidbody* rb = DynamicBox("pushed", Vec3(0.f, 10.f, 0.f));
    rb->SetMass(2.f);
    rb->SetUseGravity(false);
    rb->AddForce(Vec3(c.amount, 0.f, 0.f), c.mode);
    Steps(1);
    EXPECT_NEAR(rb->velocity().x, c.expectedSpeed, 1e-3f) << int(c.mode);
    // A force lasts one step only.
    Steps(1);
    EXPECT_NEAR(rb->velocity().x, c.expectedSpeed, 1e-3f) << int(c.mode);
    // The next case puts its box in the same place, so this one has to go first or the two would
    // overlap and push each other apart.
    Destroy(&rb->gameObject());
  }
}

TEST_F(BodyTest, KinematicBodyIgnoresForcesAndFollowsItsTransform) {
  Ground();
  Rigidbody* rb = DynamicBox("kinematic", Vec3(0.f, 2.f, 0.f));
  rb->SetKinematic(true);
  rb->AddForce(Vec3(0.f, 100.f, 0.f), ForceMode::VelocityChange);
  rb->SetVelocity(Vec3(5.f, 0.f, 0.f));
  Steps(20);
  // Compared exactly: neither gravity nor the force and velocity set above may move a kinematic
  // body even slightly.
  EXPECT_EQ(rb->transform().position(), Vec3(0.f, 2.f, 0.f));

  // It pushes a dynamic box out of its way.
  Rigidbody* box = DynamicBox("box", Vec3(3.f, 0.5f, 0.f));
  Steps(20);
  // Moves 0.1 per step up to x = 4, so the leading face of the unit box ends at 4.5, well past
  // where the dynamic box stood.
  for (int i = 1; i <= 40; ++i) {
    rb->transform().SetPosition(Vec3(0.1f * float(i), 0.5f, 0.f));
    Steps(1);
  }
  EXPECT_GT(box->transform().position().x, 3.f + 0.4f);

  // Switching back makes it fall.
  rb->SetKinematic(false);
  // Moved clear of the pushed box, so that it falls to the ground and not onto the other.
  rb->transform().SetPosition(Vec3(-5.f, 4.f, 0.f));
  Steps(150);
  EXPECT_NEAR(rb->transform().position().y, 0.5f, 0.02f);
}

TEST_F(BodyTest, WritingTheTransformMovesAndWakesASleepingBody) {
  Ground();
  Rigidbody* rb = DynamicBox("box", Vec3(0.f, 0.5f, 0.f));
  Steps(200);
  // The rest of the test means nothing unless the body really sleeps, hence ASSERT.
  ASSERT_TRUE(rb->IsSleeping());
  rb->transform().SetPosition(Vec3(4.f, 3.f, 0.f));
  EXPECT_FALSE(rb->IsSleeping());
  RaycastHit hit;
  // No step has run since the move, so the ray shows that queries use the new pose at once: centre
  // 3 plus half a unit is 3.5.
  ASSERT_TRUE(Physics::Raycast(Vec3(4.f, 10.f, 0.f), -kVecUp, hit));
  EXPECT_NEAR(hit.point.y, 3.5f, 1e-3f);
  Steps(100);
  EXPECT_NEAR(rb->transform().position().y, 0.5f, 0.02f);
  EXPECT_NEAR(rb->transform().position().x, 4.f, 0.02f);
}

// The sleeper is a control under the same conditions: it shows that 200 steps are enough to fall
// asleep, so the other one is awake because of its setting.
TEST_F(BodyTest, BodyThatMayNotSleepStaysAwake) {
  Ground();
  Rigidbody* sleeper = DynamicBox("sleeper", Vec3(-2.f, 0.5f, 0.f));
  Rigidbody* awake = DynamicBox("awake", Vec3(2.f, 0.5f, 0.f));
  awake->SetSleepAllowed(false);
  Steps(200);
  EXPECT_TRUE(sleeper->IsSleeping());
  EXPECT_FALSE(awake->IsSleeping());
  sleeper->WakeUp();
  EXPECT_FALSE(sleeper->IsSleeping());
  // An explicit Sleep is refused as well while sleeping is not allowed.
  awake->Sleep();
  EXPECT_FALSE(awake->IsSleeping());
}

TEST_F(BodyTest, FrozenRotationKeepsTheBodyUprightUnderAnOffCentrePush) {
  Rigidbody* rb = DynamicBox("player", Vec3(0.f, 5.f, 0.f));
  rb->SetUseGravity(false);
  rb->SetFreezeRotation(true);
  // The point lies 0.5 above the centre, so without the freeze this push would also spin the body.
  // The linear part must still arrive in full.
  rb->AddForceAtPosition(Vec3(10.f, 0.f, 0.f), Vec3(0.f, 5.5f, 0.f), ForceMode::Impulse);
  Steps(10);
  EXPECT_EQ(rb->angularVelocity(), Vec3(0.f));
  EXPECT_GT(rb->velocity().x, 9.9f);
  EXPECT_LT(Angle(rb->transform().rotation(), kQuatIdentity), 1e-3f);

  // Without the freeze the same push turns it.
  Rigidbody* free = DynamicBox("crate", Vec3(5.f, 5.f, 0.f));
  free->SetUseGravity(false);
  free->AddForceAtPosition(Vec3(10.f, 0.f, 0.f), Vec3(5.f, 5.5f, 0.f), ForceMode::Impulse);
  Steps(1);
  EXPECT_GT(glm::length(free->angularVelocity()), 1.f);
}

// The velocities are read without a step in between, so VelocityChange has to act at the call.
// Starting gaps between the crates and gravity switched off leave the explosion as the only
// influence.
TEST_F(BodyTest, ExplosionPushFallsOffWithDistanceAndStopsAtItsRadius) {
  const Vec3 blast(0.f, 0.f, 0.f);
  const float distances[] = {1.f, 2.5f, 4.f, 6.f};
  std::vector<Rigidbody*> bodies;
  for (float d : distances) {
    Rigidbody* rb = DynamicBox("crate", Vec3(d, 0.f, 0.f));
    rb->SetUseGravity(false);
    bodies.push_back(rb);
  }
  for (Rigidbody* rb : bodies) rb->AddExplosionForce(10.f, blast, 5.f, 0.f, ForceMode::VelocityChange);
  // Linear fall-off: 10 x (1 - d / 5), away from the blast.
  EXPECT_NEAR(bodies[0]->velocity().x, 8.f, 1e-3f);
  EXPECT_NEAR(bodies[1]->velocity().x, 5.f, 1e-3f);
  EXPECT_NEAR(bodies[2]->velocity().x, 2.f, 1e-3f);
  // At 6 the crate is outside the radius of 5, where the linear formula would turn negative and
  // pull; the result must be exactly zero.
  EXPECT_EQ(bodies[3]->velocity(), Vec3(0.f));

  // The upwards modifier lifts: the push comes from below the blast.
  Rigidbody* lifted = DynamicBox("lifted", Vec3(0.f, 0.f, 20.f));
  lifted->SetUseGravity(false);
  lifted->AddExplosionForce(10.f, Vec3(-1.f, 0.f, 20.f), 0.f, 1.f, ForceMode::VelocityChange);
  EXPECT_GT(lifted->velocity().y, 1.f);
  EXPECT_NEAR(glm::length(lifted->velocity()), 10.f, 1e-3f);  // radius 0: full force
}

TEST_F(BodyTest, CentreOfMassFollowsTheCollidersUntilSet) {
  SceneObject* o = Place("rocket", Vec3(0.f, 10.f, 0.f));
  // The box is centred 2 along z from the object's origin, so a centre of mass left at the origin
  // can't pass.
  o->AddComponent<BoxCollider>(Vec3(1.f), Vec3(0.f, 0.f, 2.f));
  auto* rb = o->AddComponent<Rigidbody>();
  rb->SetUseGravity(false);
  Steps(1);
  EXPECT_NEAR(glm::distance(rb->centerOfMass(), Vec3(0.f, 0.f, 2.f)), 0.f, 1e-5f);
  EXPECT_NEAR(glm::distance(rb->worldCenterOfMass(), Vec3(0.f, 10.f, 2.f)), 0.f, 1e-4f);

  rb->SetCenterOfMass(Vec3(0.f, 0.f, -1.f));
  // The object is not rotated, so the world centre is its position plus the local centre, and it
  // must follow the setter without a step.
  EXPECT_NEAR(glm::distance(rb->worldCenterOfMass(), Vec3(0.f, 10.f, -1.f)), 0.f, 1e-4f);
  // The collider stays where it was.
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vec3(0.f, 20.f, 2.f), -kVecUp, hit));
  EXPECT_NEAR(hit.point.y, 10.5f, 1e-3f);
  // A push at the new centre does not turn the body.
  rb->AddForceAtPosition(Vec3(5.f, 0.f, 0.f), Vec3(0.f, 10.f, -1.f), ForceMode::Impulse);
  EXPECT_LT(glm::length(rb->angularVelocity()), 1e-4f);
}

TEST_F(BodyTest, DeactivatedBodyLeavesTheSimulationAndComesBackStill) {
  Rigidbody* rb = DynamicBox("box", Vec3(0.f, 10.f, 0.f));
  Steps(10);
  float y = rb->transform().position().y;
  rb->gameObject().SetActive(false);
  // Queries must lose the body as soon as it is inactive, with no step in between, and find it
  // again just as promptly below.
  EXPECT_FALSE(Physics::CheckSphere(rb->transform().position(), 0.2f));
  Steps(10);
  EXPECT_EQ(rb->transform().position().y, y);
  rb->gameObject().SetActive(true);
  EXPECT_TRUE(Physics::CheckSphere(rb->transform().position(), 0.2f));
  // The speed gained in the first ten steps is dropped, so the body starts its fall again from
  // rest.
  EXPECT_EQ(rb->velocity(), Vec3(0.f));
  Steps(10);
  EXPECT_LT(rb->transform().position().y, y);
}

TEST_F(BodyTest, MovingAnAwakeBodysParentTakesTheBodyAlong) {
  SceneObject* holder = Place("holder", Vec3(0.f));
  Rigidbody* rb = DynamicBox("box", Vec3(0.f));
  rb->SetUseGravity(false);
  rb->transform().SetParent(&holder->transform());
  rb->SetVelocity(Vec3(0.f, 0.f, 0.01f));  // awake: each step writes its pose
  Steps(2);
  // The danger is that the awake body's next pose write puts back the old world position and
  // undoes the parent's move.
  holder->transform().SetPosition(Vec3(10.f, 0.f, 0.f));
  Steps(1);
  EXPECT_NEAR(rb->transform().position().x, 10.f, 1e-3f);
  EXPECT_TRUE(Physics::CheckSphere(Vec3(10.f, 0.f, 0.f), 0.2f));
  // The old place must be empty: the body in the simulation moved, not only the transform.
  EXPECT_FALSE(Physics::CheckSphere(Vec3(0.f), 0.2f));
}

TEST_F(BodyTest, CollidersBelowABodyMoveWithIt) {
  SceneObject* car = Place("car", Vec3(0.f, 5.f, 0.f));
  // The body is added before either collider, and one of them sits on a child, so both have to
  // find it when they are added.
  auto* rb = car->AddComponent<Rigidbody>();
  car->AddComponent<BoxCollider>(Vec3(2.f, 0.5f, 4.f));
  SceneObject* cabin = SceneObject::Create("cabin", car);
  cabin->transform().SetLocalPosition(Vec3(0.f, 0.75f, -0.5f));
  auto* cabinBox = cabin->AddComponent<BoxCollider>(Vec3(1.8f, 1.f, 2.f));
  Ground();
  Steps(150);
  EXPECT_EQ(cabinBox->attachedRigidbody(), rb);
  // The car rests on its own box at half of 0.5. The cabin's centre is then at 0.25 + 0.75 = 1 and
  // its top at 1.5, where the ray below meets it.
  EXPECT_NEAR(car->transform().position().y, 0.25f, 0.02f);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vec3(0.f, 10.f, -0.5f), -kVecUp, hit));
  EXPECT_EQ(hit.collider, cabinBox);
  EXPECT_NEAR(hit.point.y, 1.5f, 0.03f);
  EXPECT_EQ(hit.rigidbody(), rb);
  // A hit on a child's collider reports the transform of the body's object, while hit.collider
  // still names the cabin's own box.
  EXPECT_EQ(hit.transform(), &car->transform());

  // Without the body the cabin stays where it is, as a static collider.
  Destroy(rb);
  EXPECT_EQ(cabinBox->attachedRigidbody(), nullptr);
  Vec3 before = cabin->transform().position();
  Steps(20);
  EXPECT_EQ(cabin->transform().position(), before);
  ASSERT_TRUE(Physics::Raycast(Vec3(0.f, 10.f, -0.5f), -kVecUp, hit));
  EXPECT_EQ(hit.collider, cabinBox);
}

}  // namespace
}  // namespace physics_test
