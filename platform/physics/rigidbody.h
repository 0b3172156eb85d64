#pragma once
// Rigidbody: makes its object (and the colliders on it and below it, down to
// another body) a simulated body. A dynamic body drives its object's
// transform after every physics step; writing the transform moves the body
// and wakes it. A kinematic body follows its transform and pushes dynamic
// bodies out of its way, and nothing moves it.
#include <cstdint>

#include "platform/core/math.h"
#include "platform/scene/component.h"

namespace engine::physics {

namespace detail {
struct BodyEntry;
}
class PhysicsWorld;

enum class ForceMode {
  Force,           // newtons, over the next physics step
  Acceleration,    // m/s², over the next physics step, whatever the mass
  Impulse,         // newton-seconds, at once
  VelocityChange,  // m/s, at once, whatever the mass
};

// Axes a body may not move along or turn about, as bit flags.
enum RigidbodyConstraints : uint32_t {
  kFreezeNone = 0,
  kFreezePositionX = 1u << 1,
  kFreezePositionY = 1u << 2,
  kFreezePositionZ = 1u << 3,
  kFreezeRotationX = 1u << 4,
  kFreezeRotationY = 1u << 5,
  kFreezeRotationZ = 1u << 6,
  kFreezePosition = kFreezePositionX | kFreezePositionY | kFreezePositionZ,
  kFreezeRotation = kFreezeRotationX | kFreezeRotationY | kFreezeRotationZ,
  kFreezeAll = kFreezePosition | kFreezeRotation,
};

enum class CollisionDetectionMode {
  Discrete,
  // Swept against fast motion, so small fast bodies do not pass through thin walls.
  Continuous,
};

class Rigidbody final : public Component {
 public:
  Rigidbody() = default;
  Rigidbody(const Rigidbody& other);
  ~Rigidbody() override;

  float mass() const { return mass_; }
  void SetMass(float mass);
  // Damping: with no other force a velocity decays as e^(-drag * seconds).
  float drag() const { return drag_; }
  void SetDrag(float drag);
  float angularDrag() const { return angularDrag_; }
  void SetAngularDrag(float drag);
  bool useGravity() const { return useGravity_; }
  void SetUseGravity(bool on);
  bool isKinematic() const { return kinematic_; }
  // Switching stops the body: both velocities become zero.
  void SetKinematic(bool kinematic);
  uint32_t constraints() const { return constraints_; }
  void SetConstraints(uint32_t constraints);
  bool freezeRotation() const { return (constraints_ & kFreezeRotation) == kFreezeRotation; }
  void SetFreezeRotation(bool freeze);
  CollisionDetectionMode collisionDetectionMode() const { return detection_; }
  void SetCollisionDetectionMode(CollisionDetectionMode mode);

  // In the object's local space. Until set it follows the colliders (their
  // volume-weighted centre, taken when colliders join or leave the body).
  Vec3 centerOfMass() const;
  void SetCenterOfMass(const Vec3& localPoint);
  void ResetCenterOfMass();
  Vec3 worldCenterOfMass() const;

  // World space; angular velocity in radians per second. Ignored while kinematic.
  Vec3 velocity() const;
  void SetVelocity(const Vec3& v);
  Vec3 angularVelocity() const;
  void SetAngularVelocity(const Vec3& w);

  void AddForce(const Vec3& force, ForceMode mode = ForceMode::Force);
  // In the object's local axes.
  void AddRelativeForce(const Vec3& force, ForceMode mode = ForceMode::Force);
  void AddForceAtPosition(const Vec3& force, const Vec3& worldPoint, ForceMode mode = ForceMode::Force);
  void AddTorque(const Vec3& torque, ForceMode mode = ForceMode::Force);
  // A push away from `position`: `force` at the position, falling off linearly
  // with the distance to the body's centre of mass down to nothing at `radius`
  // (radius 0: full force at any distance). A positive `upwardsModifier`
  // takes the push's origin that far below the position, lifting the body.
  void AddExplosionForce(float force, const Vec3& position, float radius, float upwardsModifier = 0.f,
                         ForceMode mode = ForceMode::Force);

  // A resting body sleeps (costs nothing, reports no new contacts) until
  // something touches it, a force or velocity reaches it or its transform is written.
  bool IsSleeping() const;
  void Sleep();
  void WakeUp();
  bool sleepAllowed() const { return sleepAllowed_; }
  void SetSleepAllowed(bool allowed);

  std::unique_ptr<Component> Clone() const override { return std::make_unique<Rigidbody>(*this); }
  void OnEnable() override;
  void OnDisable() override;
  void OnRemoved() override;
  void OnParentChanged() override;

  detail::BodyEntry* entry() const { return entry_; }

 private:
  friend class PhysicsWorld;
  float mass_ = 1.f;
  float drag_ = 0.f;
  float angularDrag_ = 0.05f;
  bool useGravity_ = true;
  bool kinematic_ = false;
  bool sleepAllowed_ = true;
  bool customCenterOfMass_ = false;
  uint32_t constraints_ = kFreezeNone;
  CollisionDetectionMode detection_ = CollisionDetectionMode::Discrete;
  Vec3 centerOfMass_{0.f};
  // Velocities set while the body is out of the world, applied when it enters.
  Vec3 pendingVelocity_{0.f};
  Vec3 pendingAngularVelocity_{0.f};
  detail::BodyEntry* entry_ = nullptr;
};

}  // namespace engine::physics
