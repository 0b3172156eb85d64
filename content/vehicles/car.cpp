/*
 * Builds the drivable car and its burnt-out wreck from boxes and cylinders and registers both
 * builders under their template paths. The car's builder gathers body, colliders, wheels, camera,
 * smoke, driver and sounds on one root and hands the parts to its Vehicle, which also gets the
 * wreck's path. The mass, spring and wheel constants feed both the wheel colliders and the ride
 * height, so a car placed in a scene starts where its springs will hold it. InstallVehicles has to
 * run before PlaceCar can find the template.
 */
#include "content/vehicles/car.h"

#include <string>

#include "actors/vehicle.h"
#include "common/layers.h"
#include "content/figures/figure_parts.h"
#include "content/weapons/weapon_models.h"
#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/render/particle_system.h"
#include "platform/render/renderer.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "world/damagable.h"

using namespace engine;
namespace fp = content::figure_parts;

namespace content {
namespace {

// Tuned on Flat: about 60 km/h flat out, a firm but forgiving ride, brakes
// that lock the wheels into a skid from speed.
constexpr float kMass = 1200.f;
// Lengths here are in metres. The radius sizes the wheel collider, the shown tyre and rim, and the
// ride height, so they stay in step when it changes.
constexpr float kWheelRadius = 0.36f;
constexpr float kTravel = 0.25f;
// Each wheel carries 1200 * 9.81 / 4 = 2943 N, which presses the spring in by 2943 / 32000, about
// 0.092 m of the 0.25 m travel. A softer spring or a heavier car sinks further and leaves less
// travel for bumps.
constexpr float kSpring = 32000.f;
// For the 300 kg on one wheel, critical damping would be 2 * sqrt(32000 * 300), about 6200. This
// is roughly 0.6 of that, so the body settles after a small overshoot.
constexpr float kDamper = 3800.f;
constexpr float kGrip = 1.2f;
// Half the distance between left and right wheels, and below it half that between front and rear
// axles: 1.64 m and 2.6 m in full.
constexpr float kHalfTrack = 0.82f;
constexpr float kHalfBase = 1.3f;
// The wheels hang this far below the body's origin.
constexpr float kMountY = -0.2f;
// Resting on its springs, the body's origin stands this high.
constexpr float kRideHeight = kWheelRadius + kTravel - kMass * 9.81f / 4.f / kSpring - kMountY;

// Looks a material up by name alone. The first call for a name on a thread fixes its colour and
// later colours are ignored, so the car and the wreck give CarTyre the same one. A new shade needs
// a new name.
const fp::Paint& Paint(const char* name, Color color) {
  thread_local std::vector<std::pair<std::string, fp::Paint>> paints;
  for (auto& [n, p] : paints)
    if (n == name) return p;
  paints.emplace_back(name, fp::Material(name, color));
  return paints.back().second;
}

// Reuses a box and swaps its mesh, so the scale is given in the mesh's own axes: diameter across x
// and y, width along z before the turn.
SceneObject* Cylinder(SceneObject& parent, const Vec3& at, float diameter, float width, const fp::Paint& paint) {
  // The cylinder mesh runs along z; the wheel's axle is x.
  SceneObject* c = fp::Box(parent, at, Vec3(diameter, diameter, width), paint, Euler(0.f, 90.f, 0.f));
  c->GetComponent<render::MeshFilter>()->mesh = weapons::CylinderMesh();
  return c;
}

// The object is tipped a quarter turn about x so that the cone opens upward. About rate times
// lifetime particles are alive at once: 6 * 1.6 is about 10 for light damage, 30 * 1.6 = 48 for
// the flames.
render::ParticleSystem* Smoke(SceneObject& parent, const char* name, const Vec3& at, Color color, float rate,
                              float size, float speed) {
  SceneObject* o = fp::Bone(parent, name, at, Euler(-90.f, 0.f, 0.f));
  auto* p = o->AddComponent<render::ParticleSystem>();
  p->loop = true;
  p->rateOverTime = rate;
  p->startLifetime = 1.6f;
  p->startSpeed = speed;
  p->startSize = size;
  p->endSizeMultiplier = 2.5f;
  p->startColor = color;
  p->randomness = 0.3f;
  p->shapeAngle = 12.f;
  p->shapeRadius = 0.15f;
  o->AddComponent<render::ParticleSystemRenderer>();
  // Starts switched off, so a new car does not smoke. The wreck, which smokes from the start, has
  // to switch its own on.
  o->SetActive(false);
  return p;
}

audio::ClipPtr Sound(const char* stem) {
  return audio::AudioClip::Load(std::string("sounds/") + stem + ".wav");
}

// Shapes to look at. The two body boxes repeat the size and place of the hull and cabin colliders
// in BuildCar, so change them in pairs. Panes sit flush on the cabin: its front is at -0.25 + 1 =
// 0.75, and the 0.04-thick windscreen centred on 0.77 starts there.
void BuildBodyVisual(SceneObject& root, const fp::Paint& body) {
  SceneObject* look = fp::Bone(root, "Model", Vec3(0.f));
  fp::Box(*look, Vec3(0.f, 0.05f, 0.f), Vec3(1.8f, 0.5f, 4.1f), body);
  fp::Box(*look, Vec3(0.f, 0.52f, -0.25f), Vec3(1.6f, 0.48f, 2.f), body);
  const fp::Paint& glass = Paint("CarGlass", Color(0.2f, 0.3f, 0.38f));
  fp::Box(*look, Vec3(0.f, 0.54f, 0.77f), Vec3(1.5f, 0.38f, 0.04f), glass);
  fp::Box(*look, Vec3(0.f, 0.54f, -1.27f), Vec3(1.5f, 0.36f, 0.04f), glass);
  for (float side : {-0.81f, 0.81f}) fp::Box(*look, Vec3(side, 0.55f, -0.25f), Vec3(0.02f, 0.34f, 1.7f), glass);
  const fp::Paint& lamp = Paint("CarLamp", Color(1.f, 0.95f, 0.7f));
  const fp::Paint& tail = Paint("CarTail", Color(0.8f, 0.05f, 0.05f));
  for (float side : {-0.65f, 0.65f}) {
    fp::Box(*look, Vec3(side, 0.12f, 2.06f), Vec3(0.3f, 0.14f, 0.03f), lamp);
    fp::Box(*look, Vec3(side, 0.12f, -2.06f), Vec3(0.3f, 0.12f, 0.03f), tail);
  }
  const fp::Paint& dark = Paint("CarTrim", Color(0.08f, 0.08f, 0.09f));
  fp::Box(*look, Vec3(0.f, -0.17f, 2.08f), Vec3(1.84f, 0.14f, 0.08f), dark);
  fp::Box(*look, Vec3(0.f, -0.17f, -2.08f), Vec3(1.84f, 0.14f, 0.08f), dark);
}

void BuildCar(SceneObject& root) {
  root.SetTag("Vehicle");
  root.AddComponent<net::NetworkObject>();
  auto* sync = root.AddComponent<net::NetworkTransform>();
  sync->ownerAuthoritative = true;
  auto* rb = root.AddComponent<physics::Rigidbody>();
  rb->SetMass(kMass);
  rb->SetAngularDrag(0.5f);
  // Continuous detection keeps a fast car from passing through thin walls between two physics
  // steps.
  rb->SetCollisionDetectionMode(physics::CollisionDetectionMode::Continuous);
  root.AddComponent<physics::BoxCollider>(Vec3(1.8f, 0.5f, 4.1f), Vec3(0.f, 0.05f, 0.f));
  SceneObject* cabin = fp::Bone(root, "Cabin", Vec3(0.f, 0.52f, -0.25f));
  // The cabin's collider is on a child object, so the tag is repeated there; whatever checks the
  // object it hit finds it on the roof as well as on the hull.
  cabin->SetTag("Vehicle");
  cabin->AddComponent<physics::BoxCollider>(Vec3(1.6f, 0.48f, 2.f));
  root.AddComponent<Damagable>();

  const fp::Paint& body = Paint("CarBody", Color(0.75f, 0.16f, 0.12f));
  BuildBodyVisual(root, body);

  auto* v = root.AddComponent<Vehicle>();
  v->kind = VehicleKind::Car;
  v->BrakeButton = true;
  v->Torque = 900.f;
  v->BrakeTorque = 1500.f;
  // This and SelfDamageMagnitude are squared speeds, as the figures beside them show: 16.7 * 16.7
  // is about 280 and 5.5 * 5.5 about 30. Doubling the top speed therefore takes four times the
  // value.
  v->MaxSpeed = 280.f;  // about 16.7 m/s
  v->MaxSteerAngle = 30.f;
  v->MaxHealth = 1500.f;
  v->DamageSelfOnCollision = true;
  v->SelfDamageMagnitude = 30.f;  // a crash above about 5.5 m/s
  v->SelfDamageMultiplier = 2.5f;
  v->DestroyedModel = kCarWreckTemplatePath;

  const fp::Paint& tyre = Paint("CarTyre", Color(0.06f, 0.06f, 0.06f));
  const fp::Paint& rim = Paint("CarRim", Color(0.7f, 0.7f, 0.72f));
  const char* names[] = {"WheelFL", "WheelFR", "WheelRL", "WheelRR"};
  const Vec3 mounts[] = {{-kHalfTrack, kMountY, kHalfBase},
                         {kHalfTrack, kMountY, kHalfBase},
                         {-kHalfTrack, kMountY, -kHalfBase},
                         {kHalfTrack, kMountY, -kHalfBase}};
  // The index ties names, mounts and roles together: 0 and 1 are the front wheels, which steer, 2
  // and 3 the rear ones, which drive. The shown wheel hangs 0.36 - 0.718 + 0.2 = -0.158 from its
  // mount, which puts its centre one radius above the ground when the car is at rest.
  for (int i = 0; i < 4; ++i) {
    SceneObject* mount = fp::Bone(root, names[i], mounts[i]);
    auto* wheel = mount->AddComponent<physics::WheelCollider>();
    wheel->radius = kWheelRadius;
    wheel->suspensionDistance = kTravel;
    wheel->spring = kSpring;
    wheel->damper = kDamper;
    wheel->forwardFriction = kGrip;
    wheel->sidewaysFriction = kGrip;
    // The shown wheel: the first child, placed at the wheel's pose every frame.
    // Where the wheel rests on level ground.
    SceneObject* shown =
        fp::Bone(*mount, std::string(names[i]) + "Model", Vec3(0.f, kWheelRadius - kRideHeight - kMountY, 0.f));
    Cylinder(*shown, Vec3(0.f), kWheelRadius * 2.f, 0.26f, tyre);
    // The rim is pushed outward, to the left on left wheels. Its outer face is at 0.08 + 0.06 =
    // 0.14, just beyond the tyre's 0.13, so it shows.
    Cylinder(*shown, Vec3(mounts[i].x < 0 ? -0.08f : 0.08f, 0.f, 0.f), kWheelRadius * 1.1f, 0.12f, rim);
    VehicleWheel w;
    w.collider = wheel;
    w.DriveWheel = i >= 2;
    w.TurningWheel = i < 2;
    v->wheels.push_back(w);
  }

  // The body is 0.9 m wide on each side of the middle, so this point is 1.1 m clear of its left
  // side.
  v->ExitPos = fp::Bone(root, "ExitPos", Vec3(-2.f, 0.2f, 0.f));
  // Low, and between the axles so that the car stands level on its springs.
  v->CenterOfMass = fp::Bone(root, "CenterOfMass", Vec3(0.f, -0.35f, 0.f));
  SceneObject* orbit = fp::Bone(root, "CameraOrbitCenter", Vec3(0.f, 1.f, 0.f));
  v->CameraOrbitCenter = orbit;
  // The camera springs back to its arm's end (its local zero) after a move.
  SceneObject* arm = fp::Bone(*orbit, "CameraArm", Vec3(0.f, 1.4f, -6.5f), Euler(10.f, 0.f, 0.f));
  SceneObject* camObject = fp::Bone(*arm, "CarCamera", Vec3(0.f));
  camObject->SetTag("MainCamera");
  v->Camera = camObject->AddComponent<render::Camera>();
  v->CameraDistance = 7.f;

  v->LowDamageEffect =
      &Smoke(root, "LowDamageSmoke", Vec3(0.f, 0.35f, 1.6f), Color(0.75f, 0.75f, 0.75f, 0.5f), 6.f, 0.35f, 1.2f)
           ->gameObject();
  v->HighDamageEffect =
      &Smoke(root, "HighDamageSmoke", Vec3(0.f, 0.35f, 1.5f), Color(0.2f, 0.2f, 0.2f, 0.7f), 14.f, 0.5f, 1.6f)
           ->gameObject();
  v->CriticalDamageEffect =
      &Smoke(root, "CriticalDamageFlames", Vec3(0.f, 0.35f, 1.7f), Color(1.f, 0.5f, 0.1f, 0.9f), 30.f, 0.3f, 2.f)
           ->gameObject();

  SceneObject* driver = fp::Bone(root, "Driver", Vec3(-0.4f, 0.35f, -0.1f));
  fp::Box(*driver, Vec3(0.f, 0.2f, 0.f), Vec3(0.45f, 0.5f, 0.3f), Paint("DriverShirt", Color(0.2f, 0.35f, 0.6f)));
  fp::Box(*driver, Vec3(0.f, 0.6f, 0.f), Vec3(0.26f, 0.28f, 0.26f), Paint("DriverSkin", Color(0.85f, 0.68f, 0.55f)));
  // Hidden at first, so that an empty car shows nobody at the wheel.
  driver->SetActive(false);
  v->DriverVisual = driver;

  auto* engineSound = root.AddComponent<audio::AudioSource>();
  engineSound->clip = Sound("car_engine");
  engineSound->loop = true;
  engineSound->spatial = true;
  engineSound->minDistance = 5.f;
  engineSound->maxDistance = 60.f;
  v->Engine = engineSound;
  v->VehicleStart = Sound("car_start");
  v->VehicleStop = Sound("car_stop");
  v->VehicleSkid = Sound("car_skid");
  v->SelfDamageSound = Sound("car_impact");
}

// The wreck has the car's mass and hull box but no Vehicle and no wheel colliders, so no springs
// hold it up: it falls and rests on its boxes, and the tyres are for show.
void BuildCarWreck(SceneObject& root) {
  root.name = "CarWreck";
  auto* rb = root.AddComponent<physics::Rigidbody>();
  rb->SetMass(kMass);
  root.AddComponent<physics::BoxCollider>(Vec3(1.8f, 0.5f, 4.1f), Vec3(0.f, 0.05f, 0.f));
  SceneObject* cabin = fp::Bone(root, "Cabin", Vec3(0.f, 0.45f, -0.25f), Euler(0.f, 0.f, 4.f));
  cabin->AddComponent<physics::BoxCollider>(Vec3(1.6f, 0.36f, 2.f));
  const fp::Paint& burnt = Paint("WreckBurnt", Color(0.12f, 0.1f, 0.09f));
  const fp::Paint& rust = Paint("WreckRust", Color(0.35f, 0.16f, 0.08f));
  fp::Box(root, Vec3(0.f, 0.05f, 0.f), Vec3(1.8f, 0.5f, 4.1f), burnt);
  fp::Box(*cabin, Vec3(0.f), Vec3(1.6f, 0.36f, 2.f), rust);
  const fp::Paint& tyre = Paint("CarTyre", Color(0.06f, 0.06f, 0.06f));
  for (float x : {-kHalfTrack, kHalfTrack})
    for (float z : {-kHalfBase, kHalfBase}) Cylinder(root, Vec3(x, -0.3f, z), kWheelRadius * 1.6f, 0.22f, tyre);
  Smoke(root, "WreckSmoke", Vec3(0.f, 0.4f, 1.2f), Color(0.15f, 0.15f, 0.15f, 0.6f), 10.f, 0.6f, 1.4f)
      ->gameObject()
      .SetActive(true);
}

}  // namespace

void InstallVehicles() {
  Resources::Register(kCarTemplatePath, BuildCar);
  Resources::Register(kCarWreckTemplatePath, BuildCarWreck);
}

float CarRideHeight() {
  return kRideHeight;
}

// Takes the point on the ground, not the body's origin, and lifts the car by its ride height so
// that it neither drops nor springs up at the start. Returns null when the template cannot be
// loaded.
SceneObject* PlaceCar(const Vec3& position, float yaw) {
  const Template* car = Resources::Load(kCarTemplatePath);
  return car ? Instantiate(*car, position + Vec3(0.f, kRideHeight, 0.f), Euler(0.f, yaw, 0.f)) : nullptr;
}

}  // namespace content
