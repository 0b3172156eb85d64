#include "platform/physics/wheel_collider.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/physics/physics_world_impl.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/scene_object.h"

namespace engine::physics {

using namespace detail;

namespace {
constexpr float kRpmPerRadian = 60.f / (2.f * float(M_PI));
// A free wheel's own inertia (kg·m²): what motor and brake turn in the air.
constexpr float kFreeWheelInertia = 1.5f;
// Share of the tyre's push applied at the contact rather than at the height
// of the centre of mass: a little roll and pitch, never a flip on a turn.
constexpr float kRollInfluence = 0.1f;
// Passes of the tyres' solve: each wheel's grip sees the others' pushes.
constexpr int kTyrePasses = 6;
}  // namespace

WheelCollider::WheelCollider(const WheelCollider& o)
    : Component(o),
      radius(o.radius),
      center(o.center),
      suspensionDistance(o.suspensionDistance),
      spring(o.spring),
      damper(o.damper),
      forwardFriction(o.forwardFriction),
      sidewaysFriction(o.sidewaysFriction),
      motorTorque(o.motorTorque),
      brakeTorque(o.brakeTorque),
      steerAngle(o.steerAngle) {}

WheelCollider::~WheelCollider() {
  if (registered_)
    if (PhysicsWorld* w = PhysicsWorld::Find()) w->RemoveWheel(*this);
}

void WheelCollider::OnEnable() {
  PhysicsWorld::Get().AddWheel(*this);
}
void WheelCollider::OnDisable() {
  if (PhysicsWorld* w = PhysicsWorld::Find()) w->RemoveWheel(*this);
}
void WheelCollider::OnRemoved() {
  if (PhysicsWorld* w = PhysicsWorld::Find()) w->RemoveWheel(*this);
}

Rigidbody* WheelCollider::attachedRigidbody() const {
  for (Transform* t = &gameObject().transform(); t; t = t->parent())
    if (auto* rb = t->gameObject().GetComponent<Rigidbody>(); rb && rb->enabled()) return rb;
  return nullptr;
}

void WheelCollider::GetWorldPose(Vec3& position, Quat& rotation) const {
  if (hasPose_) {
    position = posePosition_;
    rotation = poseRotation_;
    return;
  }
  // Not stepped yet: hanging at full travel.
  const Transform& t = transform();
  rotation = t.rotation() * AngleAxis(steerAngle, kVecUp);
  position = t.TransformPoint(center) - t.up() * suspensionDistance;
}

// One step of one wheel: the ray, the spring, the tyre, the pose.
struct WheelStep {
  PhysicsWorld::Impl& world;
  BodyEntry& body;
  WheelCollider& wheel;
  btTransform mount;  // the mount point and the wheel's axes, in the body's frame

  struct Ground {
    bool hit = false;
    float distance = 0.f;
    btVector3 point{0, 0, 0};
    btVector3 normal{0, 1, 0};
  };

  Ground Cast(const btVector3& from, const btVector3& down, float length) {
    Ground g;
    btScalar rayLength = 0;
    const int mask = int(world.layerMask[body.layer & 31]);
    for (const auto& h : world.CastRay(FromBt(from), FromBt(down), length, mask, false, false, rayLength)) {
      if (h.entry->body == &body || h.entry->owner == &body) continue;
      g.hit = true;
      g.distance = float(h.fraction * rayLength);
      g.point = h.point;
      g.normal = h.normal.fuzzyZero() ? -down : h.normal.normalized();
      break;
    }
    return g;
  }

  // This step's contact, found by Suspension and used by Tyre.
  Ground g;
  btVector3 up{0, 1, 0};
  btVector3 origin{0, 0, 0};
  btVector3 forward{0, 0, 1};
  btQuaternion steer;
  btQuaternion mountRotation;  // the mount's axes in the world this step
  float r = 1.f;               // the radius, never 0
  float travel = 0.f;
  float load = 0.f;

  // The ray and the spring's push (computed from the velocities at the
  // start of the step for every wheel before any is applied, so that the
  // order of the wheels tilts nothing).
  void Suspension() {
    btRigidBody& rb = *body.body;
    const btTransform pose = rb.getWorldTransform() * mount;
    origin = pose.getOrigin();
    up = pose.getBasis().getColumn(1).normalized();
    mountRotation = pose.getRotation();
    const float travelMax = std::max(wheel.suspensionDistance, 0.f);
    r = std::max(wheel.radius, 1e-3f);
    g = Cast(origin, -up, travelMax + r);
    wheel.grounded_ = g.hit;
    travel = g.hit ? std::clamp(g.distance - r, 0.f, travelMax) : travelMax;
    wheel.compression_ = travelMax - travel;
    steer = btQuaternion(ToBt(kVecUp), btRadians(wheel.steerAngle));
    forward = (pose.getBasis() * btMatrix3x3(steer)).getColumn(2);
    load = 0.f;
    if (!g.hit) return;
    const btVector3 rel = g.point - rb.getCenterOfMassPosition();
    // The spring and damper only ever push; the ground takes their load
    // along its normal (the suspension's arms hold the rest), so a tilted
    // body is not pushed along by its own springs.
    const float compressionSpeed = -float(rb.getVelocityInLocalPoint(rel).dot(up));
    load = std::max(0.f, wheel.spring * wheel.compression_ + wheel.damper * compressionSpeed);
  }

  // The tyre's axes at the contact and the pushes so far this step.
  bool gripping = false;
  btVector3 rel{0, 0, 0}, at{0, 0, 0}, f{0, 0, 1}, s{1, 0, 0};
  float denomF = 0.f, denomS = 0.f;
  float jf = 0.f, js = 0.f;

  void TyreSetup(bool push) {
    gripping = false;
    jf = js = 0.f;
    if (!g.hit || !push) return;
    btRigidBody& rb = *body.body;
    rel = g.point - rb.getCenterOfMassPosition();
    const btVector3 n = g.normal;
    f = forward - n * forward.dot(n);
    if (f.length2() <= 1e-8f) return;
    f.normalize();
    s = n.cross(f).normalized();
    // Applied near the height of the centre of mass.
    at = rel + up * (-rel.dot(up) * (1.f - kRollInfluence));
    denomF = float(rb.computeImpulseDenominator(g.point, f));
    denomS = float(rb.computeImpulseDenominator(g.point, s));
    gripping = denomF > 0 && denomS > 0;
  }

  // One pass of the tyres' solve: each wheel's total push this step is set
  // again from the velocity the others left, within its grip.
  void TyreSolve(float dt) {
    if (!gripping) return;
    btRigidBody& rb = *body.body;
    const btVector3 vp = rb.getVelocityInLocalPoint(rel);
    // Across: no sliding at this wheel.
    float wantS = js - float(vp.dot(s)) / denomS;
    // Along: the motor drives; the brake holds against the remaining roll,
    // motor included, up to its torque.
    const float jm = wheel.motorTorque / r * dt;
    const float rollAfter = float(vp.dot(f)) + (jm - (jf - braking)) * denomF;
    const float jbMax = std::max(wheel.brakeTorque, 0.f) / r * dt;
    const float jb = std::clamp(braking - rollAfter / denomF, -jbMax, jbMax);
    float wantF = jm + jb;
    // Grip: the pushes together within the friction ellipse of the load.
    const float maxF = std::max(wheel.forwardFriction, 0.f) * load * dt;
    const float maxS = std::max(wheel.sidewaysFriction, 0.f) * load * dt;
    const float ef = maxF > 0 ? wantF / maxF : (wantF != 0.f ? INFINITY : 0.f);
    const float es = maxS > 0 ? wantS / maxS : (wantS != 0.f ? INFINITY : 0.f);
    const float e = std::sqrt(ef * ef + es * es);
    float scale = 1.f;
    if (e > 1.f) scale = 1.f / e;
    const float newF = std::isfinite(ef) ? wantF * scale : 0.f;
    const float newS = std::isfinite(es) ? wantS * scale : 0.f;
    braking = std::isfinite(ef) ? jb * scale : 0.f;
    rb.applyImpulse(f * (newF - jf) + s * (newS - js), at);
    jf = newF;
    js = newS;
  }
  float braking = 0.f;  // the brake's share of jf

  // The wheel's spin and pose after the step's pushes.
  void Finish(float dt, bool push) {
    btRigidBody& rb = *body.body;
    float omega = wheel.rpm_ / kRpmPerRadian;
    if (g.hit && push && gripping) {
      omega = float(rb.getVelocityInLocalPoint(rel).dot(f)) / r;
    } else if (g.hit) {
      // Rolls with the ground.
      omega = float(rb.getLinearVelocity().dot(forward)) / r;
    } else if (dt > 0) {
      // In the air the wheel spins up by the motor and down by the brake.
      omega += wheel.motorTorque / kFreeWheelInertia * dt;
      const float brake = std::max(wheel.brakeTorque, 0.f) / kFreeWheelInertia * dt;
      omega = std::abs(omega) <= brake ? 0.f : omega - std::copysign(brake, omega);
    }
    wheel.rpm_ = std::isfinite(omega) ? omega * kRpmPerRadian : 0.f;
    wheel.spinDegrees_ = std::fmod(wheel.spinDegrees_ + float(btDegrees(omega * dt)), 360.f);

    const btQuaternion spin(ToBt(kVecRight), btRadians(wheel.spinDegrees_));
    const btQuaternion rotation = mountRotation * steer * spin;
    wheel.posePosition_ = FromBt(origin - up * travel);
    wheel.poseRotation_ = FromBt(rotation.normalized());
    wheel.hasPose_ = true;
  }
};

// All wheels of one dynamic body, run inside the world's step before the
// velocities are integrated, so that at rest the springs and gravity cancel
// within the step and the body reports no speed.
struct WheelAction final : btActionInterface {
  std::vector<WheelStep> wheels;
  void updateAction(btCollisionWorld*, btScalar dt) override {
    if (wheels.empty()) return;
    btRigidBody& rb = *wheels[0].body.body;
    bool wants = false;
    for (const WheelStep& w : wheels) wants |= w.wheel.motorTorque != 0.f;
    if (wants && !rb.isActive()) rb.activate();
    const bool push = rb.isActive();
    for (WheelStep& w : wheels) w.Suspension();
    if (push)
      for (WheelStep& w : wheels)
        if (w.load > 0) rb.applyImpulse(w.g.normal * (w.load * float(dt)), w.g.point - rb.getCenterOfMassPosition());
    for (WheelStep& w : wheels) {
      w.braking = 0.f;
      w.TyreSetup(push);
    }
    for (int pass = 0; pass < kTyrePasses; ++pass)
      for (WheelStep& w : wheels) w.TyreSolve(float(dt));
    for (WheelStep& w : wheels) w.Finish(float(dt), push);
  }
  void debugDraw(btIDebugDraw*) override {}
};

void PhysicsWorld::AddWheel(WheelCollider& w) {
  if (w.registered_) return;
  w.registered_ = true;
  impl_->wheels.push_back(&w);
}

void PhysicsWorld::RemoveWheel(WheelCollider& w) {
  if (!w.registered_) return;
  w.registered_ = false;
  std::erase(impl_->wheels, &w);
}

void PhysicsWorld::Impl::PrepareWheels(float dt) {
  std::map<uint64_t, std::unique_ptr<WheelAction>> byBody;
  for (WheelCollider* w : wheels) {
    Rigidbody* rb = w->attachedRigidbody();
    BodyEntry* b = rb ? rb->entry() : nullptr;
    if (!b || !b->inWorld) {
      w->grounded_ = false;
      w->rpm_ = 0.f;
      w->hasPose_ = false;
      continue;
    }
    const Transform& t = w->transform();
    const btTransform wheelPose = ToBt(t.TransformPoint(w->center), t.rotation());
    WheelStep step{*this, *b, *w, b->body->getWorldTransform().inverse() * wheelPose};
    if (!b->dynamic) {
      // A kinematic body: only the pose follows the ground.
      step.Suspension();
      step.TyreSetup(false);
      step.Finish(dt, false);
      continue;
    }
    auto& action = byBody[b->seq];
    if (!action) action = std::make_unique<WheelAction>();
    action->wheels.push_back(step);
  }
  for (auto& [seq, action] : byBody) wheelActions.push_back(std::move(action));
  if (wheelActions.empty()) return;
  world.setInternalTickCallback(
      [](btDynamicsWorld* w, btScalar step) {
        for (auto& action : static_cast<Impl*>(w->getWorldUserInfo())->wheelActions) action->updateAction(w, step);
      },
      this, true);
}

void PhysicsWorld::Impl::FinishWheels() {
  if (wheelActions.empty()) return;
  world.setInternalTickCallback(nullptr, nullptr, true);
  wheelActions.clear();
}

}  // namespace engine::physics
