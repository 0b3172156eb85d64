#pragma once
// WheelCollider: a wheel of the nearest enabled Rigidbody on its object or
// above it. The wheel hangs from its mount point (the object's position plus
// `center`) along the object's down direction; every physics step a ray as
// long as the suspension travel plus the radius finds the ground (on the
// layers the body's layer collides with, never the body's own colliders nor
// triggers), the spring and damper push the body up there, and the tyre
// drives, brakes and keeps the body from sliding sideways within its grip.
//
// All wheels of one body act together in one step action. A kinematic or
// sleeping body's wheels push nothing; their pose still follows the ground.
// The wheel's forward is the object's forward (+z) turned by `steerAngle`
// about its up.
#include <memory>

#include "platform/core/math.h"
#include "platform/physics/physics_world.h"
#include "platform/scene/component.h"

namespace engine::physics {

class Rigidbody;

class WheelCollider final : public Component {
 public:
  WheelCollider() = default;
  WheelCollider(const WheelCollider& other);
  ~WheelCollider() override;

  float radius = 0.4f;              // metres
  Vec3 center{0.f};                 // mount point in the object's local space
  float suspensionDistance = 0.3f;  // metres of travel
  float spring = 35000.f;           // N/m
  float damper = 4500.f;            // N·s/m
  float forwardFriction = 1.f;      // grip along the wheel (times the load)
  float sidewaysFriction = 1.f;     // grip across the wheel
  float motorTorque = 0.f;          // N·m, positive drives forward
  float brakeTorque = 0.f;          // N·m, never below 0
  float steerAngle = 0.f;           // degrees about the wheel's up, positive to the right

  // Revolutions per minute, positive rolling forward.
  float rpm() const { return rpm_; }
  bool isGrounded() const { return grounded_; }
  // Where the wheel's centre is after the last step, and its rotation (steer and spin).
  void GetWorldPose(Vec3& position, Quat& rotation) const;
  // Compression of the spring after the last step, metres.
  float compression() const { return compression_; }

  Rigidbody* attachedRigidbody() const;

  std::unique_ptr<Component> Clone() const override { return std::make_unique<WheelCollider>(*this); }
  void OnEnable() override;
  void OnDisable() override;
  void OnRemoved() override;

 private:
  friend class PhysicsWorld;
  friend struct PhysicsWorld::Impl;
  friend struct WheelStep;
  bool registered_ = false;
  bool grounded_ = false;
  float rpm_ = 0.f;
  float spinDegrees_ = 0.f;
  float compression_ = 0.f;
  Vec3 posePosition_{0.f};
  Quat poseRotation_{1, 0, 0, 0};
  bool hasPose_ = false;
};

}  // namespace engine::physics
