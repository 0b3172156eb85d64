#pragma once
// Box, sphere and capsule colliders. Sizes are in the object's local space:
// the object's world scale stretches a box per axis, and grows a sphere (and
// a capsule's radius) by the largest axis scale.
#include "platform/physics/collider.h"

namespace engine::physics {

class BoxCollider final : public Collider {
 public:
  BoxCollider() = default;
  // The default is the unit cube around the object's origin.
  explicit BoxCollider(const Vec3& size, const Vec3& center = Vec3(0.f)) : center_(center), size_(size) {}

  const Vec3& center() const { return center_; }
  void SetCenter(const Vec3& center);
  const Vec3& size() const { return size_; }
  void SetSize(const Vec3& size);

  std::unique_ptr<Component> Clone() const override { return std::make_unique<BoxCollider>(*this); }
  std::unique_ptr<detail::ShapeBundle> BuildShape(const Vec3& scale, bool dynamic) override;

 private:
  Vec3 center_{0.f};
  Vec3 size_{1.f};
};

class SphereCollider final : public Collider {
 public:
  SphereCollider() = default;
  explicit SphereCollider(float radius, const Vec3& center = Vec3(0.f)) : center_(center), radius_(radius) {}

  const Vec3& center() const { return center_; }
  void SetCenter(const Vec3& center);
  float radius() const { return radius_; }
  void SetRadius(float radius);

  std::unique_ptr<Component> Clone() const override { return std::make_unique<SphereCollider>(*this); }
  std::unique_ptr<detail::ShapeBundle> BuildShape(const Vec3& scale, bool dynamic) override;

 private:
  Vec3 center_{0.f};
  float radius_ = 0.5f;
};

// The axis a capsule runs along, in the object's local space.
enum class CapsuleDirection { X = 0, Y = 1, Z = 2 };

class CapsuleCollider final : public Collider {
 public:
  CapsuleCollider() = default;
  // `height` is the whole length, caps included.
  CapsuleCollider(float radius, float height, CapsuleDirection direction = CapsuleDirection::Y,
                  const Vec3& center = Vec3(0.f))
      : center_(center), radius_(radius), height_(height), direction_(direction) {}

  const Vec3& center() const { return center_; }
  void SetCenter(const Vec3& center);
  float radius() const { return radius_; }
  void SetRadius(float radius);
  float height() const { return height_; }
  void SetHeight(float height);
  CapsuleDirection direction() const { return direction_; }
  void SetDirection(CapsuleDirection direction);

  std::unique_ptr<Component> Clone() const override { return std::make_unique<CapsuleCollider>(*this); }
  std::unique_ptr<detail::ShapeBundle> BuildShape(const Vec3& scale, bool dynamic) override;

 private:
  Vec3 center_{0.f};
  float radius_ = 0.5f;
  float height_ = 2.f;
  CapsuleDirection direction_ = CapsuleDirection::Y;
};

}  // namespace engine::physics
