#include "world/build_menu.h"

#include <functional>
#include <string>

#include "common/gamemode.h"
#include "common/layers.h"
#include "netgame/match_setting_names.h"
#include "platform/core/log.h"
#include "platform/nav/nav_surface.h"
#include "platform/net/network_object.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/light.h"
#include "platform/render/render_settings.h"
#include "platform/render/renderer.h"
#include "platform/scene/resources.h"
#include "world/destruction_manager.h"
#include "world/map_creator.h"
#include "world/world_seams.h"

using namespace engine;

constinit thread_local Ref<BuildMenu> BuildMenu::instance;

namespace {

bool BuildingMode() {
  return CurrentGamemode == Gamemode::Building;
}

// Bots need cover walls in Siege, and wherever the match asks for their navigation.
bool CoverWallsWanted() {
  return CurrentGamemode == Gamemode::Siege ||
         WorldSeams::Get().getSetting(MatchSettingNames::kAiNavmeshGeneration) == MatchSettingChoices::kNavmeshEnabled;
}

// The block's objects tagged as structures below the root, depth first in child order.
void CollectStructures(Transform& t, std::vector<SceneObject*>& out) {
  for (Transform* child : t.children()) {
    if (child->gameObject().CompareTag(DestructionManager::kStructureTag)) out.push_back(&child->gameObject());
    CollectStructures(*child, out);
  }
}

}  // namespace

Vec3 BuildMenu::NormalizeEuler(const Vec3& degrees) {
  return NormalizedBlockEuler(degrees);
}

void BuildMenu::Awake() {
  instance = this;
  Building::SetMenu(this);
}

void BuildMenu::OnDestroy() {
  if (instance.get() == this) instance.Reset();
  if (Building::Menu() == this) Building::SetMenu(nullptr);
}

void BuildMenu::OnNetworkSpawn() {
  if (!IsServer()) return;
  const std::shared_ptr<MapSaveFile> file = MapCreator::CurrentSaveFile;
  if (!file) return;
  LoadMapSave(file->blockSaves);
  UpdateEnvLightingIntensity_ClientRpc(file->EnvLightIntensity);
  UpdateSunIntensity_ClientRpc(file->sunIntensity);
}

SceneObject* BuildMenu::BuildBlock(const BuildItem& itm, const BuildItem& mat, const MapBlockSave* mbs, int32_t builder,
                                   const Vec3& pos, const Vec3& rot, const Vec3& scl) {
  if (!itm.Template) {
    Log::Error(Str("Block ", itm.Name, " has no template"));
    return nullptr;
  }
  const Vec3 euler = NormalizeEuler(rot);
  SceneObject* block = Instantiate(*itm.Template, pos, Euler(euler));
  Transform& t = block->transform();

  const Vec3 own = t.localScale();
  t.SetLocalScale(Vec3(scl.x == 0.f ? own.x : scl.x, scl.y == 0.f ? own.y : scl.y, scl.z == 0.f ? own.z : scl.z));

  if (itm.GenerateAiWall && CoverWallsWanted())
    WorldSeams::Get().makeCoverWall(*block, itm.AiWall.pos, itm.AiWall.rot, itm.AiWall.scl);

  if (!itm.DontApplyMaterial && mat.material)
    for (render::Renderer* r : block->GetComponentsInChildren<render::Renderer>(true))
      r->SetSharedMaterial(mat.material);

  DestructionManager* manager = DestructionManager::instance.get();
  if (block->CompareTag(DestructionManager::kStructureTag)) {
    if (manager) manager->InitStructure(block);
  } else if (BuildingMode()) {
    block->SetTag("Structure");
    std::vector<SceneObject*> structures;
    CollectStructures(t, structures);
    if (manager)
      for (SceneObject* s : structures) manager->InitStructure(s);
  }

  const bool host = IsServer();
  if (BuildingMode()) {
    if (auto* body = block->GetComponent<physics::Rigidbody>()) body->SetKinematic(true);
    WorldSeams::Get().removeMissileLaunchers(*block);
  } else if (host) {
    for (net::NetworkObject* o : block->GetComponentsInChildren<net::NetworkObject>(true)) {
      o->Spawn();
      WorldSeams::Get().syncSpawnForLoadingPlayers(*o);
    }
  } else {
    WorldSeams::Get().quietBreakableProps(*block);
    // The host's spawned copies stand in for these.
    for (net::NetworkObject* o : block->GetComponentsInChildren<net::NetworkObject>(true)) Destroy(&o->gameObject());
  }

  if (mbs)
    if (Building* building = Building::instance.get()) building->RegisterBlock(*block, *mbs);

  if (host && IsSpawned())
    if (Building* building = Building::instance.get(); building && building->IsSpawned())
      building->BuildOnClient_ClientRpc(blocks->IndexOf(&itm), materials->IndexOf(&mat), pos, euler, scl, builder);
  return block;
}

void BuildMenu::PaintBlock(SceneObject& block, int32_t mat) {
  const BuildItem* material = materials->At(mat);
  if (!material) {
    Log::Warning(Str("No material with id ", mat));
    return;
  }
  if (material->material) {
    for (render::Renderer* r : block.GetComponentsInChildren<render::Renderer>(true))
      r->SetSharedMaterial(material->material);
    // A structure is drawn, sounds and burns by its record's material: the next re-mesh would undo the paint.
    std::vector<SceneObject*> structures;
    if (block.CompareTag(DestructionManager::kStructureTag)) structures.push_back(&block);
    CollectStructures(block.transform(), structures);
    for (SceneObject* s : structures)
      if (structureData* record = DestructionManager::structures().Find(s)) record->mat = material->material;
  }
  Building* building = Building::instance.get();
  MapBlockSave* record = building ? building->mapBlocks.Find(&block) : nullptr;
  if (!record) return;
  record->materialId = mat;
  if (IsServer() && IsSpawned()) PaintOnClients_ClientRpc(record->id, block.transform().position(), mat);
}

void BuildMenu::PaintOnClients(int32_t id, const Vec3& pos, int32_t matId) {
  if (IsServer()) return;
  if (!materials->At(matId)) {
    Log::Warning(Str("No material with id ", matId));
    return;
  }
  Building* building = Building::instance.get();
  if (SceneObject* block = building ? building->FindBlock(id, pos) : nullptr) PaintBlock(*block, matId);
}

void BuildMenu::LoadMapSave(const std::vector<MapBlockSave>& msf) {
  for (const MapBlockSave& record : msf) {
    if (record.id > int32_t(blocks->Items.size()) - 1) {
      Log::Warning(Str("No block with id ", record.id));
      continue;
    }
    const BuildItem* block = blocks->At(record.id);
    const BuildItem* material = materials->At(record.materialId);
    if (!block || !material ||
        !BuildBlock(*block, *material, &record, -1, record.position.GetVector3(), record.rotation.GetVector3(),
                    record.scale.GetVector3()))
      Log::Info(Str(record.id, " ", record.materialId));
  }
  if (CoverWallsWanted()) CreateNavmesh();
}

void BuildMenu::CreateNavmesh() {
  SceneObject* navmesh = SceneObject::Find("Navmesh");
  auto* surface = navmesh ? navmesh->GetComponent<nav::NavSurface>() : nullptr;
  if (!surface) return;
  surface->collectObjects = nav::CollectObjects::Volume;
  surface->layerMask = 1 << Layers::Default;
  surface->Rebuild();
}

void BuildMenu::SendLightingTo(uint64_t clientId, float envLightIntensity, float sunIntensity) {
  const std::vector<uint64_t> target{clientId};
  UpdateEnvLightingIntensity_ClientRpc.To(target, envLightIntensity);
  UpdateSunIntensity_ClientRpc.To(target, sunIntensity);
}

bool BuildMenu::HostIgnoresLighting() const {
  return IsServer() && (!MapCreator::CurrentSaveFile || MapCreator::CurrentSaveFile->sceneid == 0);
}

void BuildMenu::UpdateEnvLightingIntensity(float envLightingInt) {
  if (HostIgnoresLighting()) return;
  render::RenderSettings& settings = render::RenderSettings::Current();
  const float intensity = envLightingInt != 0.f ? envLightingInt : settings.ambientIntensity;
  if (ui::Slider* slider = EnvLightingIntensitySlider.get()) slider->SetValue(intensity, false);
  if (envLightingInt == 0.f) return;
  settings.ambientIntensity = envLightingInt;
  if (MapCreator::CurrentSaveFile) MapCreator::CurrentSaveFile->EnvLightIntensity = envLightingInt;
}

void BuildMenu::UpdateSunIntensity(float value) {
  if (HostIgnoresLighting()) return;
  render::Light* sun = render::RenderSettings::Current().sun.get();
  if (!sun) return;
  const float intensity = value != 0.f ? value : sun->intensity;
  if (ui::Slider* slider = SunIntensitySlider.get()) slider->SetValue(intensity, false);
  if (value == 0.f) return;
  sun->intensity = value;
  if (MapCreator::CurrentSaveFile) MapCreator::CurrentSaveFile->sunIntensity = value;
}
