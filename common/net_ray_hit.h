#pragma once
// One damage hit as it travels between peers: the point, the grain, the reach
// and the flammable-only flag, 21 bytes in that order (floats little-endian,
// the flag one byte).
#include <cstddef>
#include <cstdint>

#include "platform/core/math.h"

struct NetRayHit {
  static constexpr size_t kWireSize = 21;

  engine::Vec3 point{0.f};
  float voxelSize = 0.f;
  float damageRadius = 0.f;
  bool onlyflamable = false;

  NetRayHit() = default;
  NetRayHit(const engine::Vec3& point, float voxelSize, float damageRadius, bool onlyflamable)
      : point(point), voxelSize(voxelSize), damageRadius(damageRadius), onlyflamable(onlyflamable) {}

  // Every number is a finite float (a peer may send anything).
  bool IsFinite() const;
  // The host's test of a client's hit: finite, a grain of at least
  // `minVoxelSize` and a reach within [0, maxDamageRadius]. A shooter asks it
  // of its own hit too, so a badly made hit fails alike on every peer.
  bool WithinLimits(float minVoxelSize, float maxDamageRadius) const {
    return IsFinite() && voxelSize >= minVoxelSize && damageRadius >= 0.f && damageRadius <= maxDamageRadius;
  }

  void Write(uint8_t* out) const;
  // False when fewer than kWireSize bytes are given. Any non-zero flag byte reads as true.
  bool Read(const uint8_t* in, size_t size);

  bool operator==(const NetRayHit&) const = default;
};
