// The built-in maps: the catalogue, and every map scene built headless with
// its buildings converted into plate structures that tile their walls.
#include "content/maps/maps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/game_seams.h"
#include "content/content.h"
#include "content/match_settings.h"
#include "modes/gamemode_manager.h"
#include "platform/core/text.h"
#include "platform/physics/physics.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/particle_system.h"
#include "platform/render/render_settings.h"
#include "platform/render/renderer.h"
#include "platform/scene/runtime.h"
#include "platform/storage/data_folder.h"
#include "platform/storage/prefs.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "tests/world/plate_coverage.h"
#include "world/destruction_manager.h"
#include "world/effect_pool.h"
#include "world/model_to_structure.h"

using namespace engine;

namespace {

std::string Lower(const std::string& s) {
  return ToLower(s);
}

// The boxes a model cuts its openings with.
std::vector<Bounds> OpeningsOf(ModelToStructure& model) {
  std::vector<Bounds> out;
  for (Transform* child : model.transform().children())
    if (Lower(child->gameObject().name).find("bool") != std::string::npos)
      if (auto* r = child->gameObject().GetComponent<render::MeshRenderer>()) out.push_back(r->bounds());
  return out;
}

std::vector<SceneObject*> Structures() {
  return SceneObject::FindGameObjectsWithTag("QuadTreeParent");
}

size_t PlateCount() {
  size_t n = 0;
  for (SceneObject* s : Structures())
    for (Transform* c : s->transform().children()) n += c->gameObject().CompareTag("QuadTreePlate");
  return n;
}

struct MapCase {
  const char* name;
  int sceneIndex;
  size_t minStructures;
  size_t minSpawnpoints;
  bool vehicles;
};
void PrintTo(const MapCase& c, std::ostream* os) {
  *os << c.name;
}
const MapCase kMaps[] = {
    {"Big House", content::kBigHouseScene, 150, 6, true},
    {"PvP Arena", content::kPvpArenaScene, 40, 8, false},
    {"Flat", content::kFlatScene, 0, 4, true},
};

class MapSceneTest : public ::testing::TestWithParam<MapCase> {
 protected:
  MapSceneTest() {
    // A data folder of its own, where the player has chosen soft shadows.
    storage::DataFolder::Set(root_);
    storage::Prefs::SetInt("ShadowQ", 2);
    content::Install();
    // As when a game starts: the map's rules read the match settings in force.
    LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>(content::MatchSettings());
    runtime.LoadSceneNow(GetParam().sceneIndex);
  }
  ~MapSceneTest() override {
    LobbySettings::settinsGlobal = nullptr;
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path root_ =
      std::filesystem::temp_directory_path() / ("rubble-maps-" + std::to_string(std::random_device()()));
  Runtime runtime;
  // From before the scene is built.
  engine::testing::LogCapture log;
};

TEST(MapCatalogue, ListsTheBuiltInMapsInOrderWithTheirModesAndScenes) {
  Runtime runtime;
  content::Install();
  const Maps maps = content::BuiltInMaps();
  ASSERT_EQ(maps.AllMaps.size(), 3u);
  struct Row {
    const char* name;
    int scene;
    bool demolition, siege, building, deathmatch;
  };
  const Row rows[] = {{"Big House", content::kBigHouseScene, true, true, false, false},
                      {"PvP Arena", content::kPvpArenaScene, false, false, false, true},
                      {"Flat", content::kFlatScene, false, false, true, false}};
  std::set<int> scenes;
  for (size_t i = 0; i < 3; ++i) {
    const Map& m = *maps.AllMaps[i];
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(m.MapName, rows[i].name);
    EXPECT_EQ(m.MapSceneId, rows[i].scene);
    EXPECT_EQ(m.gm_Demolition, rows[i].demolition);
    EXPECT_EQ(m.gm_Siege, rows[i].siege);
    EXPECT_EQ(m.gm_Building, rows[i].building);
    EXPECT_EQ(m.gm_Deathmatch, rows[i].deathmatch);
    EXPECT_FALSE(m.Custom || m.FromWorkshop || m.MultiplayerDisalbed);
    EXPECT_EQ(m.saveFile, nullptr);
    // Every map has its own scene, after the main menu's, under the map's name.
    EXPECT_TRUE(scenes.insert(m.MapSceneId).second);
    EXPECT_GT(m.MapSceneId, 0);
    EXPECT_EQ(SceneManager::NameOf(m.MapSceneId), m.MapName);
  }
}

TEST_P(MapSceneTest, BuildsWithGroundSunSkySpawnpointsNavmeshAndIconCamera) {
  runtime.RunFrames(3);
  EXPECT_EQ(log.Count(LogLevel::Warning) + log.Count(LogLevel::Error), 0);

  SceneObject* ground = SceneObject::Find("Ground");
  ASSERT_NE(ground, nullptr);
  EXPECT_NE(ground->GetComponent<physics::BoxCollider>(), nullptr);
  EXPECT_NEAR(ground->transform().position().y + ground->transform().lossyScale().y * 0.5f, 0.f, 1e-6f);

  render::RenderSettings& look = render::RenderSettings::Current();
  ASSERT_TRUE(look.sun);
  EXPECT_EQ(look.sun->type, render::LightType::Directional);
  EXPECT_NE(look.sun->shadows, render::LightShadows::None);
  ASSERT_NE(look.skybox, nullptr);
  EXPECT_EQ(look.skybox->shader, render::ShaderType::Skybox);

  std::vector<SceneObject*> spawns = SceneObject::FindGameObjectsWithTag("Spawnpoint");
  EXPECT_GE(spawns.size(), GetParam().minSpawnpoints);
  for (SceneObject* s : spawns) {
    EXPECT_EQ(s->name, "Spawnpoint");
    EXPECT_GE(s->transform().position().y, 0.f);
  }
  EXPECT_NE(SceneObject::Find("Navmesh"), nullptr);
  // The rules object answers for the map, the vehicle offer its own.
  SceneObject* rules = SceneObject::Find("GamemodeManager");
  ASSERT_NE(rules, nullptr);
  ASSERT_EQ(GamemodeManager::instance.get(), rules->GetComponent<GamemodeManager>());
  EXPECT_EQ(GamemodeManager::instance->allowVehicleSpawn, GetParam().vehicles);
  EXPECT_TRUE(Seams().respawnEnabled.installed());
  SceneObject* icon = SceneObject::Find("ScreenshotCamera");
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(icon->GetComponent<render::Camera>(), nullptr);
  EXPECT_FALSE(icon->GetComponent<render::Camera>()->enabled());

  EXPECT_GE(Structures().size(), GetParam().minStructures);

  // The debris a damage job shows comes from the scene's pool.
  ASSERT_TRUE(EffectPool::instance);
  for (const char* fx : {"Debris", "DebrisHQ"}) {
    SCOPED_TRACE(fx);
    render::ParticleSystem* effect = EffectPool::instance->getEffect(fx);
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->gameObject().activeInHierarchy());
  }
}

// Every structure is registered under an Id of its own: no two stand at one position.
TEST_P(MapSceneTest, RegistersEveryStructureUnderItsOwnId) {
  const auto& records = DestructionManager::structures().records();
  EXPECT_EQ(records.size(), Structures().size());
  std::set<int32_t> ids;
  for (const auto& record : records) {
    EXPECT_TRUE(ids.insert(record->Id).second) << record->structure->name;
    EXPECT_NE(record->mat, nullptr) << record->structure->name;
    // Drawn and collided as one mesh, its plates bare.
    EXPECT_TRUE(record->meshRenderer && record->meshCollider) << record->structure->name;
  }
  EXPECT_FALSE(log.Contains("would share the id"));
}

// Every plate is a square of its wall's thickness, and a wall's plates cover
// it without gap or overlap except where an opening was cut.
TEST_P(MapSceneTest, EveryWallIsTiledBySquarePlatesExceptWhereItWasOpened) {
  size_t structures = 0;
  for (ModelToStructure* model : FindObjectsOfType<ModelToStructure>(true)) {
    const std::vector<Bounds> openings = OpeningsOf(*model);
    for (auto& [structureRef, partRef] : model->ModelStructureDictionary) {
      ASSERT_TRUE(structureRef && partRef);
      SceneObject& structure = *structureRef;
      const Vec3 size = partRef->transform().lossyScale();
      plate_test::ExpectTiled(structure, Vec2(size.y, size.z), size.x,
                              plate_test::OpeningsIn(structure, size.x, openings));
      ++structures;
    }
  }
  EXPECT_EQ(structures, Structures().size());
}

// The house collides where its plates are, and not where its doorways were cut.
TEST(BigHouse, RaysStopAtItsWallsAndPassThroughItsDoorways) {
  Runtime runtime;
  content::Install();
  runtime.LoadSceneNow(content::kBigHouseScene);
  runtime.RunFrames(1);
  auto firstHit = [](float x, float y) {
    physics::RaycastHit hit;
    EXPECT_TRUE(physics::Physics::Raycast(Vec3(x, y, -10.f), kVecForward, hit, 30.f));
    return hit.point.z;
  };
  // Between two windows of the south wall: its outer face.
  EXPECT_NEAR(firstHit(-2.1f, 1.6f), -5.f, 1e-3f);
  // Through the front door, the hall and the kitchen door, up to the north wall.
  EXPECT_NEAR(firstHit(0.95f, 1.6f), 4.75f, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Maps, MapSceneTest, ::testing::ValuesIn(kMaps),
                         [](const ::testing::TestParamInfo<MapCase>& info) {
                           std::string n;
                           for (char c : std::string(info.param.name))
                             if (std::isalnum(static_cast<unsigned char>(c))) n += c;
                           return n;
                         });

// Every plate's pose and size, in scene order, as bytes.
std::vector<uint8_t> PlateDigest() {
  std::vector<uint8_t> bytes;
  auto put = [&](const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  };
  for (SceneObject* s : Structures()) {
    put(s->name.data(), s->name.size());
    for (Transform* c : s->transform().children()) {
      if (!c->gameObject().CompareTag("QuadTreePlate")) continue;
      Vec3 p = c->position(), l = c->localPosition(), k = c->localScale();
      Quat q = c->rotation();
      put(&p, sizeof p);
      put(&l, sizeof l);
      put(&k, sizeof k);
      put(&q, sizeof q);
    }
  }
  return bytes;
}

TEST(MapPeers, TwoPeersBuildTheSamePlates) {
  for (const MapCase& map : kMaps) {
    SCOPED_TRACE(map.name);
    engine::testing::PeerGroup peers(2, [&](int) {
      content::Install();
      Runtime::Get().LoadSceneNow(map.sceneIndex);
    });
    peers.Step(2);
    std::vector<uint8_t> host = peers.Call(0, [] { return PlateDigest(); });
    std::vector<uint8_t> client = peers.Call(1, [] { return PlateDigest(); });
    EXPECT_EQ(peers.Call(0, [] { return PlateCount(); }) > 0, map.minStructures > 0);
    EXPECT_TRUE(host == client);
  }
}

}  // namespace
