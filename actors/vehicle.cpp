/*
 * Runs one vehicle: its seat, wheels, sounds, camera, damage and ramming, with or without a
 * network. The server checks an entry and hands ownership to the sender, whose peer swaps the
 * player's body for the vehicle's camera; an exit starts on the driver's peer and ends with the
 * server taking the object back. The owner simulates the body and writes throttle, squared speed
 * and skid level, which other peers read for their sounds. Update and FixedUpdate store velocities
 * that the exit and collision code use later. Damage is decided on the server and applied to
 * health on each peer by the same method.
 */
#include "actors/vehicle.h"

#include <algorithm>
#include <cmath>

#include "actors/actor_seams.h"
#include "actors/fixed_touch_field.h"
#include "actors/network_player.h"
#include "actors/player_controller.h"
#include "actors/player_inventory.h"
#include "actors/ui_buttons.h"
#include "common/game_seams.h"
#include "common/layers.h"
#include "netgame/networking.h"
#include "platform/audio/audio_filters.h"
#include "platform/audio/audio_source.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/input/cursor.h"
#include "platform/input/input.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "platform/physics/collision.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"
#include "platform/render/camera.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/image.h"
#include "shell/settings_manager.h"
#include "world/damagable.h"
#include "world/destruction_manager.h"
#include "world/pooled_sound_player.h"
#include "world/world_seams.h"

using namespace engine;

// Raised in Awake and lowered in OnDestroy, once per vehicle, with counted_ as the guard.
constinit thread_local int32_t Vehicle::VehicleCount = 0;
// Awake adds to this and OnDestroy removes; OnEnterServer walks it to keep a player from driving
// two vehicles.
constinit thread_local std::vector<Ref<Vehicle>> Vehicle::vehicles;

namespace {

// Contacts with these never ram: the local body, world items, the own avatar.
bool IgnoredLayer(int layer) {
  return layer == Layers::Player || layer == Layers::Item || layer == Layers::LocalPlayer;
}

// A plate structure's root or one of its plates.
bool PartOfStructure(SceneObject& object) {
  // Climbs to the scene root, so a tag on the object itself or on any ancestor counts.
  for (Transform* t = &object.transform(); t; t = t->parent())
    if (t->gameObject().CompareTag(DestructionManager::kStructureTag)) return true;
  return false;
}

// The most hits a ram breaks plates at.
constexpr float kRamReceiverForce = 50.f;
// An exit pose's quaternion shorter than this is no rotation at all.
constexpr float kMinQuatLength = 1e-3f;
// A wheel skids when its brake torque is above kSkidBrake and the vehicle's squared speed is at
// least kSkidSquaredSpeed, about 2.2 m/s.
constexpr float kSkidBrake = 0.1f;
constexpr float kSkidSquaredSpeed = 5.f;
// How far below the water the vehicle's origin may sink before the local driver is put out.
constexpr float kDriverOutBelowWater = 0.7f;
// A squared speed no real vehicle reaches; the owner's larger values are ignored.
constexpr float kMaxSquaredSpeed = 1e4f;
// Slower than this (squared, m²/s² and rad²/s²) a parked vehicle goes to sleep.
constexpr float kRestSquaredSpeed = 1e-4f;

// A pose a peer sent that may be used: finite, with a rotation that is one.
bool UsablePose(const Vec3& pos, const Quat& rot) {
  // The length test guards the normalize that callers run next: a zero quaternion would turn into
  // NaN there.
  return IsFinite(pos) && std::isfinite(rot.x) && std::isfinite(rot.y) && std::isfinite(rot.z) &&
         std::isfinite(rot.w) && glm::length(rot) > kMinQuatLength;
}

}  // namespace

// Straight lines between the points, flat beyond both ends, and 0 without points. The points must
// be in rising order of at. With (0, 1) and (100, 2), an input of 25 gives 1.25.
float VehicleCurve::Evaluate(float at) const {
  if (points.empty()) return 0.f;
  if (at <= points.front().at) return points.front().value;
  for (size_t i = 1; i < points.size(); ++i) {
    if (at <= points[i].at) {
      const Point& a = points[i - 1];
      const Point& b = points[i];
      const float span = b.at - a.at;
      return span > 0 ? a.value + (b.value - a.value) * (at - a.at) / span : b.value;
    }
  }
  return points.back().value;
}

Vehicle* Vehicle::Above(SceneObject& object) {
  return object.GetComponentInParent<Vehicle>();
}

VehicleView Vehicle::View() const {
  VehicleView v;
  v.kind = kind;
  v.RotateButtons = RotateButtons;
  v.Crosshair = Crosshair;
  v.ShootButton = ShootButton;
  v.BrakeButton = BrakeButton;
  v.ResupplyButton = ResupplyButton;
  return v;
}

// A player's vehicle is controlled on the peer whose own body sits in it. That link is set locally
// and says nothing of ownership, so code that writes synced values tests ownership as well.
bool Vehicle::OwnedAndControlled() const {
  if (ControlledByAi) return !IsSpawned() || IsOwner();
  const PlayerController* body = PlayerController::instance.get();
  return body && body->vehicleIn == this;
}

// Asks nothing about who sits here: without an AI driver it gives the local panel's pedal, even
// for a vehicle the player is not in. Callers must test control first where that matters.
float Vehicle::GetAccelerationInput() const {
  if (ControlledByAi) return ActorSeams::Get().learningDriver(gameObject()).Acceleration;
  const UiButtons* panel = UiButtons::instance.get();
  return panel ? panel->Acceleration : 0.f;
}

float Vehicle::GetBrakeInput() const {
  if (ControlledByAi) return ActorSeams::Get().learningDriver(gameObject()).Brakes;
  const UiButtons* panel = UiButtons::instance.get();
  return panel ? panel->CarBrakes : 0.f;
}

float Vehicle::GetSteerInput() const {
  if (ControlledByAi) return ActorSeams::Get().learningDriver(gameObject()).Steering;
  const Joystick* stick = Joystick::instance.get();
  return stick ? stick->Horizontal() : 0.f;
}

// The owner writes this value and the other peers receive it, so it is bounded before it drives
// pitch and volume. NaN needs its own test, since clamp would hand it on.
float Vehicle::Throttle() const {
  const float a = acceleration.Value();
  return std::isfinite(a) ? std::clamp(a, -1.f, 1.f) : 0.f;
}

float Vehicle::SkidLevel() const {
  const float s = skidding.Value();
  return std::isfinite(s) ? Clamp01(s) : 0.f;
}

float Vehicle::SquaredSpeed() const {
  const float m = magnitude.Value();
  return std::isfinite(m) ? std::clamp(m, 0.f, kMaxSquaredSpeed) : 0.f;
}

void Vehicle::Awake() {
  ++VehicleCount;
  counted_ = true;
  vehicles.emplace_back(this);
  // Silent until OnDriverUpdate reports a driver.
  if (Engine) Engine->SetEnabled(false);
  if (!rb) rb = GetComponent<physics::Rigidbody>();
  if (Camera) Camera->gameObject().SetActive(false);
  health = MaxHealth;
  // The callbacks hold this reference, and the subscriptions' first function asks whether the
  // vehicle still lives, so a late event does not reach a destroyed one.
  Ref<Vehicle> self(this);
  damagable_ = GetComponent<Damagable>();
  if (Damagable* d = damagable_.get())
    damageHandle_ = d->onDamaged.Subscribe([self] { return bool(self); },
                                           [self](const DamageData& data) { self->Vehicle_onDamaged(data); });
  DriverSeatOccupied.onValueChanged += [self](const bool& previous, const bool& now) {
    if (self) self->DriverSeatOccupiedChange(previous, now);
  };
  joinHandle_ = Networking::playerJoinedInProgress.Subscribe(
      [self] { return bool(self); }, [self](uint64_t id) { self->Networking_playerJoinedInProgress(id); });
  leaveHandle_ = Seams().playerDisconnected.Subscribe([self] { return bool(self); },
                                                      [self](uint64_t id) { self->PlayerDisconnected(id); });
  // Built only when the scene gives a clip but no source. It loops and starts silent; Wheels()
  // sets its volume.
  if (VehicleSkid && !SkidSource) {
    auto* skid = gameObject().AddComponent<audio::AudioSource>();
    skid->clip = VehicleSkid;
    skid->loop = true;
    skid->playOnAwake = false;
    skid->volume = 0.f;
    skid->spatial = true;
    skid->minDistance = 10.f;
    skid->maxDistance = 70.f;
    SkidSource = skid;
  }
  if (!AudioFilter) AudioFilter = gameObject().AddComponent<audio::AudioLowPassFilter>();
  // An emptied vehicle returns to the host when its driver leaves.
  if (net::NetworkObject* o = networkObject()) o->dontDestroyWithOwner = true;
  // Keeps an empty vehicle from rolling off before anyone has driven it.
  BrakeAll();
}

void Vehicle::OnNetworkSpawn() {
  UpdateBodyMode();
}

// Ownership decides who simulates, so the body mode is set anew on each change, before the seat is
// looked at.
void Vehicle::OnOwnershipChanged(uint64_t previousOwner, uint64_t newOwner) {
  UpdateBodyMode();
  // The driver's peer went and the object came back: the seat is free.
  if (IsServer() && newOwner == net::kServerClientId && previousOwner == driverClient_ && DriverSeatOccupied.Value() &&
      !NetworkPlayer::OfClient(previousOwner))
    FreeSeat();
}

void Vehicle::UpdateBodyMode() {
  // On peers that do not own it the body is kinematic, so their physics does not pull against the
  // synced motion. Outside the network it is simulated here.
  if (physics::Rigidbody* body = rb.get()) body->SetKinematic(IsSpawned() && !IsOwner());
}

void Vehicle::BrakeAll() {
  for (VehicleWheel& w : wheels) {
    physics::WheelCollider* c = w.collider.get();
    // The first wheel without a collider ends the loop, here and in Wheels(), so usable wheels
    // must come first in the list.
    if (!c) break;
    c->motorTorque = 0.f;
    // Stays in force until someone drives, as Wheels() leaves the motor and brake torque of an
    // uncontrolled vehicle alone, apart from a held tank.
    c->brakeTorque = BrakeTorque;
  }
}

void Vehicle::ExitVehicleClient() {
  // Brakes on the driver's peer at once, without waiting for the server, which brakes its own copy
  // in OnExitServer.
  BrakeAll();
}

void Vehicle::FixedUpdate() {
  physics::Rigidbody* body = rb.get();
  if (!body) return;
  if (SceneObject* marker = CenterOfMass.get()) {
    // Only when it moved: setting it wakes the body.
    const Vec3 center = transform().InverseTransformPoint(marker->transform().position());
    if (glm::distance(center, body->centerOfMass()) > 1e-4f) body->SetCenterOfMass(center);
  }
  // The speed before this step, in m/s, so that a ram keeps it as it is.
  const Vec3 v = body->velocity();
  lastMagnitude = glm::length(v);
  // A squared speed, despite its name: 10 m/s gives 100. MaxSpeed is compared with it and so is on
  // the squared scale too.
  speed = glm::dot(v, v);
  if (!IsSpawned() || IsOwner()) magnitude = speed;
  // A parked vehicle rests still once it stops, and wakes when a wheel loses the ground.
  if (!body->isKinematic() && !DriverSeatOccupied.Value() && !OwnedAndControlled()) {
    // A vehicle without wheels never counts as grounded, so it is not put to sleep here. The
    // limits for rest are squared: 1e-4 means 0.01 m/s and 0.01 rad/s.
    bool grounded = !wheels.empty();
    for (const VehicleWheel& w : wheels)
      if (const physics::WheelCollider* c = w.collider.get()) grounded = grounded && c->isGrounded();
    const Vec3 spin = body->angularVelocity();
    if (!grounded && body->IsSleeping())
      body->WakeUp();
    else if (grounded && speed < kRestSquaredSpeed && glm::dot(spin, spin) < kRestSquaredSpeed && !body->IsSleeping())
      body->Sleep();
  }

  // An empty vehicle has a silent engine and nobody to put out, so the water does not matter to
  // it.
  if (!DriverSeatOccupied.Value()) return;
  const float water = Seams().getWaterLevel();
  const bool above = transform().position().y > water;
  // Under water the sound is muffled down to 500 Hz; above it the filter is as good as open. At a
  // step of 0.02 s a fifth of the remaining gap closes each step.
  if (audio::AudioLowPassFilter* filter = AudioFilter.get())
    filter->cutoffFrequency = Lerp(filter->cutoffFrequency, above ? 22000.f : 500.f, Time::fixedDeltaTime() * 10.f);
  PlayerController* local = PlayerController::instance.get();
  // Each peer puts out only its own player; the server learns of it through the exit call in
  // OnExitVehicle.
  if (local && local->vehicleIn == this && transform().position().y < water - kDriverOutBelowWater) {
    PutLocalPlayerOut();
  }
}

void Vehicle::EngineSound() {
  audio::AudioSource* source = Engine.get();
  if (!source) return;
  const float a = Throttle();
  if (ControlEngineAudioByCurve) {
    // The curve's input is the squared speed. The throttle sets a floor, so an engine revved at a
    // standstill still rises, to a pitch of at least 1.3 at full throttle.
    source->pitch = std::max(engineSoundCurve.Evaluate(SquaredSpeed()), std::abs(a * 1.3f));
    source->volume = 0.75f;
    // Only forward throttle distorts, up to 0.5; a negative value clamps to 0.
    if (auto* distortion = source->gameObject().GetComponent<audio::AudioDistortionFilter>())
      distortion->distortionLevel = Clamp01(a) * 0.5f;
  } else {
    // Without a curve the throttle alone is heard, alike in both directions: half throttle gives a
    // pitch of 1.15 and a volume of 0.75.
    const float t = std::min(std::abs(a), 1.f);
    source->pitch = 1.f + 0.3f * t;
    source->volume = 0.5f + 0.5f * t;
  }
}

// Runs on each peer for each vehicle: wheel pictures and skid sound need it everywhere, while the
// controls below apply only where the vehicle is driven.
void Vehicle::Wheels(bool controlled) {
  const float throttle = controlled ? GetAccelerationInput() : 0.f;
  const float steer = controlled ? steerForce : 0.f;
  const float brake = controlled ? GetBrakeInput() : 0.f;
  // A tank whose pedal is released holds every wheel, driven or not.
  const bool tankHeld = IsTank && (controlled ? throttle : GetAccelerationInput()) == 0.f;
  const Vec3 velocity = rb ? rb->velocity() : Vec3(0.f);
  const float squared = glm::dot(velocity, velocity);
  const bool owner = !IsSpawned() || IsOwner();
  const float skidRate = Time::deltaTime() * 3.f;
  for (VehicleWheel& w : wheels) {
    physics::WheelCollider* c = w.collider.get();
    if (!c) break;
    Vec3 pos;
    Quat rot;
    c->GetWorldPose(pos, rot);
    Transform& t = c->transform();
    // The collider's first child is the wheel's picture and follows the suspension. A tank's
    // wheels move with it but are not turned.
    if (t.childCount() > 0) {
      Transform* shown = t.GetChild(0);
      shown->SetPosition(pos);
      if (!IsTank) shown->SetRotation(rot);
    }
    if (SceneObject* disc = w.Disc.get()) disc->transform().SetPosition(pos);
    if (controlled) {
      // Beyond MaxSpeed the drive torque falls to 0 and nothing brakes, so the vehicle coasts back
      // below it.
      c->motorTorque = w.DriveWheel && speed < MaxSpeed ? throttle * Torque : 0.f;
      if (!IsTank && w.TurningWheel) c->steerAngle = steer * MaxSteerAngle;
      // The brake grows with the wheel's turning: at 200 rpm a full brake gives 800. The floor of
      // 100 still holds a wheel that has almost stopped.
      c->brakeTorque = brake * std::clamp(std::abs(c->rpm()) * 4.f, 100.f, 10000.f);
    }
    // Comes after the pedal brake and replaces it, so that a tank stands still without a foot on
    // the brake.
    if (tankHeld) c->brakeTorque = BrakeTorque;
    const bool skids = c->isGrounded() && c->brakeTorque > kSkidBrake && squared >= kSkidSquaredSpeed;
    if (audio::AudioSource* skid = SkidSource.get()) {
      if (skids && !skid->isPlaying()) skid->Play();
      // Only the owner writes the level, once per wheel, so each wheel pulls on it. With four
      // skidding wheels at 0.02 s it goes from 0 to about 0.22 in one frame.
      if (owner) skidding = Lerp(SkidLevel(), skids ? 1.f : 0.f, skidRate);
    }
  }
  if (audio::AudioSource* skid = SkidSource.get()) {
    skid->volume = SkidLevel();
    // On the other peers the received level can start the loop here, even if their own wheels do
    // not count as skidding.
    if (skid->volume > 0.f && !skid->isPlaying()) skid->Play();
  }
}

void Vehicle::OrbitCamera() {
  if (UiButtons* panel = UiButtons::instance.get())
    if (ui::Image* fill = panel->VehicleHealth.get()) fill->fillAmount = MaxHealth > 0 ? health / MaxHealth : 0.f;
  SceneObject* pivot = CameraOrbitCenter.get();
  if (!pivot) return;
  const float sensitivity = SettingsManager::SensetivityMultip;
  const Vec2 delta = FixedTouchField::TouchDist;
  // The pitch stops at straight up and straight down so the view cannot turn over; the yaw below
  // runs free. A vertical drag of 20 at sensitivity 1 changes the pitch by 10.
  x = std::clamp(x - 0.5f * delta.y * sensitivity, -90.f, 90.f);
  y = y + 0.5f * delta.x * sensitivity;
  // Desktop: the mouse with Left Shift orbits as it looks on foot, a degree a pixel,
  // and only while the button panel has locked the pointer for it.
  if (Input::GetKey(Key::LeftShift) && Cursor::lockState() == CursorLockMode::Locked) {
    constexpr float kDegreesPerMouseAxis = 10.f;
    x = std::clamp(x - Input::GetAxis("Mouse Y") * kDegreesPerMouseAxis, -90.f, 90.f);
    y += Input::GetAxis("Mouse X") * kDegreesPerMouseAxis;
  }
  pivot->transform().SetLocalRotation(Euler(x, y, 0.f));
  render::Camera* cam = Camera.get();
  if (!cam) return;
  const Vec3 from = pivot->transform().position();
  const Vec3 to = cam->transform().position() - from;
  // With the camera on the pivot there is no direction, and normalize would divide by zero.
  if (glm::length(to) < 1e-4f) return;
  const Vec3 dir = glm::normalize(to);
  // The vehicle's own body stands nearest the pivot: what the camera must keep clear of lies past it.
  for (const physics::RaycastHit& hit : physics::Physics::RaycastAll(
           from, dir, CameraDistance, ~Layers::Mask(Layers::Prop), physics::QueryTriggerInteraction::Ignore)) {
    if (hit.collider->transform().IsChildOf(&transform())) continue;
    // Stops half a unit short of the obstacle, towards the pivot, so the camera does not sit in
    // its surface. The loop ends at the first hit that is not the vehicle's own, so the order of
    // the hits matters.
    cam->transform().SetPosition(hit.point - 0.5f * dir);
    break;
  }
}

void Vehicle::Update() {
  EngineSound();
  if (physics::Rigidbody* body = rb.get()) {
    // Read later by the exit, which passes part of it to the player; the spin below is given back
    // after a ram.
    LastVelocity = body->velocity();
    LastAngVelocity = body->angularVelocity();
  }
  // Set before Wheels() and the tank's turning below, which both use it.
  steerForce = GetSteerInput();
  PlayerController* local = PlayerController::instance.get();
  const bool controlled = OwnedAndControlled();
  if (local && controlled) {
    if (!ControlledByAi) {
      if (SceneObject* exit = ExitPos.get()) {
        Vec3 at = exit->transform().position();
        // The player's inactive body rides along at the exit marker, lifted to the water level
        // when the marker is under it.
        at.y = std::max(at.y, Seams().getWaterLevel());
        local->transform().SetPosition(at);
      }
    }
    const bool writes = !IsSpawned() || IsOwner();
    if (IsTank) {
      // Turning on the spot works the engine too: with the pedal at 0 and the stick at -0.8 the
      // synced throttle is 0.8.
      if (writes) acceleration = std::max(std::abs(GetAccelerationInput()), std::abs(steerForce));
    } else {
      if (writes) acceleration = GetAccelerationInput();
      if (render::Camera* cam = Camera.get()) {
        // Widens from 60 to at most 80 with the squared speed. If FovSpeed were 0.001, 20 m/s
        // would give 0.4 and a target of 68.
        const float target = 60.f + 20.f * Clamp01(FovSpeed * speed);
        cam->fieldOfView = Lerp(cam->fieldOfView, target, Time::deltaTime() * 5.f);
      }
    }
  }
  Wheels(controlled);
  // Tank wheels get no steering angle, so the whole body is turned about its own up axis, even at
  // a standstill.
  if (IsTank && controlled && steerForce != 0.f)
    transform().SetRotation(AngleAxis(steerForce * TankSteerTorque * Time::deltaTime(), transform().up()) *
                            transform().rotation());
  if (render::Camera* cam = Camera.get()) {
    Transform& t = cam->transform();
    // Moves the camera a CamLerp share of the way to its parent's origin, per frame and not per
    // second. This carries it from the on-foot view to the seat after entering, and back out once
    // an obstacle is gone.
    t.SetLocalPosition(t.localPosition() * (1.f - Clamp01(CamLerp)));
    t.SetLocalRotation(Slerp(t.localRotation(), kQuatIdentity, Clamp01(CamLerp)));
  }
  // Last, so that the obstacle test has the final word on where the camera stands.
  if (controlled) OrbitCamera();
}

// ---- seat ----

void Vehicle::OnEnterServer(const RpcContext& rpc) {
  // Each refusal comes before the first change, so a refused request leaves nothing behind. When
  // two players ask for a free seat, the second finds it taken and stops here.
  if (DriverSeatOccupied.Value() || destroyed_ || health <= 0.f) return;
  NetworkPlayer* avatar = NetworkPlayer::OfClient(rpc.senderClientId);
  if (!avatar || !avatar->IsAlive()) {
    Log::Warning("refused a vehicle entry: the sender has no live avatar");
    return;
  }
  for (const Ref<Vehicle>& other : vehicles)
    if (other && other->driver == avatar) {
      Log::Warning("refused a vehicle entry: the sender drives already");
      return;
    }
  if (glm::distance(avatar->transform().position(), transform().position()) > EnterReach) {
    Log::Warning("refused a vehicle entry: the sender is too far");
    return;
  }
  // The change callback tells the peers to show the driver and switch the engine on.
  DriverSeatOccupied = true;
  if (net::NetworkObject* o = networkObject()) o->ChangeOwnership(rpc.senderClientId);
  VehicleEntered_ClientRpc();
  // Goes to the sender alone, with the server's pose, so that the new owner starts simulating from
  // where the server has the vehicle.
  EnterVehicle_ClientRpc.To({rpc.senderClientId}, transform().position(), transform().rotation());
  avatar->PlayerEnteredVehicle_ClientRpc();
  driver = avatar;
  // The id is kept beside the avatar because it is still there to compare when a disconnect has
  // taken the avatar away. UINT64_MAX stands for nobody.
  driverClient_ = rpc.senderClientId;
}

void Vehicle::OnEnterClient(const Vec3& pos, const Quat& rot) {
  if (UsablePose(pos, rot)) transform().SetPositionAndRotation(pos, glm::normalize(rot));
  if (PlayerController* local = PlayerController::GetInstance()) EnterVehicle(*local);
}

void Vehicle::Place(const Vec3& pos, const Quat& rot) {
  // A teleport makes the other peers jump to the pose instead of gliding there. It needs the right
  // to commit; without it the transform is set locally.
  if (auto* sync = GetComponent<net::NetworkTransform>(); sync && sync->CanCommitToTransform() && IsSpawned())
    sync->Teleport(pos, rot, transform().localScale());
  else
    transform().SetPositionAndRotation(pos, rot);
  if (physics::Rigidbody* body = rb.get()) {
    // The old motion would otherwise carry the vehicle on from its new place.
    body->SetVelocity(Vec3(0.f));
    body->SetAngularVelocity(Vec3(0.f));
  }
}

void Vehicle::OnExitServer(const Vec3& pos, const Quat& rot, const RpcContext& rpc) {
  // A repeated exit finds the seat empty and ends here.
  if (!DriverSeatOccupied.Value()) return;
  NetworkPlayer* avatar = NetworkPlayer::OfClient(rpc.senderClientId);
  VehicleLeft_ClientRpc();
  // Ownership comes back before Place(), so that the server may commit the pose.
  if (net::NetworkObject* o = networkObject()) o->RemoveOwnership();
  DriverSeatOccupied = false;
  BrakeAll();
  // A pose that is no pose leaves the vehicle where the host has it.
  if (UsablePose(pos, rot))
    Place(pos, glm::normalize(rot));
  else
    Log::Warning("a vehicle exit came with no usable pose; the vehicle stays");
  if (avatar) avatar->PlayerLeftVehicle_ClientRpc();
  driver.Reset();
  driverClient_ = UINT64_MAX;
}

void Vehicle::FreeSeat() {
  // A driver's departure can arrive both as a disconnect and as an ownership change. The first to
  // come clears the seat and the other stops here.
  if (!DriverSeatOccupied.Value()) return;
  VehicleLeft_ClientRpc();
  // The network may have returned the object already, and then there is no owner to remove.
  if (net::NetworkObject* o = networkObject(); o && !o->IsOwnedByServer()) o->RemoveOwnership();
  DriverSeatOccupied = false;
  BrakeAll();
  if (NetworkPlayer* avatar = driver.get()) avatar->PlayerLeftVehicle_ClientRpc();
  driver.Reset();
  driverClient_ = UINT64_MAX;
}

void Vehicle::PlayerDisconnected(uint64_t clientId) {
  if (!IsSpawned() || !IsServer() || !DriverSeatOccupied.Value()) return;
  if (driverClient_ == clientId) FreeSeat();
}

void Vehicle::OnVehicleEntered() {
  if (audio::AudioSource* source = Engine.get(); source && VehicleStart) source->PlayOneShot(VehicleStart);
}

void Vehicle::OnVehicleLeft() {
  // Played at a point in the world, because the engine's own source is switched off when the seat
  // empties.
  if (VehicleStop) audio::AudioSource::PlayClipAtPoint(VehicleStop, transform().position(), 1.f);
}

void Vehicle::DriverSeatOccupiedChange(const bool&, const bool& now) {
  // The server alone passes the change on, so the peers get one message for it.
  if (IsSpawned() && IsServer()) DriverUpdate_ClientRpc(now);
}

void Vehicle::OnDriverUpdate(const bool& newValue) {
  if (SceneObject* visual = DriverVisual.get()) visual->SetActive(newValue);
  if (audio::AudioSource* source = Engine.get()) source->SetEnabled(newValue);
}

void Vehicle::Networking_playerJoinedInProgress(uint64_t clientId) {
  // A newcomer missed the earlier messages, so the server repeats them to that client alone.
  // Damage goes as one sum: at 320 of 500 it sends 180, which brings the newcomer's full health to
  // 320.
  if (!IsSpawned() || !IsServer()) return;
  if (DriverSeatOccupied.Value())
    if (NetworkPlayer* avatar = driver.get()) {
      avatar->PlayerEnteredVehicle_ClientRpc.To({clientId});
      DriverUpdate_ClientRpc.To({clientId}, DriverSeatOccupied.Value());
    }
  // The damage so far, so that a late joiner sees this health and its effects.
  if (health < MaxHealth) VehicleDamaged_ClientRpc.To({clientId}, MaxHealth - health);
}

void Vehicle::OnResupply() {
  onResupply.Invoke();
}

void Vehicle::OnSelfDamageSoundServer() {
  SelfDamageSound_ClientRpc();
}

void Vehicle::OnSelfDamageSound() {
  if (PooledSoundPlayer* pool = PooledSoundPlayer::instance.get(); pool && SelfDamageSound)
    pool->PlayClipPooled(SelfDamageSound, transform().position(), 1.f, 0.8f, 1.2f, 20.f, 70.f);
}

// ---- damage ----

void Vehicle::Vehicle_onDamaged(const DamageData& data) {
  if (destroyed_) return;
  float amount = 0.f;
  // Explosions count in full. Other damage is scaled, so a force of 40 at a multiplier of 0.5
  // takes 20, or is dropped when only explosives hurt.
  if (data.damageType == DamageData::DamageType::Explosion)
    amount = data.force;
  else if (!DamagedOnlyByExplosive)
    amount = data.force * defaultDamageMultiplier;
  // Written as a negated comparison so that NaN is refused along with 0 and negative amounts.
  if (!(amount > 0.f) || !std::isfinite(amount)) return;
  if (IsSpawned() && IsServer())
    VehicleDamaged_ClientRpc(amount);
  else if (!IsSpawned())
    OnVehicleDamaged(amount);
  else
    return;
  // Reads health after the call above, so the server must have applied the damage to itself by
  // now. A networked peer that is not the server has already returned and waits for the message.
  if (health > 0.f) return;
  if (IsSpawned()) {
    VehicleDestroyed_ClientRpc();
    if (DriverSeatOccupied.Value())
      if (NetworkPlayer* avatar = NetworkPlayer::OfClient(OwnerClientId())) avatar->PlayerLeftVehicle_ClientRpc();
    // The driver gets out before the despawn, while the camera and the exit marker still exist.
    PutLocalPlayerOut();
    if (net::NetworkObject* o = networkObject()) o->Despawn(true);
  } else {
    OnVehicleDestroyed();
    Destroy(&gameObject());
  }
}

void Vehicle::OnVehicleDamaged(const float& damage) {
  // One NaN would stay in health for good, and no comparison with it would hold again.
  if (!std::isfinite(damage)) return;
  health -= damage;
  // The stages add up and none is switched off here: of 1000, 740 left shows the first effect and
  // 190 shows all three.
  if (health < 0.75f * MaxHealth)
    if (SceneObject* e = LowDamageEffect.get()) e->SetActive(true);
  if (health < 0.5f * MaxHealth)
    if (SceneObject* e = HighDamageEffect.get()) e->SetActive(true);
  if (health < 0.2f * MaxHealth)
    if (SceneObject* e = CriticalDamageEffect.get()) e->SetActive(true);
}

void Vehicle::OnVehicleDestroyed() {
  // The flag lets this run once, so there is one wreck, and further damage is ignored.
  if (destroyed_) return;
  destroyed_ = true;
  PutLocalPlayerOut();
  if (!DestroyedModel.empty()) {
    if (const Template* wreck = Resources::Load(DestroyedModel))
      Instantiate(*wreck, transform().position(), transform().rotation());
    DestroyedModel.clear();
  }
}

void Vehicle::PutLocalPlayerOut() {
  // Called from the water test, from destruction and from OnDestroy. OnExitVehicle clears
  // vehicleIn, so a second call finds nothing to do.
  PlayerController* local = PlayerController::instance.get();
  // A body going with the scene stays where it is.
  if (!local || local->vehicleIn != this || local->gameObject().destroyed()) return;
  OnExitVehicle(*local);
  if (UiButtons* panel = UiButtons::instance.get()) panel->OnExitVehicle();
}

// ---- the seat of the local player ----

void Vehicle::EnterVehicle(PlayerController& body) {
  if (body.InVehicle) return;
  Vehicle& vehicle = *this;
  body.vehicleIn = this;
  body.InVehicle = true;
  // Outside the network no host tells this peer that the seat is taken.
  if (!IsSpawned()) OnDriverUpdate(true);
  render::Camera* seat = vehicle.Camera.get();
  // The seat camera starts from the view the player had, read before the body goes inactive;
  // Update then glides it to the seat.
  if (render::Camera* main = render::Camera::main(); seat && main)
    seat->transform().SetPositionAndRotation(main->transform().position(), main->transform().rotation());
  body.gameObject().SetActive(false);
  if (seat) seat->gameObject().SetActive(true);
  if (UiButtons* panel = UiButtons::instance.get()) panel->OnEnterVehicle(vehicle.View());
  // The stick takes the axes this vehicle uses; the exit gives both back for walking.
  if (Joystick* stick = Joystick::instance.get()) stick->axisOptions = vehicle.axisOptions;
}

void Vehicle::OnExitVehicle(PlayerController& body) {
  Vehicle* vehicle = this;
  body.InVehicle = false;
  if (!IsSpawned()) OnDriverUpdate(false);
  if (render::Camera* seat = vehicle->Camera.get()) seat->gameObject().SetActive(false);
  if (NetworkPlayer* avatar = PlayerController::GetLocalNetPlayer())
    ActorSeams::Get().updateViewmodel(std::string(avatar->holdingWeapon.Value()));
  // Beside the vehicle, on whatever lies below its exit marker.
  const Transform& car = vehicle->transform();
  Vec3 at = vehicle->ExitPos ? vehicle->ExitPos->transform().position() : car.position();
  physics::RaycastHit hit;
  // The ray starts 1 above the marker and reaches 5 below it. Ground at height 2 puts the body at
  // 3.7; with no hit the body stays at the marker.
  if (physics::Physics::Raycast(at + Vec3(0.f, 1.f, 0.f), Vec3(0.f, -1.f, 0.f), hit, 6.f, Layers::kAll))
    at = hit.point + Vec3(0.f, 1.7f, 0.f);
  body.transform().SetPosition(at);
  body.gameObject().SetActive(true);
  // The player keeps three quarters of the vehicle's velocity and is pushed 3 m/s to its left,
  // away from the hull: at 20 m/s, 15 along and 3 sideways.
  if (physics::Rigidbody* player = body.rb.get())
    player->SetVelocity(0.75f * vehicle->LastVelocity - 3.f * car.right());
  if (PlayerInventory* inventory = PlayerInventory::instance.get()) inventory->SelectWeapon(0, false);
  vehicle->ExitVehicleClient();
  // The pose goes along because the driver's peer simulated the vehicle and knows best where it
  // stands.
  if (vehicle->IsSpawned()) vehicle->ExitVehicle_ServerRpc(car.position(), car.rotation());
  if (Joystick* stick = Joystick::instance.get()) stick->axisOptions = AxisOptions::Both;
  // From here the local player no longer controls this vehicle, and its input stops reaching the
  // wheels.
  body.vehicleIn.Reset();
}

// ---- ramming ----

void Vehicle::OnCollisionEnter(const physics::Collision& collision) {
  // Only the peer that simulates the body judges its contacts, so one crash is not counted on
  // several peers.
  if (IsSpawned() && !IsOwner()) return;
  SceneObject& other = collision.gameObject();
  if (!collision.collider) return;
  SceneObject& hitObject = collision.collider->gameObject();
  if (IgnoredLayer(hitObject.layer) || IgnoredLayer(other.layer)) return;
  ActorSeams& seams = ActorSeams::Get();
  if (seams.isRagdollPart(hitObject)) return;
  const Vec3 rel = collision.relativeVelocity;
  // The squared impact speed, so the magnitudes it is compared with are squared too: 10 m/s gives
  // 100.
  const float v = glm::dot(rel, rel);
  const bool projectile = seams.isExplosiveCharge(hitObject) || seams.isRocket(hitObject);
  // Things that can be damaged are hurt from half the plate-breaking threshold on. Other vehicles
  // are left out, as are charges and rockets.
  if (!projectile && !Above(hitObject) && v > DamageMagnitude * 0.5f)
    if (Damagable* receiver = hitObject.GetComponentInParent<Damagable>())
      receiver->NetDamage(0.f, v * kRamReceiverForce, "", int32_t(DamageData::DamageType::Vehicle));
  if (DamageSelfOnCollision && !projectile && v > SelfDamageMagnitude) {
    if (SelfDamageSound && IsSpawned()) SelfDamageSound_ServerRpc();
    if (Damagable* own = damagable_.get())
      own->NetDamage(0.f, v * SelfDamageMultiplier, "", int32_t(DamageData::DamageType::Explosion));
  }
  const bool plates = PartOfStructure(hitObject) || PartOfStructure(other);
  // Solid ground and other unbreakable things end here, so they stop the vehicle normally; the
  // speed is given back only after hitting something that can break.
  if (!plates && !seams.isVoxelModelPart(hitObject)) return;
  if (v > DamageMagnitude && collision.contactCount() > 0)
    if (DestructionManager* manager = DestructionManager::instance.get()) {
      std::vector<HitInfo> hits;
      // At most kRamPoints contacts are passed on, which bounds the work of one ram. The contact
      // count was tested above because front() needs at least one.
      for (size_t i = 0; i < std::min(size_t(kRamPoints), collision.contacts.size()); ++i)
        hits.push_back(HitInfo::At(collision.contacts[i].point));
      manager->DoDamage(hits.front(), DamageDepth, DamageRadius, &hits, false, false);
    }
  if (KeepVelocityOnCollision)
    if (physics::Rigidbody* body = rb.get()) {
      const Vec3 now = body->velocity();
      // Keeps the direction after the impact but restores the speed before it: slowed from 15 to 9
      // m/s, the vehicle goes on at 15. A body at rest has no direction to scale.
      if (glm::length(now) > 1e-4f) body->SetVelocity(glm::normalize(now) * lastMagnitude);
      body->SetAngularVelocity(LastAngVelocity);
    }
}

void Vehicle::OnDestroy() {
  // Awake sets the flag, so a vehicle that never woke is not taken off the count.
  if (counted_) {
    --VehicleCount;
    counted_ = false;
  }
  Networking::playerJoinedInProgress.Unsubscribe(joinHandle_);
  Seams().playerDisconnected.Unsubscribe(leaveHandle_);
  if (Damagable* d = damagable_.get()) d->onDamaged.Unsubscribe(damageHandle_);
  // The player must leave before the object is gone, or the body would stay inactive with no
  // vehicle to get out of.
  PutLocalPlayerOut();
  // Clears out dead references along with this vehicle.
  std::erase_if(vehicles, [this](const Ref<Vehicle>& v) { return !v || v.get() == this; });
}
