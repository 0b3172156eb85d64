/*
 * Fills a figure's bone list by path and copies a pose between two such lists by index alone.
 * Names are not compared, so both lists must be in the same order.
 */
#include "actors/bone_data.h"

#include <algorithm>

#include "platform/core/log.h"

using engine::Log;
using engine::Str;

void BoneData::CopyFrom(const BoneData& other) {
  const size_t common = std::min(Bones.size(), other.Bones.size());
  if (common < Bones.size())
    Log::Warning(Str("BoneData of \"", name(), "\": \"", other.name(), "\" has ", other.Bones.size(),
                     " bones, fewer than ", Bones.size(), "; the first ", common, " are copied"));
  for (size_t i = 0; i < common; ++i) {
    engine::SceneObject* to = Bones[i].get();
    const engine::SceneObject* from = other.Bones[i].get();
    // Only the rotation is copied; each bone keeps its own local position and scale.
    if (to && from) to->transform().SetLocalRotation(from->transform().localRotation());
  }
}

void BoneData::Collect(std::span<const std::string_view> paths) {
  Bones.clear();
  for (std::string_view path : paths) {
    engine::Transform* t = transform().Find(path);
    if (!t) Log::Warning(Str("BoneData of \"", name(), "\": no bone \"", path, "\""));
    // The empty entry keeps later bones at their own index.
    Bones.emplace_back(t ? &t->gameObject() : nullptr);
  }
}
