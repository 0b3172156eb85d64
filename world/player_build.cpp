/*
 * Places wall pieces and gives a piece's structure the host's Id on the peers that receive it. On
 * the host, Place instantiates the piece, has its record's Id written to StructureId, and then
 * spawns it. On a client, OnNetworkSpawn registers its own copy and moves that record to the
 * received Id.
 */
#include "world/player_build.h"

#include "platform/core/log.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "world/destruction_manager.h"
#include "world/world_seams.h"

using namespace engine;

namespace {

// Looks before registering, so a piece that already has a record is not initialised twice. Null
// when there is no manager or when InitStructure leaves no record behind.
structureData* Registered(SceneObject& piece) {
  if (structureData* record = DestructionManager::structures().Find(&piece)) return record;
  DestructionManager* manager = DestructionManager::instance.get();
  if (!manager) return nullptr;
  manager->InitStructure(&piece);
  return DestructionManager::structures().Find(&piece);
}

}  // namespace

SceneObject* PlayerBuild::Place(const Template& piece, const Vec3& pos, const Vec3& rot) {
  SceneObject* o = Instantiate(piece, pos, Euler(rot));
  // Must precede Spawn, so that the Id is already set when the object goes out.
  if (auto* named = o->GetComponent<PlayerBuild>()) named->RegisterOnHost();
  auto* object = o->GetComponent<net::NetworkObject>();
  net::NetworkManager* manager = net::NetworkManager::current();
  if (object && manager && manager->IsServer()) {
    object->Spawn();
    WorldSeams::Get().syncSpawnForLoadingPlayers(*object);
  }
  return o;
}

void PlayerBuild::RegisterOnHost() {
  if (structureData* record = Registered(gameObject())) StructureId = record->Id;
}

void PlayerBuild::OnNetworkSpawn() {
  if (IsServer()) return;
  structureData* record = Registered(gameObject());
  if (!record) return;
  const int32_t id = StructureId;
  // Without a host Id the record keeps the one made locally.
  if (id == 0) {
    Log::Warning(Str("Wall piece ", gameObject().name, " came without the host's structure Id"));
    return;
  }
  if (record->Id != id) DestructionManager::structures().Rekey({{record, id}});
}
