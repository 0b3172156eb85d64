#include "world/player_build.h"

#include "platform/core/log.h"
#include "platform/scene/scene_object.h"
#include "world/destruction_manager.h"

using namespace engine;

namespace {

structureData* Registered(SceneObject& piece) {
  if (structureData* record = DestructionManager::structures().Find(&piece)) return record;
  DestructionManager* manager = DestructionManager::instance.get();
  if (!manager) return nullptr;
  manager->InitStructure(&piece);
  return DestructionManager::structures().Find(&piece);
}

}  // namespace

void PlayerBuild::RegisterOnHost() {
  if (structureData* record = Registered(gameObject())) StructureId = record->Id;
}

void PlayerBuild::OnNetworkSpawn() {
  if (IsServer()) return;
  structureData* record = Registered(gameObject());
  if (!record) return;
  const int32_t id = StructureId;
  if (id == 0) {
    Log::Warning(Str("Wall piece ", gameObject().name, " came without the host's structure Id"));
    return;
  }
  if (record->Id != id) DestructionManager::structures().Rekey({{record, id}});
}
