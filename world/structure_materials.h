#pragma once
// Structure materials: which render materials break with which sounds and
// which of them burn. The rows come with the data asset (content/).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/render/material.h"

struct StructureMaterial {
  std::string MaterialName;
  std::vector<std::shared_ptr<engine::render::Material>> Materials;
  std::vector<engine::audio::ClipPtr> BreakSounds;
  bool IsFlamable = false;

  // A break sound drawn uniformly at random; none when there is none.
  engine::audio::ClipPtr GetRandomSound() const;
};

class StructureMaterials {
 public:
  std::vector<StructureMaterial> structureMaterials;

  // The first material named `name`, rows in order and each row's materials in order.
  std::shared_ptr<engine::render::Material> GetMaterialByName(std::string_view name) const;
  // The first row holding `material`, or none.
  const StructureMaterial* RowOf(const engine::render::Material* material) const;
};
