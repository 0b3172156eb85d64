/*
 * Copies a hit to and from its wire bytes. Read accepts non-finite numbers, so a received hit
 * still needs IsFinite or WithinLimits.
 */
#include "common/net_ray_hit.h"

#include <bit>
#include <cmath>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the wire form is little-endian");

bool NetRayHit::IsFinite() const {
  return engine::IsFinite(point) && std::isfinite(voxelSize) && std::isfinite(damageRadius);
}

void NetRayHit::Write(uint8_t* out) const {
  const float values[5] = {point.x, point.y, point.z, voxelSize, damageRadius};
  std::memcpy(out, values, sizeof values);
  // Five floats of 4 bytes fill offsets 0 to 19, which puts the flag at 20.
  out[20] = onlyflamable ? 1 : 0;
}

bool NetRayHit::Read(const uint8_t* in, size_t size) {
  if (size < kWireSize) return false;
  float values[5];
  std::memcpy(values, in, sizeof values);
  point = engine::Vec3(values[0], values[1], values[2]);
  voxelSize = values[3];
  damageRadius = values[4];
  onlyflamable = in[20] != 0;
  return true;
}
