#pragma once
// Vehicle: the drivable body of the car and the later tank, helicopter and
// truck. Spawned and owned by the host while empty; a player enters with the
// interact button and the host hands the vehicle's network object to that
// player's peer, which simulates it from then on (the body is dynamic only
// on the owning peer, kinematic and following the owner's transform sync
// elsewhere) and writes throttle, skid level and squared speed. It drives its
// wheels from the panel's pedals and the joystick (or the learning driver),
// orbits its own camera, keeps its health, rams players, bots, plate
// structures and voxel models, hurts itself on hard impacts, is destroyed
// into a wreck, and resends its seat and damage to late joiners.
//
// The host checks every entry (a live avatar within reach, not driving
// already, a vehicle not destroyed) and every exit pose, and the others use
// the owner's values only when finite and within their ranges. A vehicle
// whose network object is not spawned (a building block, a build ghost)
// drives locally, sends nothing and never fails.
#include <cstdint>
#include <string>
#include <vector>

#include "actors/joystick.h"
#include "actors/vehicle_ui.h"
#include "common/damage_data.h"
#include "platform/audio/audio_clip.h"
#include "platform/core/event.h"
#include "platform/core/math.h"
#include "platform/net/network_component.h"
#include "platform/net/network_variable.h"
#include "platform/scene/object.h"

class Damagable;
class NetworkPlayer;
class PlayerController;
namespace engine {
class SceneObject;
class Transform;
}  // namespace engine
namespace engine::audio {
class AudioSource;
class AudioLowPassFilter;
}  // namespace engine::audio
namespace engine::physics {
class Rigidbody;
class WheelCollider;
}  // namespace engine::physics
namespace engine::render {
class Camera;
}

struct VehicleWheel {
  engine::Ref<engine::physics::WheelCollider> collider;
  // Follows the wheel's position.
  engine::Ref<engine::SceneObject> Disc;
  bool TankWheelRight = false;
  bool DriveWheel = false;
  bool TurningWheel = false;
};

// Engine pitch by squared speed: linear between points sorted by `at`.
struct VehicleCurve {
  struct Point {
    float at = 0.f;
    float value = 0.f;
  };
  std::vector<Point> points;
  bool empty() const { return points.empty(); }
  float Evaluate(float at) const;
};

class Vehicle : public engine::net::NetworkComponent {
 public:
  // Vehicles alive on this peer; the spawn menu refuses one at the limit.
  static constinit thread_local int32_t VehicleCount;
  // Every vehicle awake on this peer.
  static constinit thread_local std::vector<engine::Ref<Vehicle>> vehicles;

  // What the panel shows while it is driven.
  VehicleKind kind = VehicleKind::Car;
  bool RotateButtons = false, Crosshair = false, ShootButton = false, BrakeButton = false, ResupplyButton = false;
  std::vector<VehicleWheel> wheels;
  float Torque = 1200.f;
  float BrakeTorque = 1200.f;
  float MaxSpeed = 50.f;  // squared speed, m²/s²
  float MaxSteerAngle = 30.f;
  AxisOptions axisOptions = AxisOptions::Horizontal;
  bool ControlledByAi = false;
  bool IsTank = false;
  float TankSteerTorque = 1.f;  // degrees per second per unit of stick
  float MaxHealth = 1500.f;
  float health = 0.f;
  float DamageMagnitude = 3.f;
  float DamageRadius = 1.5f;
  // The contact points of one ram that break plates.
  static constexpr int kRamPoints = 4;
  float DamageDepth = 0.4f;
  // The wreck's template path, or none (""); cleared once used.
  std::string DestroyedModel;
  bool DamageSelfOnCollision = false;
  float SelfDamageMagnitude = 1.f;
  float SelfDamageMultiplier = 1.f;
  bool DamagedOnlyByExplosive = true;
  float defaultDamageMultiplier = 1.f;
  bool KeepVelocityOnCollision = true;
  engine::Ref<engine::render::Camera> Camera;
  engine::Ref<engine::SceneObject> CameraOrbitCenter;
  engine::Ref<engine::SceneObject> ExitPos;
  engine::Ref<engine::SceneObject> LowDamageEffect, HighDamageEffect, CriticalDamageEffect;
  engine::Ref<engine::SceneObject> DriverVisual;
  engine::Ref<engine::SceneObject> CenterOfMass;
  float CameraDistance = 5.f;
  float CamLerp = 0.05f;
  float FovSpeed = 0.005f;
  // The host refuses an entry from an avatar farther than this from the vehicle, metres.
  float EnterReach = 8.f;
  engine::Ref<engine::physics::Rigidbody> rb;
  engine::Vec3 LastVelocity{0.f}, LastAngVelocity{0.f};

  NetworkVariable<float> acceleration{this, "acceleration", 0.f, NetworkWritePermission::Owner};
  NetworkVariable<float> skidding{this, "skidding", 0.f, NetworkWritePermission::Owner};
  NetworkVariable<float> magnitude{this, "magnitude", 0.f, NetworkWritePermission::Owner};
  NetworkVariable<bool> DriverSeatOccupied{this, "DriverSeatOccupied", false};
  engine::Ref<NetworkPlayer> driver;

  engine::audio::ClipPtr SelfDamageSound, VehicleStart, VehicleStop, VehicleSkid;
  engine::Ref<engine::audio::AudioSource> Engine;
  bool ControlEngineAudioByCurve = false;
  VehicleCurve engineSoundCurve;
  engine::Ref<engine::audio::AudioSource> SkidSource;
  engine::Ref<engine::audio::AudioLowPassFilter> AudioFilter;
  float steerForce = 0.f;

  // The tank and the helicopter refill their ammunition here (host).
  engine::Event<> onResupply;

  ServerRpc<> EnterVehicle_ServerRpc{this, "EnterVehicle_ServerRpc", &Vehicle::OnEnterServer, RpcCaller::Any};
  ClientRpc<engine::Vec3, engine::Quat> EnterVehicle_ClientRpc{this, "EnterVehicle_ClientRpc", &Vehicle::OnEnterClient};
  ServerRpc<engine::Vec3, engine::Quat> ExitVehicle_ServerRpc{this, "ExitVehicle_ServerRpc", &Vehicle::OnExitServer};
  ClientRpc<> VehicleEntered_ClientRpc{this, "VehicleEntered_ClientRpc", &Vehicle::OnVehicleEntered};
  ClientRpc<> VehicleLeft_ClientRpc{this, "VehicleLeft_ClientRpc", &Vehicle::OnVehicleLeft};
  ClientRpc<bool> DriverUpdate_ClientRpc{this, "DriverUpdate_ClientRpc", &Vehicle::OnDriverUpdate};
  ClientRpc<float> VehicleDamaged_ClientRpc{this, "VehicleDamaged_ClientRpc", &Vehicle::OnVehicleDamaged};
  ClientRpc<> VehicleDestroyed_ClientRpc{this, "VehicleDestroyed_ClientRpc", &Vehicle::OnVehicleDestroyed};
  ServerRpc<> VehicleResupply_ServerRpc{this, "VehicleResupply_ServerRpc", &Vehicle::OnResupply};
  ServerRpc<> SelfDamageSound_ServerRpc{this, "SelfDamageSound_ServerRpc", &Vehicle::OnSelfDamageSoundServer};
  ClientRpc<> SelfDamageSound_ClientRpc{this, "SelfDamageSound_ClientRpc", &Vehicle::OnSelfDamageSound};

  // The panel's view of this vehicle.
  VehicleView View() const;
  bool OwnedAndControlled() const;
  float GetAccelerationInput() const;
  float GetBrakeInput() const;
  float GetSteerInput() const;
  // The local body gets in: the vehicle's camera takes the view, the panel
  // its buttons, the stick its axes. Nothing when it sits in one already.
  void EnterVehicle(PlayerController& body);
  // The local body gets out beside the vehicle with a push to its left, and the host is told.
  void OnExitVehicle(PlayerController& body);
  // The local player's exit: every wheel braked before the exit request.
  void ExitVehicleClient();
  // The owner's values as the others may use them: finite and within range.
  float Throttle() const;
  float SkidLevel() const;
  float SquaredSpeed() const;
  bool Destroyed() const { return destroyed_; }
  // The vehicle on the object or one of its ancestors.
  static Vehicle* Above(engine::SceneObject& object);

  void Awake() override;
  void OnNetworkSpawn() override;
  void OnOwnershipChanged(uint64_t previousOwner, uint64_t newOwner) override;
  void FixedUpdate() override;
  void Update() override;
  void OnCollisionEnter(const engine::physics::Collision& collision) override;
  void OnDestroy() override;

 private:
  void Vehicle_onDamaged(const DamageData& data);
  void DriverSeatOccupiedChange(const bool& previous, const bool& now);
  void Networking_playerJoinedInProgress(uint64_t clientId);
  void PlayerDisconnected(uint64_t clientId);

  void OnEnterServer(const RpcContext& rpc);
  void OnEnterClient(const engine::Vec3& pos, const engine::Quat& rot);
  void OnExitServer(const engine::Vec3& pos, const engine::Quat& rot, const RpcContext& rpc);
  void OnVehicleEntered();
  void OnVehicleLeft();
  void OnDriverUpdate(const bool& newValue);
  void OnVehicleDamaged(const float& damage);
  void OnVehicleDestroyed();
  void OnResupply();
  void OnSelfDamageSoundServer();
  void OnSelfDamageSound();

  // Host: the seat is free again; the wheels brake and every peer hears it.
  void FreeSeat();
  void BrakeAll();
  // The body simulates only where this peer owns the vehicle (or nobody does).
  void UpdateBodyMode();
  // The local player out, when it sits here.
  void PutLocalPlayerOut();
  void Place(const engine::Vec3& pos, const engine::Quat& rot);
  void EngineSound();
  // The wheels' shown pose, and their torques and steer from this frame's input
  // (the steer as Update read it into steerForce).
  void Wheels(bool controlled);
  void OrbitCamera();

  float lastMagnitude = 0.f;  // speed in the last physics step, m/s
  float speed = 0.f;          // squared speed in the last physics step
  float x = 0.f, y = 0.f;     // orbit pitch and yaw
  bool destroyed_ = false;
  // Host: the client in the seat.
  uint64_t driverClient_ = UINT64_MAX;
  bool counted_ = false;
  engine::Ref<Damagable> damagable_;
  engine::Event<const DamageData&>::Handle damageHandle_ = 0;
  engine::Event<uint64_t>::Handle joinHandle_ = 0;
  engine::Event<uint64_t>::Handle leaveHandle_ = 0;
};
