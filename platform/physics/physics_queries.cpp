// Queries: rays, sphere casts and overlaps, answered from the broadphase and
// Bullet's single-object tests so that results come in a fixed order.
#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btAabbUtil2.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/physics/collider.h"
#include "platform/physics/compound_collider.h"
#include "platform/physics/mesh_collider.h"
#include "platform/physics/physics_world_impl.h"
#include "platform/physics/world_entries.h"

namespace engine::physics {

using namespace detail;

namespace {

// A ray or cast counts as starting inside a shape below this signed distance.
constexpr float kInsideTolerance = -1e-5f;

// Gathers the objects whose broadphase boxes the ray crosses and leaves the exact tests to the
// caller. The constructor fills the fields that Bullet's tree walk reads; it normalizes to - from,
// so the two ends must differ.
struct RayCollector : btBroadphaseRayCallback {
  std::vector<btCollisionObject*> objects;
  RayCollector(const btVector3& from, const btVector3& to) {
    btVector3 dir = (to - from).normalized();
    // A zero component gets a huge inverse instead of a division by zero, so the box test still
    // works for rays along an axis. A ray pointing straight down gives the inverses (large, -1,
    // large) and the signs 0, 1, 0.
    for (int i = 0; i < 3; ++i) m_rayDirectionInverse[i] = dir[i] == btScalar(0) ? BT_LARGE_FLOAT : 1 / dir[i];
    m_signs[0] = m_rayDirectionInverse[0] < 0;
    m_signs[1] = m_rayDirectionInverse[1] < 0;
    m_signs[2] = m_rayDirectionInverse[2] < 0;
    // As dir has unit length, this is the ray's length: boxes entered beyond it are not collected.
    m_lambda_max = dir.dot(to - from);
  }
  bool process(const btBroadphaseProxy* proxy) override {
    objects.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
};

// Whether two shapes touch, from the closest points a collision algorithm finds.
struct TouchResult : btManifoldResult {
  // Set by addContactPoint, which stores no contact, so a result made for one pair needs no
  // manifold.
  bool touching = false;
  TouchResult(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b) : btManifoldResult(a, b) {}
  void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override {
    // The depth is a signed distance: negative when the shapes overlap, positive when they are
    // apart. Closest-point algorithms may also report separated pairs, so 0.02 must leave the flag
    // alone, while exactly 0 counts as touching.
    if (depth <= 0) touching = true;
  }
};

// Collects the child indices that a compound's tree keeps in its leaves. They come in tree order,
// so callers sort them.
struct LeafCollector : btDbvt::ICollide {
  std::vector<int> indices;
  void Process(const btDbvtNode* leaf) override { indices.push_back(leaf->dataAsInt); }
};

// The shape's child an index names, with its world pose; the shape itself for -1.
const btCollisionShape* ChildAt(const btCollisionShape* shape, const btTransform& world, int index,
                                btTransform& childWorld) {
  // Set before any return, so that a shape that is not a compound comes back with a usable pose
  // whatever the index.
  childWorld = world;
  if (!shape->isCompound()) return shape;
  auto* compound = static_cast<const btCompoundShape*>(shape);
  // A compound has no child for -1 or for an index past its end. The null result must be checked;
  // PointInside takes it as not inside.
  if (index < 0 || index >= compound->getNumChildShapes()) return nullptr;
  childWorld = world * compound->getChildTransform(index);
  return compound->getChildShape(index);
}

bool PointInside(const btVector3& point, const btCollisionShape* shape, const btTransform& world) {
  // A signed distance needs a volume. Meshes and other shapes that are not convex have no inside
  // here, so a ray starting near them skips nothing.
  if (!shape || !shape->isConvex()) return false;
  btGjkEpaSolver2::sResults r;
  // The point is a sphere of radius 0 measured against the shape, negative inside. With the
  // tolerance, a start on the surface still counts as outside: -0.000001 is outside, -0.001 is
  // inside.
  return btGjkEpaSolver2::SignedDistance(point, 0, static_cast<const btConvexShape*>(shape), world, r) <
         kInsideTolerance;
}

// One collider's nearest ray hit, skipping children the ray starts inside.
struct ColliderRayCallback : btCollisionWorld::RayResultCallback {
  btVector3 from;
  const btCollisionShape* shape;
  btTransform world;
  btVector3 normal{0, 0, 0};
  // The child of a compound or the triangle of a mesh, or -1 when Bullet gives no part.
  int child = -1;
  bool hit = false;
  ColliderRayCallback(const btVector3& f, const btCollisionShape* s, const btTransform& w, float limit)
      : from(f), shape(s), world(w) {
    // Bullet drops hits beyond this fraction of the ray. Passing 1 allows the whole ray; passing
    // an earlier hit's fraction looks only for something nearer.
    m_closestHitFraction = limit;
    // Triangles seen from behind are not hit, and convex shapes are cast with GJK instead of
    // Bullet's default subsimplex cast.
    m_flags = btTriangleRaycastCallback::kF_FilterBackfaces | btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
  }
  // The mask and the trigger choice go to ForEachCollider before the cast, so nothing is refused
  // here.
  bool needsCollision(btBroadphaseProxy*) const override { return true; }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    // For a compound, Bullet puts the child's index into the triangle index, which is why one
    // field serves both cases.
    int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    btTransform childWorld;
    const btCollisionShape* s = ChildAt(shape, world, shape->isCompound() ? index : -1, childWorld);
    // Returning the unchanged limit drops this hit without shortening the ray. If the ray starts
    // inside child 0 and meets child 2 at 0.4, child 0 is passed over and child 2 is still
    // recorded.
    if (PointInside(from, s, childWorld)) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    normal = normalInWorldSpace ? r.m_hitNormalLocal : world.getBasis() * r.m_hitNormalLocal;
    child = index;
    hit = true;
    return r.m_hitFraction;
  }
};

}  // namespace

bool PhysicsWorld::Impl::HitTriggers(QueryTriggerInteraction q) const {
  // An explicit choice in the query wins; the world's setting counts only for UseGlobal.
  return q == QueryTriggerInteraction::UseGlobal ? queriesHitTriggers : q == QueryTriggerInteraction::Collide;
}

// A finite ray end: an endless (or huge) ray stops past the far side of the
// world's bounds (widened by a swept sphere's radius), where nothing lies; a
// longer one loses Bullet's precision and misses what is near.
btScalar PhysicsWorld::Impl::RayLength(const btVector3& origin, float maxDistance, float radius) {
  btVector3 mn, mx;
  broadphase.getBroadphaseAabb(mn, mx);
  btScalar far = 0;
  // The bits of i pick each corner: 5 is binary 101, so max x, min y, max z. The farthest corner
  // bounds the distance to everything in the box, even when the origin lies outside it.
  for (int i = 0; i < 8; ++i) {
    btVector3 corner(i & 1 ? mx.x() : mn.x(), i & 2 ? mx.y() : mn.y(), i & 4 ? mx.z() : mn.z());
    far = std::max(far, (corner - origin).length());
  }
  // With the farthest corner 50 away and a radius of 0.5, an endless ray is cut to 51.5, while a
  // maxDistance of 10 stays 10. Hit fractions refer to this length and not to maxDistance.
  return std::min<btScalar>({maxDistance, far + radius + 1, 1e7f});
}

RaycastHit PhysicsWorld::Impl::ToHit(const Hit& h, btScalar length) {
  RaycastHit out;
  out.point = FromBt(h.point);
  // A normal near zero is passed on as it is, since normalizing it would divide by almost nothing.
  out.normal = FromBt(h.normal.fuzzyZero() ? h.normal : h.normal.normalized());
  // Needs the same length the cast used: a fraction of 0.25 on a ray cut to 51.5 is a distance of
  // 12.875.
  out.distance = h.fraction * length;
  out.collider = h.entry->collider;
  // The part index means different things by collider: a compound's shape index is turned into its
  // child id, a mesh's triangle index is passed through, and other colliders keep the default.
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

bool PhysicsWorld::Impl::Before(const Hit& x, const Hit& y) {
  // Equal fractions fall back to seq, so two colliders hit at 0.5 with seq 3 and 7 sort as 3, 7
  // whatever order the broadphase gave them in.
  return x.fraction != y.fraction ? x.fraction < y.fraction : x.entry->seq < y.entry->seq;
}

// Gives at most one hit for each collider visited, sorted by Before. `length` receives the length
// actually cast, which ToHit needs; when the input is refused it may be left unset, and the result
// is empty.
std::vector<PhysicsWorld::Impl::Hit> PhysicsWorld::Impl::CastRay(const Vec3& originV, const Vec3& direction,
                                                                 float maxDistance, int mask, bool triggers,
                                                                 bool nearestOnly, btScalar& length) {
  std::vector<Hit> hits;
  // Written as a negated comparison so that a NaN distance is refused too. Infinity passes,
  // because RayLength cuts it down.
  if (!IsFinite(originV) || !IsFinite(direction) || !(maxDistance >= 0)) return hits;
  btVector3 dir = ToBt(direction);
  if (dir.length2() < btScalar(1e-12)) return hits;
  dir.normalize();
  btVector3 from = ToBt(originV);
  length = RayLength(from, maxDistance);
  // With maxDistance 0 both ends would coincide, and RayCollector could not normalize their
  // difference.
  if (length <= 0) return hits;
  btVector3 to = from + dir * length;
  RayCollector candidates(from, to);
  broadphase.rayTest(from, to, candidates);
  btTransform fromT(btQuaternion::getIdentity(), from), toT(btQuaternion::getIdentity(), to);
  btScalar best = 1;
  for (btCollisionObject* o : candidates.objects) {
    ForEachCollider(o, mask, triggers, [&](ColliderEntry& e, const btCollisionShape* shape, const btTransform& pose) {
      // When only the nearest hit is wanted, the best fraction so far becomes the limit, so later
      // colliders are cut off early. Otherwise every collider starts again from 1 and finds its
      // own nearest hit.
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

bool PhysicsWorld::Impl::ShapesTouch(const btCollisionShape* query, const btTransform& queryPose,
                                     const btCollisionObject* o, const btCollisionShape* shape,
                                     const btTransform& pose) {
  // The shared queryObject is pointed at this call's shape and pose, so two calls must not run at
  // the same time.
  queryObject.setCollisionShape(const_cast<btCollisionShape*>(query));
  queryObject.setWorldTransform(queryPose);
  btCollisionObjectWrapper wq(nullptr, query, &queryObject, queryPose, -1, -1);
  // The wrapper carries the collider's own pose, which can differ from the object's when the shape
  // is one part of a body.
  btCollisionObjectWrapper wc(nullptr, shape, o, pose, -1, -1);
  btCollisionAlgorithm* algo = queryDispatcher.findAlgorithm(&wq, &wc, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
  // Without an algorithm for this pair of shapes, the answer is that they do not touch.
  if (!algo) return false;
  TouchResult result(&wq, &wc);
  algo->processCollision(&wq, &wc, world.getDispatchInfo(), &result);
  // The dispatcher built the algorithm in its own storage, so it is destroyed by hand first and
  // its memory handed back after; a plain delete would be wrong here.
  algo->~btCollisionAlgorithm();
  queryDispatcher.freeCollisionAlgorithm(algo);
  return result.touching;
}

// Whether a query shape (with world bounds mn..mx) touches a collider's shape;
// a compound is searched through its own tree, child by child.
bool PhysicsWorld::Impl::Touches(const btCollisionShape* query, const btTransform& queryPose, const btVector3& mn,
                                 const btVector3& mx, const btCollisionObject* o, const btCollisionShape* shape,
                                 const btTransform& pose) {
  if (!shape->isCompound()) return ShapesTouch(query, queryPose, o, shape, pose);
  auto* compound = static_cast<const btCompoundShape*>(shape);
  btVector3 lmn, lmx;
  // Turning the box into the compound's space can make it larger but never misses a child; the
  // exact test sorts out the extra ones.
  btTransformAabb(mn, mx, 0, pose.inverse(), lmn, lmx);
  LeafCollector leaves;
  // A compound may have no tree, or an empty one; then every child becomes a candidate.
  if (const btDbvt* tree = compound->getDynamicAabbTree(); tree && tree->m_root) {
    tree->collideTV(tree->m_root, btDbvtVolume::FromMM(lmn, lmx), leaves);
  } else {
    for (int i = 0; i < compound->getNumChildShapes(); ++i) leaves.indices.push_back(i);
  }
  std::sort(leaves.indices.begin(), leaves.indices.end());
  for (int i : leaves.indices) {
    btTransform childPose = pose * compound->getChildTransform(i);
    // The recursion handles compounds inside compounds. The query box stays in world space, as
    // each level converts it with its own pose. The first touching child ends the search.
    if (Touches(query, queryPose, mn, mx, o, compound->getChildShape(i), childPose)) return true;
  }
  return false;
}

// Returns the touching entries by seq. With `any` set the search stops at the first one found, so
// the result holds at most one entry, and which one depends on the broadphase order.
std::vector<ColliderEntry*> PhysicsWorld::Impl::Overlap(const btConvexShape& query, const btTransform& pose, int mask,
                                                        bool triggers, bool any, const ColliderFilter* skip) {
  std::vector<ColliderEntry*> out;
  btVector3 mn, mx;
  query.getAabb(pose, mn, mx);
  AabbCollector candidates;
  broadphase.aabbTest(mn, mx, candidates);
  for (btCollisionObject* o : candidates.objects) {
    if (any && !out.empty()) break;
    ForEachCollider(o, mask, triggers, [&](ColliderEntry& e, const btCollisionShape* shape, const btTransform& p) {
      // The lambda cannot break out of ForEachCollider, so it skips the object's remaining
      // colliders here, while the check in the loop skips the remaining objects.
      if (any && !out.empty()) return;
      if (skip && (*skip)(*e.collider)) return;
      btVector3 smn, smx;
      shape->getAabb(p, smn, smx);
      // The broadphase box covers a whole body. A collider at its far end may lie well away from
      // the query, and this cheap test spares it the exact one.
      if (!TestAabbAgainstAabb2(mn, mx, smn, smx)) return;
      if (Touches(&query, pose, mn, mx, o, shape, p)) out.push_back(&e);
    });
  }
  std::sort(out.begin(), out.end(), [](auto* x, auto* y) { return x->seq < y->seq; });
  return out;
}

// ---- PhysicsWorld ----

bool PhysicsWorld::Raycast(const Vec3& origin, const Vec3& direction, RaycastHit* hit, float maxDistance, int layerMask,
                           QueryTriggerInteraction triggers) {
  // Must come before the cast, which reads the broadphase boxes and the poses of the objects.
  impl_->Sync(false);
  btScalar length = 0;
  auto hits = impl_->CastRay(origin, direction, maxDistance, layerMask, impl_->HitTriggers(triggers), true, length);
  if (hits.empty()) return false;
  // The caller's hit is written only on success; after a miss it keeps its old contents.
  if (hit) *hit = Impl::ToHit(hits[0], length);
  return true;
}

// Lists the nearest hit of each collider from near to far, not every surface the ray passes
// through. All hits share one cast length, so their distances compare directly.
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
  // The radius lengthens an endless cast, so the sphere can pass wholly beyond the world's far
  // side.
  btScalar length = w.RayLength(from, maxDistance, radius);
  btVector3 to = from + dir * length;
  btSphereShape sphere(radius);
  btTransform fromT(btQuaternion::getIdentity(), from), toT(btQuaternion::getIdentity(), to);
  btVector3 r(radius, radius, radius);
  RayCollector candidates(from, to);
  // The ray follows the sphere's centre, so the boxes are widened by the radius. With radius 0.5,
  // a box 0.4 beside the centre line is still found.
  w.broadphase.rayTest(from, to, candidates, -r, r);

  // The sphere's counterpart of ColliderRayCallback. It also keeps the object and the start pose,
  // because it must test whether the sphere already touches the part that was hit.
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
      // As with rays, the old limit is returned so that parts farther along are still considered.
      if (atStart) return m_closestHitFraction;
      m_closestHitFraction = r.m_hitFraction;
      normal = normalInWorldSpace ? r.m_hitNormalLocal : pose.getBasis() * r.m_hitNormalLocal;
      // Taken over without a transform, since Bullet gives it in world space despite its name.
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
                        // After the first hit, later colliders are swept only up to the best
                        // fraction so far.
                        Cast cb(w, o, shape, pose, sphere, fromT, found ? best.fraction : 1);
                        btCollisionWorld::objectQuerySingle(&sphere, fromT, toT, o, shape, pose, cb, 0);
                        if (!cb.hit) return;
                        Impl::Hit h{&e, cb.m_closestHitFraction, cb.normal, cb.point, cb.child};
                        if (!found || Impl::Before(h, best)) best = h;
                        found = true;
                      });
  }
  if (!found) return false;
  // The distance is how far the sphere's centre travelled, not how far the contact is. A sphere of
  // radius 0.5 moving straight at a wall 10 away reports about 9.5, with the point on the wall.
  if (hit) {
    *hit = Impl::ToHit(best, length);
    hit->point = FromBt(best.point);
  }
  return true;
}

namespace {
// Keeps the order of the entries, so overlap results stay sorted by seq.
std::vector<Collider*> Colliders(const std::vector<ColliderEntry*>& entries) {
  std::vector<Collider*> out;
  out.reserve(entries.size());
  for (ColliderEntry* e : entries) out.push_back(e->collider);
  return out;
}
}  // namespace

std::vector<Collider*> PhysicsWorld::OverlapSphere(const Vec3& center, float radius, int layerMask,
                                                   QueryTriggerInteraction triggers, const ColliderFilter* skip) {
  impl_->Sync(false);
  // Unlike a cast's distance, the radius is not cut down anywhere, so infinity is refused along
  // with NaN and negative values.
  if (!IsFinite(center) || !(radius >= 0) || !std::isfinite(radius)) return {};
  btSphereShape sphere(radius);
  btTransform pose(btQuaternion::getIdentity(), ToBt(center));
  return Colliders(impl_->Overlap(sphere, pose, layerMask, impl_->HitTriggers(triggers), false, skip));
}

std::vector<Collider*> PhysicsWorld::OverlapCapsule(const Vec3& p0, const Vec3& p1, float radius, int layerMask,
                                                    QueryTriggerInteraction triggers) {
  impl_->Sync(false);
  if (!IsFinite(p0) || !IsFinite(p1) || !(radius >= 0) || !std::isfinite(radius)) return {};
  Vec3 axis = p1 - p0;
  float height = glm::length(axis);
  // Bullet's capsule height is the distance between the centres of its two caps, so the segment's
  // length fits without adding the radius.
  btCapsuleShape capsule(radius, height);
  // Equal end points would divide by zero; they give a capsule of height 0, which is a sphere and
  // needs no rotation. For (0,0,0) and (0,2,0) the height is 2 and the centre (0,1,0).
  Quat rot = height > 0.f ? FromToRotation(kVecUp, axis / height) : kQuatIdentity;
  btTransform pose(ToBt(rot), ToBt((p0 + p1) * 0.5f));
  return Colliders(impl_->Overlap(capsule, pose, layerMask, impl_->HitTriggers(triggers), false));
}

bool PhysicsWorld::CheckSphere(const Vec3& center, float radius, int layerMask, QueryTriggerInteraction triggers) {
  impl_->Sync(false);
  if (!IsFinite(center) || !(radius >= 0) || !std::isfinite(radius)) return false;
  btSphereShape sphere(radius);
  btTransform pose(btQuaternion::getIdentity(), ToBt(center));
  // Passes `any` as true, so the search ends at the first touching collider instead of listing
  // them all.
  return !impl_->Overlap(sphere, pose, layerMask, impl_->HitTriggers(triggers), true).empty();
}

}  // namespace engine::physics
