/*
 * Runs the building tool and keeps the placed blocks of host and clients in step. Update aims the
 * ghost along the camera's view each frame; Build takes its pose, and the host then places the
 * piece while a client sends a request. Catalogue blocks go through the menu and into the
 * registry, which also feeds map saves; outside the Building mode wall pieces are placed instead.
 * A joining client asks for the blocks, gets them one by one in OnBuildOnClient, and
 * OnBlockStructureIds ends that replay by giving their structures the host's Ids, so the blocks
 * must arrive before the Ids.
 */
#include "world/building.h"

#include <cmath>
#include <string>

#include "common/game_seams.h"
#include "common/gamemode.h"
#include "common/layers.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/input/input.h"
#include "platform/net/network_object.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/scene/resources.h"
#include "platform/ui/event_system.h"
#include "world/building_handle.h"
#include "world/damagable.h"
#include "world/destruction_manager.h"
#include "world/dynamic_structure.h"
#include "world/map_creator.h"
#include "world/player_build.h"
#include "world/world_seams.h"

using namespace engine;

constinit thread_local Ref<Building> Building::instance;

namespace {

// Stored as a component and cast at each use by Menu(), so a component that is no BlockMenu reads
// as no menu.
constinit thread_local Ref<Component> menuComponent;

bool BuildingMode() {
  return CurrentGamemode == Gamemode::Building;
}

// Walks depth first in child order, a parent before its children. The order matters: host and
// client both list a block's records this way, and OnBlockStructureIds pairs them by position. A
// tagged object without a record adds nothing, but its children are still visited.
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
  // A tagged root ends the search even when it has no record; the objects below it are then not
  // looked at.
  if (block.CompareTag(DestructionManager::kStructureTag)) {
    if (structureData* record = DestructionManager::structures().Find(&block)) out.push_back(record);
    return out;
  }
  CollectStructureRecords(block.transform(), out);
  return out;
}

// The vector stands for the ghost's pose.
bool Unset(const Vec3& v) {
  // The squared length is compared, so a vector shorter than 0.00001 counts as unset.
  return v.x * v.x + v.y * v.y + v.z * v.z < 1e-10f;
}

// Without a material the object keeps its own. Otherwise the material goes into each slot of the
// renderers, including inactive ones, because the ghost is still switched off when it is painted.
void Paint(SceneObject& object, const std::shared_ptr<render::Material>& material) {
  if (!material) return;
  for (render::Renderer* r : object.GetComponentsInChildren<render::Renderer>(true)) {
    if (r->materials.empty()) r->SetSharedMaterial(material);
    for (auto& slot : r->materials) slot = material;
  }
}

// A template registered under the path, or none, quietly.
const Template* TemplateIfRegistered(std::string_view path) {
  return Resources::FindByHash(Resources::HashPath(path));
}

// A translation key: held by keyboard or on-screen button, it moves one axis of the offset.
struct TranslationKey {
  Key key;
  bool Building::*button;
  float Building::*step;
  int axis;
  float sign;
};
// The keys come in pairs, plus and minus on one axis: Y and H on 1, J and G on 2, U and T on 0.
// Each key has its own step, so releasing one resets only its own build-up.
constexpr TranslationKey kTranslationKeys[] = {
    {Key::Y, &Building::tKeyY, &Building::KeyY, 1, 1.f}, {Key::H, &Building::tKeyH, &Building::KeyH, 1, -1.f},
    {Key::J, &Building::tKeyJ, &Building::KeyJ, 2, 1.f}, {Key::G, &Building::tKeyG, &Building::KeyG, 2, -1.f},
    {Key::U, &Building::tKeyU, &Building::KeyU, 0, 1.f}, {Key::T, &Building::tKeyT, &Building::KeyT, 0, -1.f},
};

}  // namespace

// The adjusted pose is split between two objects, the offset in the tool and the rotation in the
// menu, so both are cleared here. Without a tool the rotation is still reset.
void BlockMenu::ResetTranslationAndRotation() {
  if (Building* building = Building::instance.get()) building->buildGhostOffset = Vec3(0.f);
  Rotation = Vec3(0.f);
}

BlockMenu* Building::Menu() {
  return dynamic_cast<BlockMenu*>(menuComponent.get());
}

void Building::SetMenu(Component* menu) {
  menuComponent = Ref<Component>(menu);
}

void Building::Awake() {
  if (!BuildHandle && BuildHandlePrefab)
    if (SceneObject* handle = Instantiate(*BuildHandlePrefab))
      BuildHandle = Ref<::BuildingHandle>(handle->GetComponent<::BuildingHandle>());
  // Only the wall piece ghost is made here. In the Building mode the ghost depends on the selected
  // block and is made by SetBuildGhost.
  if (!BuildingMode() && !BuildGhost)
    if (const Template* t = TemplateIfRegistered(kPieceGhostTemplate)) {
      SceneObject* ghost = Instantiate(*t);
      ghost->SetActive(false);
      Paint(*ghost, BuildAllow);
      BuildGhost = ghost;
    }
  instance = this;
}

// ---- the tool ----

std::string_view Building::SnapTag(bool leftShift, bool leftControl, bool buildingMode) {
  if (!buildingMode) return {};
  if (leftControl) return kSnapPointFaceTag;
  return leftShift ? kSnapPointTag : std::string_view();
}

// Rounds each axis to steps of 0.1: 1.26 becomes 12.6, then 13, then 1.3. Halves go to the even
// step, so 0.25 gives 0.2 and 0.75 gives 0.8.
Vec3 Building::GridSnap(const Vec3& point) {
  // The default rounding mode takes halves to the even integer.
  auto snap = [](float v) { return std::nearbyint(v * 10.f) / 10.f; };
  return Vec3(snap(point.x), snap(point.y), snap(point.z));
}

// Looks at direct children only, which lets Update read the result's local position in the
// structure's own frame. Squared distances are enough for comparing, and on a tie the earlier
// child stays. The result is none when no child has the tag.
Transform* Building::GetClosestSnapPoint(SceneObject* structure, const Vec3& point, std::string_view tag) {
  if (!structure) return nullptr;
  Transform* closest = nullptr;
  float best = 0.f;
  for (Transform* child : structure->transform().children()) {
    if (!child->gameObject().CompareTag(tag)) continue;
    const Vec3 d = child->position() - point;
    const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
    if (!closest || distance < best) {
      closest = child;
      best = distance;
    }
  }
  return closest;
}

void Building::ToggleTranslationButtons(bool state) {
  WorldSeams::Get().toggleBuildingButtons(state);
}

void Building::ToggleStructureContextButtons(bool state) {
  WorldSeams::Get().toggleStructureButtons(state);
}

void Building::ShowGhostAndHandle(bool ghost, bool handle) {
  if (SceneObject* g = BuildGhost.get(); g && g->activeSelf() != ghost) g->SetActive(ghost);
  if (::BuildingHandle* h = BuildHandle.get(); h && h->gameObject().activeSelf() != handle)
    h->gameObject().SetActive(handle);
}

void Building::Translate(float dt) {
  // Letters typed into a text field are no translation keys.
  const bool typing = ui::EventSystem::Typing();
  for (const TranslationKey& k : kTranslationKeys) {
    float& step = this->*k.step;
    // Typing blocks the keyboard alone; an on-screen button still moves the ghost. Once neither is
    // held the step returns to 0, so the next press starts slowly again.
    if (!(Input::GetKey(k.key) && !typing) && !(this->*k.button)) {
      step = 0.f;
      continue;
    }
    // The step grows while the key is held, so the ghost speeds up. With dt 0.1 and both speed and
    // acceleration 1, the first frame moves it 0.1 + 0.1 = 0.2 and the second 0.1 + 0.2 = 0.3.
    step += offsetAcceleration * dt;
    buildGhostOffset[k.axis] += k.sign * (offsetSpeed * dt + step);
  }
}

void Building::PlaceGhostByDefault(SceneObject& ghost, const Vec3& hitPoint) {
  render::Camera* camera = render::Camera::main();
  const float yaw = camera ? camera->transform().eulerAngles().y : 0.f;
  Transform& t = ghost.transform();
  const BlockMenu* menu = Menu();
  if (!BuildingMode() || !menu) {
    t.SetPositionAndRotation(hitPoint, Euler(0.f, yaw, 0.f));
    return;
  }
  const Vec3 offset = menu->Selected ? menu->Selected->Offset : Vec3(0.f);
  // The entry's offset is added after the snapping, so it is not rounded away: a hit at 1.26 with
  // an offset of 0.05 ends at 1.35, not on the grid.
  t.SetPosition((menu->Snapping ? GridSnap(hitPoint) : hitPoint) + offset);
  const Vec3& r = menu->Rotation;
  // The camera's yaw is added to y alone: with yaw 90 and a set y of 45 the ghost turns to 135,
  // while x and z stay as the menu has them.
  t.SetLocalEulerAngles(Vec3(r.x, menu->RotateWithPlayer ? yaw + r.y : r.y, r.z));
}

// The order matters: the reset and the translation keys change the offset first, then the ghost is
// placed with it, and last the handle and canbuild are taken from the finished ghost. An offset
// changed this frame therefore shows in the same frame.
void Building::Update() {
  const bool building = BuildingMode();
  const bool typing = ui::EventSystem::Typing();
  if (Input::GetKeyDown(Key::Z) && !typing) {
    if (BlockMenu* menu = Menu())
      menu->ResetTranslationAndRotation();
    else
      buildGhostOffset = Vec3(0.f);
  }
  Translate(Time::deltaTime());

  SceneObject* ghost = BuildGhost.get();
  const std::optional<std::string> inHands = ghost ? WorldSeams::Get().itemInHands() : std::nullopt;
  if (!ghost || !inHands) {
    // Without a ghost or a hammer in hands nothing may be built, whatever the last frame showed.
    canbuild = false;
    return;
  }

  if (*inHands != kHammerName) {
    ToggleTranslationButtons(false);
    ShowGhostAndHandle(false, false);
    ToggleStructureContextButtons(false);
  } else {
    ShowGhostAndHandle(true, building);
    render::Camera* camera = render::Camera::main();
    physics::RaycastHit hit;
    // The mask names the layers the ray may hit. Leaving out both player layers keeps the ray,
    // which starts at the camera, from stopping at the player's own body.
    constexpr int kMask =
        ~(Layers::Mask(Layers::Boundaries) | Layers::Mask(Layers::LocalPlayer) | Layers::Mask(Layers::Player));
    const bool hitSomething =
        camera && physics::Physics::Raycast(camera->transform().position(), camera->transform().forward(), hit, kReach,
                                            kMask, physics::QueryTriggerInteraction::Ignore);
    if (!hitSomething || !hit.collider) {
      // Hiding the ghost is also what makes canbuild false at the end of this frame.
      ShowGhostAndHandle(false, false);
      LookingAt.Reset();
      ToggleStructureContextButtons(false);
    } else {
      LookingAt.Reset();
      if (building) {
        ToggleTranslationButtons(true);
        // The ray may hit a collider deep inside a block, so the root is taken, and it counts only
        // with a structure or block tag. Other scenery leaves LookingAt empty.
        SceneObject& root = hit.collider->gameObject().transform().root()->gameObject();
        if (root.CompareTag(DestructionManager::kStructureTag) || root.CompareTag(kBlockTag)) LookingAt = &root;
      }
      ToggleStructureContextButtons(bool(LookingAt));

      bool snapped = false;
      const std::string_view tag =
          SnapTag(Input::GetKey(Key::LeftShift) && !typing, Input::GetKey(Key::LeftControl) && !typing, building);
      if (SceneObject* at = LookingAt.get(); at && !tag.empty()) {
        Transform* model = ghost->transform().childCount() ? ghost->transform().children().front() : nullptr;
        Transform* d = GetClosestSnapPoint(at, hit.point, tag);
        // A condition only: when the ghost's model has no snap point of this kind, the default
        // placement is used.
        Transform* e = d && model ? GetClosestSnapPoint(&model->gameObject(), d->position(), tag) : nullptr;
        if (d && e) {
          // Twice the snap point's offset in the neighbour's frame: for a snap point on a face, the next block's place.
          Transform& t = ghost->transform();
          const Vec3 own = t.eulerAngles();
          // A snap point at local (0.5, 0, 0) gives local (1, 0, 0). TransformPoint applies the
          // neighbour's scale, so a neighbour scaled 3 along x puts the ghost 3 units from its
          // origin. Only the yaw comes from the neighbour; x and z stay the ghost's own.
          t.SetPositionAndRotation(at->transform().TransformPoint(2.f * d->localPosition()),
                                   Euler(own.x, at->transform().eulerAngles().y, own.z));
          snapped = true;
        }
      }
      if (!snapped) PlaceGhostByDefault(*ghost, hit.point);
      // The offset goes on the model, since both placements above write the pose of the root.
      // Build reads the model's pose and so gets the offset too.
      if (building && ghost->transform().childCount())
        ghost->transform().children().front()->SetLocalPosition(buildGhostOffset);
    }
  }

  // The handle follows the ghost's root, so the translation offset does not move it.
  if (::BuildingHandle* handle = BuildHandle.get())
    handle->transform().SetPositionAndRotation(ghost->transform().position(), ghost->transform().rotation());
  canbuild = ghost->activeInHierarchy();
}

// Thickness is the model's local y scale; x and z are copied from the ghost's root. Entries with
// DontApplyThickness keep the scale of their template.
void Building::UpdateThickness() {
  const BlockMenu* menu = Menu();
  SceneObject* ghost = BuildGhost.get();
  if (!menu || !ghost || ghost->transform().childCount() == 0) return;
  if (menu->Selected && menu->Selected->DontApplyThickness) return;
  const Vec3 root = ghost->transform().localScale();
  ghost->transform().children().front()->SetLocalScale(Vec3(root.x, menu->BlockThickness, root.z));
}

void Building::SetBuildGhost(const BuildItem& bi) {
  if (SceneObject* old = BuildGhost.get()) Destroy(old);
  SceneObject* ghost = SceneObject::Create("BuildGhost");
  // Asleep while it is stripped: nothing of the copy registers or spawns.
  ghost->SetActive(false);
  BuildGhost = ghost;
  // Without a template the ghost stays childless, and Build places nothing when it is asked to use
  // the ghost's pose.
  if (!bi.Template) {
    Log::Error(Str("Block ", bi.Name, " has no template"));
    return;
  }
  SceneObject* model = Instantiate(*bi.Template, &ghost->transform());
  // The body stays on the copy, so it is made kinematic; otherwise physics could pull the model
  // away from the ghost.
  if (auto* body = model->GetComponent<physics::Rigidbody>()) body->SetKinematic(true);
  // Never taken for a structure: only snap points keep their tags.
  std::vector<Transform*> below{&model->transform()};
  // Indexed because the list grows inside the loop: push_back may move the storage, which would
  // break iterators.
  for (size_t i = 0; i < below.size(); ++i) {
    SceneObject& o = below[i]->gameObject();
    if (!o.CompareTag(kSnapPointTag) && !o.CompareTag(kSnapPointFaceTag)) o.SetTag("Untagged");
    for (Transform* child : below[i]->children()) below.push_back(child);
  }
  Paint(*ghost, BuildAllow);
  WorldSeams::Get().stripVehicle(*model);
  // With its colliders left on, the ghost could be hit by the very ray that places it.
  for (auto* c : ghost->GetComponentsInChildren<physics::Collider>(true)) Destroy(c);
  for (auto* c : ghost->GetComponentsInChildren<Damagable>(true)) Destroy(c);
  for (auto* c : ghost->GetComponentsInChildren<::DynamicStructure>(true)) Destroy(c);
  for (auto* c : ghost->GetComponentsInChildren<net::NetworkObject>(true)) Destroy(c);
  UpdateThickness();
}

void Building::Build(const Vec3& pos, const Vec3& rot) {
  SceneObject* ghost = BuildGhost.get();
  // Without a network this peer places for itself; a client not spawned yet cannot ask, so it places nothing.
  const bool host = IsServer() || !IsClient();
  if (BuildingMode()) {
    BlockMenu* menu = Menu();
    if (!menu || !menu->Selected || !menu->SelectedMaterial) {
      Log::Warning("No block or material is selected to build");
      return;
    }
    Transform* model = ghost && ghost->transform().childCount() ? ghost->transform().children().front() : nullptr;
    if ((Unset(pos) || Unset(rot)) && !model) return;
    // The model's pose rather than the root's, because the translation offset sits on the model.
    const Vec3 position = Unset(pos) ? model->position() : pos;
    const Vec3 euler = Unset(rot) ? model->eulerAngles() : rot;
    const BuildItem& block = *menu->Selected;
    // A 0 component means the template's scale, so a thickness of 0.5 is sent as (0, 0.5, 0) and
    // changes y only.
    const Vec3 scl = block.DontApplyThickness ? Vec3(0.f) : Vec3(0.f, menu->BlockThickness, 0.f);
    if (!host) {
      // Nothing is placed on the client here. The block is named by its catalogue positions, and
      // the client builds its copy when the host's call reaches it.
      BuildOnServerBuildingMode_ServerRpc(menu->BlockCatalogue()->IndexOf(&block),
                                          menu->MaterialCatalogue()->IndexOf(menu->SelectedMaterial), position, euler,
                                          scl);
      return;
    }
    // The host's own blocks enter its undo list here; a client's enter in OnBuildOnClient. The
    // builder -1 names no client.
    if (SceneObject* b = PlaceCatalogueBlock(block, *menu->SelectedMaterial, -1, position, euler, scl))
      UndoList.emplace_back(b);
    return;
  }
  if ((Unset(pos) || Unset(rot)) && !ghost) return;
  const Vec3 position = Unset(pos) ? ghost->transform().position() : pos;
  const Vec3 euler = Unset(rot) ? ghost->transform().eulerAngles() : rot;
  if (!host) {
    BuildOnServer_ServerRpc(position, euler);
    return;
  }
  PlacePiece(position, euler);
}

SceneObject* Building::PlacePiece(const Vec3& pos, const Vec3& rot) {
  const Template* t = Resources::Load(kPieceTemplate);
  if (!t) return nullptr;
  SceneObject* piece = PlayerBuild::Place(*t, pos, rot);
  WorldSeams::Get().updateWallsAtPoints();
  return piece;
}

// Serves both the host's own blocks and the clients' requests. The record takes its scale from the
// finished block, since zeros in `scl` stand for the template's: (0, 0.5, 0) on a template of
// scale (2, 1, 2) is recorded as (2, 0.5, 2).
SceneObject* Building::PlaceCatalogueBlock(const BuildItem& block, const BuildItem& material, int32_t builder,
                                           const Vec3& pos, const Vec3& rot, const Vec3& scl) {
  BlockMenu* menu = Menu();
  if (!menu) return nullptr;
  // No record is passed, which leaves the registering to this method, once the final scale is
  // known.
  SceneObject* b = menu->PlaceBlock(block, material, nullptr, builder, pos, rot, scl);
  if (!b) return nullptr;
  // The triple the block was built from, as every client records it.
  RegisterBlock(*b, MapBlockSave(menu->BlockCatalogue()->IndexOf(&block), menu->MaterialCatalogue()->IndexOf(&material),
                                 pos, NormalizedBlockEuler(rot), b->transform().localScale()));
  WorldSeams::Get().updateWallsAtPoints();
  return b;
}

void Building::OnBuildOnServer(const Vec3& pos, const Vec3& rot, const RpcContext& rpc) {
  if (!IsServer()) return;
  const uint64_t sender = rpc.senderClientId;
  if (BuildingMode()) {
    Log::Warning(Str("Client ", sender, " asked for a wall piece in the Building mode"));
    return;
  }
  // Counted before the pose is checked, so malformed requests use up the sender's share too.
  if (!AcceptRequest(sender)) return;
  if (!ValidPosition(pos) || !ValidRotation(rot)) {
    Log::Warning(Str("Client ", sender, " asked for a wall piece at a pose out of reach"));
    return;
  }
  PlacePiece(pos, rot);
}

void Building::OnBuildOnServerBuildingMode(int32_t buildItm, int32_t buildMat, const Vec3& pos, const Vec3& rot,
                                           const Vec3& scl, const RpcContext& rpc) {
  if (!IsServer()) return;
  const uint64_t sender = rpc.senderClientId;
  // The mode is checked first, so a request outside the Building mode is logged but not counted.
  if (!BuildingRequest(sender, "place") || !AcceptRequest(sender)) return;
  BlockMenu* menu = Menu();
  if (!menu) return;
  // The ids come from the client, so both are looked up before use; a null entry refuses the
  // request.
  const BuildItem* block = menu->BlockCatalogue()->At(buildItm);
  const BuildItem* material = menu->MaterialCatalogue()->At(buildMat);
  if (!block || !material) {
    Log::Warning(Str("Client ", sender, " asked for block ", buildItm, " with material ", buildMat,
                     ", which are not in the catalogues"));
    return;
  }
  if (!ValidPosition(pos) || !ValidRotation(rot) || !ValidScale(scl)) {
    Log::Warning(Str("Client ", sender, " asked for a block at a pose or scale out of reach"));
    return;
  }
  // The values as received: a zero rotation is the menu's default, not the host's ghost.
  PlaceCatalogueBlock(*block, *material, int32_t(sender), pos, rot, scl);
}

void Building::OnDestroy() {
  // Cleared only while it still names this object, so a tool that woke later keeps its place.
  if (instance.get() == this) instance.Reset();
}

void Building::OnNetworkSpawn() {
  // Starts the replay: the host answers in OnRequestStructures with its blocks and then their
  // structure Ids.
  if (!IsServer()) requestStructures_ServerRpc();
}

std::vector<int32_t> Building::StructureIdsOf(SceneObject& block) {
  std::vector<int32_t> ids;
  for (const structureData* record : StructureRecordsOf(block)) ids.push_back(record->Id);
  return ids;
}

// Points at the registry's own record, so a write through it changes what is saved and replayed.
// No match gives null without a log entry, unlike FindBlock.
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
  // The entry goes first, while the reference still names a live block.
  mapBlocks.Remove(Ref<SceneObject>(&block));
  Destroy(&block);
}

void Building::OnSave() {
  const std::shared_ptr<MapSaveFile> file = MapCreator::CurrentSaveFile;
  if (!file) return;
  file->blockSaves.clear();
  file->spawnPoints.clear();
  // A record is saved whether or not its object still exists; only the spawn point needs the live
  // block, because its world position is read from the first child.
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
  // Needs both named blocks somewhere on the map. Ids outside the catalogue are skipped, and
  // without a menu no name can match, so the map is marked as not supporting Siege.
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
  // The first request of a new frame clears the counts of all senders, so nothing carries over.
  if (Time::frameCount() != requestsFrame_) {
    requestsFrame_ = Time::frameCount();
    requestsThisFrame_.clear();
  }
  int& n = requestsThisFrame_[sender];
  // With a limit of 3, requests 1 to 3 pass, the 4th is refused with one warning and the 5th is
  // refused silently, which keeps a flood out of the log.
  if (++n <= MaxRequestsPerFrame) return true;
  if (n == MaxRequestsPerFrame + 1)
    Log::Warning(Str("Client ", sender, " sent more than ", MaxRequestsPerFrame,
                     " block requests this frame; the rest are ignored"));
  return false;
}

// The limit holds for each axis separately, so the accepted space is a cube around the origin.
bool Building::ValidPosition(const Vec3& pos) const {
  return IsFinite(pos) && std::abs(pos.x) <= MaxBlockDistance && std::abs(pos.y) <= MaxBlockDistance &&
         std::abs(pos.z) <= MaxBlockDistance;
}

// Any finite angle passes, since the angles are normalized when the block is built and recorded.
bool Building::ValidRotation(const Vec3& rot) const {
  return IsFinite(rot);
}

bool Building::ValidScale(const Vec3& scl) const {
  // Zero is allowed because it stands for the template's scale; negative values are refused.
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
  // Each client is answered once: insert reports false for a sender already in the set. A second
  // replay would build the blocks again on a client that has already closed its list.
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
    // The builder is sent as -1, so replayed blocks do not enter the client's undo list.
    BuildOnClient_ClientRpc.To(target, v.id, v.materialId, v.position.GetVector3(), v.rotation.GetVector3(),
                               v.scale.GetVector3(), -1);
    const std::vector<int32_t> own = StructureIdsOf(*block);
    // Each block adds its count and then its Ids: one block with Ids 7 and 8 followed by one with
    // none gives 2, 7, 8, 0. The zero keeps later groups matched to their blocks.
    ids.push_back(int32_t(own.size()));
    ids.insert(ids.end(), own.begin(), own.end());
  });
  // Sent after the blocks, and also when there are none, because this message is what ends the
  // replay on the client.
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
  // The host has already placed and registered the block, so running this there would double it.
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
  if (!IsFinite(pos) || !IsFinite(rot) || !IsFinite(scl)) {
    Log::Warning("A block arrived with a pose that is not finite");
    return;
  }
  SceneObject* b = menu->PlaceBlock(*block, *material, nullptr, -1, pos, rot, scl);
  if (!b) return;
  // The triple the block was built from, so the record rebuilds it bit for bit.
  const MapBlockSave record(buildItm, buildMat, pos, NormalizedBlockEuler(rot), b->transform().localScale());
  // PlaceBlock made the root's body kinematic in the Building mode; the first body below it goes too.
  if (BuildingMode()) {
    for (Transform* child : b->transform().children())
      if (auto* body = child->gameObject().GetComponentInChildren<physics::Rigidbody>(true)) {
        body->SetKinematic(true);
        break;
      }
  }
  RegisterBlock(*b, record);
  // Sign-extended, so -1 never names a client.
  if (uint64_t(int64_t(builder)) == LocalClientId()) UndoList.emplace_back(b);
  // Until the Ids arrive, blocks are listed in order of arrival; OnBlockStructureIds matches its
  // groups to the end of this list.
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
  // Clients get the id and position, by which each finds its own copy in its registry. Nothing is
  // sent when the host found no block.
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
  // Blocks that keep their own material ignore the request without a warning.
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
    // The count is compared with what is left after it, so a bad count cannot read past the end.
    // For 2, 7, 8, 0 the groups are {7, 8} and an empty one.
    if (n < 0 || size_t(n) > v.size() - i) {
      Log::Error("The host's structure Ids of the blocks are malformed");
      groups.clear();
      break;
    }
    groups.emplace_back(v.begin() + std::ptrdiff_t(i), v.begin() + std::ptrdiff_t(i + size_t(n)));
    i += size_t(n);
  }
  // Set before the checks below, so the list stops growing however this call ends.
  replayEnded_ = true;
  if (groups.size() > fromHost_.size()) {
    Log::Error(Str("The host sent the structure Ids of ", groups.size(), " blocks, ", fromHost_.size(), " arrived"));
    fromHost_.clear();
    return;
  }
  // The replay holds every live block of the host: those built on its word before it are in it again.
  const size_t first = fromHost_.size() - groups.size();
  // The groups belong to the last blocks that arrived. With 5 blocks and 3 groups, first is 2:
  // blocks 0 and 1 came before the replay and are repeated in it, so they are removed, and the
  // groups go to 2, 3 and 4.
  for (size_t k = 0; k < first; ++k) {
    mapBlocks.Remove(fromHost_[k]);
    if (SceneObject* old = fromHost_[k].get()) Destroy(old);
  }
  // The changes are collected and handed over in one call, because a new Id may still be held by
  // another record, as when 1 becomes 2 and 2 becomes 1.
  std::vector<std::pair<structureData*, int32_t>> rekeys;
  for (size_t g = 0; g < groups.size(); ++g) {
    SceneObject* block = fromHost_[first + g].get();
    if (!block) continue;
    const std::vector<structureData*> records = StructureRecordsOf(*block);
    // Pairing by position makes sense only with equal counts; otherwise this block's structures
    // keep their local Ids and the other blocks go on.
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
