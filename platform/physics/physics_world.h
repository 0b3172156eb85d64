#pragma once
// PhysicsWorld: one peer's Bullet world, a subsystem of its runtime. Colliders
// and bodies register themselves; every physics step it brings transform
// writes in, simulates one fixed step, writes bodies back to their transforms
// and delivers contact and trigger events. Game code uses Physics and the
// components; this class is the engine side (and the place later parts such
// as wheels attach to).
#include <memory>
#include <vector>

#include "platform/physics/physics.h"
#include "platform/scene/runtime.h"

class btDiscreteDynamicsWorld;

namespace engine::physics {

class Collider;
class Rigidbody;
class WheelCollider;

class PhysicsWorld final : public Subsystem {
 public:
  PhysicsWorld();
  ~PhysicsWorld() override;

  // This peer's world, made on first use.
  static PhysicsWorld& Get();
  // None when this peer has no world (yet, or any more).
  static PhysicsWorld* Find();

  void OnPhysicsStep(float dt) override;

  Vec3 gravity() const;
  void SetGravity(const Vec3& gravity);
  bool queriesHitTriggers() const;
  void SetQueriesHitTriggers(bool on);

  void IgnoreLayerCollision(int layerA, int layerB, bool ignore);
  bool GetIgnoreLayerCollision(int layerA, int layerB) const;
  void IgnoreCollision(Collider& a, Collider& b, bool ignore);
  bool GetIgnoreCollision(const Collider& a, const Collider& b) const;

  bool Raycast(const Vec3& origin, const Vec3& direction, RaycastHit* hit, float maxDistance, int layerMask,
               QueryTriggerInteraction triggers);
  std::vector<RaycastHit> RaycastAll(const Vec3& origin, const Vec3& direction, float maxDistance, int layerMask,
                                     QueryTriggerInteraction triggers);
  bool SphereCast(const Vec3& origin, float radius, const Vec3& direction, RaycastHit* hit, float maxDistance,
                  int layerMask, QueryTriggerInteraction triggers);
  std::vector<Collider*> OverlapSphere(const Vec3& center, float radius, int layerMask,
                                       QueryTriggerInteraction triggers, const ColliderFilter* skip = nullptr);
  std::vector<Collider*> OverlapCapsule(const Vec3& point0, const Vec3& point1, float radius, int layerMask,
                                        QueryTriggerInteraction triggers);
  bool CheckSphere(const Vec3& center, float radius, int layerMask, QueryTriggerInteraction triggers);

  // Brings transform writes and pending changes into the world.
  void SyncTransforms();

  // Engine side, called by the components.
  void AddCollider(Collider& c);
  void RemoveCollider(Collider& c);
  void ColliderShapeChanged(Collider& c);
  void ColliderNeedsAttach(Collider& c);
  void AddBody(Rigidbody& rb);
  void RemoveBody(Rigidbody& rb);
  void BodySettingsChanged(Rigidbody& rb);
  void BodyShapeChanged(Rigidbody& rb);
  void BodyReparented(Rigidbody& rb);
  void AddWheel(WheelCollider& w);
  void RemoveWheel(WheelCollider& w);

  btDiscreteDynamicsWorld& dynamicsWorld();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::physics
