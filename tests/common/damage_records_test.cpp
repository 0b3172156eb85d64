/*
 * Checks the two records that describe a hit. NetRayHit is written to bytes, compared with a fixed
 * layout and read back, then tested for numbers that are not finite. DamageData is built from a
 * real raycast against a box and must keep the hit's values while its collider references follow
 * the collider's life. The damage type check covers numbers that arrive from peers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "common/damage_data.h"
#include "common/net_ray_hit.h"
#include "platform/net/wire.h"
#include "platform/physics/physics.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"

namespace {

using namespace engine;

TEST(NetRayHit, GoldenWireLayoutAsARemoteCallArgument) {
  const NetRayHit hit(Vec3(1.5f, -2.f, 0.25f), 0.1f, 0.3f, true);
  std::vector<uint8_t> bytes;
  net::WireWriter w(bytes);
  w.Write(hit);
  // Five floats of 4 bytes make 20, and the flag adds one byte at index 20.
  ASSERT_EQ(bytes.size(), 21u);
  const float floats[5] = {1.5f, -2.f, 0.25f, 0.1f, 0.3f};
  std::vector<uint8_t> want(21, 0);
  std::memcpy(want.data(), floats, 20);
  want[20] = 1;
  EXPECT_EQ(bytes, want);

  NetRayHit back;
  net::WireReader r(bytes);
  ASSERT_TRUE(r.Read(back));
  EXPECT_EQ(back, hit);
  EXPECT_TRUE(r.AtEnd());

  // A short message fails the read; any non-zero flag byte is true.
  net::WireReader shortReader(bytes.data(), 20);
  EXPECT_FALSE(shortReader.Read(back));
  bytes[20] = 7;
  ASSERT_TRUE(back.Read(bytes.data(), bytes.size()));
  EXPECT_TRUE(back.onlyflamable);
}

TEST(NetRayHit, FinitenessOfEveryNumber) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(NetRayHit(Vec3(1.f), 0.1f, 0.2f, false).IsFinite());
  EXPECT_FALSE(NetRayHit(Vec3(nan, 0.f, 0.f), 0.1f, 0.2f, false).IsFinite());
  EXPECT_FALSE(NetRayHit(Vec3(0.f, 0.f, -inf), 0.1f, 0.2f, false).IsFinite());
  EXPECT_FALSE(NetRayHit(Vec3(0.f), nan, 0.2f, false).IsFinite());
  EXPECT_FALSE(NetRayHit(Vec3(0.f), 0.1f, inf, false).IsFinite());
}

TEST(DamageData, KeepsItsHitPastTheFrameAndTheColliderTurnsNoneWhenItGoes) {
  Runtime runtime;
  SceneObject* wall = SceneObject::Create("wall");
  wall->transform().SetPosition(Vec3(0.f, 0.f, 5.f));
  wall->AddComponent<physics::BoxCollider>();
  physics::RaycastHit cast;
  // The ray starts at the origin and meets the box centred at z = 5.
  ASSERT_TRUE(physics::Physics::Raycast(Vec3(0.f), kVecForward, cast));

  const DamageData d(cast, 0.5f, 30.f, Ref<physics::Collider>(cast.collider), nullptr, "Head",
                     DamageData::DamageType::Vehicle);
  EXPECT_EQ(d.hit.point, cast.point);
  EXPECT_EQ(d.hit.normal, cast.normal);
  EXPECT_EQ(d.hit.distance, cast.distance);
  EXPECT_EQ(d.hit.collider.get(), cast.collider);
  EXPECT_EQ(d.ColliderTag, "Head");
  EXPECT_EQ(int32_t(d.damageType), 3);

  // The hit and the record each hold their own reference to the collider, and both must turn empty
  // once its object is destroyed.
  Destroy(wall);
  EXPECT_FALSE(d.hit.collider);
  EXPECT_FALSE(d.collider);
}

TEST(DamageData, TypeNumbersFromPeers) {
  for (int32_t v = 0; v <= 5; ++v) EXPECT_TRUE(DamageData::IsDamageType(v)) << v;
  // -1 and 6 lie just outside the accepted range of 0 to 5.
  for (int32_t v : {-1, 6, 1 << 30}) EXPECT_FALSE(DamageData::IsDamageType(v)) << v;
}

}  // namespace
