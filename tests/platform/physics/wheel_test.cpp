// Wheels under a box body: resting on their springs, driving, braking,
// steering round a circle, and what their rays stand on.
#include <cmath>
#include <vector>

#include "physics_fixture.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/wheel_collider.h"

namespace physics_test {
namespace {

constexpr float kMass = 1000.f;
constexpr float kRadius = 0.4f;
constexpr float kTravel = 0.3f;
constexpr float kSpring = 35000.f;
constexpr float kWheelbase = 3.f;
// Mounts inside the 2 x 0.5 x 4 box, 0.2 below its centre: the rays start
// within the body's own collider.
constexpr float kMountDrop = 0.2f;
// Each spring holds a quarter of the weight.
const float kCompression = kMass * 9.81f / 4.f / kSpring;
const float kRestHeight = kRadius + (kTravel - kCompression) + kMountDrop;

struct Car {
  Rigidbody* rb = nullptr;
  std::vector<WheelCollider*> wheels;  // front left, front right, rear left, rear right
  Transform& t() const { return rb->transform(); }
  void Motor(float torque) { wheels[2]->motorTorque = wheels[3]->motorTorque = torque; }
  void Brake(float torque) {
    for (WheelCollider* w : wheels) w->brakeTorque = torque;
  }
  void Steer(float degrees) { wheels[0]->steerAngle = wheels[1]->steerAngle = degrees; }
  int Grounded() const {
    int n = 0;
    for (WheelCollider* w : wheels) n += w->isGrounded();
    return n;
  }
  float Speed() const { return glm::length(rb->velocity()); }
};

Car MakeCar(const Vec3& at, int layer = 0) {
  Car car;
  SceneObject* body = Place("car", at, layer);
  body->AddComponent<BoxCollider>(Vec3(2.f, 0.5f, 4.f));
  car.rb = body->AddComponent<Rigidbody>();
  car.rb->SetMass(kMass);
  const float half = kWheelbase / 2.f;
  for (Vec3 mount : {Vec3(-0.9f, -kMountDrop, half), Vec3(0.9f, -kMountDrop, half), Vec3(-0.9f, -kMountDrop, -half),
                     Vec3(0.9f, -kMountDrop, -half)}) {
    SceneObject* w = SceneObject::Create("wheel");
    w->transform().SetParent(&body->transform(), false);
    w->transform().SetLocalPosition(mount);
    auto* wheel = w->AddComponent<WheelCollider>();
    wheel->radius = kRadius;
    wheel->suspensionDistance = kTravel;
    wheel->spring = kSpring;
    wheel->damper = 4500.f;
    car.wheels.push_back(wheel);
  }
  return car;
}

// The radius of the circle through three points.
float Circumradius(Vec3 a, Vec3 b, Vec3 c) {
  a.y = b.y = c.y = 0.f;
  const float ab = glm::length(b - a), bc = glm::length(c - b), ca = glm::length(a - c);
  const float area2 = glm::length(glm::cross(b - a, c - a));
  return ab * bc * ca / (2.f * area2);
}

using WheelTest = PhysicsTest;

TEST_F(WheelTest, AFourWheeledBoxSettlesOnItsSpringsWithEveryWheelDown) {
  Ground();
  Car car = MakeCar(Vec3(0.f, 1.5f, 0.f));
  Steps(200);
  EXPECT_NEAR(car.t().position().y, kRestHeight, 0.02f);
  EXPECT_EQ(car.Grounded(), 4);
  EXPECT_LT(car.Speed(), 0.02f);
  for (WheelCollider* w : car.wheels) {
    EXPECT_NEAR(w->compression(), kCompression, 0.01f);
    Vec3 p;
    Quat q;
    w->GetWorldPose(p, q);
    EXPECT_NEAR(p.y, kRadius, 0.02f);  // the tyre touches the ground
  }
}

TEST(WheelCases, RaysStandOnlyOnWhatTheBodyCollidesWith) {
  struct Case {
    const char* floor;
    bool grounded;
  } cases[] = {{"solid", true}, {"trigger", false}, {"layer the body ignores", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.floor);
    Runtime runtime{OneStepPerFrame()};
    SceneObject* floor = Ground();
    if (std::string(c.floor) == "trigger") floor->GetComponent<BoxCollider>()->SetTrigger(true);
    if (std::string(c.floor) == "layer the body ignores") {
      floor->layer = 9;
      PhysicsWorld::Get().IgnoreLayerCollision(0, 9, true);
    }
    Car car = MakeCar(Vec3(0.f, kRestHeight, 0.f));
    runtime.RunFrames(3);
    EXPECT_EQ(car.Grounded(), c.grounded ? 4 : 0);
  }
}

TEST_F(WheelTest, MotorTorqueAcceleratesAtTheRateItsForceGives) {
  Ground();
  Car car = MakeCar(Vec3(0.f, kRestHeight, 0.f));
  Steps(100);
  car.Motor(500.f);  // two wheels: 2 x 500 / 0.4 = 2500 N on 1000 kg
  Steps(50);
  const Vec3 v = car.rb->velocity();
  EXPECT_NEAR(v.z, 2.5f, 0.2f);
  EXPECT_NEAR(v.x, 0.f, 0.05f);
  const float rolling = v.z / kRadius * 60.f / (2.f * float(M_PI));
  for (WheelCollider* w : car.wheels) EXPECT_NEAR(w->rpm(), rolling, rolling * 0.05f);
}

TEST(WheelCases, BrakesStopTheBodyInTheDistanceTheirTorqueGivesAndHoldAgainstTheMotor) {
  struct Case {
    float motor;     // on the two rear wheels
    float distance;  // 5 m/s stopped by 4 x 400 / 0.4 = 4000 N, less the motor's push
  } cases[] = {{0.f, 25.f / (2.f * 4.f)}, {200.f, 25.f / (2.f * 3.f)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.motor);
    Runtime runtime{OneStepPerFrame()};
    Ground();
    Car car = MakeCar(Vec3(0.f, kRestHeight, -12.f));
    runtime.RunFrames(100);
    car.rb->SetVelocity(Vec3(0.f, 0.f, 5.f));
    car.Brake(400.f);
    car.Motor(c.motor);
    const float start = car.t().position().z;
    runtime.RunFrames(150);
    EXPECT_NEAR(car.t().position().z - start, c.distance, c.distance * 0.08f);
    EXPECT_LT(car.Speed(), 0.05f);
  }
}

TEST(WheelCases, SteeredFrontWheelsDriveACircleOfWheelbaseOverTanTheta) {
  for (float degrees : {15.f, 25.f}) {
    SCOPED_TRACE(degrees);
    Runtime runtime{OneStepPerFrame()};
    Ground();
    Car car = MakeCar(Vec3(0.f, kRestHeight, 0.f));
    runtime.RunFrames(100);
    // Each front wheel square to the circle's centre (the left one outside on a right turn).
    const float rear = kWheelbase / std::tan(glm::radians(degrees));
    car.wheels[0]->steerAngle = glm::degrees(std::atan(kWheelbase / (rear + 0.9f)));
    car.wheels[1]->steerAngle = glm::degrees(std::atan(kWheelbase / (rear - 0.9f)));
    car.rb->SetVelocity(Vec3(0.f, 0.f, 1.5f));
    auto rearAxle = [&] { return car.t().TransformPoint(Vec3(0.f, 0.f, -kWheelbase / 2.f)); };
    runtime.RunFrames(25);
    const Vec3 a = rearAxle();
    runtime.RunFrames(100);
    const Vec3 b = rearAxle();
    runtime.RunFrames(100);
    const Vec3 c = rearAxle();
    EXPECT_NEAR(Circumradius(a, b, c), rear, rear * 0.05f);
    EXPECT_GT(car.t().forward().x, 0.3f);  // a positive angle turns right
  }
}

TEST_F(WheelTest, AKinematicBodysWheelsPushNothingButFollowTheGround) {
  Ground();
  Car car = MakeCar(Vec3(0.f, kRestHeight - 0.1f, 0.f));
  car.rb->SetKinematic(true);
  car.Motor(800.f);
  Steps(50);
  EXPECT_FLOAT_EQ(car.t().position().y, kRestHeight - 0.1f);
  EXPECT_FLOAT_EQ(car.t().position().z, 0.f);
  EXPECT_EQ(car.Grounded(), 4);
  Vec3 p;
  Quat q;
  car.wheels[0]->GetWorldPose(p, q);
  EXPECT_NEAR(p.y, kRadius, 0.01f);
  // Dynamic again, it rises onto its springs and drives.
  car.rb->SetKinematic(false);
  car.Motor(0.f);
  Steps(150);
  EXPECT_NEAR(car.t().position().y, kRestHeight, 0.02f);
}

}  // namespace
}  // namespace physics_test
