#pragma once
// BuildMenu: the block and material catalogues of the game scene, the
// placement and painting of one catalogue block on a peer, the rebuilding of
// a custom map from its file when the host's menu is spawned, and the map's
// lighting, which every peer applies.
//
// In the Building mode it is also the panel of the building tool: rows of
// the two catalogues (sorted by name for display; ids stay catalogue
// positions), the placement settings the tool reads (selection, snapping,
// rotation, thickness) and the paint, remove and undo buttons. Its object's
// first child is the block panel, its second the material panel.
//
// Every peer builds a block from one Euler triple normalized to [0, 360)
// and records that triple, so all peers compose the same rotation bit for
// bit; positions and scales are used as sent.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/map_save_file.h"
#include "platform/core/math.h"
#include "platform/net/network_component.h"
#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "world/build_items_data.h"
#include "world/building.h"

class BuildMenu : public engine::net::NetworkComponent, public BlockMenu {
 public:
  // The scene's menu, set when it wakes.
  static constinit thread_local engine::Ref<BuildMenu> instance;

  // The two catalogues; their positions are the ids in remote calls and map files.
  std::shared_ptr<BuildItemsData> blocks = std::make_shared<BuildItemsData>();
  std::shared_ptr<BuildItemsData> materials = std::make_shared<BuildItemsData>();
  // The map-settings tab's sliders, when the scene has them.
  engine::Ref<engine::ui::Slider> EnvLightingIntensitySlider;
  engine::Ref<engine::ui::Slider> SunIntensitySlider;

  // Parents of the block rows and of the material rows, when the scene has the panel.
  engine::Ref<engine::SceneObject> Content;
  engine::Ref<engine::SceneObject> MaterialContent;
  // The placement settings the building tool reads (`Selected`,
  // `SelectedMaterial`, `Snapping`, `RotateWithPlayer`, `Rotation`,
  // `SelectedRotationAxis`, `BlockThickness`) are BlockMenu's.
  bool AlwaysFaceUp = true;
  engine::Ref<engine::ui::Text> BlockThicknessText;
  engine::Ref<engine::ui::Text> RotationText;
  engine::Ref<engine::SceneObject> MapSettingsTab;
  engine::Ref<engine::SceneObject> BuildingTab;
  // Degrees per rotate press.
  float rotationValue = 22.5f;
  std::string EditorTestMap;

  ClientRpc<float> UpdateEnvLightingIntensity_ClientRpc{this, "UpdateEnvLightingIntensity_ClientRpc",
                                                        &BuildMenu::UpdateEnvLightingIntensity};
  ClientRpc<float> UpdateSunIntensity_ClientRpc{this, "UpdateSunIntensity_ClientRpc", &BuildMenu::UpdateSunIntensity};
  // Block id, the block's current world position, material index.
  ClientRpc<int32_t, engine::Vec3, int32_t> PaintOnClients_ClientRpc{this, "PaintOnClients_ClientRpc",
                                                                     &BuildMenu::PaintOnClients};

  // Places one block on this peer (rotation in Euler degrees): scale
  // components of `scl` that are 0 take the template's; the material unless
  // the block keeps its own; its structures registered; in the Building mode
  // a kinematic root tagged "Structure", elsewhere the host spawns its
  // network objects and a client drops its copies of them. With `mbs`, the
  // block is registered with that record. On the host every client is told
  // to build it (naming both by their catalogue positions, so `itm` and
  // `mat` are entries of `blocks` and `materials`). None when the block has
  // no template.
  engine::SceneObject* BuildBlock(const BuildItem& itm, const BuildItem& mat, const MapBlockSave* mbs, int32_t builder,
                                  const engine::Vec3& pos, const engine::Vec3& rot, const engine::Vec3& scl);
  // Paints a block with entry `mat` of the material catalogue, its registry
  // record and its structures' records with it; on the host every client too.
  void PaintBlock(engine::SceneObject& block, int32_t mat);
  // Rebuilds blocks from a map file's records, in order.
  void LoadMapSave(const std::vector<MapBlockSave>& msf);
  // Bakes the bots' navigation mesh on the scene object "Navmesh".
  void CreateNavmesh();

  // Each angle brought into [0, 360).
  static engine::Vec3 NormalizeEuler(const engine::Vec3& degrees);
  // Below 0 gets 360 added, above 360 gets 360 taken off, once each.
  static float normalizeRotation(float value);

  // ---- the panel's buttons, sliders and toggles, on the peer that presses them ----
  // The block panel opens or closes (the material panel closes); the pointer
  // is freed while it is open and locked again when it closes.
  void ToggleMenu();
  void ToggleMaterialMenu();
  bool BuildMenuOpened() const;
  bool MaterialMenuOpened() const;
  void OpenBuildingTab();
  // The host's alone: nothing on a client.
  void OpenMapSettingsTab();
  // Shows exactly the block rows of that category.
  void SortBlocks(int32_t typeId);
  // `itm` is an entry of `blocks` / `materials`; its row gets the outline.
  void Select(BuildItem& itm);
  void SelectMaterial(BuildItem& itm);
  // Turns the chosen axis of Rotation by rotationValue (right: up), kept within [0, 360].
  void Rotate(bool right);
  void SwitchRotationAxis();
  // BlockThickness = slider value / 10, labelled with the slider value.
  void SetThickness(const engine::ui::Slider& slider);
  // rotationValue = slider value / 2, labelled with rotationValue.
  void SetRotationValue(const engine::ui::Slider& slider);
  void ToggleSnapping(bool state) { Snapping = state; }
  void ToggleRotateWithPlayer(bool state) { RotateWithPlayer = state; }
  void ToggleAlwaysFaceUp(bool state) { AlwaysFaceUp = state; }
  void TouchKeyY(bool pressed);
  void TouchKeyH(bool pressed);
  void TouchKeyJ(bool pressed);
  void TouchKeyG(bool pressed);
  void TouchKeyU(bool pressed);
  void TouchKeyT(bool pressed);
  // On the registered block under the crosshair (Building.LookingAt).
  void PaintLookingAt();
  void DestroylookingAt();
  // Removes the newest block this peer placed that still exists.
  void Undo();
  // Host: the map's lighting to every client (a client's call sends nothing).
  void EnvIntensitySliderMoved(float value);
  void SunIntensitySliderMoved(float value);
  // The block rows and the material rows, once built.
  std::vector<engine::SceneObject*> BlockRows() const;
  std::vector<engine::SceneObject*> MaterialRows() const;

  // BlockMenu
  const BuildItemsData* BlockCatalogue() const override { return blocks.get(); }
  const BuildItemsData* MaterialCatalogue() const override { return materials.get(); }
  engine::SceneObject* PlaceBlock(const BuildItem& itm, const BuildItem& mat, const MapBlockSave* mbs, int32_t builder,
                                  const engine::Vec3& pos, const engine::Vec3& rot, const engine::Vec3& scl) override {
    return BuildBlock(itm, mat, mbs, builder, pos, rot, scl);
  }
  void PaintRegisteredBlock(engine::SceneObject& block, int32_t mat) override { PaintBlock(block, mat); }
  void SendLightingTo(uint64_t clientId, float envLightIntensity, float sunIntensity) override;

  int InitPriority() const override { return -890; }
  void Awake() override;
  void OnDestroy() override;
  void OnNetworkSpawn() override;

 private:
  void UpdateEnvLightingIntensity(float envLightingInt);
  void UpdateSunIntensity(float value);
  void PaintOnClients(int32_t id, const engine::Vec3& pos, int32_t matId);
  // On the host, lighting messages count only on a custom map with a base scene.
  bool HostIgnoresLighting() const;
  // Rows of a catalogue under `parent`, in catalogue order, then placed in name order.
  void BuildRows(BuildItemsData& catalogue, engine::SceneObject* parent, std::string_view rowTemplate);
  // Opens one panel (0 blocks, 1 materials) or closes it, closing the other.
  void TogglePanel(size_t open, size_t other);
  engine::SceneObject* Panel(size_t index) const;
  // The registry's record of the block under the crosshair, with the block; none when it is not registered.
  MapBlockSave* LookedAtRecord(engine::SceneObject*& block) const;
  // A map record whose block, material, pose and scale this scene can place.
  bool LoadableRecord(const MapBlockSave& record) const;
};
