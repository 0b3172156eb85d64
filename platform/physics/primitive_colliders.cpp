/*
 * Turns the settings of box, sphere and capsule colliders into Bullet shapes. Every setter stores
 * its value and then calls ShapeChanged, while the BuildShape methods read the stored fields and
 * apply the scale they are handed. The resulting bundle carries the shape, the centre as an
 * offset, and the volume.
 */
#include "platform/physics/primitive_colliders.h"

#include "platform/physics/bullet_shapes.h"

namespace engine::physics {

using namespace detail;

namespace {
constexpr float kPi = 3.14159265358979f;
float MaxOf(const Vec3& v) {
  return std::max(v.x, std::max(v.y, v.z));
}
}  // namespace

void BoxCollider::SetCenter(const Vec3& center) {
  center_ = center;
  ShapeChanged();
}
void BoxCollider::SetSize(const Vec3& size) {
  size_ = size;
  ShapeChanged();
}

std::unique_ptr<ShapeBundle> BoxCollider::BuildShape(const Vec3& scale, bool) {
  auto bundle = std::make_unique<ShapeBundle>();
  // The absolute value keeps half extents positive under a negative size or a mirroring scale:
  // size (2, 1, 1) at scale (-1, 3, 1) gives (1, 1.5, 0.5).
  Vec3 half = glm::abs(size_ * scale) * 0.5f;
  bundle->shape.reset(NewBox(half));
  // The centre keeps the sign of the scale, so mirroring an axis moves an off-centre box to the
  // other side.
  bundle->offset.setOrigin(ToBt(center_ * scale));
  bundle->volume = 8.f * half.x * half.y * half.z;
  return bundle;
}

void SphereCollider::SetCenter(const Vec3& center) {
  center_ = center;
  ShapeChanged();
}
void SphereCollider::SetRadius(float radius) {
  radius_ = radius;
  ShapeChanged();
}

std::unique_ptr<ShapeBundle> SphereCollider::BuildShape(const Vec3& scale, bool) {
  auto bundle = std::make_unique<ShapeBundle>();
  // The floor keeps a zero radius from making an empty sphere. Radius 0.5 at scale (1, 2, 3) gives
  // 1.5.
  float r = std::max(std::fabs(radius_) * MaxOf(scale), kMinHalfExtent);
  bundle->shape = std::make_unique<btSphereShape>(r);
  bundle->offset.setOrigin(ToBt(center_ * scale));
  bundle->volume = 4.f / 3.f * kPi * r * r * r;
  return bundle;
}

void CapsuleCollider::SetCenter(const Vec3& center) {
  center_ = center;
  ShapeChanged();
}
void CapsuleCollider::SetRadius(float radius) {
  radius_ = radius;
  ShapeChanged();
}
void CapsuleCollider::SetHeight(float height) {
  height_ = height;
  ShapeChanged();
}
void CapsuleCollider::SetDirection(CapsuleDirection direction) {
  direction_ = direction;
  ShapeChanged();
}

std::unique_ptr<ShapeBundle> CapsuleCollider::BuildShape(const Vec3& scale, bool) {
  auto bundle = std::make_unique<ShapeBundle>();
  // The enum values double as indices into the scale vector, so they must stay 0, 1 and 2.
  int axis = int(direction_);
  float along = scale[axis];
  // The modulo picks the two axes the capsule does not run along: for Y (1) they are 2 and 0.
  float across = std::max(scale[(axis + 1) % 3], scale[(axis + 2) % 3]);
  float r = std::max(std::fabs(radius_) * across, kMinHalfExtent);
  // Bullet's height is the part between the caps; a short capsule is a sphere.
  float core = std::max(std::fabs(height_) * along - 2.f * r, 0.f);
  switch (direction_) {
    case CapsuleDirection::X:
      bundle->shape = std::make_unique<btCapsuleShapeX>(r, core);
      break;
    case CapsuleDirection::Y:
      bundle->shape = std::make_unique<btCapsuleShape>(r, core);
      break;
    case CapsuleDirection::Z:
      bundle->shape = std::make_unique<btCapsuleShapeZ>(r, core);
      break;
  }
  bundle->offset.setOrigin(ToBt(center_ * scale));
  // A cylinder of length core plus the two caps, which make one full sphere. Radius 0.5 and height
  // 2 at unit scale leave a core of 1 and a volume of about 1.309.
  bundle->volume = kPi * r * r * (core + 4.f / 3.f * r);
  return bundle;
}

}  // namespace engine::physics
