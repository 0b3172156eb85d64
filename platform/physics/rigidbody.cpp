/*
 * Keeps a body's settings and passes changes, velocities and pushes on to the Bullet body behind
 * entry_. While entry_ is null, setters only store their values and velocities wait in the pending
 * fields, but forces are dropped. Once there is an entry, a changed setting is reported to
 * PhysicsWorld, which reads it back from the component. Calls that need the body in the world go
 * through Live, and those that depend on its current place sync transforms first.
 */
#include "platform/physics/rigidbody.h"

#include "platform/physics/bullet_shapes.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/world_entries.h"
#include "platform/scene/scene_object.h"

namespace engine::physics {

using namespace detail;

namespace {
// The body in the world; one registered this frame enters it now.
btRigidBody* Live(BodyEntry* e) {
  if (!e) return nullptr;
  // The sync is what lets a waiting body in. It may still be outside afterwards, so callers have
  // to handle null.
  if (!e->inWorld) PhysicsWorld::Get().SyncTransforms();
  return e->inWorld ? e->body.get() : nullptr;
}
}  // namespace

// entry_ and the pending velocities are left at their defaults, so a copy starts unregistered and
// at rest. Sharing entry_ would leave two components claiming one body.
Rigidbody::Rigidbody(const Rigidbody& o)
    : Component(o),
      mass_(o.mass_),
      drag_(o.drag_),
      angularDrag_(o.angularDrag_),
      useGravity_(o.useGravity_),
      kinematic_(o.kinematic_),
      sleepAllowed_(o.sleepAllowed_),
      customCenterOfMass_(o.customCenterOfMass_),
      constraints_(o.constraints_),
      detection_(o.detection_),
      centerOfMass_(o.centerOfMass_) {}

Rigidbody::~Rigidbody() {
  // Find can return null, so a component that outlives the world skips the removal.
  if (entry_)
    if (PhysicsWorld* w = PhysicsWorld::Find()) w->RemoveBody(*this);
}

void Rigidbody::OnEnable() {
  PhysicsWorld::Get().AddBody(*this);
}
void Rigidbody::OnDisable() {
  if (PhysicsWorld* w = PhysicsWorld::Find()) w->RemoveBody(*this);
}
void Rigidbody::OnRemoved() {
  if (PhysicsWorld* w = PhysicsWorld::Find()) w->RemoveBody(*this);
}
void Rigidbody::OnParentChanged() {
  if (entry_) PhysicsWorld::Get().BodyReparented(*this);
}

namespace {
// Without an entry there is nothing to update; the stored fields are enough until the body is
// registered.
void Changed(Rigidbody& rb) {
  if (rb.entry()) PhysicsWorld::Get().BodySettingsChanged(rb);
}
}  // namespace

void Rigidbody::SetMass(float mass) {
  mass_ = mass;
  Changed(*this);
}
void Rigidbody::SetDrag(float drag) {
  drag_ = drag;
  Changed(*this);
}
void Rigidbody::SetAngularDrag(float drag) {
  angularDrag_ = drag;
  Changed(*this);
}
void Rigidbody::SetUseGravity(bool on) {
  useGravity_ = on;
  Changed(*this);
}
void Rigidbody::SetKinematic(bool kinematic) {
  // A switch stops the body, so setting the same value again must not count as one.
  if (kinematic_ == kinematic) return;
  kinematic_ = kinematic;
  Changed(*this);
}
void Rigidbody::SetConstraints(uint32_t constraints) {
  // Drops bits that are not freeze flags: 0xFF is stored as 0x7E.
  constraints_ = constraints & kFreezeAll;
  Changed(*this);
}
void Rigidbody::SetFreezeRotation(bool freeze) {
  // Only the three rotation bits change; frozen positions stay frozen.
  SetConstraints(freeze ? constraints_ | kFreezeRotation : constraints_ & ~uint32_t(kFreezeRotation));
}
void Rigidbody::SetCollisionDetectionMode(CollisionDetectionMode mode) {
  detection_ = mode;
  Changed(*this);
}
void Rigidbody::SetSleepAllowed(bool allowed) {
  sleepAllowed_ = allowed;
  Changed(*this);
}

Vec3 Rigidbody::centerOfMass() const {
  // A custom point wins, registered or not. Without one, an unregistered body has no collider
  // centre to report and gives the origin.
  if (customCenterOfMass_ || !entry_) return customCenterOfMass_ ? centerOfMass_ : Vec3(0.f);
  Vec3 scale = glm::abs(transform().lossyScale());
  Vec3 com = FromBt(entry_->com);
  // The entry's centre includes the object's scale, so it is divided out: 3 at scale 2 becomes 1.5
  // in local space. An axis scaled to zero gives 0 rather than a division by zero.
  return Vec3(scale.x != 0.f ? com.x / scale.x : 0.f, scale.y != 0.f ? com.y / scale.y : 0.f,
              scale.z != 0.f ? com.z / scale.z : 0.f);
}

void Rigidbody::SetCenterOfMass(const Vec3& localPoint) {
  customCenterOfMass_ = true;
  centerOfMass_ = localPoint;
  if (entry_) PhysicsWorld::Get().BodyShapeChanged(*this);
}

void Rigidbody::ResetCenterOfMass() {
  // The stored point may stay, since it is read only while the flag is set.
  customCenterOfMass_ = false;
  if (entry_) PhysicsWorld::Get().BodyShapeChanged(*this);
}

Vec3 Rigidbody::worldCenterOfMass() const {
  if (entry_) {
    // Live syncs only for a body still outside the world, so without this call a body already
    // inside could answer from before the latest transform write.
    PhysicsWorld::Get().SyncTransforms();
    if (btRigidBody* b = Live(entry_)) return FromBt(b->getCenterOfMassPosition());
  }
  return transform().TransformPoint(centerOfMass());
}

Vec3 Rigidbody::velocity() const {
  if (!entry_) return pendingVelocity_;
  return FromBt(entry_->body->getLinearVelocity());
}

void Rigidbody::SetVelocity(const Vec3& v) {
  // A NaN or infinite velocity would spread through the simulation, so it is ignored and the old
  // one stays.
  if (kinematic_ || !IsFinite(v)) return;
  if (!entry_) {
    pendingVelocity_ = v;
    return;
  }
  // Setting a velocity in Bullet does not apply the linear factor, so it is done here: (3, 4, 0)
  // with factor (1, 0, 1) becomes (3, 0, 0).
  entry_->body->setLinearVelocity(ToBt(v) * entry_->body->getLinearFactor());
  // Bullet does not move a sleeping body, so the new velocity would have no effect without waking
  // it.
  entry_->body->activate(true);
}

Vec3 Rigidbody::angularVelocity() const {
  if (!entry_) return pendingAngularVelocity_;
  return FromBt(entry_->body->getAngularVelocity());
}

void Rigidbody::SetAngularVelocity(const Vec3& w) {
  if (kinematic_ || !IsFinite(w)) return;
  if (!entry_) {
    pendingAngularVelocity_ = w;
    return;
  }
  entry_->body->setAngularVelocity(ToBt(w) * entry_->body->getAngularFactor());
  entry_->body->activate(true);
}

namespace {
// The body a force may act on: in the world, dynamic, finite input.
btRigidBody* Pushable(BodyEntry* e, bool kinematic, const Vec3& v) {
  // Tested before Live, so a refused push does not cause a sync.
  if (kinematic || !IsFinite(v)) return nullptr;
  return Live(e);
}
}  // namespace

void Rigidbody::AddForce(const Vec3& force, ForceMode mode) {
  btRigidBody* b = Pushable(entry_, kinematic_, force);
  if (!b) return;
  btVector3 f = ToBt(force);
  switch (mode) {
    case ForceMode::Force:
      b->applyCentralForce(f);
      break;
    case ForceMode::Acceleration:
      // Bullet multiplies by the inverse mass when it integrates, so the force has to be mass
      // times acceleration: 3 m/s² on a mass of 2 (inverse 0.5) needs 6 newtons.
      b->applyCentralForce(f / b->getInvMass());
      break;
    case ForceMode::Impulse:
      b->applyCentralImpulse(f);
      break;
    case ForceMode::VelocityChange:
      // Bullet's force and impulse calls apply the linear factor themselves; this direct write has
      // to do it.
      b->setLinearVelocity(b->getLinearVelocity() + f * b->getLinearFactor());
      break;
  }
  b->activate(true);
}

void Rigidbody::AddRelativeForce(const Vec3& force, ForceMode mode) {
  AddForce(transform().TransformDirection(force), mode);
}

void Rigidbody::AddForceAtPosition(const Vec3& force, const Vec3& worldPoint, ForceMode mode) {
  btRigidBody* b = Pushable(entry_, kinematic_, force);
  if (!b || !IsFinite(worldPoint)) return;
  // Brings in pending transform writes, so that the centre of mass below is the current one.
  PhysicsWorld::Get().SyncTransforms();
  // Bullet takes the point as a world-space offset from the centre of mass. This lever arm makes
  // the push turn the body: an upward force at offset (1, 0, 0) turns it about +Z.
  btVector3 rel = ToBt(worldPoint) - b->getCenterOfMassPosition();
  btVector3 f = ToBt(force);
  switch (mode) {
    case ForceMode::Force:
      b->applyForce(f, rel);
      break;
    case ForceMode::Acceleration:
      b->applyForce(f / b->getInvMass(), rel);
      break;
    case ForceMode::Impulse:
      b->applyImpulse(f, rel);
      break;
    case ForceMode::VelocityChange:
      // Sent as an impulse of mass times velocity, since an off-centre push must also change the
      // spin, which a write to the linear velocity would miss.
      b->applyImpulse(f / b->getInvMass(), rel);
      break;
  }
  b->activate(true);
}

void Rigidbody::AddTorque(const Vec3& torque, ForceMode mode) {
  btRigidBody* b = Pushable(entry_, kinematic_, torque);
  if (!b) return;
  btVector3 t = ToBt(torque);
  switch (mode) {
    case ForceMode::Force:
      b->applyTorque(t);
      break;
    case ForceMode::Acceleration: {
      // An angular acceleration whatever the inertia (none for a body that cannot turn).
      const btMatrix3x3& invInertia = b->getInvInertiaTensorWorld();
      if (std::fabs(invInertia.determinant()) > btScalar(1e-12)) b->applyTorque(invInertia.inverse() * t);
      break;
    }
    case ForceMode::Impulse:
      b->applyTorqueImpulse(t);
      break;
    case ForceMode::VelocityChange:
      // As with linear velocity, the factor must be applied by hand here.
      b->setAngularVelocity(b->getAngularVelocity() + t * b->getAngularFactor());
      break;
  }
  b->activate(true);
}

void Rigidbody::AddExplosionForce(float force, const Vec3& position, float radius, float upwardsModifier,
                                  ForceMode mode) {
  // Pushable serves here as a check on the body and on the position; AddForce looks the body up
  // again.
  if (!Pushable(entry_, kinematic_, position) || !std::isfinite(force) || !std::isfinite(radius) ||
      !std::isfinite(upwardsModifier))
    return;
  Vec3 center = worldCenterOfMass();
  float distance = glm::length(center - position);
  if (radius > 0.f && distance > radius) return;
  // Radius 10 and distance 4 leave 0.6 of the force, so 100 pushes with 60. A radius of zero or
  // less turns the falloff off.
  float falloff = radius > 0.f ? 1.f - distance / radius : 1.f;
  // Lowered only after the falloff is known, so the modifier changes the push's direction and not
  // its strength.
  Vec3 origin = position - Vec3(0.f, upwardsModifier, 0.f);
  Vec3 away = center - origin;
  // A centre right at the origin gives no direction, and normalizing it would yield NaN; such a
  // body is pushed straight up.
  Vec3 dir = glm::dot(away, away) > 1e-12f ? glm::normalize(away) : kVecUp;
  AddForce(dir * (force * falloff), mode);
}

bool Rigidbody::IsSleeping() const {
  if (!entry_) return false;
  PhysicsWorld::Get().SyncTransforms();  // a transform write wakes it
  btRigidBody* b = Live(entry_);
  return b && !b->isActive();
}

void Rigidbody::Sleep() {
  btRigidBody* b = Live(entry_);
  if (!b || kinematic_ || !sleepAllowed_) return;
  // Velocities are cleared first, or the body would still report them asleep and carry on with
  // them when woken.
  b->setLinearVelocity(btVector3(0, 0, 0));
  b->setAngularVelocity(btVector3(0, 0, 0));
  b->setActivationState(ISLAND_SLEEPING);
}

void Rigidbody::WakeUp() {
  if (btRigidBody* b = Live(entry_)) b->activate(true);
}

}  // namespace engine::physics
