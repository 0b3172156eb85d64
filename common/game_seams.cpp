/*
 * Answers getSpawnPoint when no rules are installed, searching the scene afresh on each call.
 */
#include "common/game_seams.h"

#include <vector>

#include "platform/core/random.h"
#include "platform/scene/scene_object.h"

engine::Vec3 GameSeams::DefaultSpawnPoint() {
  const std::vector<engine::SceneObject*> points = engine::SceneObject::FindGameObjectsWithTag("Spawnpoint");
  // Must precede the draw: an empty list has no valid index.
  if (points.empty()) return engine::Vec3(0.f);
  return points[size_t(engine::Random::Range(0, int(points.size())))]->transform().position();
}
