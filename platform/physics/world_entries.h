#pragma once
// Private to platform/physics: what the world keeps for each registered
// collider and body. An entry lives exactly as long as its component is in
// the world (the component removes it in OnDisable / OnRemoved), so the raw
// pointers between entries and components never outlive either.
#include <BulletCollision/CollisionShapes/btEmptyShape.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/physics/bullet_shapes.h"

namespace engine {
class Transform;
}

namespace engine::physics {
class Collider;
class Rigidbody;
}  // namespace engine::physics

namespace engine::physics::detail {

struct BodyEntry;

enum class ObjectKind : uint8_t { Collider, Body };

// What the pair filter reads about a collision object (its user pointer).
struct WorldObject {
  ObjectKind kind = ObjectKind::Collider;
  int layer = 0;
  bool dynamic = false;  // a non-kinematic body, or a trigger moving with one
  bool trigger = false;
  BodyEntry* owner = nullptr;  // the body this object is or moves with
};

struct ColliderEntry : WorldObject {
  Collider* collider = nullptr;
  Transform* transform = nullptr;
  uint64_t seq = 0;  // the component's creation sequence: query and event order

  std::unique_ptr<ShapeBundle> shape;  // none: collides with nothing (an empty mesh)
  bool builtDynamic = false;
  Vec3 scale{0.f};

  // Static colliders and triggers have an object of their own; solid colliders
  // of a body are children of the body's shape.
  std::unique_ptr<btCollisionObject> object;
  bool inWorld = false;
  BodyEntry* body = nullptr;
  int slot = -1;  // child index in the body's compound
  // Pose in the frame of the body's object (object scale applied), centre included.
  btTransform relative = btTransform::getIdentity();

  uint64_t version = 0;   // transform version last brought in
  bool attached = false;  // placed as static, trigger or body child
  bool needsAttach = true;
  bool needsShape = true;
  // A compound's changed region (its object frame), flushed at the next sync.
  bool regionPending = false;
  btVector3 regionMin{0, 0, 0}, regionMax{0, 0, 0};
};

struct BodyEntry : WorldObject {
  BT_DECLARE_ALIGNED_ALLOCATOR();
  Rigidbody* rb = nullptr;
  Transform* transform = nullptr;
  uint64_t seq = 0;

  std::unique_ptr<btRigidBody> body;
  bool inWorld = false;
  // The body's shape: one solid collider's own shape, this compound, or `empty`.
  std::unique_ptr<btCompoundShape> compound;
  btEmptyShape empty;
  std::vector<ColliderEntry*> solids;    // creation order
  std::vector<ColliderEntry*> slots;     // solids in the body shape, by child index
  std::vector<ColliderEntry*> triggers;  // creation order
  btVector3 com{0, 0, 0};                // centre of mass in the object frame (scaled)
  uint64_t version = 0;
  bool needsShape = true;
  btVector3 velocityBeforeStep{0, 0, 0};
};

}  // namespace engine::physics::detail
