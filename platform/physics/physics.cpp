/*
 * Forwards the static calls to whichever world PhysicsWorld::Get returns at that moment, so no
 * state is held here. The helpers of RaycastHit work from the hit's collider instead and ask it
 * for its body.
 */
#include "platform/physics/physics.h"

#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/scene_object.h"

namespace engine::physics {

// The body is looked up on each call, not stored with the hit, so a change of attachment after the
// query shows here. A hit without a collider gives null.
Rigidbody* RaycastHit::rigidbody() const {
  return collider ? collider->attachedRigidbody() : nullptr;
}

// For a collider on a child object this is the body's transform, not the child's; go through
// collider->transform() for the part that was struck.
Transform* RaycastHit::transform() const {
  if (!collider) return nullptr;
  Rigidbody* rb = collider->attachedRigidbody();
  return rb ? &rb->transform() : &collider->transform();
}

bool Physics::Raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit, float maxDistance, int layerMask,
                      QueryTriggerInteraction triggers) {
  return PhysicsWorld::Get().Raycast(origin, direction, &hit, maxDistance, layerMask, triggers);
}

// For callers that need only yes or no: the null hit tells the world there is nothing to fill in.
bool Physics::Raycast(const Vec3& origin, const Vec3& direction, float maxDistance, int layerMask,
                      QueryTriggerInteraction triggers) {
  return PhysicsWorld::Get().Raycast(origin, direction, nullptr, maxDistance, layerMask, triggers);
}

std::vector<RaycastHit> Physics::RaycastAll(const Vec3& origin, const Vec3& direction, float maxDistance, int layerMask,
                                            QueryTriggerInteraction triggers) {
  return PhysicsWorld::Get().RaycastAll(origin, direction, maxDistance, layerMask, triggers);
}

bool Physics::SphereCast(const Vec3& origin, float radius, const Vec3& direction, RaycastHit& hit, float maxDistance,
                         int layerMask, QueryTriggerInteraction triggers) {
  return PhysicsWorld::Get().SphereCast(origin, radius, direction, &hit, maxDistance, layerMask, triggers);
}

std::vector<Collider*> Physics::OverlapSphere(const Vec3& center, float radius, int layerMask,
                                              QueryTriggerInteraction triggers) {
  return PhysicsWorld::Get().OverlapSphere(center, radius, layerMask, triggers);
}

// The filter is handed on by address. A lambda given here becomes a temporary that lives only
// until the caller's full expression ends, so the world must not keep the pointer.
std::vector<Collider*> Physics::OverlapSphere(const Vec3& center, float radius, int layerMask,
                                              QueryTriggerInteraction triggers, const ColliderFilter& skip) {
  return PhysicsWorld::Get().OverlapSphere(center, radius, layerMask, triggers, &skip);
}

std::vector<Collider*> Physics::OverlapCapsule(const Vec3& point0, const Vec3& point1, float radius, int layerMask,
                                               QueryTriggerInteraction triggers) {
  return PhysicsWorld::Get().OverlapCapsule(point0, point1, radius, layerMask, triggers);
}

// By default this leaves out layer 2 while OverlapSphere takes in all layers, so with default
// masks a collider on layer 2 can be listed there and still not count here.
bool Physics::CheckSphere(const Vec3& center, float radius, int layerMask, QueryTriggerInteraction triggers) {
  return PhysicsWorld::Get().CheckSphere(center, radius, layerMask, triggers);
}

void Physics::IgnoreCollision(Collider& a, Collider& b, bool ignore) {
  PhysicsWorld::Get().IgnoreCollision(a, b, ignore);
}
bool Physics::GetIgnoreCollision(const Collider& a, const Collider& b) {
  return PhysicsWorld::Get().GetIgnoreCollision(a, b);
}
void Physics::IgnoreLayerCollision(int layerA, int layerB, bool ignore) {
  PhysicsWorld::Get().IgnoreLayerCollision(layerA, layerB, ignore);
}
bool Physics::GetIgnoreLayerCollision(int layerA, int layerB) {
  return PhysicsWorld::Get().GetIgnoreLayerCollision(layerA, layerB);
}

Vec3 Physics::gravity() {
  return PhysicsWorld::Get().gravity();
}
void Physics::SetGravity(const Vec3& gravity) {
  PhysicsWorld::Get().SetGravity(gravity);
}
bool Physics::queriesHitTriggers() {
  return PhysicsWorld::Get().queriesHitTriggers();
}
void Physics::SetQueriesHitTriggers(bool on) {
  PhysicsWorld::Get().SetQueriesHitTriggers(on);
}
void Physics::SyncTransforms() {
  PhysicsWorld::Get().SyncTransforms();
}

}  // namespace engine::physics
