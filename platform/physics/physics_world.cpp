/*
 * Mirrors the scene's colliders and rigidbodies into Bullet through one entry per component, kept
 * in creation order. Change notifications mostly just set flags on those entries; Sync then acts
 * on them in a fixed order: attach colliders to bodies, update collider shapes and poses, rebuild
 * or move bodies. Step runs Sync, simulates, writes poses back to transforms and delivers events.
 * Stored transform versions tell outside writes from the world's own. A solid collider under a
 * body lends its shape to that body, while triggers and bodiless colliders own a collision object.
 */
#include "platform/physics/physics_world.h"

#include <LinearMath/btAabbUtil2.h>

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_world_impl.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/world_entries.h"
#include "platform/scene/scene_object.h"

namespace engine::physics {

using namespace detail;

namespace {

// Handed to each body in AddBody: Bullet lets a body fall asleep after it has stayed below both
// speeds for a while.
constexpr float kSleepLinear = 0.1f;
constexpr float kSleepAngular = 0.1f;
// Bullet multiplies the two frictions of a contact: 0.775² ≈ 0.6.
constexpr float kFriction = 0.775f;
// Woken bodies: those whose bounds come this close to a change.
constexpr float kWakeMargin = 0.05f;

btTransform ObjectPose(const Transform& t) {
  return ToBt(t.position(), t.rotation());
}
Vec3 AbsScale(const Transform& t) {
  return glm::abs(t.lossyScale());
}
btTransform Translation(const btVector3& v) {
  return btTransform(btQuaternion::getIdentity(), v);
}

// Gives both argument orders the same key in the ignored set: (7, 3) and (3, 7) both become (3,
// 7).
std::pair<uint64_t, uint64_t> Ordered(uint64_t a, uint64_t b) {
  return a < b ? std::pair(a, b) : std::pair(b, a);
}

}  // namespace

PhysicsWorld::Impl::Impl() {
  InstallContactCallback();
  // All bits set means every layer collides with every layer until IgnoreLayerCollision clears
  // some.
  std::fill(std::begin(layerMask), std::end(layerMask), ~0u);
  world.setGravity(gravity);
  // Static colliders change rarely and say so; only moving bounds need a refresh each step.
  world.setForceUpdateAllAabbs(false);
  // Bullet asks this filter when it adds a pair, not on each step, so whatever changes its answer
  // must go through RefreshPairs.
  broadphase.getOverlappingPairCache()->setOverlapFilterCallback(this);
}

// Components may outlive the world, so their back pointers are cleared here; the entries belong to
// the world and are deleted with it.
PhysicsWorld::Impl::~Impl() {
  FinishWheels();
  for (WheelCollider* w : wheels) w->registered_ = false;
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

bool PhysicsWorld::Impl::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
  auto* o0 = static_cast<btCollisionObject*>(p0->m_clientObject);
  auto* o1 = static_cast<btCollisionObject*>(p1->m_clientObject);
  const WorldObject* a = ObjectInfo(o0);
  const WorldObject* b = ObjectInfo(o1);
  if (!a || !b) return false;
  // Parts of one body share an owner and never pair with each other. Static colliders have a null
  // owner, so the null test keeps two of them from counting as one body.
  if (a->owner && a->owner == b->owner) return false;
  if (!a->dynamic && !b->dynamic) {
    // Without a moving body only a trigger with a (kinematic) body reports anything.
    if (!(a->trigger || b->trigger) || !(a->owner || b->owner)) return false;
  }
  // One direction is enough because IgnoreLayerCollision writes both masks alike. For layers 3 and
  // 5 this reads bit 5 of layerMask[3]; the & 31 keeps index and shift in range.
  if (!((layerMask[a->layer & 31] >> (b->layer & 31)) & 1u)) return false;
  return !Ignored(o0, o1);
}

bool PhysicsWorld::Impl::Ignored(const btCollisionObject* o0, const btCollisionObject* o1) const {
  if (ignored.empty()) return false;
  bool found = false;
  ForEachColliderSeq(o0, [&](uint64_t a) {
    ForEachColliderSeq(o1, [&](uint64_t b) {
      if (!found && ignored.count(Ordered(a, b))) found = true;
    });
  });
  return found;
}

// Bullet destroys the proxy and creates a new one, which drops the object's pairs and runs them
// through the filter again. Null or an object without a proxy is ignored.
void PhysicsWorld::Impl::RefreshPairs(btCollisionObject* o) {
  if (o && o->getBroadphaseHandle()) world.refreshBroadphaseProxy(o);
}

// The Bullet object that stands for this collider: its own, or the body's for a solid. Null while
// that object is outside the world.
btCollisionObject* PhysicsWorld::Impl::ObjectOf(ColliderEntry& e) {
  if (e.object) return e.inWorld ? e.object.get() : nullptr;
  return e.body && e.body->inWorld ? e.body->body.get() : nullptr;
}

// ---- waking ----

void PhysicsWorld::Impl::WakeInAabb(btVector3 mn, btVector3 mx) {
  btVector3 m(kWakeMargin, kWakeMargin, kWakeMargin);
  AabbCollector found;
  // The box grows by the margin on each side, so bodies that rest on a surface with a tiny gap are
  // found too.
  broadphase.aabbTest(mn - m, mx + m, found);
  for (btCollisionObject* o : found.objects)
    if (!o->isStaticOrKinematicObject() && !o->isActive()) o->activate(true);
}

// Uses the pose the object has now. Callers that move something call it before and after the move,
// to wake both what rested on it and what it now reaches.
void PhysicsWorld::Impl::WakeAround(const btCollisionObject* o) {
  btVector3 mn, mx;
  o->getCollisionShape()->getAabb(o->getWorldTransform(), mn, mx);
  WakeInAabb(mn, mx);
}

// ---- attachment ----

BodyEntry* PhysicsWorld::Impl::FindBody(Collider& c) {
  // The nearest registered body at or above the collider wins; a Rigidbody without an entry is
  // passed over and the search goes on upwards.
  for (Transform* t = &c.transform(); t; t = t->parent())
    if (auto* rb = t->gameObject().GetComponent<Rigidbody>(); rb && rb->entry()) return rb->entry();
  return nullptr;
}

void PhysicsWorld::Impl::RemoveOwnObject(ColliderEntry& e) {
  if (!e.object || !e.inWorld) return;
  // Has to come before the removal: a sleeping body that rested on this object would otherwise
  // stay asleep in mid-air.
  WakeAround(e.object.get());
  world.removeCollisionObject(e.object.get());
  e.inWorld = false;
}

// Takes the collider off its body or out of the world; its shape stays.
BodyEntry* PhysicsWorld::Impl::Detach(ColliderEntry& e) {
  RemoveOwnObject(e);
  BodyEntry* b = e.body;
  if (b) {
    auto drop = [&](std::vector<ColliderEntry*>& list) {
      list.erase(std::remove(list.begin(), list.end(), &e), list.end());
    };
    // Looked up before the lists are purged. Losing a solid changes the body's shape and mass
    // centre, losing a trigger does not.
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

// Keeps the list in creation order whatever the order of attaching, so compound children and the
// sums over them come out in the same order each time.
void PhysicsWorld::Impl::InsertBySeq(std::vector<ColliderEntry*>& list, ColliderEntry* e) {
  auto at = std::lower_bound(list.begin(), list.end(), e, [](auto* x, auto* y) { return x->seq < y->seq; });
  list.insert(at, e);
}

void PhysicsWorld::Impl::Attach(ColliderEntry& e) {
  e.needsAttach = false;
  BodyEntry* want = FindBody(*e.collider);
  bool trigger = e.collider->isTrigger();
  // Callers flag every collider when a body comes, goes or is reparented; those whose body and
  // trigger state are unchanged leave here without being disturbed.
  if (e.attached && want == e.body && trigger == e.trigger) return;
  Detach(e);
  e.body = want;
  e.owner = want;
  e.trigger = trigger;
  e.dynamic = want && want->dynamic && trigger;
  e.version = 0;  // place it anew
  if (!want || trigger) {
    // Triggers and bodiless colliders need a collision object of their own. One that already
    // exists is reused, since Detach has just taken it out of the world.
    if (!e.object) {
      e.object = std::make_unique<btCollisionObject>();
      e.object->setUserPointer(static_cast<WorldObject*>(&e));
      e.object->setFriction(kFriction);
    }
    // A trigger below a body is moved along by PlaceFollower, hence kinematic; without a body the
    // object counts as static.
    int flags = want ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
    if (trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    e.object->setCollisionFlags(flags);
    // The forced variant is needed because setActivationState does not leave DISABLE_DEACTIVATION,
    // which a reused object may still carry.
    e.object->forceActivationState(want ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
    if (want) InsertBySeq(want->triggers, &e);
  } else {
    // A solid acts through its body's shape, so its own object goes; Detach has already removed it
    // from the world.
    e.object.reset();
    InsertBySeq(want->solids, &e);
    want->needsShape = true;
  }
  // Such a shape is built differently for dynamic and other bodies, so one built for the other
  // kind cannot be kept.
  if (e.collider->ShapeDependsOnBodyType() && e.builtDynamic != (want && want->dynamic)) e.needsShape = true;
  e.attached = true;
}

// ---- colliders ----

// The collider's pose in its body's object frame, from local poses only, so
// that it stays bit-identical while the body moves.
btTransform PhysicsWorld::Impl::RelativeToBody(const ColliderEntry& e) {
  // Climbs from the collider to the body, applying each local scale, rotation and position in
  // turn; the body's own scale comes last. A child at local (0, 1, 0) below a body of scale 2 ends
  // at (0, 2, 0). A collider on the body's own object skips the loop and starts from identity.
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

void PhysicsWorld::Impl::PlaceFollower(ColliderEntry& e) {
  if (!e.object || !e.body || !e.shape) return;
  btTransform w;
  // Bullet's body pose sits at the mass centre, so -com leads back to the object's origin before
  // `relative` applies. With com (0, 1, 0) and an unrotated body at height 5, the origin is at
  // height 4. While a rebuild is due, com may be out of date and the transform is used instead.
  if (e.body->inWorld && !e.body->needsShape) {
    w = e.body->body->getWorldTransform() * Translation(-e.body->com) * e.relative;
  } else {
    w = ObjectPose(*e.body->transform) * e.relative;
  }
  e.object->setWorldTransform(w);
  if (e.inWorld) world.updateSingleAabb(e.object.get());
}

void PhysicsWorld::Impl::UpdateSolidChild(ColliderEntry& e) {
  BodyEntry& b = *e.body;
  if (b.needsShape) return;
  if (!b.compound || e.slot < 0) {
    b.needsShape = true;  // it moved off the body's origin: the body needs a compound now
    return;
  }
  // Moves the one child in place, which spares a full rebuild; com keeps its value from the last
  // RebuildBody.
  b.compound->updateChildTransform(e.slot, Translation(-b.com) * e.relative);
  if (b.inWorld) {
    world.updateSingleAabb(b.body.get());
    b.body->activate(true);
  }
}

// Handles a change within part of a shape: refreshes the bounds in the broadphase, then wakes
// bodies near the changed box. The box is in the shape's own frame and is carried into the world
// by the pose.
void PhysicsWorld::Impl::FlushRegion(ColliderEntry& e) {
  e.regionPending = false;
  if (!e.shape) return;
  btTransform pose;
  if (e.object) {
    if (!e.inWorld) return;
    world.updateSingleAabb(e.object.get());
    pose = e.object->getWorldTransform();
  } else if (e.body && e.body->inWorld) {
    BodyEntry& b = *e.body;
    // Setting the child's transform to its present value looks idle, but makes the compound read
    // the child's bounds again.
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

void PhysicsWorld::Impl::UpdateCollider(ColliderEntry& e, bool step) {
  const Transform& t = *e.transform;
  // Read once at the start and stored at the end, as the mark of the pose this update worked from.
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
      // The body's Bullet shape may still point at the old shape until RebuildBody runs later in
      // the same Sync, so it is parked, not freed.
      if (e.shape) graveyard.push_back(std::move(e.shape));
      e.shape = e.collider->BuildShape(scale, dynamic);
      // A freshly built shape makes a pending partial refresh needless.
      e.regionPending = false;
      if (e.body && !e.object) e.body->needsShape = true;
    }
  }
  if (step) {
    int layer = e.collider->gameObject().layer;
    if (layer != e.layer) {
      e.layer = layer;
      // A solid has no object here; its pairs go by the layer of its body, which Sync checks
      // separately.
      if (e.object && e.inWorld) RefreshPairs(e.object.get());
    }
  }
  // An object outside the world is placed even if its transform did not change, because it is
  // about to be added below.
  if (moved || rebuilt || (e.object && !e.inWorld)) {
    if (e.body) {
      btTransform rel = RelativeToBody(e);
      // When just the body moved, the relative pose comes out identical and the body's shape is
      // left alone.
      if (!SameTransform(rel, e.relative) || rebuilt) {
        e.relative = rel;
        if (!e.object) UpdateSolidChild(e);
      }
      PlaceFollower(e);
    } else if (e.object && e.shape) {
      btTransform w = ObjectPose(t) * e.shape->offset;
      if (!SameTransform(w, e.object->getWorldTransform()) || !e.inWorld) {
        // Wakes bodies at the old place before the move and at the new place after it; an object
        // not yet in the world has no old place to wake.
        if (e.inWorld) WakeAround(e.object.get());
        e.object->setWorldTransform(w);
        if (e.inWorld) {
          world.updateSingleAabb(e.object.get());
          WakeAround(e.object.get());
        }
      }
    }
  }
  // Shape, pose and layer are all set before the object is added, since Bullet takes the bounds
  // and asks the pair filter from them. A collider whose shape is null stays out of the world.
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

void PhysicsWorld::Impl::ApplySettings(BodyEntry& b) {
  // Copies the Rigidbody's settings to Bullet. It reads the collision shape, the compound and the
  // slots, so RebuildBody calls it after those are set.
  Rigidbody& rb = *b.rb;
  btRigidBody& body = *b.body;
  b.dynamic = !rb.kinematic_;
  for (ColliderEntry* e : b.triggers) e->dynamic = b.dynamic;
  int flags = body.getCollisionFlags() &
              ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
  if (!b.dynamic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  // Bullet calls its contact-added callback just for contacts where an object carries this flag; a
  // body with a single collider does not ask for it.
  if (b.compound && b.slots.size() > 1) flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  body.setCollisionFlags(flags);
  if (b.dynamic) {
    // Bullet treats mass 0 as immovable, so a dynamic body gets a tiny positive mass at least.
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
  // A set freeze bit gives factor 0 on that axis, which cancels velocity changes from forces and
  // impulses along it.
  body.setLinearFactor(
      btVector3(c & kFreezePositionX ? 0 : 1, c & kFreezePositionY ? 0 : 1, c & kFreezePositionZ ? 0 : 1));
  body.setAngularFactor(
      btVector3(c & kFreezeRotationX ? 0 : 1, c & kFreezeRotationY ? 0 : 1, c & kFreezeRotationZ ? 0 : 1));
  // Bullet scales velocity by (1 - damping)^dt, so this form yields exp(-drag * dt). Drag 1 gives
  // damping of about 0.632 and leaves about 37% of the speed after one second. Negative drag
  // counts as 0.
  body.setDamping(1 - std::exp(-std::max(rb.drag_, 0.f)), 1 - std::exp(-std::max(rb.angularDrag_, 0.f)));
  if (rb.useGravity_) {
    body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    body.setGravity(gravity);
  } else {
    // Without this flag Bullet would put the world's gravity back on the body when it is added or
    // when the world's gravity changes.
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
    // Scales the sweep to the thinnest side: bounds of 1 x 0.2 x 2 give 0.2, so sweeping starts at
    // 0.1 of motion per step with a sphere of radius 0.08. The floor of 0.01 keeps flat shapes
    // from getting a zero threshold, which would turn sweeping off.
    btScalar smallest = std::max(btScalar(0.01), std::min(size.x(), std::min(size.y(), size.z())));
    body.setCcdMotionThreshold(smallest * 0.5f);
    body.setCcdSweptSphereRadius(smallest * 0.4f);
  } else {
    body.setCcdMotionThreshold(0);
  }
}

// Averages the centres of the parts' bounds, weighted by volume: volume 1 at x = 0 and volume 3 at
// x = 4 give x = 3. The small floor on the weight lets shapes without volume count; with no shapes
// the result is the origin.
btVector3 PhysicsWorld::Impl::AutoCenter(const BodyEntry& b) const {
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

// Puts the body's Bullet shape together from its solids and adds the body to the world anew. The
// parts' shapes and relative poses must be current, which is why Sync updates colliders first.
void PhysicsWorld::Impl::RebuildBody(BodyEntry& b) {
  b.needsShape = false;
  Rigidbody& rb = *b.rb;
  std::vector<ColliderEntry*> parts;
  for (ColliderEntry* e : b.solids)
    if (e->shape) parts.push_back(e);
  // Also clears the slots of solids without a shape, so that no stale child index survives.
  for (ColliderEntry* e : b.solids) e->slot = -1;

  if (rb.customCenterOfMass_) {
    b.com = ToBt(AbsScale(*b.transform) * rb.centerOfMass_);
  } else if (parts.size() == 1) {
    btVector3 mn, mx;
    // Measured in the shape's own frame and then carried over by the relative pose, so an
    // unrotated, centred shape lands exactly on the mass centre and can pass the test below.
    parts[0]->shape->shape->getAabb(btTransform::getIdentity(), mn, mx);
    b.com = parts[0]->relative * ((mn + mx) * btScalar(0.5));
  } else {
    b.com = AutoCenter(b);
  }

  btCollisionShape* shape = &b.empty;
  std::unique_ptr<btCompoundShape> compound;
  // A centred box at relative (0, 1, 0) has com (0, 1, 0), which leaves identity: the box serves
  // as the body's shape directly. A rotated or off-centre part needs a compound to hold its pose.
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
  // With a compound, slots[i] is child i, the order in which ForEachCollider walks them.
  b.slots = parts;

  btRigidBody& body = *b.body;
  if (b.inWorld) {
    // Taken out before the shape changes, because Bullet's cached pairs hold collision algorithms
    // made for the old shape.
    world.removeRigidBody(&body);
    b.inWorld = false;
  }
  body.setCollisionShape(shape);
  // Frees the old compound, so it has to follow setCollisionShape, which stops the body from
  // pointing at it.
  b.compound = std::move(compound);
  ApplySettings(b);
  btTransform pose = ObjectPose(*b.transform) * Translation(b.com);
  body.setWorldTransform(pose);
  // Bullet derives a kinematic body's velocity from the gap between these two poses; setting both
  // keeps a rebuild from looking like motion.
  body.setInterpolationWorldTransform(pose);
  b.layer = rb.gameObject().layer;
  world.addRigidBody(&body, btBroadphaseProxy::AllFilter, btBroadphaseProxy::AllFilter);
  b.inWorld = true;
  body.activate(true);
  b.version = b.transform->version();
  // Followers are placed from com and the body's pose, both of which have just changed.
  for (ColliderEntry* e : b.triggers) PlaceFollower(*e);
}

void PhysicsWorld::Impl::MoveBodyToTransform(BodyEntry& b) {
  btRigidBody& body = *b.body;
  btTransform pose = ObjectPose(*b.transform) * Translation(b.com);
  body.setWorldTransform(pose);
  // A kinematic body moves there over the next step (pushing what is in the
  // way); a dynamic one is put there and keeps its velocity.
  if (b.dynamic) body.setInterpolationWorldTransform(pose);
  body.activate(true);
  // Queries can follow SyncTransforms without a step in between, so the bounds are brought up to
  // date at once.
  world.updateSingleAabb(&body);
  b.version = b.transform->version();
  for (ColliderEntry* e : b.triggers) PlaceFollower(*e);
}

// ---- sync ----

void PhysicsWorld::Impl::Sync(bool step) {
  // The order matters: attaching may ask for new shapes or a new body shape, collider updates
  // produce the shapes and relative poses, and RebuildBody then consumes them.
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
    // RebuildBody has already stored the current layer, so a body rebuilt above is not refreshed a
    // second time.
    if (step && b->rb->gameObject().layer != b->layer) {
      b->layer = b->rb->gameObject().layer;
      RefreshPairs(b->body.get());
    }
  }
  // By now the bodies that used replaced shapes have been rebuilt, so nothing in them points here
  // any more.
  graveyard.clear();
}

// ---- step ----

void PhysicsWorld::Impl::Step(float dt) {
  Sync(true);
  if (colliders.empty() && bodies.empty()) return;
  // Kept from before the step because the solver changes velocities while it resolves contacts.
  for (BodyEntry* b : bodies) b->velocityBeforeStep = b->body->getLinearVelocity();
  PrepareWheels(dt);
  // With 0 substeps Bullet advances by exactly dt in one go, with no leftover time and no
  // interpolated poses.
  world.stepSimulation(dt, 0, dt);
  FinishWheels();
  // Precedes the events, so handlers see the new poses and their own transform writes are not
  // overwritten by this step.
  WriteBack();
  DeliverEvents();
}

void PhysicsWorld::Impl::WriteBack() {
  for (BodyEntry* b : bodies) {
    // Kinematic bodies follow their transforms, never the reverse, and sleeping ones have not
    // moved.
    if (!b->dynamic || !b->inWorld || !b->body->isActive()) continue;
    btTransform pose = b->body->getWorldTransform() * Translation(-b->com);
    b->transform->SetPositionAndRotation(FromBt(pose.getOrigin()), FromBt(pose.getRotation()));
    // Marks the write as the world's own; otherwise the next Sync would take it for a move from
    // outside and put the body there again.
    b->version = b->transform->version();
    // Colliders on the body's own object share its transform and so its version. Those further
    // down go through UpdateCollider next time and find their relative pose unchanged.
    for (ColliderEntry* e : b->solids)
      if (e->transform == b->transform) e->version = b->version;
    for (ColliderEntry* e : b->triggers) {
      PlaceFollower(*e);
      if (e->transform == b->transform) e->version = b->version;
    }
  }
}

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
    // These bodies keep the zero gravity that ApplySettings gave them.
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
  // Both masks are changed, so the order of the layers does not matter: for 3 and 5, bit 5 of mask
  // 3 and bit 3 of mask 5. With a == b both references name the same mask, which works as well.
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
  // Pairs that exist, or were refused, were judged by the old masks, so all objects are filtered
  // again.
  for (int i = 0; i < objects.size(); ++i) impl_->RefreshPairs(objects[i]);
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
  // Layers out of range are reported as not ignored, without an error.
  if (a < 0 || a >= kLayers || b < 0 || b >= kLayers) return false;
  return !((impl_->layerMask[a] >> b) & 1u);
}

void PhysicsWorld::IgnoreCollision(Collider& a, Collider& b, bool ignore) {
  if (&a == &b) return;
  auto key = Ordered(a.creationSequence(), b.creationSequence());
  // Leaves when the set did not change, which spares the refresh. Keys are creation sequences, so
  // a pair can be set before either collider is registered.
  if (ignore ? !impl_->ignored.insert(key).second : impl_->ignored.erase(key) == 0) return;
  if (a.entry()) impl_->RefreshPairs(impl_->ObjectOf(*a.entry()));
  if (b.entry()) impl_->RefreshPairs(impl_->ObjectOf(*b.entry()));
}

bool PhysicsWorld::GetIgnoreCollision(const Collider& a, const Collider& b) const {
  return impl_->ignored.count(Ordered(a.creationSequence(), b.creationSequence())) > 0;
}

// Passing false leaves layer changes for the next step to pick up.
void PhysicsWorld::SyncTransforms() {
  impl_->Sync(false);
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
  // Sorted by creation sequence, so the order in which components register does not affect the
  // order of processing.
  w.colliders.insert(
      std::lower_bound(w.colliders.begin(), w.colliders.end(), e, [](auto* x, auto* y) { return x->seq < y->seq; }), e);
  w.bySeq[e->seq] = e;
  // Makes the next Sync look for colliders to attach; no Bullet object is made here.
  w.attachPending = true;
}

void PhysicsWorld::RemoveCollider(Collider& c) {
  Impl& w = *impl_;
  ColliderEntry* e = c.entry_;
  if (!e) {
    w.ForgetPairsOf(c.creationSequence());
    return;
  }
  // The body is rebuilt at once, not at the next Sync: its Bullet shape still refers to the shape
  // that is deleted with the entry below.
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
  // No motion state is given, since WriteBack copies poses to the transforms itself.
  btRigidBody::btRigidBodyConstructionInfo info(rb.mass(), nullptr, &b->empty);
  info.m_friction = kFriction;
  info.m_linearSleepingThreshold = kSleepLinear;
  info.m_angularSleepingThreshold = kSleepAngular;
  b->body = std::make_unique<btRigidBody>(info);
  b->body->setUserPointer(static_cast<WorldObject*>(b));
  // Velocities set before the body existed are handed over once and then cleared.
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
  // Iterates over a copy because Detach erases from the body's trigger list.
  for (ColliderEntry* e : std::vector<ColliderEntry*>(b->triggers)) w.Detach(*e);
  // Solids have no object in the world and this body is going away, so unlinking them is enough.
  // Their shapes stay with their entries for the next attachment.
  for (ColliderEntry* e : b->solids) {
    e->body = nullptr;
    e->owner = nullptr;
    e->slot = -1;
    e->attached = false;
  }
  // Colliders that were under this body may now belong to one higher up, or to none and become
  // static.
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
    // These shapes are replaced at the next Sync; the rebuild below still works with the present
    // ones.
    for (ColliderEntry* e : b->solids)
      if (e->collider->ShapeDependsOnBodyType()) e->needsShape = true;
    impl_->RebuildBody(*b);
    return;
  }
  // A body outside the world needs nothing now, because RebuildBody applies the settings before
  // adding it.
  if (b->inWorld) impl_->ApplySettings(*b);
}

void PhysicsWorld::BodyShapeChanged(Rigidbody& rb) {
  if (rb.entry_) rb.entry_->needsShape = true;
}

void PhysicsWorld::BodyReparented(Rigidbody& rb) {
  if (!rb.entry_) return;
  // A new parent can change which body is nearest for colliders in the moved branch. All are
  // flagged, and Attach skips those whose answer stays the same.
  for (ColliderEntry* e : impl_->colliders) e->needsAttach = true;
  impl_->attachPending = true;
}

}  // namespace engine::physics
