#pragma once
// Seedable random source. `Rng` is a plain generator (worker jobs own their
// own); `Random` is the peer's generator. Integer ranges exclude the upper
// bound, float ranges include it. The generator is our own so every build and
// platform draws the same sequence from the same seed.
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

class Rng {
 public:
  explicit Rng(uint32_t seed = 0x5eed1234u) { Seed(seed); }
  void Seed(uint32_t seed);
  uint32_t NextU32();
  // [0, 1], both ends included.
  float Value();
  // [min, max) for integers; returns min when max <= min.
  int Range(int min, int max);
  // [min, max] for floats.
  float Range(float min, float max);
  glm::vec3 InsideUnitSphere();
  glm::vec3 OnUnitSphere();
  glm::vec2 InsideUnitCircle();
  glm::quat Rotation();

 private:
  uint32_t s_[4];
};

class Random {
 public:
  static void InitState(uint32_t seed);
  static float Value();
  static int Range(int min, int max);
  static float Range(float min, float max);
  static glm::vec3 InsideUnitSphere();
  static glm::vec3 OnUnitSphere();
  static glm::vec2 InsideUnitCircle();
  static glm::quat Rotation();
  static Rng& Generator();
};

}  // namespace engine
