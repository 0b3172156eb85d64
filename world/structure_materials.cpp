/*
 * Looks up rows and materials of the structure material table and picks break sounds from it.
 */
#include "world/structure_materials.h"

#include "platform/core/random.h"

using namespace engine;

audio::ClipPtr StructureMaterial::GetRandomSound() const {
  if (BreakSounds.empty()) return nullptr;
  // The index stays in range because the integer Range leaves out its upper bound.
  return BreakSounds[size_t(Random::Range(0, int(BreakSounds.size())))];
}

std::shared_ptr<render::Material> StructureMaterials::GetMaterialByName(std::string_view name) const {
  for (const StructureMaterial& row : structureMaterials)
    for (const auto& m : row.Materials)
      if (m && m->name == name) return m;
  return nullptr;
}

// Matches by pointer, not by name: a copy of a listed material belongs to no row.
const StructureMaterial* StructureMaterials::RowOf(const render::Material* material) const {
  if (!material) return nullptr;
  for (const StructureMaterial& row : structureMaterials)
    for (const auto& m : row.Materials)
      if (m.get() == material) return &row;
  return nullptr;
}
