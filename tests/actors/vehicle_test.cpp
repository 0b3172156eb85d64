// The car on one host playing alone: damage and the wreck, the top speed, a
// tank's idle brakes, rams and what they pass over, water, and the engine
// and skid sounds.
#include "actors/vehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "actors/actor_seams.h"
#include "actors/ui_buttons.h"
#include "content/vehicles/car.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/audio_system.h"
#include "platform/input/cursor.h"
#include "platform/input/input.h"
#include "platform/physics/collision.h"
#include "platform/physics/wheel_collider.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/simulated_input.h"
#include "player_test_support.h"
#include "shell/settings_manager.h"

namespace player_test {
namespace {

using DamageType = DamageData::DamageType;

const Vec3 kCarAt(0.f, 0.f, 8.f);

int Wrecks() {
  int n = 0;
  for (physics::Rigidbody* body : FindObjectsOfType<physics::Rigidbody>()) n += body->gameObject().name == "CarWreck";
  return n;
}

class VehicleTest : public BodyTest {
 protected:
  VehicleTest() {
    content::InstallVehicles();
    SceneObject* o = content::PlaceCar(kCarAt, 0.f);
    o->GetComponent<net::NetworkObject>()->Spawn();
    car = o->GetComponent<Vehicle>();
    runtime.RunFrames(40);  // onto its springs
  }
  Vehicle& Car() { return *car; }
  void Blast(DamageType type, float force) {
    Car().GetComponent<Damagable>()->Damage(
        DamageData(HitInfo::At(Car().transform().position()), 0.f, force, nullptr, nullptr, "", type));
    runtime.RunFrames(1);
  }
  void GetIn() {
    Place(kCarAt + Vec3(-2.5f, 1.f, 0.f));
    runtime.RunFrames(5);
    Car().EnterVehicle_ServerRpc();
    runtime.RunFrames(2);
    ASSERT_TRUE(Body().InVehicle);
  }
  // A contact of the car's body with `other` at `relative` velocity, at `points` points.
  void Ram(physics::Collider& other, Vec3 relative, int points = 1) {
    physics::Collision c;
    c.collider = &other;
    c.relativeVelocity = relative;
    for (int i = 0; i < points; ++i) c.contacts.push_back({Car().transform().position() + Vec3(0.f, 0.f, 2.f), {}});
    Car().OnCollisionEnter(c);
  }

  Ref<Vehicle> car;
};

TEST_F(VehicleTest, DamageCountsByItsKindAndShowsEffectsByHealthUntilOneWreck) {
  struct Step {
    DamageType type;
    float force;
    float health;
    bool low, high, critical;
  } steps[] = {
      {DamageType::Default, 300.f, 1500.f, false, false, false},   // a bullet: explosions only
      {DamageType::Vehicle, 300.f, 1500.f, false, false, false},   // a ram by another
      {DamageType::Explosion, 500.f, 1000.f, true, false, false},  // 1000 < 1125, not < 750
      {DamageType::Explosion, 700.f, 300.f, true, true, false},    // 300 is not below 300
  };
  for (const Step& s : steps) {
    Blast(s.type, s.force);
    EXPECT_FLOAT_EQ(Car().health, s.health);
    EXPECT_EQ(Car().LowDamageEffect->activeSelf(), s.low);
    EXPECT_EQ(Car().HighDamageEffect->activeSelf(), s.high);
    EXPECT_EQ(Car().CriticalDamageEffect->activeSelf(), s.critical);
  }
  EXPECT_EQ(Vehicle::VehicleCount, 1);
  GetIn();
  Blast(DamageType::Explosion, 400.f);
  runtime.RunFrames(2);
  EXPECT_EQ(car.get(), nullptr);
  EXPECT_EQ(Wrecks(), 1);
  EXPECT_EQ(Vehicle::VehicleCount, 0);
  EXPECT_FALSE(Body().InVehicle);
  EXPECT_TRUE(Body().gameObject().activeSelf());
}

TEST_F(VehicleTest, WithoutTheExplosiveOnlySwitchOtherDamageCountsByTheMultiplier) {
  Car().DamagedOnlyByExplosive = false;
  Car().defaultDamageMultiplier = 2.f;
  struct Case {
    DamageType type;
    float force, health;
  } cases[] = {{DamageType::Default, 100.f, 1300.f},
               {DamageType::Fire, 50.f, 1200.f},
               {DamageType::Explosion, 100.f, 1100.f},
               {DamageType::Default, std::nanf(""), 1100.f}};
  for (const Case& c : cases) {
    Blast(c.type, c.force);
    EXPECT_FLOAT_EQ(Car().health, c.health);
  }
}

TEST_F(VehicleTest, TheCountComesBackWhenTheSceneGoes) {
  EXPECT_EQ(Vehicle::VehicleCount, 1);
  runtime.LoadSceneNow(kScene);
  runtime.RunFrames(2);
  EXPECT_EQ(Vehicle::VehicleCount, 0);
}

TEST_F(VehicleTest, MotorTorqueStopsWhereTheSquaredSpeedReachesMaxSpeed) {
  Car().MaxSpeed = 50.f;
  GetIn();
  UiButtons::instance->Accelerating = true;
  runtime.RunFrames(400);
  const float speed = glm::length(Car().rb->velocity());
  EXPECT_NEAR(speed, std::sqrt(50.f), 0.3f);
  EXPECT_NEAR(Car().SquaredSpeed(), 50.f, 5.f);
}

TEST_F(VehicleTest, AnIdleTankBrakesEveryWheelWhileItTurnsInPlace) {
  Car().IsTank = true;
  Car().TankSteerTorque = 45.f;
  GetIn();
  const float yaw = Car().transform().eulerAngles().y;
  HoldStick(Vec2(1.f, 0.f));
  runtime.RunFrames(50);
  for (const VehicleWheel& w : Car().wheels) {
    EXPECT_FLOAT_EQ(w.collider->brakeTorque, Car().BrakeTorque);
    EXPECT_FLOAT_EQ(w.collider->steerAngle, 0.f);  // a tank's wheels never steer
  }
  EXPECT_NEAR(std::fmod(Car().transform().eulerAngles().y - yaw + 360.f, 360.f), 45.f, 5.f);
  ReleaseStick();
}

TEST_F(VehicleTest, RamsHurtReceiversAboveHalfTheMagnitudeAndPassOverIgnoredLayers) {
  const Template& standing = Resources::Register("Test/Victim", [](SceneObject& root) {
    root.AddComponent<physics::BoxCollider>(Vec3(0.5f, 1.8f, 0.5f));
    root.AddComponent<Damagable>();
    root.AddComponent<net::NetworkObject>();
  });
  SceneObject* victim = Instantiate(standing, kCarAt + Vec3(0.f, 0.9f, 3.f), kQuatIdentity);
  victim->GetComponent<net::NetworkObject>()->Spawn();
  auto* receiver = victim->GetComponent<Damagable>();
  std::vector<DamageData> hits;
  receiver->onDamaged += [&](const DamageData& d) { hits.push_back(d); };
  struct Case {
    int layer;
    float squaredSpeed;
    bool hurt;
  } cases[] = {{Layers::Default, 2.f, true},
               {Layers::Default, 1.f, false},
               {Layers::Player, 10.f, false},
               {Layers::Item, 10.f, false},
               {Layers::LocalPlayer, 10.f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer);
    victim->layer = c.layer;
    hits.clear();
    Ram(*victim->GetComponent<physics::Collider>(), Vec3(0.f, 0.f, std::sqrt(c.squaredSpeed)));
    runtime.RunFrames(1);
    ASSERT_EQ(hits.size(), c.hurt ? 1u : 0u);
    if (c.hurt) {
      EXPECT_NEAR(hits[0].force, c.squaredSpeed * 50.f, 0.01f);
      EXPECT_EQ(hits[0].damageType, DamageType::Vehicle);
    }
  }
  // A ragdoll's part is passed over too.
  victim->layer = Layers::Default;
  hits.clear();
  ActorSeams::Get().isRagdollPart.Install([](SceneObject&) { return true; });
  Ram(*victim->GetComponent<physics::Collider>(), Vec3(0.f, 0.f, 3.f));
  runtime.RunFrames(1);
  EXPECT_TRUE(hits.empty());
}

TEST_F(VehicleTest, HardImpactsHurtTheCarInFullAndAStructureKeepsItsSpeedInMetresPerSecond) {
  SceneObject* wall = Block(kCarAt + Vec3(0.f, 1.f, 4.f), Vec3(4.f, 2.f, 0.3f));
  wall->SetTag("QuadTreeParent");
  // Soft touches leave it alone; above the self-damage magnitude (30 here) it counts in full.
  Ram(*wall->GetComponent<physics::Collider>(), Vec3(0.f, 0.f, 5.f));
  runtime.RunFrames(1);
  EXPECT_FLOAT_EQ(Car().health, 1500.f);
  Ram(*wall->GetComponent<physics::Collider>(), Vec3(0.f, 0.f, 8.f));
  runtime.RunFrames(1);
  EXPECT_FLOAT_EQ(Car().health, 1500.f - 64.f * Car().SelfDamageMultiplier);

  // Driven at 5 m/s into the structure, slowed by the contact: it goes on at 5 m/s, not 25.
  Car().rb->SetVelocity(Vec3(0.f, 0.f, 5.f));
  runtime.RunFrames(1);
  const float before = glm::length(Car().rb->velocity());
  Car().rb->SetVelocity(Vec3(0.f, 0.f, 1.f));
  Ram(*wall->GetComponent<physics::Collider>(), Vec3(0.f, 0.f, 1.f));
  EXPECT_NEAR(glm::length(Car().rb->velocity()), before, 0.3f);
  EXPECT_GT(before, 4.f);
}

TEST_F(VehicleTest, TheDriverIsPutOutWellBelowTheWater) {
  GetIn();
  float water = -10.f;
  Seams().getWaterLevel.Install([&water] { return water; });
  runtime.RunFrames(5);
  EXPECT_TRUE(Body().InVehicle);
  water = Car().transform().position().y + 0.5f;  // not 0.7 below yet
  runtime.RunFrames(3);
  EXPECT_TRUE(Body().InVehicle);
  water = Car().transform().position().y + 0.8f;
  runtime.RunFrames(3);
  EXPECT_FALSE(Body().InVehicle);
  EXPECT_FALSE(UiButtons::instance->vehicle.has_value());
}

TEST_F(VehicleTest, EngineAndSkidFollowTheThrottleAndTheBrakes) {
  EXPECT_FALSE(Car().Engine->enabled());
  GetIn();
  EXPECT_TRUE(Car().Engine->enabled());
  struct Case {
    float throttle, pitch, volume;
  } cases[] = {{0.f, 1.f, 0.5f}, {0.5f, 1.15f, 0.75f}, {-1.f, 1.3f, 1.f}, {std::nanf(""), 1.f, 0.5f}};
  for (const Case& c : cases) {
    Car().acceleration = c.throttle;
    Car().Update();
    EXPECT_NEAR(Car().Engine->pitch, c.pitch, 1e-4f);
    EXPECT_NEAR(Car().Engine->volume, c.volume, 1e-4f);
  }
  // Up to speed, then hard on the brakes: the wheels skid and the loop sounds.
  UiButtons::instance->Accelerating = true;
  runtime.RunFrames(120);
  UiButtons::instance->Accelerating = false;
  UiButtons::instance->CarBrakeDown();
  runtime.RunFrames(15);
  EXPECT_GT(Car().SkidLevel(), 0.3f);
  EXPECT_GT(Car().SkidSource->volume, 0.3f);
  bool skidPlayed = false;
  for (const audio::PlayedSound& s : audio::AudioSystem::Get().played()) skidPlayed |= s.clip == "car_skid";
  EXPECT_TRUE(skidPlayed);
  UiButtons::instance->CarBrakeUp();
  runtime.RunFrames(150);
  EXPECT_LT(Car().SkidLevel(), 0.05f);
}

TEST_F(VehicleTest, TheLearningDriverDrivesTheVehicleItsPeerOwns) {
  // A scripted stand-in: full throttle, a little right.
  ActorSeams::Get().learningDriver.Install([](SceneObject&) { return VehicleDriverInput{1.f, 0.f, 0.5f}; });
  Car().ControlledByAi = true;
  const Vec3 bodyAt = Position();
  runtime.RunFrames(100);
  EXPECT_GT(Car().transform().position().z - kCarAt.z, 4.f);
  EXPECT_GT(Car().transform().position().x, 0.5f);
  EXPECT_FLOAT_EQ(Car().wheels[0].collider->steerAngle, 0.5f * Car().MaxSteerAngle);
  // The player's body stays where it was: it does not sit in this vehicle.
  EXPECT_LT(glm::distance(Position(), bodyAt), 0.5f);
  EXPECT_FALSE(Body().InVehicle);
}

TEST_F(VehicleTest, AVehicleOutsideTheNetworkRunsItsEngineAndSkidsForItsLocalDriver) {
  engine::testing::LogCapture log;
  const Vec3 at(14.f, 0.f, 8.f);
  Ref<Vehicle> local(content::PlaceCar(at, 0.f)->GetComponent<Vehicle>());
  runtime.RunFrames(40);
  Place(at + Vec3(-2.5f, 1.f, 0.f));
  runtime.RunFrames(5);
  local->EnterVehicle(Body());
  ASSERT_TRUE(Body().InVehicle);
  EXPECT_TRUE(local->Engine->enabled());
  UiButtons::instance->Accelerating = true;
  runtime.RunFrames(120);
  EXPECT_GT(local->Throttle(), 0.5f);
  EXPECT_GT(local->SquaredSpeed(), 5.f);
  UiButtons::instance->Accelerating = false;
  UiButtons::instance->CarBrakeDown();
  runtime.RunFrames(15);
  EXPECT_GT(local->SkidLevel(), 0.3f);
  EXPECT_GT(local->SkidSource->volume, 0.3f);
  UiButtons::instance->CarBrakeUp();
  local->OnExitVehicle(Body());
  runtime.RunFrames(2);
  EXPECT_FALSE(Body().InVehicle);
  EXPECT_FALSE(local->Engine->enabled());
  EXPECT_EQ(log.Count(LogLevel::Error), 0);
}

// The orbit camera, as a driver moves it: a wall between the pivot and the camera pulls the
// camera in front of it (past the car's own body, which the ray meets first), and once the wall
// is gone the camera springs back to its arm's end; a finger on the look area and, on desktop,
// the mouse with Left Shift turn it, and turned to look up it stays above the ground.
TEST_F(VehicleTest, TheOrbitTurnsByFingerAndShiftedMouseAndTheCameraKeepsClearOfWalls) {
  using engine::ui::SimulatedInput;
  GetIn();
  runtime.RunFrames(150);  // from the player's eyes to its arm's end
  Transform& pivot = Car().CameraOrbitCenter->transform();
  Transform& cam = Car().Camera->transform();
  ASSERT_LT(glm::length(cam.localPosition()), 0.01f);
  const float reach = Distance(cam.position(), pivot.position());
  SceneObject* wall = SceneObject::Create("Wall");
  wall->transform().SetPosition(glm::mix(pivot.position(), cam.position(), 0.5f));
  wall->AddComponent<physics::BoxCollider>(Vec3(1.f));
  runtime.RunFrames(2);
  EXPECT_LT(Distance(cam.position(), pivot.position()), 0.5f * reach);
  Destroy(wall);
  runtime.RunFrames(150);
  EXPECT_LT(glm::length(cam.localPosition()), 0.01f);

  SettingsManager::SensetivityMultip = 1.f;
  // Degrees of the pivot's own turn: pitch (positive looks down) and yaw.
  const auto turn = [&pivot] {
    const Vec3 f = pivot.localRotation() * Vec3(0.f, 0.f, 1.f);
    return Vec2(glm::degrees(-std::asin(std::clamp(f.y, -1.f, 1.f))), glm::degrees(std::atan2(f.x, f.z)));
  };
  struct Case {
    const char* name;
    Vec2 drag, mouse;
    bool menuOpen;  // a menu holds the pointer, so Left Shift does not lock it
    Vec2 turned;    // pitch, yaw
  };
  const Case cases[] = {
      {"a finger 60 px right and 40 px up", {60.f, 40.f}, {}, false, {-20.f, 30.f}},
      {"the mouse with Left Shift: a degree a pixel", {}, {30.f, 20.f}, false, {-20.f, 30.f}},
      {"the mouse with Left Shift while a menu holds the pointer", {}, {30.f, 20.f}, true, {0.f, 0.f}},
  };
  const Vec2 look(700.f, 300.f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec2 before = turn();
    if (c.drag != Vec2(0.f)) {
      SimulatedInput::Press(1, look);
      runtime.RunFrames(1);
      SimulatedInput::Move(1, look + c.drag);
      runtime.RunFrames(1);
      SimulatedInput::Release(1, look + c.drag);
    }
    if (c.mouse != Vec2(0.f)) {
      UiButtons::MenuHoldsCursor = c.menuOpen;
      Input::InjectKey(Key::LeftShift, true);
      runtime.RunFrames(1);  // the panel locks the pointer
      Input::InjectMouseMotion(c.mouse);
      runtime.RunFrames(1);
      Input::InjectKey(Key::LeftShift, false);
      UiButtons::MenuHoldsCursor = false;
    }
    runtime.RunFrames(1);
    EXPECT_NEAR(turn().x - before.x, c.turned.x, 0.01f);
    EXPECT_NEAR(turn().y - before.y, c.turned.y, 0.01f);
  }
  // Looking 40 degrees up swings the arm's end below the ground.
  runtime.RunFrames(5);
  EXPECT_GT(cam.position().y, 0.f);
}

}  // namespace
}  // namespace player_test
