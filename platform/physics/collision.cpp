/*
 * Resolves the other side of a contact to one object or transform, preferring its body, so parts
 * of a compound body report alike.
 */
#include "platform/physics/collision.h"

#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/scene_object.h"

namespace engine::physics {

SceneObject& Collision::gameObject() const {
  return rigidbody ? rigidbody->gameObject() : collider->gameObject();
}
Transform& Collision::transform() const {
  return rigidbody ? rigidbody->transform() : collider->transform();
}

}  // namespace engine::physics
