#pragma once
// Building: the block registry of the game scene and the remote calls that
// keep every peer's blocks alike. The host places, paints and removes a
// block, then tells every client to do the same; each peer records its
// blocks in `mapBlocks`, from which a custom map is saved and by which a
// message names a block again (its catalogue id and recorded position).
//
// A client that joins asks once for every live block; after the blocks the
// host sends it the structure Ids it gave them, so that the joiner names the
// blocks' structures as the host does (the destruction snapshot that follows
// names structures by them), then the map's lighting and a teleport.
//
// Requests from clients are checked: positions finite and within reach,
// scales between 0 and a maximum, catalogue indexes in range, each call only
// in its game mode, and a cap per client and frame.
//
// It is also the building tool of every peer: a see-through ghost follows
// the crosshair within reach while the building hammer is in hands, on a
// 0.1 m grid or at a neighbour's snap point in the Building mode, moved by
// six translation keys and turned by the build menu; the hammer's build
// places the menu's block there (Building mode) or a wall piece (elsewhere).
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/map_save_file.h"
#include "platform/core/math.h"
#include "platform/net/network_component.h"
#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"
#include "world/block_registry.h"
#include "world/build_items_data.h"

namespace engine {
struct Template;
class Transform;
namespace render {
class Material;
}
}  // namespace engine
class BuildingHandle;

// What the registry's remote calls need of the build menu, which is built on
// top of this tool (the menu places and paints blocks; this tool replays them).
class BlockMenu {
 public:
  virtual ~BlockMenu() = default;

  // The placement settings the building tool reads: the selected block and
  // material (entries of the catalogues, or none), grid snapping, the ghost's
  // yaw following the camera, its Euler degrees, the axis the rotate buttons
  // turn (0 y, 1 x, 2 z) and the y scale of new blocks.
  const BuildItem* Selected = nullptr;
  const BuildItem* SelectedMaterial = nullptr;
  bool Snapping = false;
  bool RotateWithPlayer = false;
  engine::Vec3 Rotation{0.f};
  int32_t SelectedRotationAxis = 0;
  float BlockThickness = 1.f;
  // The building tool's offset and the rotation back to zero (also key Z).
  void ResetTranslationAndRotation();

  virtual const BuildItemsData* BlockCatalogue() const = 0;
  virtual const BuildItemsData* MaterialCatalogue() const = 0;
  // Places one block on this peer; rotation as Euler degrees.
  virtual engine::SceneObject* PlaceBlock(const BuildItem& itm, const BuildItem& mat, const MapBlockSave* mbs,
                                          int32_t builder, const engine::Vec3& pos, const engine::Vec3& rot,
                                          const engine::Vec3& scl) = 0;
  virtual void PaintRegisteredBlock(engine::SceneObject& block, int32_t mat) = 0;
  // The map's ambient and sun light intensity, to one client.
  virtual void SendLightingTo(uint64_t clientId, float envLightIntensity, float sunIntensity) = 0;
};

class Building : public engine::net::NetworkComponent {
 public:
  static constexpr std::string_view kSpawnpointTag = "Spawnpoint";
  static constexpr std::string_view kSiegeSuppliesName = "Siege Supplies";
  static constexpr std::string_view kSiegeOperatorSpawnName = "Siege op. spawnpoint";
  // The root of a Building-mode block that is no structure itself (its structures lie below it).
  static constexpr std::string_view kBlockTag = "Structure";
  static constexpr std::string_view kSnapPointTag = "BuildingSnapPoint";
  static constexpr std::string_view kSnapPointFaceTag = "BuildingSnapPointFace";
  static constexpr std::string_view kHammerName = "BuildingHammer";
  static constexpr std::string_view kPieceTemplate = "PlayerStructures/PlayerBuild";
  static constexpr std::string_view kPieceGhostTemplate = "PlayerStructures/PlayerBuildGhost";
  // How far the ghost reaches from the camera, metres.
  static constexpr float kReach = 15.f;

  // The scene's tool, set when it wakes.
  static constinit thread_local engine::Ref<Building> instance;
  // The build menu of the scene, set when it wakes; none before.
  static BlockMenu* Menu();
  static void SetMenu(engine::Component* menu);

  // The ghost: the wall piece's outside the Building mode, else made by
  // SetBuildGhost for the selected block (its first child, the block model,
  // carries the translation offset).
  engine::Ref<engine::SceneObject> BuildGhost;
  // The rotation-axis gizmo; a copy of BuildHandlePrefab when none is set.
  engine::Ref<BuildingHandle> BuildHandle;
  const engine::Template* BuildHandlePrefab = nullptr;
  // The ghost's see-through material.
  std::shared_ptr<engine::render::Material> BuildAllow;
  // The ghost is shown: the hammer may build.
  bool canbuild = false;
  // Building mode: the root of the structure under the crosshair.
  engine::Ref<engine::SceneObject> LookingAt;
  // The ghost's block offset in the ghost's frame, metres, and how fast the keys move it.
  engine::Vec3 buildGhostOffset{0.f};
  float offsetSpeed = 0.1f;
  float offsetAcceleration = 0.05f;
  // The six on-screen translation buttons are held (set by the build menu).
  bool tKeyY = false, tKeyH = false, tKeyJ = false, tKeyG = false, tKeyU = false, tKeyT = false;
  // Per direction, the step accumulated while its key is held.
  float KeyY = 0.f, KeyH = 0.f, KeyJ = 0.f, KeyG = 0.f, KeyU = 0.f, KeyT = 0.f;

  // The block registry of this game scene, on every peer.
  BlockRegistry mapBlocks;
  // Blocks this peer placed in the Building mode, newest last (dead references once destroyed).
  std::vector<engine::Ref<engine::SceneObject>> UndoList;

  // Limits on clients' requests: every position component within
  // ±MaxBlockDistance, every scale component from 0 to MaxBlockScale, and at
  // most MaxRequestsPerFrame build, paint and destroy requests per client
  // and frame.
  float MaxBlockDistance = 10000.f;
  float MaxBlockScale = 100.f;
  int MaxRequestsPerFrame = 32;

  ServerRpc<> requestStructures_ServerRpc{this, "requestStructures_ServerRpc", &Building::OnRequestStructures,
                                          RpcCaller::Any};
  // Block and material index, position, Euler degrees, scale override, the client that asked (-1 none).
  ClientRpc<int32_t, int32_t, engine::Vec3, engine::Vec3, engine::Vec3, int32_t> BuildOnClient_ClientRpc{
      this, "BuildOnClient_ClientRpc", &Building::OnBuildOnClient};
  ServerRpc<int32_t, engine::Vec3> DestroyOnServer_ServerRpc{this, "DestroyOnServer_ServerRpc",
                                                             &Building::OnDestroyOnServer, RpcCaller::Any};
  ClientRpc<int32_t, engine::Vec3> DestroyOnClient_ClientRpc{this, "DestroyOnClient_ClientRpc",
                                                             &Building::OnDestroyOnClient};
  ServerRpc<int32_t, engine::Vec3, int32_t> PaintOnServer_ServerRpc{this, "PaintOnServer_ServerRpc",
                                                                    &Building::OnPaintOnServer, RpcCaller::Any};
  // A wall piece at that pose (outside the Building mode).
  ServerRpc<engine::Vec3, engine::Vec3> BuildOnServer_ServerRpc{this, "BuildOnServer_ServerRpc",
                                                                &Building::OnBuildOnServer, RpcCaller::Any};
  // Block and material index, position, Euler degrees, scale override (Building mode).
  ServerRpc<int32_t, int32_t, engine::Vec3, engine::Vec3, engine::Vec3> BuildOnServerBuildingMode_ServerRpc{
      this, "BuildOnServerBuildingMode_ServerRpc", &Building::OnBuildOnServerBuildingMode, RpcCaller::Any};
  // After a joiner's replay: for each replayed block in order, the number of
  // structures it registered followed by their Ids on the host.
  ClientRpc<std::optional<std::vector<int32_t>>> BlockStructureIds_ClientRpc{this, "BlockStructureIds_ClientRpc",
                                                                             &Building::OnBlockStructureIds};

  // Places a block at the pose (Euler degrees); a vector with a squared
  // length below 1e-10 stands for the ghost's. A client asks the host.
  void Build(const engine::Vec3& pos, const engine::Vec3& rot);
  // Rebuilds the ghost for a catalogue block.
  void SetBuildGhost(const BuildItem& bi);
  // The menu's thickness on the ghost's block, unless it keeps its scale.
  void UpdateThickness();
  bool CanBuild() const { return canbuild; }
  void ToggleTranslationButtons(bool state);
  void ToggleStructureContextButtons(bool state);
  // The direct child of `structure` carrying `tag` nearest to `point`, the
  // first on equal distances; none without one.
  static engine::Transform* GetClosestSnapPoint(engine::SceneObject* structure, const engine::Vec3& point,
                                                std::string_view tag);
  // The snap tag the keys ask for in the Building mode; empty for none.
  static std::string_view SnapTag(bool leftShift, bool leftControl, bool buildingMode);
  // Each coordinate on the 0.1 m grid, halves to the even tenth.
  static engine::Vec3 GridSnap(const engine::Vec3& point);

  // The first registered record with that id at that position (squared
  // distance below 1e-10) whose block still exists; else none.
  MapBlockSave* GetBlockSave(int32_t id, const engine::Vec3& pos);
  // The block of GetBlockSave; none, with the error "NO STRUCTURE FOUND".
  engine::SceneObject* FindBlock(int32_t id, const engine::Vec3& pos);
  // Host, before a map is written: the current map file's blocks, spawn
  // points and Siege support from the registry.
  void OnSave();

  // Records a block placed on this peer.
  MapBlockSave& RegisterBlock(engine::SceneObject& block, const MapBlockSave& record) {
    return mapBlocks.Add(block, record);
  }
  // Removes a registered block from the registry and destroys it.
  void RemoveBlock(engine::SceneObject& block);

  // Host: counts a request of `sender` against this frame's cap; false past it.
  bool AcceptRequest(uint64_t sender);
  // A position a client may name: finite, each component within ±MaxBlockDistance.
  bool ValidPosition(const engine::Vec3& pos) const;
  bool ValidRotation(const engine::Vec3& rot) const;
  // A scale override a client may ask for: each component from 0 to MaxBlockScale.
  bool ValidScale(const engine::Vec3& scl) const;
  // Host: this client's replay has been sent.
  bool ReplaySent(uint64_t clientId) const { return replayed_.count(clientId) > 0; }

  // The Ids of the structures a block registered (its root, else its
  // descendants tagged as structures), in hierarchy order.
  static std::vector<int32_t> StructureIdsOf(engine::SceneObject& block);

  int InitPriority() const override { return -900; }
  void Awake() override;
  void Update() override;
  void OnDestroy() override;
  void OnNetworkSpawn() override;

 private:
  void OnRequestStructures(const RpcContext& rpc);
  void OnBuildOnClient(int32_t buildItm, int32_t buildMat, const engine::Vec3& pos, const engine::Vec3& rot,
                       const engine::Vec3& scl, int32_t builder);
  void OnDestroyOnServer(int32_t id, const engine::Vec3& pos, const RpcContext& rpc);
  void OnDestroyOnClient(int32_t id, const engine::Vec3& pos);
  void OnPaintOnServer(int32_t id, const engine::Vec3& pos, int32_t matId, const RpcContext& rpc);
  void OnBlockStructureIds(const std::optional<std::vector<int32_t>>& ids);
  void OnBuildOnServer(const engine::Vec3& pos, const engine::Vec3& rot, const RpcContext& rpc);
  void OnBuildOnServerBuildingMode(int32_t buildItm, int32_t buildMat, const engine::Vec3& pos, const engine::Vec3& rot,
                                   const engine::Vec3& scl, const RpcContext& rpc);
  // Host: one wall piece, spawned, its structure named for every peer.
  engine::SceneObject* PlacePiece(const engine::Vec3& pos, const engine::Vec3& rot);
  // Host: a catalogue block placed and registered; the builder's client id or -1.
  engine::SceneObject* PlaceCatalogueBlock(const BuildItem& block, const BuildItem& material, int32_t builder,
                                           const engine::Vec3& pos, const engine::Vec3& rot, const engine::Vec3& scl);
  // The translation keys of one frame.
  void Translate(float dt);
  // Where the ghost goes for a hit when it snaps to no neighbour.
  void PlaceGhostByDefault(engine::SceneObject& ghost, const engine::Vec3& hitPoint);
  void ShowGhostAndHandle(bool ghost, bool handle);
  // Painting and removal are for the Building mode only.
  bool BuildingRequest(uint64_t sender, std::string_view what) const;

  // Host: the clients whose replay has been sent, in this scene.
  std::set<uint64_t> replayed_;
  // Requests taken from each client in the current frame.
  std::unordered_map<uint64_t, int> requestsThisFrame_;
  int requestsFrame_ = -1;
  // Client: the blocks built on the host's word until its replay ended, in order.
  std::vector<engine::Ref<engine::SceneObject>> fromHost_;
  bool replayEnded_ = false;
};
