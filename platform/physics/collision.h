#pragma once
// What a contact hook receives. Everything here points into the live world and
// is valid only during the hook call: keep a Ref to the collider, not the pointer.
#include <vector>

#include "platform/core/math.h"

namespace engine {
class SceneObject;
class Transform;
}  // namespace engine

namespace engine::physics {

class Collider;
class Rigidbody;

struct ContactPoint {
  Vec3 point{0.f};
  // Out of the other collider's surface, towards this one.
  Vec3 normal{0.f};
  // Negative while the colliders interpenetrate.
  float separation = 0.f;
  Collider* thisCollider = nullptr;
  Collider* otherCollider = nullptr;
};

// A contact between two colliders, seen from one of them.
struct Collision {
  // The other collider and its body (none for a static collider).
  Collider* collider = nullptr;
  Rigidbody* rigidbody = nullptr;
  // The other body's velocity minus this one's, both taken before the physics
  // step that produced the contact, so before the collision response: a body
  // landing at 12 m/s on static ground sees (0, 12, 0).
  Vec3 relativeVelocity{0.f};
  // Total impulse the solver applied to resolve the contact in this step.
  Vec3 impulse{0.f};
  // Empty in exit events.
  std::vector<ContactPoint> contacts;

  // The object of the other collider's body, or of the collider itself when it has none.
  SceneObject& gameObject() const;
  Transform& transform() const;
  int contactCount() const { return int(contacts.size()); }
  const ContactPoint& GetContact(int index) const { return contacts[size_t(index)]; }
};

}  // namespace engine::physics
