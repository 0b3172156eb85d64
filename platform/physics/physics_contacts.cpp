// Contact and trigger events: after each step the touching pairs are read off
// Bullet's manifolds, compared with the previous step's, and delivered to the
// components of both colliders' objects (and their bodies').
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/physics/collider.h"
#include "platform/physics/collision.h"
#include "platform/physics/physics_world_impl.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/world_entries.h"
#include "platform/scene/scene_object.h"

namespace engine::physics {

using namespace detail;

namespace {

// Which outer child of each object a contact point belongs to: the compound
// of a body with several colliders nests their shapes, and Bullet's own child
// index is the innermost one.
int OuterChildIndex(const btCollisionObjectWrapper* w) {
  // A shape without a parent has no outer child. Otherwise the climb stops one level below the
  // root: for box 7 inside the second collider of a body the wrappers run root, 1, 7, and the
  // answer is 1.
  if (!w || !w->m_parent) return -1;
  while (w->m_parent->m_parent) w = w->m_parent;
  return w->m_index;
}

// Reuses the part id fields of the point to carry the outer indices to DeliverEvents, which hands
// them to ColliderAt. Bullet calls it only when one of the two objects has the custom material
// callback flag.
bool RecordOuterChild(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                      const btCollisionObjectWrapper* w1, int, int) {
  cp.m_partId0 = OuterChildIndex(w0);
  cp.m_partId1 = OuterChildIndex(w1);
  return false;
}

}  // namespace

void PhysicsWorld::Impl::InstallContactCallback() {
  // rubble:shared-static Bullet's contact callback is one process-wide pointer; every peer installs the same function.
  static std::once_flag once;
  std::call_once(once, [] { gContactAddedCallback = &RecordOuterChild; });
}

ColliderEntry* PhysicsWorld::Impl::ColliderAt(const btCollisionObject* o, int part) const {
  WorldObject* w = ObjectInfo(o);
  if (!w) return nullptr;
  if (w->kind == ObjectKind::Collider) return static_cast<ColliderEntry*>(w);
  auto* b = static_cast<BodyEntry*>(w);
  if (b->slots.empty()) return nullptr;
  // With a single collider the recorded index may be a child or triangle of that collider's own
  // shape, so it must not be used as a slot.
  if (b->slots.size() == 1) return b->slots[0];
  return part >= 0 && size_t(part) < b->slots.size() ? b->slots[size_t(part)] : nullptr;
}

// The solver has already changed the body's current velocity by the time events go out, hence the
// stored one. A collider without a body counts as at rest.
Vec3 PhysicsWorld::Impl::VelocityBefore(const ColliderEntry& e) {
  return e.body ? FromBt(e.body->velocityBeforeStep) : Vec3(0.f);
}

// Works in three stages: gather the touching pairs into a sorted map, compare it with the last
// step's to list the events, then call the hooks. The event list is complete before the first hook
// runs, so hooks that change the world cannot disturb the comparison.
void PhysicsWorld::Impl::DeliverEvents() {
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
      // The lower seq is A, whichever order Bullet used: body 0 with seq 7 and body 1 with seq 3
      // give key {3, 7}. Bullet's normal points from its second body to its first, so a swap must
      // also negate it to keep it pointing towards A.
      bool flip = a->seq > b->seq;
      if (flip) std::swap(a, b);
      bool trigger = a->collider->isTrigger() || b->collider->isTrigger();
      // A trigger is entered on overlap, not on the near miss Bullet already keeps.
      if (trigger && pt.getDistance() > 0) continue;
      // Creates the entry on the first point; further points and manifolds of the same two
      // colliders add to it, so a pair gets one event per step.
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
  // Walks both sorted maps side by side. If 1-2 and 1-5 touched before and 1-5 and 3-4 touch now,
  // 1-2 exits, 1-5 stays and 3-4 enters.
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
  // Updated before any hook runs, so pairs that a hook drops through ForgetPairsOf stay dropped.
  touching.clear();
  for (auto& [key, pc] : now) touching.emplace(key, pc.trigger);

  static const PairContact kNoContact;
  for (const PairEvent& ev : events) {
    // An ended pair is absent from now and gets the empty contact. A solid pair that became a
    // trigger is present but has no points, so its collision exit is empty too.
    auto found = now.find(ev.key);
    const PairContact& pc = found == now.end() ? kNoContact : found->second;
    Deliver(ev.key.a, ev.key.b, ev, pc, true);
    Deliver(ev.key.b, ev.key.a, ev, pc, false);
  }
}

ColliderEntry* PhysicsWorld::Impl::Lookup(uint64_t seq) const {
  auto it = bySeq.find(seq);
  return it == bySeq.end() ? nullptr : it->second;
}

void PhysicsWorld::Impl::Deliver(uint64_t selfSeq, uint64_t otherSeq, const PairEvent& ev, const PairContact& pc,
                                 bool selfIsA) {
  // Looked up by seq because a hook of an earlier event may have removed either collider.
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
      // Points are stored as A sees them; B gets the mirrored view.
      for (ContactPoint& p : c.contacts) {
        p.normal = -p.normal;
        std::swap(p.thisCollider, p.otherCollider);
      }
    }
  }
  SceneObject* receivers[2] = {&self->collider->gameObject(), nullptr};
  // The body's object is added only when it differs from the collider's, or its components would
  // hear the event twice.
  if (self->body && &self->body->rb->gameObject() != receivers[0]) receivers[1] = &self->body->rb->gameObject();
  Collider* otherCollider = other->collider;
  for (SceneObject* o : receivers) {
    if (!o) continue;
    // A hook may add or remove components, so the loop runs over its own list of Refs and skips
    // those that have become null.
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

// Exit events are derived from touching, so a pair erased here raises none; if it is found
// touching at the next step it enters anew.
void PhysicsWorld::Impl::ForgetPairsOf(uint64_t seq) {
  for (auto it = touching.begin(); it != touching.end();)
    it = (it->first.a == seq || it->first.b == seq) ? touching.erase(it) : std::next(it);
  for (auto it = ignored.begin(); it != ignored.end();)
    it = (it->first == seq || it->second == seq) ? ignored.erase(it) : std::next(it);
}

}  // namespace engine::physics
