/*
 * Re-meshes only raise a flag, and the next physics step clears it and rebuilds once, so three
 * changes between two steps cost one rebuild.
 */
#include "world/dynamic_structure.h"

#include "platform/audio/audio_source.h"
#include "platform/core/random.h"
#include "platform/scene/scene_object.h"
#include "world/structure_data.h"
#include "world/world_seams.h"

using namespace engine;

void DynamicStructure::Awake() {
  nmu_ = WorldSeams::Get().hasNavMeshSurface(gameObject());
  // The first navigation build, once the scene has settled.
  if (nmu_) Invoke([this] { OnMeshChange(); }, 1.f);
  if (gameObject().CompareTag(structureData::kStructureTag)) {
    StructureRegistry& structures = StructureRegistry::Get();
    // A structure the registry already finds is left alone, so it isn't initialised twice.
    if (structures.initStructure && !structures.Find(&gameObject())) structures.initStructure(gameObject());
  }
  if (auto* source = GetComponent<audio::AudioSource>()) source->pitch = Random::Range(0.8f, 1.2f);
}

void DynamicStructure::OnMeshChange() {
  if (nmu_) Updated = true;
  // An object with no children left is destroyed, even without a surface.
  if (gameObject().transform().childCount() == 0) Destroy(&gameObject());
}

void DynamicStructure::FixedUpdate() {
  if (!Updated) return;
  Updated = false;
  WorldSeams::Get().rebuildNavMesh(gameObject());
}
