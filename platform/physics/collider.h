#pragma once
// Collider: the base of every collision shape component. A collider moves with
// the nearest Rigidbody on its object or above it; without one it is static.
// It is in the world while its object is active and the component enabled,
// and leaves it at once when deactivated or destroyed.
#include <memory>

#include "platform/core/math.h"
#include "platform/physics/collision.h"
#include "platform/scene/component.h"

namespace engine::physics {

class Rigidbody;
class PhysicsWorld;

namespace detail {
struct ShapeBundle;
struct ColliderEntry;
}  // namespace detail

class Collider : public Component {
 public:
  ~Collider() override;

  // A trigger reports overlaps (trigger hooks) and never pushes anything.
  bool isTrigger() const { return isTrigger_; }
  void SetTrigger(bool trigger);

  // The body this collider moves with, or none (static).
  Rigidbody* attachedRigidbody() const;

  void OnEnable() final;
  void OnDisable() final;
  void OnRemoved() final;
  void OnParentChanged() final;

  // Internal: builds the shape for the object's absolute world scale; `dynamic`
  // tells whether it will move with a non-kinematic body. None: nothing to collide.
  virtual std::unique_ptr<detail::ShapeBundle> BuildShape(const Vec3& scale, bool dynamic) = 0;
  // Internal: whether BuildShape depends on `dynamic`.
  virtual bool ShapeDependsOnBodyType() const { return false; }
  detail::ColliderEntry* entry() const { return entry_; }

 protected:
  Collider() = default;
  Collider(const Collider& other) : Component(other), isTrigger_(other.isTrigger_) {}
  // Subclasses call this when a parameter that shapes the collider changes.
  void ShapeChanged();

 private:
  friend class PhysicsWorld;
  bool isTrigger_ = false;
  detail::ColliderEntry* entry_ = nullptr;
};

}  // namespace engine::physics
