#pragma once
// PlateSnapshot: a structure's plates as numbers, for a peer that joins a
// running game. Ten numbers per plate, in child order: local position x, y,
// z, local rotation x, y, z, w and local scale x, y, z, each copied bit for
// bit. What later hits do to a plate depends on every bit of its pose, so
// the rebuilt plates must be exactly the captured ones.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace engine {
class SceneObject;
}

class PlateSnapshot {
 public:
  static constexpr size_t kNumbersPerPlate = 10;

  // The plates of `structure`: its direct children tagged "QuadTreePlate".
  static std::vector<float> Capture(engine::SceneObject& structure);
  // Why numbers from another peer cannot be plates (not a whole number of
  // plates, a number that is not finite, a rotation that is not a unit
  // quaternion); empty when they can.
  static std::string Check(std::span<const float> numbers);
  // Replaces the plates of `structure` with those of `numbers` (checked),
  // after its other children, which stay.
  static void Rebuild(engine::SceneObject& structure, std::span<const float> numbers);
};
