#include "world/building.h"

#include <cmath>
#include <string>

#include "common/game_seams.h"
#include "common/gamemode.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/physics/rigidbody.h"
#include "world/destruction_manager.h"
#include "world/map_creator.h"
#include "world/world_seams.h"

using namespace engine;

constinit thread_local Ref<Building> Building::instance;

namespace {

constinit thread_local Ref<Component> menuComponent;

bool BuildingMode() {
  return CurrentGamemode == Gamemode::Building;
}

bool Finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void CollectStructureRecords(Transform& t, std::vector<structureData*>& out) {
  for (Transform* child : t.children()) {
    if (child->gameObject().CompareTag(DestructionManager::kStructureTag))
      if (structureData* record = DestructionManager::structures().Find(&child->gameObject())) out.push_back(record);
    CollectStructureRecords(*child, out);
  }
}

// The records of the structures a block registered: its root, else those below it.
std::vector<structureData*> StructureRecordsOf(SceneObject& block) {
  std::vector<structureData*> out;
  if (block.CompareTag(DestructionManager::kStructureTag)) {
    if (structureData* record = DestructionManager::structures().Find(&block)) out.push_back(record);
    return out;
  }
  CollectStructureRecords(block.transform(), out);
  return out;
}

}  // namespace

BlockMenu* Building::Menu() {
  return dynamic_cast<BlockMenu*>(menuComponent.get());
}

void Building::SetMenu(Component* menu) {
  menuComponent = Ref<Component>(menu);
}

void Building::Awake() {
  instance = this;
}

void Building::OnDestroy() {
  if (instance.get() == this) instance.Reset();
}

void Building::OnNetworkSpawn() {
  if (!IsServer()) requestStructures_ServerRpc();
}

std::vector<int32_t> Building::StructureIdsOf(SceneObject& block) {
  std::vector<int32_t> ids;
  for (const structureData* record : StructureRecordsOf(block)) ids.push_back(record->Id);
  return ids;
}

MapBlockSave* Building::GetBlockSave(int32_t id, const Vec3& pos) {
  BlockRegistry::Entry* entry = mapBlocks.FindLive(id, pos);
  return entry ? &entry->value : nullptr;
}

SceneObject* Building::FindBlock(int32_t id, const Vec3& pos) {
  BlockRegistry::Entry* entry = mapBlocks.FindLive(id, pos);
  if (!entry) {
    Log::Error("NO STRUCTURE FOUND");
    return nullptr;
  }
  return entry->key.get();
}

void Building::RemoveBlock(SceneObject& block) {
  mapBlocks.Remove(Ref<SceneObject>(&block));
  Destroy(&block);
}

void Building::OnSave() {
  const std::shared_ptr<MapSaveFile> file = MapCreator::CurrentSaveFile;
  if (!file) return;
  file->blockSaves.clear();
  file->spawnPoints.clear();
  mapBlocks.ForEach([&](const BlockRegistry::Entry& e) {
    file->blockSaves.push_back(e.value);
    SceneObject* block = e.key.get();
    if (!block || block->transform().childCount() == 0) return;
    Transform* first = block->transform().children().front();
    if (first->gameObject().CompareTag(kSpawnpointTag)) file->spawnPoints.emplace_back(first->position());
  });
  // Worked out anew on every save: a map that lost a Siege block is no longer listed in Siege.
  bool supplies = false, operatorSpawn = false;
  const BlockMenu* menu = Menu();
  const BuildItemsData* catalogue = menu ? menu->BlockCatalogue() : nullptr;
  for (const MapBlockSave& save : file->blockSaves) {
    const BuildItem* item = catalogue ? catalogue->At(save.id) : nullptr;
    if (!item) continue;
    supplies = supplies || item->Name == kSiegeSuppliesName;
    operatorSpawn = operatorSpawn || item->Name == kSiegeOperatorSpawnName;
    if (supplies && operatorSpawn) break;
  }
  file->SupportsSiege = supplies && operatorSpawn;
}

bool Building::AcceptRequest(uint64_t sender) {
  if (Time::frameCount() != requestsFrame_) {
    requestsFrame_ = Time::frameCount();
    requestsThisFrame_.clear();
  }
  int& n = requestsThisFrame_[sender];
  if (++n <= MaxRequestsPerFrame) return true;
  if (n == MaxRequestsPerFrame + 1)
    Log::Warning(Str("Client ", sender, " sent more than ", MaxRequestsPerFrame,
                     " block requests this frame; the rest are ignored"));
  return false;
}

bool Building::ValidPosition(const Vec3& pos) const {
  return Finite(pos) && std::abs(pos.x) <= MaxBlockDistance && std::abs(pos.y) <= MaxBlockDistance &&
         std::abs(pos.z) <= MaxBlockDistance;
}

bool Building::ValidRotation(const Vec3& rot) const {
  return Finite(rot);
}

bool Building::ValidScale(const Vec3& scl) const {
  auto ok = [this](float s) { return s >= 0.f && s <= MaxBlockScale; };  // NaN fails both
  return ok(scl.x) && ok(scl.y) && ok(scl.z);
}

bool Building::BuildingRequest(uint64_t sender, std::string_view what) const {
  if (BuildingMode()) return true;
  Log::Warning(Str("Client ", sender, " asked to ", what, " a block outside the Building mode"));
  return false;
}

void Building::OnRequestStructures(const RpcContext& rpc) {
  if (!IsServer()) return;
  const uint64_t sender = rpc.senderClientId;
  if (sender == LocalClientId()) return;
  if (!replayed_.insert(sender).second) {
    Log::Warning(Str("Client ", sender, " asked for the blocks again"));
    return;
  }
  const std::vector<uint64_t> target{sender};
  // Live blocks only, each at its recorded pose and absolute scale, then their structures' Ids.
  std::vector<int32_t> ids;
  mapBlocks.ForEach([&](const BlockRegistry::Entry& e) {
    SceneObject* block = e.key.get();
    if (!block) return;
    const MapBlockSave& v = e.value;
    BuildOnClient_ClientRpc.To(target, v.id, v.materialId, v.position.GetVector3(), v.rotation.GetVector3(),
                               v.scale.GetVector3(), -1);
    const std::vector<int32_t> own = StructureIdsOf(*block);
    ids.push_back(int32_t(own.size()));
    ids.insert(ids.end(), own.begin(), own.end());
  });
  BlockStructureIds_ClientRpc.To(target, ids);
  WorldSeams::Get().blockReplaySent(sender);

  const std::shared_ptr<MapSaveFile> file = MapCreator::CurrentSaveFile;
  if (!file) return;
  if (BlockMenu* menu = Menu()) menu->SendLightingTo(sender, file->EnvLightIntensity, file->sunIntensity);
  Log::Info("teleporting");
  if (!WorldSeams::Get().forcePlayerTeleport(sender, Seams().getSpawnPoint()))
    Log::Warning(Str("Client ", sender, " has no avatar to teleport"));
}

void Building::OnBuildOnClient(int32_t buildItm, int32_t buildMat, const Vec3& pos, const Vec3& rot, const Vec3& scl,
                               int32_t builder) {
  if (IsServer()) return;
  BlockMenu* menu = Menu();
  if (!menu) {
    Log::Error("A block arrived before the build menu");
    return;
  }
  const BuildItem* block = menu->BlockCatalogue()->At(buildItm);
  const BuildItem* material = menu->MaterialCatalogue()->At(buildMat);
  if (!block || !material) {
    Log::Warning(Str("No block ", buildItm, " with material ", buildMat, " in the catalogues"));
    return;
  }
  if (!Finite(pos) || !Finite(rot) || !Finite(scl)) {
    Log::Warning("A block arrived with a pose that is not finite");
    return;
  }
  SceneObject* b = menu->PlaceBlock(*block, *material, nullptr, -1, pos, rot, scl);
  if (!b) return;
  // The triple the block was built from, so the record rebuilds it bit for bit.
  const MapBlockSave record(buildItm, buildMat, pos, NormalizedBlockEuler(rot), b->transform().localScale());
  if (BuildingMode()) {
    if (auto* body = b->GetComponent<physics::Rigidbody>()) body->SetKinematic(true);
    for (Transform* child : b->transform().children())
      if (auto* body = child->gameObject().GetComponentInChildren<physics::Rigidbody>(true)) {
        body->SetKinematic(true);
        break;
      }
  }
  RegisterBlock(*b, record);
  // Sign-extended, so -1 never names a client.
  if (uint64_t(int64_t(builder)) == LocalClientId()) UndoList.emplace_back(b);
  if (!replayEnded_) fromHost_.emplace_back(b);
}

void Building::OnDestroyOnServer(int32_t id, const Vec3& pos, const RpcContext& rpc) {
  if (!IsServer()) return;
  const uint64_t sender = rpc.senderClientId;
  if (!BuildingRequest(sender, "remove") || !AcceptRequest(sender)) return;
  if (!ValidPosition(pos)) {
    Log::Warning(Str("Client ", sender, " named a block at a position out of reach"));
    return;
  }
  SceneObject* block = FindBlock(id, pos);
  if (!block) return;
  RemoveBlock(*block);
  DestroyOnClient_ClientRpc(id, pos);
}

void Building::OnDestroyOnClient(int32_t id, const Vec3& pos) {
  if (IsServer()) return;
  if (SceneObject* block = FindBlock(id, pos)) RemoveBlock(*block);
}

void Building::OnPaintOnServer(int32_t id, const Vec3& pos, int32_t matId, const RpcContext& rpc) {
  if (!IsServer()) return;
  const uint64_t sender = rpc.senderClientId;
  if (!BuildingRequest(sender, "paint") || !AcceptRequest(sender)) return;
  BlockMenu* menu = Menu();
  if (!menu) return;
  if (!menu->MaterialCatalogue()->At(matId)) {
    Log::Warning(Str("Client ", sender, " asked for material ", matId, ", which is not in the catalogue"));
    return;
  }
  if (!ValidPosition(pos)) {
    Log::Warning(Str("Client ", sender, " named a block at a position out of reach"));
    return;
  }
  SceneObject* block = FindBlock(id, pos);
  if (!block) return;
  const BuildItem* item = menu->BlockCatalogue()->At(id);
  if (item && item->DontApplyMaterial) return;
  menu->PaintRegisteredBlock(*block, matId);
}

void Building::OnBlockStructureIds(const std::optional<std::vector<int32_t>>& ids) {
  if (IsServer()) return;
  const std::vector<int32_t> none;
  const std::vector<int32_t>& v = ids ? *ids : none;
  std::vector<std::vector<int32_t>> groups;
  for (size_t i = 0; i < v.size();) {
    const int32_t n = v[i++];
    if (n < 0 || size_t(n) > v.size() - i) {
      Log::Error("The host's structure Ids of the blocks are malformed");
      groups.clear();
      break;
    }
    groups.emplace_back(v.begin() + std::ptrdiff_t(i), v.begin() + std::ptrdiff_t(i + size_t(n)));
    i += size_t(n);
  }
  replayEnded_ = true;
  if (groups.size() > fromHost_.size()) {
    Log::Error(Str("The host sent the structure Ids of ", groups.size(), " blocks, ", fromHost_.size(), " arrived"));
    fromHost_.clear();
    return;
  }
  // The replay holds every live block of the host: those built on its word before it are in it again.
  const size_t first = fromHost_.size() - groups.size();
  for (size_t k = 0; k < first; ++k) {
    mapBlocks.Remove(fromHost_[k]);
    if (SceneObject* old = fromHost_[k].get()) Destroy(old);
  }
  std::vector<std::pair<structureData*, int32_t>> rekeys;
  for (size_t g = 0; g < groups.size(); ++g) {
    SceneObject* block = fromHost_[first + g].get();
    if (!block) continue;
    const std::vector<structureData*> records = StructureRecordsOf(*block);
    if (records.size() != groups[g].size()) {
      Log::Warning(
          Str("Block ", block->name, " registered ", records.size(), " structures, the host's ", groups[g].size()));
      continue;
    }
    for (size_t j = 0; j < records.size(); ++j) rekeys.emplace_back(records[j], groups[g][j]);
  }
  DestructionManager::structures().Rekey(rekeys);
  fromHost_.clear();
}
