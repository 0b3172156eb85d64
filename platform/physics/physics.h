#pragma once
// Physics: queries and settings of the current peer's physics world.
//
// Queries take a layer mask (bit n stands for layer n) and say whether
// triggers count. Results are deterministic: rays by distance (ties by
// collider creation order), overlaps in collider creation order. A ray or
// sphere cast that starts inside a collider does not report it. Pending
// transform writes are brought into the world before every query.
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "platform/core/math.h"

namespace engine {
class Transform;
}

namespace engine::physics {

class Collider;
using ColliderFilter = std::function<bool(const Collider&)>;
class Rigidbody;

enum class QueryTriggerInteraction {
  UseGlobal,  // Physics::queriesHitTriggers decides
  Ignore,
  Collide,
};

struct RaycastHit {
  Vec3 point{0.f};
  Vec3 normal{0.f};
  float distance = 0.f;
  // Valid in the frame of the query; keep a Ref to hold on to it.
  Collider* collider = nullptr;
  // The child a compound collider was hit on (CompoundCollider::ChildId), the
  // triangle of a mesh collider, else -1.
  int64_t child = -1;

  Rigidbody* rigidbody() const;
  // The transform of the body the collider moves with, or the collider's own.
  Transform* transform() const;
};

class Physics {
 public:
  static constexpr int kAllLayers = ~0;
  // Everything but layer 2, "Ignore Raycast".
  static constexpr int kDefaultRaycastLayers = ~(1 << 2);
  static constexpr float kInfinity = std::numeric_limits<float>::infinity();

  // The nearest hit along the ray (the direction need not be unit length).
  static bool Raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit, float maxDistance = kInfinity,
                      int layerMask = kDefaultRaycastLayers,
                      QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  static bool Raycast(const Vec3& origin, const Vec3& direction, float maxDistance = kInfinity,
                      int layerMask = kDefaultRaycastLayers,
                      QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  // Every collider along the ray, once each (its nearest hit), nearest first.
  static std::vector<RaycastHit> RaycastAll(const Vec3& origin, const Vec3& direction, float maxDistance = kInfinity,
                                            int layerMask = kDefaultRaycastLayers,
                                            QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  // The first collider a sphere moving along the ray touches; `point` is
  // where it touches, `distance` how far the sphere's centre travelled.
  static bool SphereCast(const Vec3& origin, float radius, const Vec3& direction, RaycastHit& hit,
                         float maxDistance = kInfinity, int layerMask = kDefaultRaycastLayers,
                         QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

  // Colliders touching or inside the sphere, in creation order.
  static std::vector<Collider*> OverlapSphere(const Vec3& center, float radius, int layerMask = kAllLayers,
                                              QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  // The same but for the colliders `skip` names, which are passed over before their shapes are tested.
  static std::vector<Collider*> OverlapSphere(const Vec3& center, float radius, int layerMask,
                                              QueryTriggerInteraction triggers, const ColliderFilter& skip);
  // Colliders touching the capsule whose cap centres are `point0` and `point1`.
  static std::vector<Collider*> OverlapCapsule(const Vec3& point0, const Vec3& point1, float radius,
                                               int layerMask = kAllLayers,
                                               QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  // Whether anything touches the sphere.
  static bool CheckSphere(const Vec3& center, float radius, int layerMask = kDefaultRaycastLayers,
                          QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

  // Two colliders that ignore each other never touch and report no contact,
  // until either leaves the world. Contacts are sorted out per body: a body
  // ignores another object when any of its colliders ignores one of that
  // object's, and collides by its own object's layer.
  static void IgnoreCollision(Collider& a, Collider& b, bool ignore = true);
  static bool GetIgnoreCollision(const Collider& a, const Collider& b);
  // The collision matrix by layer number (0 to 31); every pair collides by default.
  static void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
  static bool GetIgnoreLayerCollision(int layerA, int layerB);

  static Vec3 gravity();
  static void SetGravity(const Vec3& gravity);
  // Whether queries report triggers when they leave it to this setting (default true).
  static bool queriesHitTriggers();
  static void SetQueriesHitTriggers(bool on);

  // Brings pending transform writes into the world now.
  static void SyncTransforms();
};

}  // namespace engine::physics
