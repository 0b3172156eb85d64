#pragma once
// Private to platform/physics: conversions to Bullet and the shape bundles
// colliders build. Public headers never include Bullet.
#include <btBulletDynamicsCommon.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "platform/core/math.h"

namespace engine::physics::detail {

inline btVector3 ToBt(const Vec3& v) {
  return btVector3(v.x, v.y, v.z);
}
inline Vec3 FromBt(const btVector3& v) {
  return Vec3(v.x(), v.y(), v.z());
}
inline btQuaternion ToBt(const Quat& q) {
  return btQuaternion(q.x, q.y, q.z, q.w);
}
inline Quat FromBt(const btQuaternion& q) {
  return Quat(q.w(), q.x(), q.y(), q.z());
}
inline btTransform ToBt(const Vec3& p, const Quat& r) {
  return btTransform(ToBt(r), ToBt(p));
}
inline bool SameTransform(const btTransform& a, const btTransform& b) {
  return a.getOrigin() == b.getOrigin() && a.getBasis()[0] == b.getBasis()[0] && a.getBasis()[1] == b.getBasis()[1] &&
         a.getBasis()[2] == b.getBasis()[2];
}

// Bullet keeps a box's margin inside it, rounding its edges by that much:
// thin, so that queries see nearly sharp boxes, and smaller still for tiny
// boxes, whose inner core would otherwise turn negative.
constexpr float kBoxMargin = 0.01f;
constexpr float kMinHalfExtent = 1e-4f;
btBoxShape* NewBox(const Vec3& halfExtents);

// A built collision shape and everything it points into.
struct ShapeBundle {
  // The shape goes first: it may point into everything else.
  virtual ~ShapeBundle() {
    shape.reset();
    parts.clear();
  }
  std::unique_ptr<btCollisionShape> shape;
  // Pose of `shape` in the collider object's frame (position and rotation,
  // the object's scale already applied): the collider's centre.
  btTransform offset = btTransform::getIdentity();
  // Child shapes and mesh data the shape refers to.
  std::vector<std::unique_ptr<btCollisionShape>> parts;
  std::shared_ptr<const void> data;
  std::unique_ptr<btStridingMeshInterface> meshInterface;
  // Rough volume, for the automatic centre of mass of a body.
  float volume = 0.f;
};

// The compound of a CompoundCollider: box children sharing one shape per size.
struct BoxCompoundBundle final : ShapeBundle {
  ~BoxCompoundBundle() override;
  struct SharedBox {
    btBoxShape* shape;
    int users;
  };
  btCompoundShape* compound() const { return static_cast<btCompoundShape*>(shape.get()); }
  using SizeKey = std::array<uint32_t, 3>;
  static SizeKey KeyOf(const Vec3& halfExtents);
  btBoxShape* AcquireBox(const Vec3& halfExtents);
  void ReleaseBox(const Vec3& halfExtents);
  // Child id at each child index of the compound.
  std::vector<uint32_t> idAtIndex;
  std::map<SizeKey, SharedBox> boxes;
  Vec3 scale{1.f};
};

}  // namespace engine::physics::detail
