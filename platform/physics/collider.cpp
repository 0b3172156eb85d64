/*
 * Keeps a collider's place in the physics world in step with its component's life. Enabling adds
 * it; disabling, removal and destruction take it out. While entry_ is set, changes of trigger
 * flag, parent or shape are passed on to the world.
 */
#include "platform/physics/collider.h"

#include "platform/physics/bullet_shapes.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/world_entries.h"
#include "platform/scene/scene_object.h"

namespace engine::physics {

namespace detail {
btBoxShape* NewBox(const Vec3& halfExtents) {
  Vec3 h = glm::max(glm::abs(halfExtents), Vec3(kMinHalfExtent));
  auto* box = new btBoxShape(ToBt(h));
  // At most half the smallest half extent, so the inner core stays positive: 0.004 gives a margin
  // of 0.002, while 0.02 and above give 0.01.
  box->setMargin(std::min(kBoxMargin, 0.5f * std::min(h.x, std::min(h.y, h.z))));
  return box;
}
}  // namespace detail

Collider::~Collider() {
  // Normally gone already (OnRemoved / OnDisable); a component destroyed
  // without its hooks must not leave a dangling entry behind.
  if (entry_)
    if (PhysicsWorld* w = PhysicsWorld::Find()) w->RemoveCollider(*this);
}

void Collider::SetTrigger(bool trigger) {
  if (isTrigger_ == trigger) return;
  isTrigger_ = trigger;
  if (entry_) PhysicsWorld::Get().ColliderNeedsAttach(*this);
}

Rigidbody* Collider::attachedRigidbody() const {
  if (!entry_) return nullptr;
  // Starts at the collider's own object. A Rigidbody without an entry is passed over, so one
  // further up can still be found.
  for (Transform* t = &transform(); t; t = t->parent())
    if (auto* rb = t->gameObject().GetComponent<Rigidbody>(); rb && rb->entry()) return rb;
  return nullptr;
}

void Collider::OnEnable() {
  PhysicsWorld::Get().AddCollider(*this);
}

void Collider::OnDisable() {
  if (PhysicsWorld* w = PhysicsWorld::Find()) w->RemoveCollider(*this);
}

void Collider::OnRemoved() {
  if (PhysicsWorld* w = PhysicsWorld::Find()) w->RemoveCollider(*this);
}

void Collider::OnParentChanged() {
  if (entry_) PhysicsWorld::Get().ColliderNeedsAttach(*this);
}

void Collider::ShapeChanged() {
  if (entry_) PhysicsWorld::Get().ColliderShapeChanged(*this);
}

}  // namespace engine::physics
