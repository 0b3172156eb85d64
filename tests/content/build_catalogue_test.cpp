// The build menu's catalogues: every block has a template that stands on the
// surface at its offset; plate blocks are structures of square plates whose
// thin side follows the block's y, so thickness deepens the plates and
// nothing else, with snap points on edges and faces; the spawn point block
// leads with its spawn point; paints are the structure materials themselves.
#include "content/build_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "actors/vehicle.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "content/vehicles/car.h"
#include "content/world_content.h"
#include "modes/gamemode_manager.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/render/renderer.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/peer_group.h"
#include "world/building.h"
#include "world/destruction_manager.h"
#include "world/map_creator.h"
#include "world/structure_materials.h"

using namespace engine;

namespace {

// The lowest point of what the block draws, in world space.
float Bottom(SceneObject& block) {
  // A block without renderers returns this starting maximum, so it fails the caller's check
  // instead of passing as standing on zero.
  float low = std::numeric_limits<float>::max();
  for (render::Renderer* r : block.GetComponentsInChildren<render::Renderer>(true)) {
    const Mat4& m = r->transform().localToWorldMatrix();
    for (int i = 0; i < 8; ++i) {
      // The three low bits of i choose the sign on x, y and z, so the loop visits all eight
      // corners of a unit cube; i = 5 gives (0.5, -0.5, 0.5). The w of 1 lets the matrix apply its
      // translation. The result is exact for cubes and only a bound for meshes that don't reach
      // their corners.
      const Vec4 corner(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f, 1.f);
      low = std::min(low, (m * corner).y);
    }
  }
  return low;
}

// Looks at direct children only, so a tagged object nested deeper is not counted.
std::vector<SceneObject*> Tagged(SceneObject& root, std::string_view tag) {
  std::vector<SceneObject*> out;
  for (Transform* child : root.transform().children())
    if (child->gameObject().CompareTag(tag)) out.push_back(&child->gameObject());
  return out;
}

TEST(BuildCatalogue, EveryBlockStandsOnTheSurfaceAtItsOffset) {
  Runtime runtime;
  content::Install();
  const auto blocks = content::BlockCatalogue();
  ASSERT_EQ(blocks->Items.size(), std::size(content::kBlockTemplates));
  for (const BuildItem& item : blocks->Items) {
    SCOPED_TRACE(item.Name);
    ASSERT_TRUE(item.Template);
    // The item's offset is the whole position here, as if the surface point were the origin, so
    // the lowest corner should land at height zero.
    SceneObject* block = Instantiate(*item.Template, item.Offset, kQuatIdentity);
    EXPECT_NEAR(Bottom(*block), 0.f, 0.005f);
    EXPECT_TRUE(item.material) << "the row's picture";
  }
  // Counts matches rather than finding one, so a duplicated name fails just as a missing one does.
  const auto named = [&](const std::string& name) {
    return std::count_if(blocks->Items.begin(), blocks->Items.end(),
                         [&](const BuildItem& b) { return b.Name == name; });
  };
  EXPECT_EQ(named(std::string(Building::kSiegeSuppliesName)), 1);
  EXPECT_EQ(named(std::string(Building::kSiegeOperatorSpawnName)), 1);
  EXPECT_EQ(named("Car"), 1);
}

TEST(BuildCatalogue, ThicknessDeepensThePlatesOfAPlateBlockAndKeepsThemSquare) {
  Runtime runtime;
  content::Install();
  const auto blocks = content::BlockCatalogue();
  int plateBlocks = 0;
  for (const BuildItem& item : blocks->Items) {
    SceneObject* block = Instantiate(*item.Template);
    // A block without the structure tag has no plates to deepen, so it must opt out of thickness
    // and skips the plate checks below.
    if (!block->CompareTag(DestructionManager::kStructureTag)) {
      EXPECT_TRUE(item.DontApplyThickness) << item.Name;
      continue;
    }
    SCOPED_TRACE(item.Name);
    ++plateBlocks;
    EXPECT_FALSE(item.DontApplyThickness);
    EXPECT_FALSE(item.DontApplyMaterial);
    const std::vector<SceneObject*> plates = Tagged(*block, DestructionManager::kPlateTag);
    ASSERT_FALSE(plates.empty());
    EXPECT_EQ(Tagged(*block, "BuildingSnapPoint").size(), 4u);
    EXPECT_EQ(Tagged(*block, "BuildingSnapPointFace").size(), 2u);
    // The plate's own x is its depth, along the block's y (a ramp's plates are tilted, so only unscaled).
    const std::vector<float> thicknesses =
        item.Name == "Ramp" ? std::vector<float>{1.f} : std::vector<float>{1.f, 2.5f};
    for (const float thickness : thicknesses) {
      // Only y is scaled, the way a chosen thickness reaches a block.
      block->transform().SetLocalScale(Vec3(1.f, thickness, 1.f));
      const Mat4& m = plates.front()->transform().localToWorldMatrix();
      // The first three matrix columns are the plate's axes in world space, so their lengths are
      // its real dimensions. At thickness 2.5 the depth should be 0.2 * 2.5 = 0.5 while both sides
      // stay 0.5. Thickness leaking into another axis would stretch a side.
      const float depth = glm::length(Vec3(m[0])), side1 = glm::length(Vec3(m[1])), side2 = glm::length(Vec3(m[2]));
      EXPECT_NEAR(depth, 0.2f * thickness, 1e-4f);
      EXPECT_NEAR(side1, 0.5f, 1e-4f);
      EXPECT_NEAR(side2, 0.5f, 1e-4f);
      EXPECT_TRUE(plates.front()->GetComponent<render::Renderer>()) << "the ghost shows the plates";
    }
  }
  // Without this count, blocks that lost their structure tag would slip out through the early
  // continue and the test would still pass. A new plate block has to raise the number.
  EXPECT_EQ(plateBlocks, 7);
}

TEST(BuildCatalogue, TheSpawnBlockLeadsWithItsSpawnPointAndPaintsAreTheStructureMaterials) {
  Runtime runtime;
  content::Install();
  const auto blocks = content::BlockCatalogue();
  const auto spawn = std::find_if(blocks->Items.begin(), blocks->Items.end(),
                                  [](const BuildItem& b) { return b.Name == "Player spawnpoint"; });
  ASSERT_NE(spawn, blocks->Items.end());
  SceneObject* block = Instantiate(*spawn->Template);
  // The child list must not be empty before its front is read.
  ASSERT_GT(block->transform().childCount(), 0);
  EXPECT_TRUE(block->transform().children().front()->gameObject().CompareTag(Building::kSpawnpointTag));

  const auto paints = content::BuildMaterialCatalogue();
  const auto& rows = content::StructureMaterialsAsset()->structureMaterials;
  // Equal sizes make the shared index below valid. The rows are compared in order, so both lists
  // must keep the same sequence.
  ASSERT_EQ(paints->Items.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(paints->Items[i].Name, rows[i].MaterialName);
    // The very material: a painted structure finds its row, and so its sounds and whether it burns.
    EXPECT_EQ(paints->Items[i].material, rows[i].Materials.front());
  }
}

TEST(BuildCatalogue, ACustomMapsCarIsOneSpawnedCarOnEveryPeer) {
  const Vec3 at(-5.f, content::CarRideHeight(), -2.f);
  // This setup runs once for each peer. Both load the same scene, but only peer 0 gets a save
  // file, so the map's car can reach peer 1 only over the network.
  engine::testing::PeerGroup peers(2, [&](int peer) {
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
    content::Install();
    if (peer == 0) {
      auto file = std::make_shared<MapSaveFile>("Garage");
      file->sceneid = content::kFlatScene;
      // 12 is the car's block id, the same number as its index in the block catalogue. The
      // position uses the car's ride height so that it starts on its wheels.
      file->blockSaves = {MapBlockSave(12, 0, at, Vec3(0.f), Vec3(0.f))};
      MapCreator::CurrentSaveFile = file;
    }
    Runtime::Get().LoadSceneNow(content::kFlatScene);
    auto* m = SceneObject::Create("NetworkManager")->AddComponent<net::NetworkManager>();
    m->SetTransport(std::make_unique<net::LoopbackTransport>("catalogue-car"));
    net::NetworkManager::SetCurrent(m);
  });
  // The host starts first so that the client has something to connect to.
  ASSERT_TRUE(peers.Call(0, [] { return net::NetworkManager::current()->StartHost(); }));
  ASSERT_TRUE(peers.Call(1, [] { return net::NetworkManager::current()->StartClient(); }));
  ASSERT_TRUE(peers.StepUntil(1, [] { return !FindObjectsOfType<Vehicle>().empty(); }));
  // The first vehicle peer 1 sees may be the scene's own parked car, so further steps give the
  // map's car time to arrive.
  peers.Step(20);
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    peers.Run(p, [&] {
      // Flat parks a car of its own; the map's is the one at its record.
      std::vector<Vehicle*> mapCars;
      for (Vehicle* car : FindObjectsOfType<Vehicle>()) {
        EXPECT_TRUE(car->IsSpawned());
        // Half a unit of slack allows for the suspension settling while still telling this car
        // from the parked one.
        if (glm::length(car->transform().position() - at) < 0.5f) mapCars.push_back(car);
      }
      // Zero would mean the car never arrived, and two that a peer made its own copy beside the
      // networked one.
      EXPECT_EQ(mapCars.size(), 1u);
    });
  }
  // Only peer 0 set a save file, so only peer 0 drops it.
  peers.Run(0, [] {
    MapCreator::CurrentSaveFile.reset();
    net::NetworkManager::current()->Shutdown();
  });
  peers.Run(1, [] { net::NetworkManager::current()->Shutdown(); });
}

}  // namespace
