/*
 * Supplies the debris effects and the structure materials of the maps. InstallWorld registers two
 * templates that share one builder and differ in the number of chips and how long they last.
 * StructureMaterialsAsset turns the fixed rows, in their order, into one asset per thread, giving
 * each row a coloured material, its break sounds and a flammable flag.
 */
#include "content/world_content.h"

#include "platform/core/log.h"
#include "platform/render/material.h"
#include "platform/render/particle_system.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "world/structure_materials.h"

using namespace engine;

namespace content {
namespace {

// A short burst of chips falling away from a removed plate; the damage job
// gives it the structure's material and a size by the damage's grain.
void BuildDebris(SceneObject& root, int chips, float lifetime) {
  auto* system = root.AddComponent<render::ParticleSystem>();
  system->playOnAwake = false;
  system->loop = false;
  system->duration = 0.2f;
  system->rateOverTime = 0.f;
  // The whole effect is this one burst at time 0, since the steady rate is zero; maxParticles
  // equals its count, so no chip is cut. With playOnAwake off, something else has to start it.
  system->bursts = {render::ParticleBurst{0.f, chips}};
  system->startLifetime = lifetime;
  system->startSpeed = 2.5f;
  system->startSize = 0.06f;
  system->randomness = 0.4f;
  system->gravityModifier = 1.f;
  system->shape = render::ParticleShape::Sphere;
  system->shapeRadius = 0.05f;
  system->maxParticles = chips;
  root.AddComponent<render::ParticleSystemRenderer>();
}

struct MaterialRow {
  const char* name;
  Color color;
  render::ShaderType shader;
  const char* sound;  // sounds/break_<sound>_1.wav and _2.wav
  bool flammable;
};

// Rows may share a sound: Plaster breaks like concrete, Roof tiles like brick and Fabric like
// wood. Glass is the one transparent row, and its alpha of 0.35 matters only with that shader.
constexpr MaterialRow kRows[] = {
    {"Concrete", Color(0.62f, 0.62f, 0.60f), render::ShaderType::Standard, "concrete", false},
    {"Brick", Color(0.60f, 0.27f, 0.20f), render::ShaderType::Standard, "brick", false},
    {"Wood", Color(0.55f, 0.38f, 0.22f), render::ShaderType::Standard, "wood", true},
    {"Metal", Color(0.45f, 0.47f, 0.50f), render::ShaderType::Standard, "metal", false},
    {"Glass", Color(0.70f, 0.85f, 0.95f, 0.35f), render::ShaderType::Transparent, "glass", false},
    {"Plaster", Color(0.86f, 0.83f, 0.76f), render::ShaderType::Standard, "concrete", false},
    {"Roof tiles", Color(0.40f, 0.20f, 0.16f), render::ShaderType::Standard, "brick", false},
    {"Fabric", Color(0.32f, 0.42f, 0.55f), render::ShaderType::Standard, "wood", true},
};

}  // namespace

void InstallWorld() {
  Resources::Register("Effects/Debris", [](SceneObject& root) { BuildDebris(root, 12, 1.5f); });
  Resources::Register("DebrisHQ", [](SceneObject& root) { BuildDebris(root, 6, 2.f); });
}

std::shared_ptr<StructureMaterials> StructureMaterialsAsset() {
  thread_local std::shared_ptr<StructureMaterials> asset;
  if (asset) return asset;
  asset = std::make_shared<StructureMaterials>();
  for (const MaterialRow& r : kRows) {
    StructureMaterial row;
    row.MaterialName = r.name;
    auto material = std::make_shared<render::Material>(r.shader, r.name);
    material->color = r.color;
    row.Materials.push_back(material);
    // A clip that does not load is left out, so BreakSounds can hold two, one or no clips, and its
    // readers must allow for an empty list.
    for (int i = 1; i <= 2; ++i)
      if (auto clip = audio::AudioClip::Load(Str("sounds/break_", r.sound, "_", i, ".wav")))
        row.BreakSounds.push_back(clip);
    row.IsFlamable = r.flammable;
    asset->structureMaterials.push_back(std::move(row));
  }
  return asset;
}

}  // namespace content
