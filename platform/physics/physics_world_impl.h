#pragma once
// Private to platform/physics: the state behind PhysicsWorld, shared by the
// files that make it up (registration and sync, queries, contact events).
// Public headers never include it.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/physics/bullet_shapes.h"
#include "platform/physics/collider.h"
#include "platform/physics/collision.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/wheel_collider.h"
#include "platform/physics/world_entries.h"
#include "platform/scene/scene_object.h"

namespace engine::physics {

namespace detail {

constexpr int kLayers = 32;

inline WorldObject* ObjectInfo(const btCollisionObject* o) {
  return static_cast<WorldObject*>(o->getUserPointer());
}

inline bool AcceptLayer(int layer, int mask) {
  return layer >= 0 && layer < kLayers && ((uint32_t(mask) >> layer) & 1u);
}

// Collects the collision objects whose bounds the broadphase finds.
struct AabbCollector : btBroadphaseAabbCallback {
  std::vector<btCollisionObject*> objects;
  bool process(const btBroadphaseProxy* proxy) override {
    objects.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
};

struct PairKey {
  uint64_t a, b;  // creation sequences, a < b
  auto operator<=>(const PairKey&) const = default;
};

enum class Phase { Enter, Stay, Exit };
struct PairEvent {
  PairKey key;
  Phase phase;
  bool trigger;
};

// One pair of touching colliders after a step, seen from `a`.
struct PairContact {
  bool trigger = false;
  std::vector<ContactPoint> points;  // normals out of b, towards a
  btVector3 impulse{0, 0, 0};
};

}  // namespace detail

struct PhysicsWorld::Impl : btOverlapFilterCallback {
  BT_DECLARE_ALIGNED_ALLOCATOR();

  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  // Queries run their collision algorithms here, so they never touch the
  // simulation's manifolds (or their order, which the solver depends on).
  btCollisionDispatcher queryDispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  btCollisionObject queryObject;
  btVector3 gravity{0, -9.81f, 0};
  bool queriesHitTriggers = true;

  std::vector<detail::ColliderEntry*> colliders;  // creation order
  std::vector<detail::BodyEntry*> bodies;         // creation order
  std::unordered_map<uint64_t, detail::ColliderEntry*> bySeq;
  bool attachPending = false;
  std::vector<std::unique_ptr<detail::ShapeBundle>> graveyard;
  std::vector<WheelCollider*> wheels;                            // registration order
  std::vector<std::unique_ptr<btActionInterface>> wheelActions;  // this step's

  uint32_t layerMask[detail::kLayers];
  std::set<std::pair<uint64_t, uint64_t>> ignored;
  std::map<detail::PairKey, bool> touching;  // after the last step: pair -> is a trigger pair

  // ---- world, bodies and sync (physics_world.cpp) ----

  Impl();
  ~Impl() override;

  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;

  template <class F>
  static void ForEachColliderSeq(const btCollisionObject* o, F&& fn) {
    const detail::WorldObject* w = detail::ObjectInfo(o);
    if (w->kind == detail::ObjectKind::Collider) {
      fn(static_cast<const detail::ColliderEntry*>(w)->seq);
    } else {
      for (const detail::ColliderEntry* e : static_cast<const detail::BodyEntry*>(w)->solids) fn(e->seq);
    }
  }

  bool Ignored(const btCollisionObject* o0, const btCollisionObject* o1) const;
  void RefreshPairs(btCollisionObject* o);
  btCollisionObject* ObjectOf(detail::ColliderEntry& e);

  void WakeInAabb(btVector3 mn, btVector3 mx);
  void WakeAround(const btCollisionObject* o);

  static detail::BodyEntry* FindBody(Collider& c);
  void RemoveOwnObject(detail::ColliderEntry& e);
  detail::BodyEntry* Detach(detail::ColliderEntry& e);
  static void InsertBySeq(std::vector<detail::ColliderEntry*>& list, detail::ColliderEntry* e);
  void Attach(detail::ColliderEntry& e);

  static btTransform RelativeToBody(const detail::ColliderEntry& e);
  void PlaceFollower(detail::ColliderEntry& e);
  void UpdateSolidChild(detail::ColliderEntry& e);
  void FlushRegion(detail::ColliderEntry& e);
  void UpdateCollider(detail::ColliderEntry& e, bool step);

  void ApplySettings(detail::BodyEntry& b);
  btVector3 AutoCenter(const detail::BodyEntry& b) const;
  void RebuildBody(detail::BodyEntry& b);
  void MoveBodyToTransform(detail::BodyEntry& b);

  void Sync(bool step);
  void Step(float dt);
  void WriteBack();

  // ---- wheels (wheel_collider.cpp) ----

  // Before a step: one action for the wheels of each dynamic body; the
  // wheels of kinematic bodies only take their pose.
  void PrepareWheels(float dt);
  void FinishWheels();

  // ---- contact and trigger events (physics_contacts.cpp) ----

  static void InstallContactCallback();
  detail::ColliderEntry* ColliderAt(const btCollisionObject* o, int part) const;
  static Vec3 VelocityBefore(const detail::ColliderEntry& e);
  void DeliverEvents();
  detail::ColliderEntry* Lookup(uint64_t seq) const;
  void Deliver(uint64_t selfSeq, uint64_t otherSeq, const detail::PairEvent& ev, const detail::PairContact& pc,
               bool selfIsA);
  void ForgetPairsOf(uint64_t seq);

  // ---- queries (physics_queries.cpp) ----

  bool HitTriggers(QueryTriggerInteraction q) const;

  // Calls fn(entry, shape, world pose) for each collider of a collision object.
  template <class F>
  void ForEachCollider(btCollisionObject* o, int mask, bool triggers, F&& fn) {
    detail::WorldObject* w = detail::ObjectInfo(o);
    if (!w) return;
    auto accept = [&](detail::ColliderEntry& e) {
      return e.shape && detail::AcceptLayer(e.collider->gameObject().layer, mask) &&
             (triggers || !e.collider->isTrigger());
    };
    if (w->kind == detail::ObjectKind::Collider) {
      auto& e = *static_cast<detail::ColliderEntry*>(w);
      if (accept(e)) fn(e, e.shape->shape.get(), o->getWorldTransform());
      return;
    }
    auto& b = *static_cast<detail::BodyEntry*>(w);
    const btTransform& pose = o->getWorldTransform();
    for (detail::ColliderEntry* e : b.slots) {
      if (!accept(*e)) continue;
      fn(*e, e->shape->shape.get(), b.compound ? pose * b.compound->getChildTransform(e->slot) : pose);
    }
  }

  btScalar RayLength(const btVector3& origin, float maxDistance, float radius = 0);

  struct Hit {
    detail::ColliderEntry* entry;
    btScalar fraction;
    btVector3 normal;
    btVector3 point;
    int child;
  };

  static RaycastHit ToHit(const Hit& h, btScalar length);
  static bool Before(const Hit& x, const Hit& y);
  std::vector<Hit> CastRay(const Vec3& originV, const Vec3& direction, float maxDistance, int mask, bool triggers,
                           bool nearestOnly, btScalar& length);
  bool ShapesTouch(const btCollisionShape* query, const btTransform& queryPose, const btCollisionObject* o,
                   const btCollisionShape* shape, const btTransform& pose);
  bool Touches(const btCollisionShape* query, const btTransform& queryPose, const btVector3& mn, const btVector3& mx,
               const btCollisionObject* o, const btCollisionShape* shape, const btTransform& pose);
  // `skip`, when given, names colliders passed over before their shapes are tested.
  std::vector<detail::ColliderEntry*> Overlap(const btConvexShape& query, const btTransform& pose, int mask,
                                              bool triggers, bool any, const ColliderFilter* skip = nullptr);
};

}  // namespace engine::physics
