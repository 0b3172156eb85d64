/*
 * Runs the build menu and carries its choices out on the world. Awake fills the block and material
 * rows, whose callbacks set the current selection. Painting, destroying and undoing start from a
 * local block: the host applies the change and tells clients, while a client asks the host by id
 * and position. On network spawn the host loads the current map file, sending each record through
 * BuildBlock, and then its lighting. Selections point into the catalogue vectors and ids are
 * positions in them, so those vectors must not be reordered or reallocated while the menu is in
 * use.
 */
#include "world/build_menu.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

#include "common/game_seams.h"
#include "common/gamemode.h"
#include "common/layers.h"
#include "netgame/match_setting_names.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/nav/nav_surface.h"
#include "platform/net/network_object.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/light.h"
#include "platform/render/render_settings.h"
#include "platform/render/renderer.h"
#include "platform/scene/resources.h"
#include "world/build_menu_item.h"
#include "world/building_handle.h"
#include "world/destruction_manager.h"
#include "world/map_creator.h"
#include "world/world_seams.h"

using namespace engine;

// Held per thread: a menu registered by Awake on one thread is not visible through this reference
// on another.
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
  // Visits a structure's own children too, so nested structures are collected. The starting object
  // is never added; a caller that wants it must add it.
  for (Transform* child : t.children()) {
    if (child->gameObject().CompareTag(DestructionManager::kStructureTag)) out.push_back(&child->gameObject());
    CollectStructures(*child, out);
  }
}

// A slider's value as its label shows it: 10 as "10", 22.5 as "22.5".
std::string Label(float value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Display order of rows: by name without letter case, then by the names' code units.
bool NameBefore(const std::string& a, const std::string& b) {
  // "Apple" and "apple" tie here, and the second comparison then puts "Apple" first because A has
  // the lower code unit.
  const std::u16string la = Utf8ToUtf16(ToLower(a)), lb = Utf8ToUtf16(ToLower(b));
  if (la != lb) return la < lb;
  return Utf8ToUtf16(a) < Utf8ToUtf16(b);
}

std::vector<SceneObject*> ChildrenOf(const Ref<SceneObject>& parent) {
  // A copy of the child list, empty when the parent is unset or gone, so callers don't hold on to
  // the transform's own container.
  std::vector<SceneObject*> out;
  if (SceneObject* p = parent.get())
    for (Transform* child : p->transform().children()) out.push_back(&child->gameObject());
  return out;
}

// Only the row of `selected` (by its entry) keeps its outline.
void OutlineRow(const std::vector<SceneObject*>& rows, const BuildItem* selected) {
  // Entries are compared by address, not by name, so two entries with equal names still get
  // separate outlines.
  for (SceneObject* row : rows)
    if (auto* item = row->GetComponent<BuildMenuItem>())
      if (SceneObject* outline = item->Outline.get()) outline->SetActive(item->item == selected);
}

}  // namespace

Vec3 BuildMenu::NormalizeEuler(const Vec3& degrees) {
  return NormalizedBlockEuler(degrees);
}

// Corrects by one turn at most, which is enough for a step of less than 360 from an angle already
// in range: 350 + 22.5 gives 12.5, and 0 - 15 gives 345. Exactly 360 stays 360 here; BuildBlock
// turns it into 0 through NormalizeEuler.
float BuildMenu::normalizeRotation(float value) {
  if (value < 0.f) value += 360.f;
  if (value > 360.f) value -= 360.f;
  return value;
}

void BuildMenu::Awake() {
  instance = this;
  Building::SetMenu(this);
  // Outside building mode no rows are made and nothing is selected, but the menu is still
  // registered, since BuildBlock and the map loading work without rows.
  if (!BuildingMode()) {
    RotateWithPlayer = true;
    return;
  }
  BuildRows(*blocks, Content.get(), BuildMenuItem::kBlockTemplate);
  // Comes after BuildRows because selecting also sets the outlines, which needs the rows to exist.
  if (!blocks->Items.empty()) Select(blocks->Items.front());
  BuildRows(*materials, MaterialContent.get(), BuildMenuItem::kMaterialTemplate);
  if (!materials->Items.empty()) SelectMaterial(materials->Items.front());
}

// Makes one row per catalogue entry under the given parent. Without a parent or a row template no
// rows appear, but Awake still selects the first entry.
void BuildMenu::BuildRows(BuildItemsData& catalogue, SceneObject* parent, std::string_view rowTemplate) {
  if (!parent) return;
  const Template* row = Resources::Load(rowTemplate);
  if (!row) {
    Log::Error(Str("no row template \"", rowTemplate, "\""));
    return;
  }
  std::vector<BuildMenuItem*> rows;
  for (BuildItem& entry : catalogue.Items) {
    SceneObject* copy = Instantiate(*row, &parent->transform());
    auto* item = copy->GetComponent<BuildMenuItem>();
    if (!item) item = copy->AddComponent<BuildMenuItem>();
    item->Setup(entry);
    // The callbacks hold a weak reference, so a row that outlives the menu does nothing when used
    // instead of reaching a destroyed object.
    const Ref<BuildMenu> self(this);
    item->select = [self](BuildItem& bi) {
      if (BuildMenu* menu = self.get()) menu->Select(bi);
    };
    item->selectMaterial = [self](BuildItem& bi) {
      if (BuildMenu* menu = self.get()) menu->SelectMaterial(bi);
    };
    entry.instance = item;
    rows.push_back(item);
  }
  // Sorts the rows and not the catalogue, because an entry's position there is its id in remote
  // calls and map files. Equal names keep their catalogue order.
  std::stable_sort(rows.begin(), rows.end(), [](const BuildMenuItem* a, const BuildMenuItem* b) {
    return NameBefore(a->item->Name, b->item->Name);
  });
  for (size_t i = 0; i < rows.size(); ++i) rows[i]->transform().SetSiblingIndex(int(i));
}

std::vector<SceneObject*> BuildMenu::BlockRows() const {
  return ChildrenOf(Content);
}

std::vector<SceneObject*> BuildMenu::MaterialRows() const {
  return ChildrenOf(MaterialContent);
}

// Panels are found by child order: child 0 is the block menu and child 1 the material menu.
// Reordering the children in the scene would swap or break them.
SceneObject* BuildMenu::Panel(size_t index) const {
  const auto& children = transform().children();
  return index < children.size() ? &children[index]->gameObject() : nullptr;
}

// Closes the other panel first so that the two are not open together, then flips the requested
// one. If the requested panel is missing, neither the other panel nor the cursor changes.
void BuildMenu::TogglePanel(size_t open, size_t other) {
  SceneObject* panel = Panel(open);
  if (!panel) return;
  if (SceneObject* second = Panel(other)) second->SetActive(false);
  panel->SetActive(!panel->activeSelf());
  // Reads the state after the flip: an opened panel frees the cursor, a closed one captures it
  // again.
  if (panel->activeSelf())
    Seams().unlockAndShowCursor();
  else
    Seams().lockAndHideCursor();
}

void BuildMenu::ToggleMenu() {
  TogglePanel(0, 1);
}

void BuildMenu::ToggleMaterialMenu() {
  TogglePanel(1, 0);
}

bool BuildMenu::BuildMenuOpened() const {
  SceneObject* panel = Panel(0);
  return panel && panel->activeSelf();
}

bool BuildMenu::MaterialMenuOpened() const {
  SceneObject* panel = Panel(1);
  return panel && panel->activeSelf();
}

void BuildMenu::OpenBuildingTab() {
  if (SceneObject* tab = BuildingTab.get()) tab->SetActive(true);
  if (SceneObject* tab = MapSettingsTab.get()) tab->SetActive(false);
}

void BuildMenu::OpenMapSettingsTab() {
  // Clients stay on the tab they have, as the lighting sliders act only on the host.
  if (!IsServer()) return;
  if (SceneObject* tab = BuildingTab.get()) tab->SetActive(false);
  if (SceneObject* tab = MapSettingsTab.get()) tab->SetActive(true);
}

void BuildMenu::SortBlocks(int32_t typeId) {
  // Hides rows of other types rather than removing them, so a later call with another type can
  // bring them back.
  for (SceneObject* row : BlockRows())
    if (auto* item = row->GetComponent<BuildMenuItem>()) row->SetActive(int32_t(item->type) == typeId);
}

void BuildMenu::Select(BuildItem& itm) {
  // Stores the address of the catalogue entry, which IndexOf later turns back into an id. A copy
  // of the entry would not be found.
  Selected = &itm;
  if (Building* building = Building::instance.get()) building->SetBuildGhost(itm);
  OutlineRow(BlockRows(), &itm);
}

void BuildMenu::SelectMaterial(BuildItem& itm) {
  SelectedMaterial = &itm;
  OutlineRow(MaterialRows(), &itm);
}

void BuildMenu::Rotate(bool right) {
  float* angle = nullptr;
  // Axis 0 turns about y, 1 about x and 2 about z. With Rotation.y at 10 and a step of 22.5,
  // turning left gives -12.5, stored as 347.5.
  switch (SelectedRotationAxis) {
    case 0:
      angle = &Rotation.y;
      break;
    case 1:
      angle = &Rotation.x;
      break;
    case 2:
      angle = &Rotation.z;
      break;
    default:
      return;
  }
  *angle = normalizeRotation(*angle + (right ? rotationValue : -rotationValue));
}

void BuildMenu::SwitchRotationAxis() {
  // Cycles 0, 1, 2 and back to 0, staying within the cases Rotate handles. The handle is told so
  // that it follows the same axis.
  SelectedRotationAxis = (SelectedRotationAxis + 1) % 3;
  if (Building* building = Building::instance.get())
    if (BuildingHandle* handle = building->BuildHandle.get()) handle->ChangeRotateAxis(SelectedRotationAxis);
}

void BuildMenu::SetThickness(const ui::Slider& slider) {
  // The slider works in tenths, so 25 means a thickness of 2.5, while the label shows the slider's
  // own 25. The value is stored before the building tool is told to update.
  BlockThickness = slider.value() / 10.f;
  if (Building* building = Building::instance.get()) building->UpdateThickness();
  if (ui::Text* label = BlockThicknessText.get()) label->text = Label(slider.value());
}

void BuildMenu::SetRotationValue(const ui::Slider& slider) {
  // Each slider unit is half a degree: 45 gives a step of 22.5. Unlike the thickness label, this
  // one shows the converted value.
  rotationValue = slider.value() * 0.5f;
  if (ui::Text* label = RotationText.get()) label->text = Label(rotationValue);
}

// The touch key methods pass a button's pressed state on to the building tool and do nothing when
// there is none.
void BuildMenu::TouchKeyY(bool pressed) {
  if (Building* building = Building::instance.get()) building->tKeyY = pressed;
}
void BuildMenu::TouchKeyH(bool pressed) {
  if (Building* building = Building::instance.get()) building->tKeyH = pressed;
}
void BuildMenu::TouchKeyJ(bool pressed) {
  if (Building* building = Building::instance.get()) building->tKeyJ = pressed;
}
void BuildMenu::TouchKeyG(bool pressed) {
  if (Building* building = Building::instance.get()) building->tKeyG = pressed;
}
void BuildMenu::TouchKeyU(bool pressed) {
  if (Building* building = Building::instance.get()) building->tKeyU = pressed;
}
void BuildMenu::TouchKeyT(bool pressed) {
  if (Building* building = Building::instance.get()) building->tKeyT = pressed;
}

// Gives two results: the block looked at, and its record. The block can be set while the record is
// null, when the object isn't registered. The record points into the registry, so it should not be
// kept across changes to it.
MapBlockSave* BuildMenu::LookedAtRecord(SceneObject*& block) const {
  Building* building = Building::instance.get();
  block = building ? building->LookingAt.get() : nullptr;
  return block ? building->mapBlocks.Find(block) : nullptr;
}

void BuildMenu::PaintLookingAt() {
  SceneObject* block = nullptr;
  const MapBlockSave* record = LookedAtRecord(block);
  if (!record) return;
  const BuildItem* entry = blocks->At(record->id);
  if (!entry || entry->DontApplyMaterial) return;
  // Gives -1 when no material is selected, which ends the call before anything is painted or sent.
  const int32_t mat = materials->IndexOf(SelectedMaterial);
  if (mat < 0) return;
  if (IsServer()) {
    PaintBlock(*block, mat);
  } else if (Building* building = Building::instance.get()) {
    // The host has to find its own copy of the block, so the request carries id and position
    // instead of an object. Nothing is painted locally here.
    building->PaintOnServer_ServerRpc(record->id, block->transform().position(), mat);
  }
}

void BuildMenu::DestroylookingAt() {
  SceneObject* block = nullptr;
  const MapBlockSave* record = LookedAtRecord(block);
  Building* building = Building::instance.get();
  // Only registered blocks go, on the host as on clients: the map's own
  // buildings are not the building tool's to remove, and a host-only removal
  // would leave them standing on every client.
  if (!record || !building) return;
  // Taken out before the removal, because the record is registry storage and must not be read once
  // RemoveBlock has run.
  const int32_t id = record->id;
  const Vec3 pos = record->position.GetVector3();
  if (IsServer()) {
    building->DestroyOnClient_ClientRpc(id, pos);
    building->RemoveBlock(*block);
  } else {
    building->DestroyOnServer_ServerRpc(id, pos);
  }
}

void BuildMenu::Undo() {
  Building* building = Building::instance.get();
  if (!building) return;
  std::vector<Ref<SceneObject>>& list = building->UndoList;
  // Drops blocks that are already gone, so the last entry is the newest one still standing. The
  // chosen block isn't popped in this method; once destroyed, it is swept out here by a later
  // call.
  std::erase_if(list, [](const Ref<SceneObject>& b) { return !b; });
  if (list.empty()) return;
  SceneObject* block = list.back().get();
  const MapBlockSave* record = building->mapBlocks.Find(block);
  if (IsServer()) {
    // A block without a record has no id to send, so the host removes it only locally. A client in
    // the same case does nothing.
    if (record) building->DestroyOnClient_ClientRpc(record->id, record->position.GetVector3());
    building->RemoveBlock(*block);
  } else if (record) {
    building->DestroyOnServer_ServerRpc(record->id, record->position.GetVector3());
  }
}

void BuildMenu::EnvIntensitySliderMoved(float value) {
  // A slider move on a client, or before the menu is spawned, is ignored: only the host may send
  // the value out.
  if (IsServer() && IsSpawned()) UpdateEnvLightingIntensity_ClientRpc(value);
}

void BuildMenu::SunIntensitySliderMoved(float value) {
  if (IsServer() && IsSpawned()) UpdateSunIntensity_ClientRpc(value);
}

void BuildMenu::OnDestroy() {
  // Clears the references only if they still name this menu, so that destroying an old one does
  // not unregister a newer one that has since run Awake.
  if (instance.get() == this) instance.Reset();
  if (Building::Menu() == this) Building::SetMenu(nullptr);
}

void BuildMenu::OnNetworkSpawn() {
  if (!IsServer()) return;
  // The local shared pointer keeps the file alive through the loading, even if the current save
  // file is replaced meanwhile.
  const std::shared_ptr<MapSaveFile> file = MapCreator::CurrentSaveFile;
  if (!file) return;
  LoadMapSave(file->blockSaves);
  UpdateEnvLightingIntensity_ClientRpc(file->EnvLightIntensity);
  UpdateSunIntensity_ClientRpc(file->sunIntensity);
}

// Builds one block on this peer and, on a spawned host, has the clients build it too. With a null
// record the block is placed but not registered, so it can't be found for painting or removal
// through the registry. Returns null only when the entry has no template.
SceneObject* BuildMenu::BuildBlock(const BuildItem& itm, const BuildItem& mat, const MapBlockSave* mbs, int32_t builder,
                                   const Vec3& pos, const Vec3& rot, const Vec3& scl) {
  if (!itm.Template) {
    Log::Error(Str("Block ", itm.Name, " has no template"));
    return nullptr;
  }
  // The same brought-in-range angles place the block here and go to the clients, so -90 is 270 on
  // both sides.
  const Vec3 euler = NormalizeEuler(rot);
  SceneObject* block = Instantiate(*itm.Template, pos, Euler(euler));
  Transform& t = block->transform();

  const Vec3 own = t.localScale();
  // Zero on an axis keeps the template's scale there: a request of (0, 3, 0) on a template of (1,
  // 2, 1) gives (1, 3, 1).
  t.SetLocalScale(Vec3(scl.x == 0.f ? own.x : scl.x, scl.y == 0.f ? own.y : scl.y, scl.z == 0.f ? own.z : scl.z));

  if (itm.GenerateAiWall && CoverWallsWanted())
    WorldSeams::Get().makeCoverWall(*block, itm.AiWall.pos, itm.AiWall.rot, itm.AiWall.scl);

  if (!itm.DontApplyMaterial && mat.material)
    for (render::Renderer* r : block->GetComponentsInChildren<render::Renderer>(true))
      r->SetSharedMaterial(mat.material);

  DestructionManager* manager = DestructionManager::instance.get();
  // A root that is a structure is initialised alone and keeps its tag. Another root gets the block
  // tag in building mode, and the structures below it are initialised. Outside building mode such
  // nested structures are not initialised here.
  if (block->CompareTag(DestructionManager::kStructureTag)) {
    if (manager) manager->InitStructure(block);
  } else if (BuildingMode()) {
    block->SetTag(Building::kBlockTag);
    // The list is complete before the first InitStructure call, so changes that call makes to the
    // hierarchy can't disturb the walk.
    std::vector<SceneObject*> structures;
    CollectStructures(t, structures);
    if (manager)
      for (SceneObject* s : structures) manager->InitStructure(s);
  }

  const bool host = IsServer();
  // Three cases: in building mode bodies are made kinematic so that physics doesn't move what is
  // being placed; a host in play spawns the block's network objects; a client in play removes its
  // local ones.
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

  // The record is registered as given, with its unnormalised rotation and any zero scales, not the
  // values worked out above.
  if (mbs)
    if (Building* building = Building::instance.get()) building->RegisterBlock(*block, *mbs);

  // Both this menu and the building tool must be spawned to send. The ids come from the addresses
  // of the two entries, so they must be catalogue elements. The scale is sent unresolved: a zero
  // is filled in from the template by the receiver.
  if (host && IsSpawned())
    if (Building* building = Building::instance.get(); building && building->IsSpawned())
      building->BuildOnClient_ClientRpc(blocks->IndexOf(&itm), materials->IndexOf(&mat), pos, euler, scl, builder);
  return block;
}

// Shared by host and clients. It changes the renderers, then the structure records, then the saved
// material id, and on the host finally tells the clients. An entry without a material leaves the
// look alone but is still recorded and sent.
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
    // CollectStructures leaves out the object it starts from, so a block that is itself a
    // structure is added first.
    if (block.CompareTag(DestructionManager::kStructureTag)) structures.push_back(&block);
    CollectStructures(block.transform(), structures);
    for (SceneObject* s : structures)
      if (structureData* record = DestructionManager::structures().Find(s)) record->mat = material->material;
  }
  Building* building = Building::instance.get();
  MapBlockSave* record = building ? building->mapBlocks.Find(&block) : nullptr;
  // An unregistered block has been repainted by now, but there is no record to save the choice in
  // and no id to send.
  if (!record) return;
  record->materialId = mat;
  if (IsServer() && IsSpawned()) PaintOnClients_ClientRpc(record->id, block.transform().position(), mat);
}

void BuildMenu::PaintOnClients(int32_t id, const Vec3& pos, int32_t matId) {
  // The host has already painted in PaintBlock. Going on would call that again and send another
  // round to the clients.
  if (IsServer()) return;
  if (!materials->At(matId)) {
    Log::Warning(Str("No material with id ", matId));
    return;
  }
  Building* building = Building::instance.get();
  // Blocks are matched by id and position; if this peer has none there, the message has no effect.
  if (SceneObject* block = building ? building->FindBlock(id, pos) : nullptr) PaintBlock(*block, matId);
}

bool BuildMenu::LoadableRecord(const MapBlockSave& record) const {
  // Both ids must exist before the caller dereferences the entries. With no building tool present,
  // the ids are all that is checked, and the pose and scale pass.
  if (!blocks->At(record.id) || !materials->At(record.materialId)) return false;
  const Building* building = Building::instance.get();
  return !building ||
         (building->ValidPosition(record.position.GetVector3()) &&
          building->ValidRotation(record.rotation.GetVector3()) && building->ValidScale(record.scale.GetVector3()));
}

void BuildMenu::LoadMapSave(const std::vector<MapBlockSave>& msf) {
  for (const MapBlockSave& record : msf) {
    // Catches ids past the end only: with 3 blocks, 3 is reported here, while -1 goes on and is
    // refused by LoadableRecord. A refused record is logged and the rest still load.
    if (record.id > int32_t(blocks->Items.size()) - 1) {
      Log::Warning(Str("No block with id ", record.id));
      continue;
    }
    // A file is outside input: every record is checked before anything is placed.
    if (!LoadableRecord(record) ||
        !BuildBlock(*blocks->At(record.id), *materials->At(record.materialId), &record, -1,
                    record.position.GetVector3(), record.rotation.GetVector3(), record.scale.GetVector3()))
      Log::Info(Str(record.id, " ", record.materialId));
  }
  // Done once after the last record, so that the navigation covers all placed blocks without a
  // rebuild for each.
  if (CoverWallsWanted()) CreateNavmesh();
}

// Relies on a scene object named "Navmesh" that carries a surface; a scene without one is left as
// it is.
void BuildMenu::CreateNavmesh() {
  SceneObject* navmesh = SceneObject::Find("Navmesh");
  auto* surface = navmesh ? navmesh->GetComponent<nav::NavSurface>() : nullptr;
  if (!surface) return;
  surface->collectObjects = nav::CollectObjects::Volume;
  // Turns the layer number into a mask with that single bit set, so other layers are left out.
  surface->layerMask = 1 << Layers::Default;
  surface->Rebuild();
}

void BuildMenu::SendLightingTo(uint64_t clientId, float envLightIntensity, float sunIntensity) {
  // Addresses a single client, so the others don't have their lighting set again.
  const std::vector<uint64_t> target{clientId};
  UpdateEnvLightingIntensity_ClientRpc.To(target, envLightIntensity);
  UpdateSunIntensity_ClientRpc.To(target, sunIntensity);
}

bool BuildMenu::HostIgnoresLighting() const {
  // True on a host that has no save file or one with scene id 0. Clients never ignore the values,
  // whatever file they hold.
  return IsServer() && (!MapCreator::CurrentSaveFile || MapCreator::CurrentSaveFile->sceneid == 0);
}

void BuildMenu::UpdateEnvLightingIntensity(float envLightingInt) {
  if (HostIgnoresLighting()) return;
  render::RenderSettings& settings = render::RenderSettings::Current();
  // Zero means "no value given": the slider then shows the current intensity, and neither the
  // scene nor the save file changes. With an ambient of 0.8, a 0 puts the slider at 0.8, while 1.2
  // updates slider, scene and file.
  const float intensity = envLightingInt != 0.f ? envLightingInt : settings.ambientIntensity;
  if (ui::Slider* slider = EnvLightingIntensitySlider.get()) slider->SetValue(intensity, false);
  if (envLightingInt == 0.f) return;
  settings.ambientIntensity = envLightingInt;
  if (MapCreator::CurrentSaveFile) MapCreator::CurrentSaveFile->EnvLightIntensity = envLightingInt;
}

void BuildMenu::UpdateSunIntensity(float value) {
  if (HostIgnoresLighting()) return;
  render::Light* sun = render::RenderSettings::Current().sun.get();
  // Without a sun there is no current intensity to fall back on, so the slider and the file stay
  // untouched as well.
  if (!sun) return;
  const float intensity = value != 0.f ? value : sun->intensity;
  if (ui::Slider* slider = SunIntensitySlider.get()) slider->SetValue(intensity, false);
  // As with the ambient light, zero has only refreshed the slider by this point and must not be
  // stored as an intensity.
  if (value == 0.f) return;
  sun->intensity = value;
  if (MapCreator::CurrentSaveFile) MapCreator::CurrentSaveFile->sunIntensity = value;
}
