#include "platform/physics/physics_world.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btAabbUtil2.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/core/log.h"
#include "platform/physics/collider.h"
#include "platform/physics/collision.h"
#include "platform/physics/compound_collider.h"
#include "platform/physics/mesh_collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/world_entries.h"
#include "platform/scene/scene_object.h"

namespace engine::physics {

using namespace detail;

namespace {

constexpr int kLayers = 32;
constexpr float kSleepLinear = 0.1f;
constexpr float kSleepAngular = 0.1f;
// Bullet multiplies the two frictions of a contact: 0.775² ≈ 0.6.
constexpr float kFriction = 0.775f;
// Woken bodies: those whose bounds come this close to a change.
constexpr float kWakeMargin = 0.05f;
// A ray or cast counts as starting inside a shape below this signed distance.
constexpr float kInsideTolerance = -1e-5f;

// Which outer child of each object a contact point belongs to: the compound
// of a body with several colliders nests their shapes, and Bullet's own child
// index is the innermost one.
int OuterChildIndex(const btCollisionObjectWrapper* w) {
  if (!w || !w->m_parent) return -1;
  while (w->m_parent->m_parent) w = w->m_parent;
  return w->m_index;
}

bool RecordOuterChild(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                      const btCollisionObjectWrapper* w1, int, int) {
  cp.m_partId0 = OuterChildIndex(w0);
  cp.m_partId1 = OuterChildIndex(w1);
  return false;
}

void InstallContactCallback() {
  // rubble:shared-static Bullet's contact callback is one process-wide pointer; every peer installs the same function.
  static std::once_flag once;
  std::call_once(once, [] { gContactAddedCallback = &RecordOuterChild; });
}

btTransform ObjectPose(const Transform& t) {
  return ToBt(t.position(), t.rotation());
}
Vec3 AbsScale(const Transform& t) {
  return glm::abs(t.lossyScale());
}
btTransform Translation(const btVector3& v) {
  return btTransform(btQuaternion::getIdentity(), v);
}

WorldObject* ObjectInfo(const btCollisionObject* o) {
  return static_cast<WorldObject*>(o->getUserPointer());
}

std::pair<uint64_t, uint64_t> Ordered(uint64_t a, uint64_t b) {
  return a < b ? std::pair(a, b) : std::pair(b, a);
}

bool AcceptLayer(int layer, int mask) {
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

struct RayCollector : btBroadphaseRayCallback {
  std::vector<btCollisionObject*> objects;
  RayCollector(const btVector3& from, const btVector3& to) {
    btVector3 dir = (to - from).normalized();
    for (int i = 0; i < 3; ++i) m_rayDirectionInverse[i] = dir[i] == btScalar(0) ? BT_LARGE_FLOAT : 1 / dir[i];
    m_signs[0] = m_rayDirectionInverse[0] < 0;
    m_signs[1] = m_rayDirectionInverse[1] < 0;
    m_signs[2] = m_rayDirectionInverse[2] < 0;
    m_lambda_max = dir.dot(to - from);
  }
  bool process(const btBroadphaseProxy* proxy) override {
    objects.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
};

// Whether two shapes touch, from the closest points a collision algorithm finds.
struct TouchResult : btManifoldResult {
  bool touching = false;
  TouchResult(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b) : btManifoldResult(a, b) {}
  void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override {
    if (depth <= 0) touching = true;
  }
};

struct LeafCollector : btDbvt::ICollide {
  std::vector<int> indices;
  void Process(const btDbvtNode* leaf) override { indices.push_back(leaf->dataAsInt); }
};

// The shape's child an index names, with its world pose; the shape itself for -1.
const btCollisionShape* ChildAt(const btCollisionShape* shape, const btTransform& world, int index,
                                btTransform& childWorld) {
  childWorld = world;
  if (!shape->isCompound()) return shape;
  auto* compound = static_cast<const btCompoundShape*>(shape);
  if (index < 0 || index >= compound->getNumChildShapes()) return nullptr;
  childWorld = world * compound->getChildTransform(index);
  return compound->getChildShape(index);
}

bool PointInside(const btVector3& point, const btCollisionShape* shape, const btTransform& world) {
  if (!shape || !shape->isConvex()) return false;
  btGjkEpaSolver2::sResults r;
  return btGjkEpaSolver2::SignedDistance(point, 0, static_cast<const btConvexShape*>(shape), world, r) <
         kInsideTolerance;
}

// One collider's nearest ray hit, skipping children the ray starts inside.
struct ColliderRayCallback : btCollisionWorld::RayResultCallback {
  btVector3 from;
  const btCollisionShape* shape;
  btTransform world;
  btVector3 normal{0, 0, 0};
  int child = -1;
  bool hit = false;
  ColliderRayCallback(const btVector3& f, const btCollisionShape* s, const btTransform& w, float limit)
      : from(f), shape(s), world(w) {
    m_closestHitFraction = limit;
    m_flags = btTriangleRaycastCallback::kF_FilterBackfaces | btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
  }
  bool needsCollision(btBroadphaseProxy*) const override { return true; }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    btTransform childWorld;
    const btCollisionShape* s = ChildAt(shape, world, shape->isCompound() ? index : -1, childWorld);
    if (PointInside(from, s, childWorld)) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    normal = normalInWorldSpace ? r.m_hitNormalLocal : world.getBasis() * r.m_hitNormalLocal;
    child = index;
    hit = true;
    return r.m_hitFraction;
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

}  // namespace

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

  std::vector<ColliderEntry*> colliders;  // creation order
  std::vector<BodyEntry*> bodies;         // creation order
  std::unordered_map<uint64_t, ColliderEntry*> bySeq;
  bool attachPending = false;
  std::vector<std::unique_ptr<ShapeBundle>> graveyard;

  uint32_t layerMask[kLayers];
  std::set<std::pair<uint64_t, uint64_t>> ignored;
  std::map<PairKey, bool> touching;  // after the last step: pair -> is a trigger pair

  Impl() {
    InstallContactCallback();
    std::fill(std::begin(layerMask), std::end(layerMask), ~0u);
    world.setGravity(gravity);
    // Static colliders change rarely and say so; only moving bounds need a refresh each step.
    world.setForceUpdateAllAabbs(false);
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(this);
  }

  ~Impl() override {
    for (ColliderEntry* e : colliders) {
      if (e->object && e->inWorld) world.removeCollisionObject(e->object.get());
      e->collider->entry_ = nullptr;
      delete e;
    }
    for (BodyEntry* b : bodies) {
      if (b->inWorld) world.removeRigidBody(b->body.get());
      b->rb->entry_ = nullptr;
      delete b;
    }
  }

  // ---- pair filter ----

  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    auto* o0 = static_cast<btCollisionObject*>(p0->m_clientObject);
    auto* o1 = static_cast<btCollisionObject*>(p1->m_clientObject);
    const WorldObject* a = ObjectInfo(o0);
    const WorldObject* b = ObjectInfo(o1);
    if (!a || !b) return false;
    if (a->owner && a->owner == b->owner) return false;
    if (!a->dynamic && !b->dynamic) {
      // Without a moving body only a trigger with a (kinematic) body reports anything.
      if (!(a->trigger || b->trigger) || !(a->owner || b->owner)) return false;
    }
    if (!((layerMask[a->layer & 31] >> (b->layer & 31)) & 1u)) return false;
    return !Ignored(o0, o1);
  }

  template <class F>
  static void ForEachColliderSeq(const btCollisionObject* o, F&& fn) {
    const WorldObject* w = ObjectInfo(o);
    if (w->kind == ObjectKind::Collider) {
      fn(static_cast<const ColliderEntry*>(w)->seq);
    } else {
      for (const ColliderEntry* e : static_cast<const BodyEntry*>(w)->solids) fn(e->seq);
    }
  }

  bool Ignored(const btCollisionObject* o0, const btCollisionObject* o1) const {
    if (ignored.empty()) return false;
    bool found = false;
    ForEachColliderSeq(o0, [&](uint64_t a) {
      ForEachColliderSeq(o1, [&](uint64_t b) {
        if (!found && ignored.count(Ordered(a, b))) found = true;
      });
    });
    return found;
  }

  void RefreshPairs(btCollisionObject* o) {
    if (o && o->getBroadphaseHandle()) world.refreshBroadphaseProxy(o);
  }

  btCollisionObject* ObjectOf(ColliderEntry& e) {
    if (e.object) return e.inWorld ? e.object.get() : nullptr;
    return e.body && e.body->inWorld ? e.body->body.get() : nullptr;
  }

  // ---- waking ----

  void WakeInAabb(btVector3 mn, btVector3 mx) {
    btVector3 m(kWakeMargin, kWakeMargin, kWakeMargin);
    AabbCollector found;
    broadphase.aabbTest(mn - m, mx + m, found);
    for (btCollisionObject* o : found.objects)
      if (!o->isStaticOrKinematicObject() && !o->isActive()) o->activate(true);
  }

  void WakeAround(const btCollisionObject* o) {
    btVector3 mn, mx;
    o->getCollisionShape()->getAabb(o->getWorldTransform(), mn, mx);
    WakeInAabb(mn, mx);
  }

  // ---- attachment ----

  static BodyEntry* FindBody(Collider& c) {
    for (Transform* t = &c.transform(); t; t = t->parent())
      if (auto* rb = t->gameObject().GetComponent<Rigidbody>(); rb && rb->entry()) return rb->entry();
    return nullptr;
  }

  void RemoveOwnObject(ColliderEntry& e) {
    if (!e.object || !e.inWorld) return;
    WakeAround(e.object.get());
    world.removeCollisionObject(e.object.get());
    e.inWorld = false;
  }

  // Takes the collider off its body or out of the world; its shape stays.
  BodyEntry* Detach(ColliderEntry& e) {
    RemoveOwnObject(e);
    BodyEntry* b = e.body;
    if (b) {
      auto drop = [&](std::vector<ColliderEntry*>& list) {
        list.erase(std::remove(list.begin(), list.end(), &e), list.end());
      };
      bool solid = std::find(b->solids.begin(), b->solids.end(), &e) != b->solids.end();
      drop(b->solids);
      drop(b->triggers);
      if (solid) b->needsShape = true;
      if (b->inWorld) b->body->activate(true);
    }
    e.body = nullptr;
    e.owner = nullptr;
    e.slot = -1;
    e.attached = false;
    return b;
  }

  static void InsertBySeq(std::vector<ColliderEntry*>& list, ColliderEntry* e) {
    auto at = std::lower_bound(list.begin(), list.end(), e, [](auto* x, auto* y) { return x->seq < y->seq; });
    list.insert(at, e);
  }

  void Attach(ColliderEntry& e) {
    e.needsAttach = false;
    BodyEntry* want = FindBody(*e.collider);
    bool trigger = e.collider->isTrigger();
    if (e.attached && want == e.body && trigger == e.trigger) return;
    Detach(e);
    e.body = want;
    e.owner = want;
    e.trigger = trigger;
    e.dynamic = want && want->dynamic && trigger;
    e.version = 0;  // place it anew
    if (!want || trigger) {
      if (!e.object) {
        e.object = std::make_unique<btCollisionObject>();
        e.object->setUserPointer(static_cast<WorldObject*>(&e));
        e.object->setFriction(kFriction);
      }
      int flags = want ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
      if (trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
      e.object->setCollisionFlags(flags);
      e.object->forceActivationState(want ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
      if (want) InsertBySeq(want->triggers, &e);
    } else {
      e.object.reset();
      InsertBySeq(want->solids, &e);
      want->needsShape = true;
    }
    if (e.collider->ShapeDependsOnBodyType() && e.builtDynamic != (want && want->dynamic)) e.needsShape = true;
    e.attached = true;
  }

  // ---- colliders ----

  // The collider's pose in its body's object frame, from local poses only, so
  // that it stays bit-identical while the body moves.
  static btTransform RelativeToBody(const ColliderEntry& e) {
    const Transform* bodyT = e.body->transform;
    Vec3 p(0.f);
    Quat r(1.f, 0.f, 0.f, 0.f);
    const Transform* x = e.transform;
    for (; x && x != bodyT; x = x->parent()) {
      p = x->localPosition() + x->localRotation() * (x->localScale() * p);
      r = x->localRotation() * r;
    }
    btTransform chain = x ? ToBt(AbsScale(*bodyT) * p, r)
                          : ObjectPose(*bodyT).inverse() * ObjectPose(*e.transform);  // not below it (yet)
    return e.shape ? chain * e.shape->offset : chain;
  }

  void PlaceFollower(ColliderEntry& e) {
    if (!e.object || !e.body || !e.shape) return;
    btTransform w;
    if (e.body->inWorld && !e.body->needsShape) {
      w = e.body->body->getWorldTransform() * Translation(-e.body->com) * e.relative;
    } else {
      w = ObjectPose(*e.body->transform) * e.relative;
    }
    e.object->setWorldTransform(w);
    if (e.inWorld) world.updateSingleAabb(e.object.get());
  }

  void UpdateSolidChild(ColliderEntry& e) {
    BodyEntry& b = *e.body;
    if (b.needsShape) return;
    if (!b.compound || e.slot < 0) {
      b.needsShape = true;  // it moved off the body's origin: the body needs a compound now
      return;
    }
    b.compound->updateChildTransform(e.slot, Translation(-b.com) * e.relative);
    if (b.inWorld) {
      world.updateSingleAabb(b.body.get());
      b.body->activate(true);
    }
  }

  void FlushRegion(ColliderEntry& e) {
    e.regionPending = false;
    if (!e.shape) return;
    btTransform pose;
    if (e.object) {
      if (!e.inWorld) return;
      world.updateSingleAabb(e.object.get());
      pose = e.object->getWorldTransform();
    } else if (e.body && e.body->inWorld) {
      BodyEntry& b = *e.body;
      if (b.compound && e.slot >= 0) b.compound->updateChildTransform(e.slot, b.compound->getChildTransform(e.slot));
      world.updateSingleAabb(b.body.get());
      b.body->activate(true);
      pose = b.body->getWorldTransform() * Translation(-b.com) * e.relative;
    } else {
      return;
    }
    btVector3 mn, mx;
    btTransformAabb(e.regionMin, e.regionMax, 0, pose, mn, mx);
    WakeInAabb(mn, mx);
  }

  void UpdateCollider(ColliderEntry& e, bool step) {
    const Transform& t = *e.transform;
    const uint64_t version = t.version();
    const bool moved = version != e.version;
    bool rebuilt = false;
    if (moved || e.needsShape) {
      Vec3 scale = AbsScale(t);
      bool dynamic = e.body && e.body->dynamic;
      bool rebuild =
          e.needsShape || scale != e.scale || (e.collider->ShapeDependsOnBodyType() && e.builtDynamic != dynamic);
      if (rebuild) {
        rebuilt = true;
        e.needsShape = false;
        e.scale = scale;
        e.builtDynamic = dynamic;
        RemoveOwnObject(e);
        if (e.shape) graveyard.push_back(std::move(e.shape));
        e.shape = e.collider->BuildShape(scale, dynamic);
        e.regionPending = false;
        if (e.body && !e.object) e.body->needsShape = true;
      }
    }
    if (step) {
      int layer = e.collider->gameObject().layer;
      if (layer != e.layer) {
        e.layer = layer;
        if (e.object && e.inWorld) RefreshPairs(e.object.get());
      }
    }
    if (moved || rebuilt || (e.object && !e.inWorld)) {
      if (e.body) {
        btTransform rel = RelativeToBody(e);
        if (!SameTransform(rel, e.relative) || rebuilt) {
          e.relative = rel;
          if (!e.object) UpdateSolidChild(e);
        }
        PlaceFollower(e);
      } else if (e.object && e.shape) {
        btTransform w = ObjectPose(t) * e.shape->offset;
        if (!SameTransform(w, e.object->getWorldTransform()) || !e.inWorld) {
          if (e.inWorld) WakeAround(e.object.get());
          e.object->setWorldTransform(w);
          if (e.inWorld) {
            world.updateSingleAabb(e.object.get());
            WakeAround(e.object.get());
          }
        }
      }
    }
    if (e.object && e.shape && !e.inWorld) {
      e.object->setCollisionShape(e.shape->shape.get());
      e.layer = e.collider->gameObject().layer;
      world.addCollisionObject(e.object.get(), btBroadphaseProxy::AllFilter, btBroadphaseProxy::AllFilter);
      e.inWorld = true;
      if (!e.body) WakeAround(e.object.get());
    }
    if (e.regionPending) FlushRegion(e);
    e.version = version;
  }

  // ---- bodies ----

  void ApplySettings(BodyEntry& b) {
    Rigidbody& rb = *b.rb;
    btRigidBody& body = *b.body;
    b.dynamic = !rb.kinematic_;
    for (ColliderEntry* e : b.triggers) e->dynamic = b.dynamic;
    int flags = body.getCollisionFlags() &
                ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    if (!b.dynamic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    if (b.compound && b.slots.size() > 1) flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    body.setCollisionFlags(flags);
    if (b.dynamic) {
      btScalar mass = std::max(rb.mass_, 1e-7f);
      // A body without colliders turns like a half-metre ball.
      btVector3 inertia(mass * 0.1f, mass * 0.1f, mass * 0.1f);
      if (body.getCollisionShape() != &b.empty) body.getCollisionShape()->calculateLocalInertia(mass, inertia);
      body.setMassProps(mass, inertia);
    } else {
      body.setMassProps(0, btVector3(0, 0, 0));
    }
    body.updateInertiaTensor();
    uint32_t c = rb.constraints_;
    body.setLinearFactor(
        btVector3(c & kFreezePositionX ? 0 : 1, c & kFreezePositionY ? 0 : 1, c & kFreezePositionZ ? 0 : 1));
    body.setAngularFactor(
        btVector3(c & kFreezeRotationX ? 0 : 1, c & kFreezeRotationY ? 0 : 1, c & kFreezeRotationZ ? 0 : 1));
    body.setDamping(1 - std::exp(-std::max(rb.drag_, 0.f)), 1 - std::exp(-std::max(rb.angularDrag_, 0.f)));
    if (rb.useGravity_) {
      body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
      body.setGravity(gravity);
    } else {
      body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
      body.setGravity(btVector3(0, 0, 0));
    }
    if (!b.dynamic || !rb.sleepAllowed_) {
      body.forceActivationState(DISABLE_DEACTIVATION);
    } else if (body.getActivationState() == DISABLE_DEACTIVATION) {
      body.forceActivationState(ACTIVE_TAG);
      body.setDeactivationTime(0);
    }
    if (rb.detection_ == CollisionDetectionMode::Continuous && b.dynamic) {
      btVector3 mn, mx;
      body.getCollisionShape()->getAabb(btTransform::getIdentity(), mn, mx);
      btVector3 size = mx - mn;
      btScalar smallest = std::max(btScalar(0.01), std::min(size.x(), std::min(size.y(), size.z())));
      body.setCcdMotionThreshold(smallest * 0.5f);
      body.setCcdSweptSphereRadius(smallest * 0.4f);
    } else {
      body.setCcdMotionThreshold(0);
    }
  }

  btVector3 AutoCenter(const BodyEntry& b) const {
    btVector3 sum(0, 0, 0);
    btScalar weight = 0;
    for (const ColliderEntry* e : b.solids) {
      if (!e->shape) continue;
      btVector3 mn, mx;
      e->shape->shape->getAabb(e->relative, mn, mx);
      btScalar w = std::max(e->shape->volume, 1e-9f);
      sum += (mn + mx) * btScalar(0.5) * w;
      weight += w;
    }
    return weight > 0 ? sum / weight : btVector3(0, 0, 0);
  }

  void RebuildBody(BodyEntry& b) {
    b.needsShape = false;
    Rigidbody& rb = *b.rb;
    std::vector<ColliderEntry*> parts;
    for (ColliderEntry* e : b.solids)
      if (e->shape) parts.push_back(e);
    for (ColliderEntry* e : b.solids) e->slot = -1;

    if (rb.customCenterOfMass_) {
      b.com = ToBt(AbsScale(*b.transform) * rb.centerOfMass_);
    } else if (parts.size() == 1) {
      btVector3 mn, mx;
      parts[0]->shape->shape->getAabb(btTransform::getIdentity(), mn, mx);
      b.com = parts[0]->relative * ((mn + mx) * btScalar(0.5));
    } else {
      b.com = AutoCenter(b);
    }

    btCollisionShape* shape = &b.empty;
    std::unique_ptr<btCompoundShape> compound;
    if (parts.size() == 1 && SameTransform(Translation(-b.com) * parts[0]->relative, btTransform::getIdentity())) {
      shape = parts[0]->shape->shape.get();
    } else if (!parts.empty()) {
      compound = std::make_unique<btCompoundShape>(true, int(parts.size()));
      for (size_t i = 0; i < parts.size(); ++i) {
        compound->addChildShape(Translation(-b.com) * parts[i]->relative, parts[i]->shape->shape.get());
        parts[i]->slot = int(i);
      }
      shape = compound.get();
    }
    b.slots = parts;

    btRigidBody& body = *b.body;
    if (b.inWorld) {
      world.removeRigidBody(&body);
      b.inWorld = false;
    }
    body.setCollisionShape(shape);
    b.compound = std::move(compound);
    ApplySettings(b);
    btTransform pose = ObjectPose(*b.transform) * Translation(b.com);
    body.setWorldTransform(pose);
    body.setInterpolationWorldTransform(pose);
    b.layer = rb.gameObject().layer;
    world.addRigidBody(&body, btBroadphaseProxy::AllFilter, btBroadphaseProxy::AllFilter);
    b.inWorld = true;
    body.activate(true);
    b.version = b.transform->version();
    for (ColliderEntry* e : b.triggers) PlaceFollower(*e);
  }

  void MoveBodyToTransform(BodyEntry& b) {
    btRigidBody& body = *b.body;
    btTransform pose = ObjectPose(*b.transform) * Translation(b.com);
    body.setWorldTransform(pose);
    // A kinematic body moves there over the next step (pushing what is in the
    // way); a dynamic one is put there and keeps its velocity.
    if (b.dynamic) body.setInterpolationWorldTransform(pose);
    body.activate(true);
    world.updateSingleAabb(&body);
    b.version = b.transform->version();
    for (ColliderEntry* e : b.triggers) PlaceFollower(*e);
  }

  // ---- sync ----

  void Sync(bool step) {
    if (attachPending) {
      attachPending = false;
      for (ColliderEntry* e : colliders)
        if (e->needsAttach) Attach(*e);
    }
    for (ColliderEntry* e : colliders) {
      bool layerChanged = step && e->collider->gameObject().layer != e->layer;
      if (e->transform->version() != e->version || e->needsShape || e->regionPending || layerChanged ||
          (e->object && e->shape && !e->inWorld))
        UpdateCollider(*e, step);
    }
    for (BodyEntry* b : bodies) {
      if (b->needsShape) {
        RebuildBody(*b);
      } else if (b->transform->version() != b->version) {
        MoveBodyToTransform(*b);
      }
      if (step && b->rb->gameObject().layer != b->layer) {
        b->layer = b->rb->gameObject().layer;
        RefreshPairs(b->body.get());
      }
    }
    graveyard.clear();
  }

  // ---- step ----

  void Step(float dt) {
    Sync(true);
    if (colliders.empty() && bodies.empty()) return;
    for (BodyEntry* b : bodies) b->velocityBeforeStep = b->body->getLinearVelocity();
    world.stepSimulation(dt, 0, dt);
    WriteBack();
    DeliverEvents();
  }

  void WriteBack() {
    for (BodyEntry* b : bodies) {
      if (!b->dynamic || !b->inWorld || !b->body->isActive()) continue;
      btTransform pose = b->body->getWorldTransform() * Translation(-b->com);
      b->transform->SetPositionAndRotation(FromBt(pose.getOrigin()), FromBt(pose.getRotation()));
      b->version = b->transform->version();
      for (ColliderEntry* e : b->solids)
        if (e->transform == b->transform) e->version = b->version;
      for (ColliderEntry* e : b->triggers) {
        PlaceFollower(*e);
        if (e->transform == b->transform) e->version = b->version;
      }
    }
  }

  ColliderEntry* ColliderAt(const btCollisionObject* o, int part) const {
    WorldObject* w = ObjectInfo(o);
    if (!w) return nullptr;
    if (w->kind == ObjectKind::Collider) return static_cast<ColliderEntry*>(w);
    auto* b = static_cast<BodyEntry*>(w);
    if (b->slots.empty()) return nullptr;
    if (b->slots.size() == 1) return b->slots[0];
    return part >= 0 && size_t(part) < b->slots.size() ? b->slots[size_t(part)] : nullptr;
  }

  static Vec3 VelocityBefore(const ColliderEntry& e) { return e.body ? FromBt(e.body->velocityBeforeStep) : Vec3(0.f); }

  void DeliverEvents() {
    std::map<PairKey, PairContact> now;
    const int count = dispatcher.getNumManifolds();
    for (int i = 0; i < count; ++i) {
      btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
      const int points = m->getNumContacts();
      for (int p = 0; p < points; ++p) {
        const btManifoldPoint& pt = m->getContactPoint(p);
        ColliderEntry* a = ColliderAt(m->getBody0(), pt.m_partId0);
        ColliderEntry* b = ColliderAt(m->getBody1(), pt.m_partId1);
        if (!a || !b || a == b) continue;
        bool flip = a->seq > b->seq;
        if (flip) std::swap(a, b);
        bool trigger = a->collider->isTrigger() || b->collider->isTrigger();
        // A trigger is entered on overlap, not on the near miss Bullet already keeps.
        if (trigger && pt.getDistance() > 0) continue;
        PairContact& pc = now[PairKey{a->seq, b->seq}];
        pc.trigger = trigger;
        if (trigger) continue;
        btVector3 n = flip ? -pt.m_normalWorldOnB : pt.m_normalWorldOnB;
        ContactPoint cp;
        cp.point = FromBt((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * btScalar(0.5));
        cp.normal = FromBt(n);
        cp.separation = pt.getDistance();
        cp.thisCollider = a->collider;
        cp.otherCollider = b->collider;
        pc.points.push_back(cp);
        pc.impulse += n * pt.getAppliedImpulse();
      }
    }

    std::vector<PairEvent> events;
    auto it = now.begin();
    auto was = touching.begin();
    while (it != now.end() || was != touching.end()) {
      if (was == touching.end() || (it != now.end() && it->first < was->first)) {
        events.push_back({it->first, Phase::Enter, it->second.trigger});
        ++it;
      } else if (it == now.end() || was->first < it->first) {
        events.push_back({was->first, Phase::Exit, was->second});
        ++was;
      } else if (was->second != it->second.trigger) {
        // A collider of the pair became or stopped being a trigger: one kind of contact ends, the other begins.
        events.push_back({was->first, Phase::Exit, was->second});
        events.push_back({it->first, Phase::Enter, it->second.trigger});
        ++it;
        ++was;
      } else {
        events.push_back({it->first, Phase::Stay, it->second.trigger});
        ++it;
        ++was;
      }
    }
    touching.clear();
    for (auto& [key, pc] : now) touching.emplace(key, pc.trigger);

    static const PairContact kNoContact;
    for (const PairEvent& ev : events) {
      auto found = now.find(ev.key);
      const PairContact& pc = found == now.end() ? kNoContact : found->second;
      Deliver(ev.key.a, ev.key.b, ev, pc, true);
      Deliver(ev.key.b, ev.key.a, ev, pc, false);
    }
  }

  ColliderEntry* Lookup(uint64_t seq) const {
    auto it = bySeq.find(seq);
    return it == bySeq.end() ? nullptr : it->second;
  }

  void Deliver(uint64_t selfSeq, uint64_t otherSeq, const PairEvent& ev, const PairContact& pc, bool selfIsA) {
    ColliderEntry* self = Lookup(selfSeq);
    ColliderEntry* other = Lookup(otherSeq);
    if (!self || !other) return;
    Collision c;
    if (!ev.trigger) {
      c.collider = other->collider;
      c.rigidbody = other->body ? other->body->rb : nullptr;
      c.relativeVelocity = VelocityBefore(*other) - VelocityBefore(*self);
      c.impulse = FromBt(selfIsA ? pc.impulse : -pc.impulse);
      c.contacts = pc.points;
      if (!selfIsA) {
        for (ContactPoint& p : c.contacts) {
          p.normal = -p.normal;
          std::swap(p.thisCollider, p.otherCollider);
        }
      }
    }
    SceneObject* receivers[2] = {&self->collider->gameObject(), nullptr};
    if (self->body && &self->body->rb->gameObject() != receivers[0]) receivers[1] = &self->body->rb->gameObject();
    Collider* otherCollider = other->collider;
    for (SceneObject* o : receivers) {
      if (!o) continue;
      std::vector<Ref<Component>> hooks;
      for (Component* comp : o->components()) hooks.emplace_back(comp);
      for (auto& ref : hooks) {
        // A hook may destroy either collider; stop as soon as one is gone.
        if (!Lookup(selfSeq) || !Lookup(otherSeq)) return;
        Component* comp = ref.get();
        if (!comp || !comp->awoken() || !comp->gameObject().activeInHierarchy()) continue;
        if (ev.trigger) {
          switch (ev.phase) {
            case Phase::Enter:
              comp->OnTriggerEnter(*otherCollider);
              break;
            case Phase::Stay:
              comp->OnTriggerStay(*otherCollider);
              break;
            case Phase::Exit:
              comp->OnTriggerExit(*otherCollider);
              break;
          }
        } else {
          switch (ev.phase) {
            case Phase::Enter:
              comp->OnCollisionEnter(c);
              break;
            case Phase::Stay:
              comp->OnCollisionStay(c);
              break;
            case Phase::Exit:
              comp->OnCollisionExit(c);
              break;
          }
        }
      }
    }
  }

  void ForgetPairsOf(uint64_t seq) {
    for (auto it = touching.begin(); it != touching.end();)
      it = (it->first.a == seq || it->first.b == seq) ? touching.erase(it) : std::next(it);
    for (auto it = ignored.begin(); it != ignored.end();)
      it = (it->first == seq || it->second == seq) ? ignored.erase(it) : std::next(it);
  }

  // ---- queries ----

  bool HitTriggers(QueryTriggerInteraction q) const {
    return q == QueryTriggerInteraction::UseGlobal ? queriesHitTriggers : q == QueryTriggerInteraction::Collide;
  }

  // Calls fn(entry, shape, world pose) for each collider of a collision object.
  template <class F>
  void ForEachCollider(btCollisionObject* o, int mask, bool triggers, F&& fn) {
    WorldObject* w = ObjectInfo(o);
    if (!w) return;
    auto accept = [&](ColliderEntry& e) {
      return e.shape && AcceptLayer(e.collider->gameObject().layer, mask) && (triggers || !e.collider->isTrigger());
    };
    if (w->kind == ObjectKind::Collider) {
      auto& e = *static_cast<ColliderEntry*>(w);
      if (accept(e)) fn(e, e.shape->shape.get(), o->getWorldTransform());
      return;
    }
    auto& b = *static_cast<BodyEntry*>(w);
    const btTransform& pose = o->getWorldTransform();
    for (ColliderEntry* e : b.slots) {
      if (!accept(*e)) continue;
      fn(*e, e->shape->shape.get(), b.compound ? pose * b.compound->getChildTransform(e->slot) : pose);
    }
  }

  // A finite ray end: an endless (or huge) ray stops past the far side of the
  // world's bounds (widened by a swept sphere's radius), where nothing lies; a
  // longer one loses Bullet's precision and misses what is near.
  btScalar RayLength(const btVector3& origin, float maxDistance, float radius = 0) {
    btVector3 mn, mx;
    broadphase.getBroadphaseAabb(mn, mx);
    btScalar far = 0;
    for (int i = 0; i < 8; ++i) {
      btVector3 corner(i & 1 ? mx.x() : mn.x(), i & 2 ? mx.y() : mn.y(), i & 4 ? mx.z() : mn.z());
      far = std::max(far, (corner - origin).length());
    }
    return std::min<btScalar>({maxDistance, far + radius + 1, 1e7f});
  }

  struct Hit {
    ColliderEntry* entry;
    btScalar fraction;
    btVector3 normal;
    btVector3 point;
    int child;
  };

  static RaycastHit ToHit(const Hit& h, btScalar length) {
    RaycastHit out;
    out.point = FromBt(h.point);
    out.normal = FromBt(h.normal.fuzzyZero() ? h.normal : h.normal.normalized());
    out.distance = h.fraction * length;
    out.collider = h.entry->collider;
    if (h.child >= 0) {
      if (auto* compound = dynamic_cast<CompoundCollider*>(h.entry->collider)) {
        CompoundCollider::ChildId id = compound->IdAtShapeIndex(h.child);
        out.child = id == CompoundCollider::kNoChild ? -1 : int64_t(id);
      } else if (dynamic_cast<MeshCollider*>(h.entry->collider)) {
        out.child = h.child;
      }
    }
    return out;
  }

  static bool Before(const Hit& x, const Hit& y) {
    return x.fraction != y.fraction ? x.fraction < y.fraction : x.entry->seq < y.entry->seq;
  }

  std::vector<Hit> CastRay(const Vec3& originV, const Vec3& direction, float maxDistance, int mask, bool triggers,
                           bool nearestOnly, btScalar& length) {
    std::vector<Hit> hits;
    if (!IsFinite(originV) || !IsFinite(direction) || !(maxDistance >= 0)) return hits;
    btVector3 dir = ToBt(direction);
    if (dir.length2() < btScalar(1e-12)) return hits;
    dir.normalize();
    btVector3 from = ToBt(originV);
    length = RayLength(from, maxDistance);
    if (length <= 0) return hits;
    btVector3 to = from + dir * length;
    RayCollector candidates(from, to);
    broadphase.rayTest(from, to, candidates);
    btTransform fromT(btQuaternion::getIdentity(), from), toT(btQuaternion::getIdentity(), to);
    btScalar best = 1;
    for (btCollisionObject* o : candidates.objects) {
      ForEachCollider(o, mask, triggers, [&](ColliderEntry& e, const btCollisionShape* shape, const btTransform& pose) {
        ColliderRayCallback cb(from, shape, pose, nearestOnly ? best : 1);
        btCollisionWorld::rayTestSingle(fromT, toT, o, shape, pose, cb);
        if (!cb.hit) return;
        Hit h{&e, cb.m_closestHitFraction, cb.normal, from.lerp(to, cb.m_closestHitFraction), cb.child};
        if (nearestOnly) {
          if (hits.empty() || Before(h, hits[0])) hits.assign(1, h);
          best = hits[0].fraction;
        } else {
          hits.push_back(h);
        }
      });
    }
    std::sort(hits.begin(), hits.end(), Before);
    return hits;
  }

  bool ShapesTouch(const btCollisionShape* query, const btTransform& queryPose, const btCollisionObject* o,
                   const btCollisionShape* shape, const btTransform& pose) {
    queryObject.setCollisionShape(const_cast<btCollisionShape*>(query));
    queryObject.setWorldTransform(queryPose);
    btCollisionObjectWrapper wq(nullptr, query, &queryObject, queryPose, -1, -1);
    btCollisionObjectWrapper wc(nullptr, shape, o, pose, -1, -1);
    btCollisionAlgorithm* algo = queryDispatcher.findAlgorithm(&wq, &wc, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
    if (!algo) return false;
    TouchResult result(&wq, &wc);
    algo->processCollision(&wq, &wc, world.getDispatchInfo(), &result);
    algo->~btCollisionAlgorithm();
    queryDispatcher.freeCollisionAlgorithm(algo);
    return result.touching;
  }

  // Whether a query shape (with world bounds mn..mx) touches a collider's shape;
  // a compound is searched through its own tree, child by child.
  bool Touches(const btCollisionShape* query, const btTransform& queryPose, const btVector3& mn, const btVector3& mx,
               const btCollisionObject* o, const btCollisionShape* shape, const btTransform& pose) {
    if (!shape->isCompound()) return ShapesTouch(query, queryPose, o, shape, pose);
    auto* compound = static_cast<const btCompoundShape*>(shape);
    btVector3 lmn, lmx;
    btTransformAabb(mn, mx, 0, pose.inverse(), lmn, lmx);
    LeafCollector leaves;
    if (const btDbvt* tree = compound->getDynamicAabbTree(); tree && tree->m_root) {
      tree->collideTV(tree->m_root, btDbvtVolume::FromMM(lmn, lmx), leaves);
    } else {
      for (int i = 0; i < compound->getNumChildShapes(); ++i) leaves.indices.push_back(i);
    }
    std::sort(leaves.indices.begin(), leaves.indices.end());
    for (int i : leaves.indices) {
      btTransform childPose = pose * compound->getChildTransform(i);
      if (Touches(query, queryPose, mn, mx, o, compound->getChildShape(i), childPose)) return true;
    }
    return false;
  }

  std::vector<ColliderEntry*> Overlap(const btConvexShape& query, const btTransform& pose, int mask, bool triggers,
                                      bool any) {
    std::vector<ColliderEntry*> out;
    btVector3 mn, mx;
    query.getAabb(pose, mn, mx);
    AabbCollector candidates;
    broadphase.aabbTest(mn, mx, candidates);
    for (btCollisionObject* o : candidates.objects) {
      if (any && !out.empty()) break;
      ForEachCollider(o, mask, triggers, [&](ColliderEntry& e, const btCollisionShape* shape, const btTransform& p) {
        if (any && !out.empty()) return;
        btVector3 smn, smx;
        shape->getAabb(p, smn, smx);
        if (!TestAabbAgainstAabb2(mn, mx, smn, smx)) return;
        if (Touches(&query, pose, mn, mx, o, shape, p)) out.push_back(&e);
      });
    }
    std::sort(out.begin(), out.end(), [](auto* x, auto* y) { return x->seq < y->seq; });
    return out;
  }
};

// ---- PhysicsWorld ----

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}
PhysicsWorld::~PhysicsWorld() = default;

PhysicsWorld& PhysicsWorld::Get() {
  return Runtime::Get().System<PhysicsWorld>();
}
PhysicsWorld* PhysicsWorld::Find() {
  Runtime* r = Runtime::Current();
  return r ? r->FindSystem<PhysicsWorld>() : nullptr;
}

void PhysicsWorld::OnPhysicsStep(float dt) {
  impl_->Step(dt);
}

btDiscreteDynamicsWorld& PhysicsWorld::dynamicsWorld() {
  return impl_->world;
}

bool PhysicsWorld::queriesHitTriggers() const {
  return impl_->queriesHitTriggers;
}
void PhysicsWorld::SetQueriesHitTriggers(bool on) {
  impl_->queriesHitTriggers = on;
}

Vec3 PhysicsWorld::gravity() const {
  return FromBt(impl_->gravity);
}

void PhysicsWorld::SetGravity(const Vec3& g) {
  impl_->gravity = ToBt(g);
  impl_->world.setGravity(impl_->gravity);
  // The world passes it on to awake bodies only.
  for (BodyEntry* b : impl_->bodies) {
    if (!b->rb->useGravity()) continue;
    b->body->setGravity(impl_->gravity);
    b->body->activate(true);
  }
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
  if (a < 0 || a >= kLayers || b < 0 || b >= kLayers) {
    Log::Error(Str("IgnoreLayerCollision: layer numbers must be 0 to 31 (", a, ", ", b, ")"));
    return;
  }
  uint32_t& ma = impl_->layerMask[a];
  uint32_t& mb = impl_->layerMask[b];
  if (ignore) {
    ma &= ~(1u << b);
    mb &= ~(1u << a);
  } else {
    ma |= 1u << b;
    mb |= 1u << a;
  }
  btCollisionObjectArray& objects = impl_->world.getCollisionObjectArray();
  for (int i = 0; i < objects.size(); ++i) impl_->RefreshPairs(objects[i]);
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
  if (a < 0 || a >= kLayers || b < 0 || b >= kLayers) return false;
  return !((impl_->layerMask[a] >> b) & 1u);
}

void PhysicsWorld::IgnoreCollision(Collider& a, Collider& b, bool ignore) {
  if (&a == &b) return;
  auto key = Ordered(a.creationSequence(), b.creationSequence());
  if (ignore ? !impl_->ignored.insert(key).second : impl_->ignored.erase(key) == 0) return;
  if (a.entry()) impl_->RefreshPairs(impl_->ObjectOf(*a.entry()));
  if (b.entry()) impl_->RefreshPairs(impl_->ObjectOf(*b.entry()));
}

bool PhysicsWorld::GetIgnoreCollision(const Collider& a, const Collider& b) const {
  return impl_->ignored.count(Ordered(a.creationSequence(), b.creationSequence())) > 0;
}

void PhysicsWorld::SyncTransforms() {
  impl_->Sync(false);
}

bool PhysicsWorld::Raycast(const Vec3& origin, const Vec3& direction, RaycastHit* hit, float maxDistance, int layerMask,
                           QueryTriggerInteraction triggers) {
  impl_->Sync(false);
  btScalar length = 0;
  auto hits = impl_->CastRay(origin, direction, maxDistance, layerMask, impl_->HitTriggers(triggers), true, length);
  if (hits.empty()) return false;
  if (hit) *hit = Impl::ToHit(hits[0], length);
  return true;
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(const Vec3& origin, const Vec3& direction, float maxDistance,
                                                 int layerMask, QueryTriggerInteraction triggers) {
  impl_->Sync(false);
  btScalar length = 0;
  auto hits = impl_->CastRay(origin, direction, maxDistance, layerMask, impl_->HitTriggers(triggers), false, length);
  std::vector<RaycastHit> out;
  out.reserve(hits.size());
  for (const auto& h : hits) out.push_back(Impl::ToHit(h, length));
  return out;
}

bool PhysicsWorld::SphereCast(const Vec3& origin, float radius, const Vec3& direction, RaycastHit* hit,
                              float maxDistance, int layerMask, QueryTriggerInteraction triggers) {
  Impl& w = *impl_;
  w.Sync(false);
  if (!IsFinite(origin) || !IsFinite(direction) || !(radius >= 0) || !(maxDistance >= 0)) return false;
  btVector3 dir = ToBt(direction);
  if (dir.length2() < btScalar(1e-12)) return false;
  dir.normalize();
  btVector3 from = ToBt(origin);
  btScalar length = w.RayLength(from, maxDistance, radius);
  btVector3 to = from + dir * length;
  btSphereShape sphere(radius);
  btTransform fromT(btQuaternion::getIdentity(), from), toT(btQuaternion::getIdentity(), to);
  btVector3 r(radius, radius, radius);
  RayCollector candidates(from, to);
  w.broadphase.rayTest(from, to, candidates, -r, r);

  struct Cast : btCollisionWorld::ConvexResultCallback {
    Impl& w;
    const btCollisionObject* object;
    const btCollisionShape* shape;
    btTransform pose;
    const btSphereShape& sphere;
    const btTransform& start;
    btVector3 normal{0, 0, 0}, point{0, 0, 0};
    int child = -1;
    bool hit = false;
    Cast(Impl& w_, const btCollisionObject* o, const btCollisionShape* s, const btTransform& p, const btSphereShape& sp,
         const btTransform& st, btScalar limit)
        : w(w_), object(o), shape(s), pose(p), sphere(sp), start(st) {
      m_closestHitFraction = limit;
    }
    bool needsCollision(btBroadphaseProxy*) const override { return true; }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
      int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
      btTransform childPose;
      const btCollisionShape* s = ChildAt(shape, pose, shape->isCompound() ? index : -1, childPose);
      // Touching at the start: the cast does not report it (for a mesh, the triangle it starts on).
      bool atStart =
          s && s->isConcave() ? r.m_hitFraction <= 0 : s && w.ShapesTouch(&sphere, start, object, s, childPose);
      if (atStart) return m_closestHitFraction;
      m_closestHitFraction = r.m_hitFraction;
      normal = normalInWorldSpace ? r.m_hitNormalLocal : pose.getBasis() * r.m_hitNormalLocal;
      point = r.m_hitPointLocal;
      child = index;
      hit = true;
      return r.m_hitFraction;
    }
  };

  bool found = false;
  Impl::Hit best{};
  for (btCollisionObject* o : candidates.objects) {
    w.ForEachCollider(o, layerMask, w.HitTriggers(triggers),
                      [&](ColliderEntry& e, const btCollisionShape* shape, const btTransform& pose) {
                        Cast cb(w, o, shape, pose, sphere, fromT, found ? best.fraction : 1);
                        btCollisionWorld::objectQuerySingle(&sphere, fromT, toT, o, shape, pose, cb, 0);
                        if (!cb.hit) return;
                        Impl::Hit h{&e, cb.m_closestHitFraction, cb.normal, cb.point, cb.child};
                        if (!found || Impl::Before(h, best)) best = h;
                        found = true;
                      });
  }
  if (!found) return false;
  if (hit) {
    *hit = Impl::ToHit(best, length);
    hit->point = FromBt(best.point);
  }
  return true;
}

namespace {
std::vector<Collider*> Colliders(const std::vector<ColliderEntry*>& entries) {
  std::vector<Collider*> out;
  out.reserve(entries.size());
  for (ColliderEntry* e : entries) out.push_back(e->collider);
  return out;
}
}  // namespace

std::vector<Collider*> PhysicsWorld::OverlapSphere(const Vec3& center, float radius, int layerMask,
                                                   QueryTriggerInteraction triggers) {
  impl_->Sync(false);
  if (!IsFinite(center) || !(radius >= 0) || !std::isfinite(radius)) return {};
  btSphereShape sphere(radius);
  btTransform pose(btQuaternion::getIdentity(), ToBt(center));
  return Colliders(impl_->Overlap(sphere, pose, layerMask, impl_->HitTriggers(triggers), false));
}

std::vector<Collider*> PhysicsWorld::OverlapCapsule(const Vec3& p0, const Vec3& p1, float radius, int layerMask,
                                                    QueryTriggerInteraction triggers) {
  impl_->Sync(false);
  if (!IsFinite(p0) || !IsFinite(p1) || !(radius >= 0) || !std::isfinite(radius)) return {};
  Vec3 axis = p1 - p0;
  float height = glm::length(axis);
  btCapsuleShape capsule(radius, height);
  Quat rot = height > 0.f ? FromToRotation(kVecUp, axis / height) : kQuatIdentity;
  btTransform pose(ToBt(rot), ToBt((p0 + p1) * 0.5f));
  return Colliders(impl_->Overlap(capsule, pose, layerMask, impl_->HitTriggers(triggers), false));
}

bool PhysicsWorld::CheckSphere(const Vec3& center, float radius, int layerMask, QueryTriggerInteraction triggers) {
  impl_->Sync(false);
  if (!IsFinite(center) || !(radius >= 0) || !std::isfinite(radius)) return false;
  btSphereShape sphere(radius);
  btTransform pose(btQuaternion::getIdentity(), ToBt(center));
  return !impl_->Overlap(sphere, pose, layerMask, impl_->HitTriggers(triggers), true).empty();
}

// ---- registration ----

void PhysicsWorld::AddCollider(Collider& c) {
  if (c.entry_) return;
  auto* e = new ColliderEntry();
  e->collider = &c;
  e->transform = &c.transform();
  e->seq = c.creationSequence();
  e->layer = c.gameObject().layer;
  c.entry_ = e;
  Impl& w = *impl_;
  w.colliders.insert(
      std::lower_bound(w.colliders.begin(), w.colliders.end(), e, [](auto* x, auto* y) { return x->seq < y->seq; }), e);
  w.bySeq[e->seq] = e;
  w.attachPending = true;
}

void PhysicsWorld::RemoveCollider(Collider& c) {
  Impl& w = *impl_;
  ColliderEntry* e = c.entry_;
  if (!e) {
    w.ForgetPairsOf(c.creationSequence());
    return;
  }
  if (BodyEntry* b = w.Detach(*e); b && b->needsShape && b->inWorld) w.RebuildBody(*b);
  w.ForgetPairsOf(e->seq);
  w.colliders.erase(std::find(w.colliders.begin(), w.colliders.end(), e));
  w.bySeq.erase(e->seq);
  c.entry_ = nullptr;
  delete e;
}

void PhysicsWorld::ColliderShapeChanged(Collider& c) {
  if (c.entry_) c.entry_->needsShape = true;
}

void PhysicsWorld::ColliderNeedsAttach(Collider& c) {
  if (!c.entry_) return;
  c.entry_->needsAttach = true;
  impl_->attachPending = true;
}

void PhysicsWorld::AddBody(Rigidbody& rb) {
  if (rb.entry_) return;
  Impl& w = *impl_;
  auto* b = new BodyEntry();
  b->kind = ObjectKind::Body;
  b->owner = b;
  b->rb = &rb;
  b->transform = &rb.transform();
  b->seq = rb.creationSequence();
  b->layer = rb.gameObject().layer;
  b->dynamic = !rb.isKinematic();
  btRigidBody::btRigidBodyConstructionInfo info(rb.mass(), nullptr, &b->empty);
  info.m_friction = kFriction;
  info.m_linearSleepingThreshold = kSleepLinear;
  info.m_angularSleepingThreshold = kSleepAngular;
  b->body = std::make_unique<btRigidBody>(info);
  b->body->setUserPointer(static_cast<WorldObject*>(b));
  b->body->setLinearVelocity(ToBt(rb.pendingVelocity_));
  b->body->setAngularVelocity(ToBt(rb.pendingAngularVelocity_));
  rb.pendingVelocity_ = rb.pendingAngularVelocity_ = Vec3(0.f);
  rb.entry_ = b;
  w.bodies.insert(
      std::lower_bound(w.bodies.begin(), w.bodies.end(), b, [](auto* x, auto* y) { return x->seq < y->seq; }), b);
  // Colliders on this object and below now move with it.
  for (ColliderEntry* e : w.colliders) e->needsAttach = true;
  w.attachPending = true;
}

void PhysicsWorld::RemoveBody(Rigidbody& rb) {
  BodyEntry* b = rb.entry_;
  if (!b) return;
  Impl& w = *impl_;
  if (b->inWorld) {
    w.WakeAround(b->body.get());
    w.world.removeRigidBody(b->body.get());
  }
  for (ColliderEntry* e : std::vector<ColliderEntry*>(b->triggers)) w.Detach(*e);
  for (ColliderEntry* e : b->solids) {
    e->body = nullptr;
    e->owner = nullptr;
    e->slot = -1;
    e->attached = false;
  }
  for (ColliderEntry* e : w.colliders) e->needsAttach = true;
  w.attachPending = true;
  w.bodies.erase(std::find(w.bodies.begin(), w.bodies.end(), b));
  rb.entry_ = nullptr;
  delete b;
}

void PhysicsWorld::BodySettingsChanged(Rigidbody& rb) {
  BodyEntry* b = rb.entry_;
  if (!b) return;
  bool wasDynamic = b->dynamic;
  if (wasDynamic != !rb.isKinematic()) {
    // Switching kind changes which pairs exist and how meshes may collide: rebuild.
    b->body->setLinearVelocity(btVector3(0, 0, 0));
    b->body->setAngularVelocity(btVector3(0, 0, 0));
    b->dynamic = !rb.isKinematic();
    for (ColliderEntry* e : b->solids)
      if (e->collider->ShapeDependsOnBodyType()) e->needsShape = true;
    impl_->RebuildBody(*b);
    return;
  }
  if (b->inWorld) impl_->ApplySettings(*b);
}

void PhysicsWorld::BodyShapeChanged(Rigidbody& rb) {
  if (rb.entry_) rb.entry_->needsShape = true;
}

void PhysicsWorld::BodyReparented(Rigidbody& rb) {
  if (!rb.entry_) return;
  for (ColliderEntry* e : impl_->colliders) e->needsAttach = true;
  impl_->attachPending = true;
}

}  // namespace engine::physics
