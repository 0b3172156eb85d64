/*
 * Sets up a world of placeable blocks with known values and reads it back for comparison.
 * RegisterBlockTemplates has to run first, because BuildBlockScene fills the menu's catalogue and
 * looks up the template paths at that moment. Once the scene is loaded, Place builds a block
 * through the menu and records it with the building tool, and Registry turns those records and
 * their blocks' matrices into rows. Blocks and materials are addressed by position, so the enums
 * and the order in Blocks and Materials have to change together.
 */
#pragma once
// A small block catalogue and a scene with the destruction manager, the block
// registry and the build menu, for the block suites; every peer's registry as
// rows of bits, so peers compare exactly.
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "content/maps/map_scene.h"
#include "platform/net/network_object.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/light.h"
#include "platform/render/render_settings.h"
#include "platform/render/renderer.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "world/build_menu.h"
#include "world/building.h"
#include "world/destruction_manager.h"
#include "world_test_support.h"

namespace block_test {

using namespace engine;

// Catalogue positions.
enum Block : int32_t { kWall = 0, kHouse = 1, kSupplies = 2, kOperatorSpawn = 3, kCrate = 4 };
// Indexes the list made by Materials, so the order there must match.
enum Paint : int32_t { kConcrete = 0, kWood = 1, kBrick = 2 };

// A structure of 4 x 4 plates of 0.5 in its y-z plane.
inline void AddPlates(SceneObject& structure, const char* material) {
  structure.SetTag(DestructionManager::kStructureTag);
  structure.AddComponent<render::MeshRenderer>()->SetSharedMaterial(world_test::TestMaterial(material));
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      SceneObject* plate = SceneObject::Create("plate", &structure);
      plate->SetTag(DestructionManager::kPlateTag);
      // Plate centres run from -0.75 to 0.75 in steps of 0.5, so with a size of 0.5 the plates
      // cover -1 to 1 on both axes without gaps.
      plate->transform().SetLocalPosition(Vec3(0.f, 0.5f * float(r) - 0.75f, 0.5f * float(c) - 0.75f));
      plate->transform().SetLocalScale(Vec3(0.1f, 0.5f, 0.5f));
    }
}

inline std::shared_ptr<BuildItemsData> Blocks() {
  auto blocks = std::make_shared<BuildItemsData>();
  // The returned reference points into the Items vector, and the next add may move its elements.
  // Finish with an item before adding another, as is done with the house.
  auto add = [&](const char* name, const char* path) -> BuildItem& {
    BuildItem& item = blocks->Items.emplace_back();
    item.Name = name;
    item.Template = Resources::Load(path);
    return item;
  };
  add("Wall", "Test/WallBlock");
  BuildItem& house = add("House", "Test/HouseBlock");
  house.GenerateAiWall = true;
  house.AiWall = {Vec3(0.f, 0.f, 1.f), Vec3(0.f, 90.f, 0.f), Vec3(2.f, 1.f, 0.2f)};
  add("Siege Supplies", "Test/PlainBlock");
  add("Siege op. spawnpoint", "Test/SpawnBlock");
  add("Crate", "Test/CrateBlock").DontApplyMaterial = true;
  return blocks;
}

inline std::shared_ptr<BuildItemsData> Materials() {
  auto materials = std::make_shared<BuildItemsData>();
  for (const char* name : {"Concrete", "Wood", "Brick"}) {
    BuildItem& item = materials->Items.emplace_back();
    item.Name = name;
    item.material = world_test::TestMaterial(name);
  }
  return materials;
}

// The destruction manager, the registry and the menu, in that order, and a sun.
inline void BuildBlockScene() {
  SceneObject* m = SceneObject::Create("Destruction");
  m->AddComponent<net::NetworkObject>();
  m->AddComponent<DestructionManager>();
  BuildMenu* buildMenu = content::maps::BuildBuildingAndMenu();
  // Resources::Load runs in here for each block, so the templates must already be registered on
  // this peer.
  buildMenu->blocks = Blocks();
  buildMenu->materials = Materials();
  auto* sun = SceneObject::Create("Sun")->AddComponent<render::Light>();
  sun->intensity = 1.1f;
  render::RenderSettings::Current().sun = sun;
  render::RenderSettings::Current().ambientIntensity = 1.f;
}

// The block templates, on this peer.
inline void RegisterBlockTemplates() {
  Resources::Register("Test/WallBlock", [](SceneObject& root) { AddPlates(root, "Block"); });
  Resources::Register("Test/HouseBlock", [](SceneObject& root) {
    root.transform().SetLocalScale(Vec3(2.f, 3.f, 4.f));
    root.AddComponent<physics::Rigidbody>();
    // The structure tag, the renderer and the plates sit on this child, not on the root, so a
    // search for structures finds Walls and not the block itself.
    SceneObject* walls = SceneObject::Create("Walls", &root);
    walls->transform().SetLocalPosition(Vec3(0.f, 1.f, 0.f));
    AddPlates(*walls, "House");
  });
  Resources::Register("Test/PlainBlock", [](SceneObject& root) {
    root.AddComponent<render::MeshRenderer>()->SetSharedMaterial(world_test::TestMaterial("Crate"));
  });
  // This block has no renderer, so the material in its Row stays empty.
  Resources::Register("Test/SpawnBlock", [](SceneObject& root) {
    SceneObject* point = SceneObject::Create("Point", &root);
    point->SetTag(Building::kSpawnpointTag);
    point->transform().SetLocalPosition(Vec3(0.f, 1.f, 0.5f));
  });
  Resources::Register("Test/CrateBlock", [](SceneObject& root) {
    // The one template here whose root carries a NetworkObject of its own.
    root.AddComponent<net::NetworkObject>();
    root.AddComponent<render::MeshRenderer>()->SetSharedMaterial(world_test::TestMaterial("Crate"));
  });
}

inline BuildMenu& Menu() {
  return *BuildMenu::instance;
}
inline Building& Tool() {
  return *Building::instance;
}

// Places a block on the host and records it, as the building tool does.
inline SceneObject* Place(int32_t block, int32_t material, const Vec3& pos, const Vec3& rot,
                          const Vec3& scl = Vec3(0.f), int32_t builder = -1) {
  // Both indices are used unchecked and must lie within the catalogues. The record takes the scale
  // from the finished block, not from scl, and the rotation in normalized form. If no block is
  // built, nothing is recorded and the result is null.
  BuildMenu& menu = Menu();
  SceneObject* b = menu.BuildBlock(menu.blocks->Items[size_t(block)], menu.materials->Items[size_t(material)], nullptr,
                                   builder, pos, rot, scl);
  if (b)
    Tool().RegisterBlock(
        *b, MapBlockSave(block, material, pos, BuildMenu::NormalizeEuler(rot), b->transform().localScale()));
  return b;
}

template <size_t N>
std::array<uint32_t, N> Bits(const float (&f)[N]) {
  // Copies the raw bits, so 1.0f becomes 0x3f800000. Comparing bits tells 0 from -0 and lets
  // identical NaNs count as equal, which comparing floats would not.
  std::array<uint32_t, N> out{};
  std::memcpy(out.data(), f, sizeof f);
  return out;
}

// One registry entry: its record and its block's world matrix, as bits.
struct Row {
  int32_t id = 0, materialId = 0;
  // Position, rotation and scale in that order, three values each.
  std::array<uint32_t, 9> pose{};
  std::array<uint32_t, 16> world{};
  bool live = false;
  std::string material;  // of the block's first renderer
  // Compares all members, so a new field takes part in the comparison of peers without further
  // code.
  bool operator==(const Row&) const = default;
};

// Rows follow the registry's own order, so two registries with the same blocks in a different
// order compare unequal.
inline std::vector<Row> Registry() {
  std::vector<Row> rows;
  Tool().mapBlocks.ForEach([&](const BlockRegistry::Entry& e) {
    Row row;
    row.id = e.value.id;
    row.materialId = e.value.materialId;
    const MapBlockSave& v = e.value;
    const float pose[9] = {v.position.x, v.position.y, v.position.z, v.rotation.x, v.rotation.y,
                           v.rotation.z, v.scale.x,    v.scale.y,    v.scale.z};
    row.pose = Bits(pose);
    row.live = e.live();
    // An entry whose block is gone still gives a row, with a zero matrix and no material name.
    if (SceneObject* block = e.key.get()) {
      const Mat4& m = block->transform().localToWorldMatrix();
      float f[16];
      // Column by column: m[3][1] lands in f[13].
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) f[c * 4 + r] = m[c][r];
      row.world = Bits(f);
      if (auto* renderer = block->GetComponentInChildren<render::Renderer>(true))
        row.material = renderer->sharedMaterial() ? renderer->sharedMaterial()->name : "";
    }
    rows.push_back(row);
  });
  return rows;
}

}  // namespace block_test
