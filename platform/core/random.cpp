/*
 * Generates repeatable pseudo-random numbers and shapes them into ranges, points and rotations.
 * Every draw goes through NextU32, which advances the four-word state, so the order and number of
 * calls decide all later results. The Random functions forward to one generator per thread, which
 * starts from the default seed until InitState is called on that thread.
 */
#include "platform/core/random.h"

#include <cmath>

namespace engine {
namespace {
// k must lie in 1 to 31, since a shift by 32 is undefined.
uint32_t Rotl(uint32_t x, int k) {
  return (x << k) | (x >> (32 - k));
}
// Advances x through the reference, so successive calls in Seed give different words.
uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}
thread_local Rng tPeerRng;
}  // namespace

void Rng::Seed(uint32_t seed) {
  uint64_t x = seed;
  uint64_t a = SplitMix(x), b = SplitMix(x);
  s_[0] = uint32_t(a);
  s_[1] = uint32_t(a >> 32);
  s_[2] = uint32_t(b);
  s_[3] = uint32_t(b >> 32);
  // From an all-zero state the generator would return 0 for ever.
  if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0) s_[0] = 1;
}

// xoshiro128**
uint32_t Rng::NextU32() {
  const uint32_t result = Rotl(s_[1] * 5, 7) * 9;
  const uint32_t t = s_[1] << 9;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = Rotl(s_[3], 11);
  return result;
}

float Rng::Value() {
  // A float holds the upper 24 bits exactly, and dividing by 2^24 - 1 makes 1 reachable.
  return float(NextU32() >> 8) * (1.0f / 16777215.0f);
}

int Rng::Range(int min, int max) {
  if (max <= min) return min;
  // Widening to 64 bits keeps the subtraction from overflowing for far-apart bounds.
  const uint32_t span = uint32_t(int64_t(max) - int64_t(min));
  // Rejection keeps the draw unbiased.
  const uint32_t limit = UINT32_MAX - (UINT32_MAX % span);
  // For a span of 10, limit is 4294967290, a multiple of 10, so each remainder is equally likely.
  uint32_t r;
  do {
    r = NextU32();
  } while (r >= limit);
  return int(int64_t(min) + int64_t(r % span));
}

float Rng::Range(float min, float max) {
  return min + (max - min) * Value();
}

glm::vec3 Rng::InsideUnitSphere() {
  for (;;) {
    glm::vec3 p(Range(-1.f, 1.f), Range(-1.f, 1.f), Range(-1.f, 1.f));
    // Points in the cube's corners are redrawn to keep the density even, so the number of draws
    // used varies.
    if (glm::dot(p, p) <= 1.f) return p;
  }
}

glm::vec3 Rng::OnUnitSphere() {
  for (;;) {
    glm::vec3 p = InsideUnitSphere();
    float len = glm::length(p);
    // Very short vectors are redrawn, because dividing by a tiny length magnifies rounding.
    if (len > 1e-4f) return p / len;
  }
}

glm::vec2 Rng::InsideUnitCircle() {
  for (;;) {
    glm::vec2 p(Range(-1.f, 1.f), Range(-1.f, 1.f));
    if (glm::dot(p, p) <= 1.f) return p;
  }
}

glm::quat Rng::Rotation() {
  // Uniform over the rotation group (Shoemake).
  float u1 = Value(), u2 = Value() * 6.2831853f, u3 = Value() * 6.2831853f;
  // The squares of a and b add up to 1, which gives the quaternion unit length before rounding.
  float a = std::sqrt(1.f - u1), b = std::sqrt(u1);
  return glm::normalize(glm::quat(a * std::sin(u2), a * std::cos(u2), b * std::sin(u3), b * std::cos(u3)));
}

void Random::InitState(uint32_t seed) {
  tPeerRng.Seed(seed);
}
float Random::Value() {
  return tPeerRng.Value();
}
int Random::Range(int min, int max) {
  return tPeerRng.Range(min, max);
}
float Random::Range(float min, float max) {
  return tPeerRng.Range(min, max);
}
glm::vec3 Random::InsideUnitSphere() {
  return tPeerRng.InsideUnitSphere();
}
glm::vec3 Random::OnUnitSphere() {
  return tPeerRng.OnUnitSphere();
}
glm::vec2 Random::InsideUnitCircle() {
  return tPeerRng.InsideUnitCircle();
}
glm::quat Random::Rotation() {
  return tPeerRng.Rotation();
}
// Draws made through this reference advance the same sequence as the functions above.
Rng& Random::Generator() {
  return tPeerRng;
}

}  // namespace engine
