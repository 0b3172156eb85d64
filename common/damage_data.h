#pragma once
// The record every damage path builds for a damage receiver, and the hit it
// carries.
#include <cstdint>
#include <string>

#include "platform/core/math.h"
#include "platform/net/network_object.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/scene/object.h"

// Where a hit landed. A ray cast's own hit names its collider only for the
// frame of the cast; this copy holds it by reference, so a record kept past
// that frame (a receiver's last damage) reads none once the collider is gone.
struct HitInfo {
  engine::Vec3 point{0.f};
  engine::Vec3 normal{0.f};
  float distance = 0.f;
  engine::Ref<engine::physics::Collider> collider;
  // The compound child or mesh triangle that was hit, else -1.
  int64_t child = -1;

  HitInfo() = default;
  HitInfo(const engine::physics::RaycastHit& hit);  // NOLINT: callers pass a cast's hit as it is
  // A hit holding only its point.
  static HitInfo At(const engine::Vec3& point);
};

struct DamageData {
  enum class DamageType : int32_t { Default = 0, Fire = 1, Explosion = 2, Vehicle = 3, Collision = 4, Fall = 5 };
  // Whether a number received from a peer names one of the kinds above.
  static bool IsDamageType(int32_t value) { return value >= 0 && value <= int32_t(DamageType::Fall); }

  HitInfo hit;
  float radius = 0.f;  // reach; 0 for direct hits and explosions
  float force = 0.f;   // the amount
  engine::Ref<engine::physics::Collider> collider;
  std::string ColliderTag;  // "Head" marks a head hit; "" when there is no collider
  // The attacking player's avatar (its network object), or none.
  engine::Ref<engine::net::NetworkObject> damagedBy;
  DamageType damageType = DamageType::Default;

  DamageData() = default;
  DamageData(HitInfo hit, float radius, float force, engine::Ref<engine::physics::Collider> collider,
             engine::Ref<engine::net::NetworkObject> damagedBy, std::string ColliderTag, DamageType damageType)
      : hit(std::move(hit)),
        radius(radius),
        force(force),
        collider(collider),
        ColliderTag(std::move(ColliderTag)),
        damagedBy(damagedBy),
        damageType(damageType) {}
};
