// The structure registry: identities every peer derives alike, re-meshing
// into one mesh and one compound collider, the collider's modes, navigation
// rebuilds, and the effect and audio pools.
#include <cmath>
#include <limits>

#include "platform/physics/physics.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/lod_group.h"
#include "platform/render/particle_system.h"
#include "platform/testing/log_capture.h"
#include "world/dynamic_structure.h"
#include "world/effect_pool.h"
#include "world/pooled_sound_player.h"
#include "world_test_support.h"

using namespace world_test;
using engine::physics::Physics;
using engine::physics::RaycastHit;

namespace {

// One peer stepping one physics step per frame.
class StructureTest : public ::testing::Test {
 protected:
  DestructionManager& AddManager() {
    return *SceneObject::Create("DestructionManager")->AddComponent<DestructionManager>();
  }
  structureData& Record(SceneObject* s) { return *DestructionManager::structures().Find(s); }

  Runtime runtime{[] {
    RuntimeOptions o;
    o.fixedFrameTime = 0.02f;
    return o;
  }()};
  std::shared_ptr<render::Material> concrete = TestMaterial("Concrete");
};

// ---- identity ----

TEST(StructureId, CoordinateTexts) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.5f, "0.5"},
      {10.f, "10"},
      {-2.f, "-2"},
      {0.f, "0"},
      {-0.f, "0"},  // the same position reads the same on every peer
      {12345678.f, "1.234568E+07"},
      {0.00001f, "1E-05"},
      {0.000015f, "1.5E-05"},
      {0.0001f, "0.0001"},
      {1234567.f, "1234567"},
      {10000000.f, "1E+07"},
      {-123.456f, "-123.456"},
      {0.1f, "0.1"},
      {1.f / 3.f, "0.3333333"},
      {100.25f, "100.25"},
  };
  for (const Case& c : cases) EXPECT_EQ(structureData::FormatCoordinate(c.value), c.text) << c.value;
}

TEST(StructureId, TextsAndHashes) {
  EXPECT_EQ(structureData::IdText(Vec3(0.5f, 10.f, -2.f)), "0.5,10,-2");
  EXPECT_EQ(structureData::IdText(Vec3(12345678.f, 0.00001f, 1.f)), "1.234568E+07,1E-05,1");
  EXPECT_EQ(structureData::HashText("abc"), 1099313834);
  EXPECT_EQ(structureData::HashText("000"), 104526542);
  // Without a separator (1, 23, 4) and (12, 3, 4) would both read 1234.
  EXPECT_NE(structureData::IdText(Vec3(1.f, 23.f, 4.f)), structureData::IdText(Vec3(12.f, 3.f, 4.f)));
  EXPECT_NE(structureData::HashText(structureData::IdText(Vec3(1.f, 23.f, 4.f))),
            structureData::HashText(structureData::IdText(Vec3(12.f, 3.f, 4.f))));
}

TEST(StructureRegistry, NamesEachStructureOnceAndTheSameWayOnEveryPeer) {
  auto concrete = TestMaterial("Concrete");
  auto build = [&] {
    Wall("a", Vec3(1.f, 23.f, 4.f), 1, 1, 1.f, concrete);
    Wall("b", Vec3(12.f, 3.f, 4.f), 1, 1, 1.f, concrete);
    Wall("c", Vec3(0.f), 1, 1, 1.f, concrete);
    Wall("d", Vec3(-0.f, 0.f, -0.f), 1, 1, 1.f, concrete);  // one position, written with negative zeros
    Wall("e", Vec3(0.f), 1, 1, 1.f, concrete);
    SceneObject::Create("DestructionManager")->AddComponent<DestructionManager>();
  };
  // Built twice, as two peers would: the same Ids, in the same order.
  std::vector<int32_t> ids[2];
  for (int run = 0; run < 2; ++run) {
    Runtime peer{RuntimeOptions{}};
    engine::testing::LogCapture log;
    build();
    for (const auto& r : DestructionManager::structures().records()) ids[run].push_back(r->Id);
    EXPECT_EQ(log.Count(LogLevel::Warning), 2);
    EXPECT_TRUE(log.Contains("would share the id"));
  }
  ASSERT_EQ(ids[0].size(), 5u);
  EXPECT_EQ(ids[0], ids[1]);
  std::vector<int32_t> sorted = ids[0];
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "two structures share an Id";
  EXPECT_EQ(ids[0][2], structureData::HashText("0,0,0"));

  Runtime peer{RuntimeOptions{}};
  build();
  for (const auto& r : DestructionManager::structures().records()) {
    EXPECT_EQ(DestructionManager::GetStructure(r->Id), r.get());
    EXPECT_EQ(r->structure->name.substr(1), std::to_string(r->Id));  // the old name followed by the Id
  }
  EXPECT_EQ(DestructionManager::GetStructure(12345), nullptr);
}

TEST_F(StructureTest, ASecondRegistrationIsRefusedAndTheFirstRecordKept) {
  SceneObject* wall = Wall("wall", Vec3(0.f, 0.f, 5.f), 2, 2, 1.f, concrete);
  DestructionManager& m = AddManager();
  structureData* first = &Record(wall);
  engine::testing::LogCapture log;
  m.InitStructure(wall);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Structure is already initialized"));
  EXPECT_EQ(DestructionManager::structures().size(), 1u);
  EXPECT_EQ(&Record(wall), first);

  // Without any renderer a structure is not registered.
  SceneObject* bare = SceneObject::Create("bare");
  bare->SetTag(DestructionManager::kStructureTag);
  m.InitStructure(bare);
  EXPECT_FALSE(DestructionManager::IsStructureInitialized(bare));
}

// ---- re-meshing ----

// A turned, scaled wall of 3 x 4 plates of side 1, centred 5 m ahead.
class RemeshTest : public StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    wall = Wall("wall", Vec3(0.3f, 1.7f, 5.f), 3, 4, 1.f, concrete, Euler(0.f, 90.f, 0.f), Vec3(1.f, 1.5f, 1.5f));
    AddManager();
  }
  // A ray from 5 m in front of the wall's local point, straight at it.
  bool HitsWallAt(const Vec3& local) {
    const Vec3 target = wall->transform().TransformPoint(local);
    const Vec3 normal = wall->transform().TransformDirection(kVecRight);
    RaycastHit hit;
    return Physics::Raycast(target + normal * 5.f, -normal, hit, 10.f) && hit.collider->gameObject().name == wall->name;
  }
  render::Mesh& MeshOf() { return *Record(wall).meshFilter->mesh; }

  SceneObject* wall = nullptr;
};

TEST_F(RemeshTest, OneMeshInTheStructuresOwnSpaceAndAColliderOfItsPlates) {
  const Vec3 position = wall->transform().localPosition();
  const Quat rotation = wall->transform().localRotation();
  const Vec3 scale = wall->transform().localScale();
  // Fronts and backs of the 3 x 4 plates, and the rim; the sides where plates meet are not drawn.
  const int faces = 2 * 12 + 2 * (3 + 4);
  EXPECT_EQ(MeshOf().vertexCount(), faces * 4);
  EXPECT_EQ(MeshOf().GetIndices(0).size(), size_t(faces) * 6u);
  EXPECT_EQ(MeshOf().indexFormat(), render::IndexFormat::UInt32);
  const Bounds b = MeshOf().bounds();
  EXPECT_NEAR(b.min().x, -0.05f, 1e-6f);
  EXPECT_NEAR(b.max().y, 1.5f, 1e-6f);
  EXPECT_NEAR(b.min().z, -2.f, 1e-6f);
  EXPECT_NEAR(b.max().z, 2.f, 1e-6f);
  EXPECT_EQ(Record(wall).meshCollider->childCount(), 12);
  EXPECT_EQ(Record(wall).meshRenderer->sharedMaterial(), concrete);

  // Plates removed: the collider no longer answers there, and still does elsewhere.
  std::vector<SceneObject*> plates = Plates(wall);
  const Vec3 goneAt = plates[5]->transform().localPosition();
  const Vec3 keptAt = plates[6]->transform().localPosition();
  EXPECT_TRUE(HitsWallAt(goneAt));
  Destroy(plates[5]);
  Destroy(plates[0]);
  std::array<SceneObject*, 4> quarters = DestructionManager::SplitPlate(*plates[11]);
  Destroy(plates[11]);
  const Vec3 quarterGoneAt = quarters[2]->transform().localPosition();
  Destroy(quarters[2]);
  Manager().OptimizeStructure(wall, false);
  EXPECT_FALSE(HitsWallAt(goneAt));
  EXPECT_FALSE(HitsWallAt(quarterGoneAt));
  EXPECT_TRUE(HitsWallAt(keptAt));
  EXPECT_TRUE(HitsWallAt(quarters[0]->transform().localPosition()));
  EXPECT_EQ(Record(wall).combined.plateCount(), 12 - 3 + 3);
  EXPECT_EQ(SortedVertices(MeshOf()), SortedVertices(*FreshMesh(wall)));
  EXPECT_EQ(Record(wall).meshCollider->childCount(), 12 - 3 + 3);

  // The structure itself never moved.
  EXPECT_EQ(wall->transform().localPosition(), position);
  EXPECT_EQ(wall->transform().localRotation(), rotation);
  EXPECT_EQ(wall->transform().localScale(), scale);
}

TEST_F(RemeshTest, ARemeshMatchesOneBuiltFromScratch) {
  std::vector<SceneObject*> plates = Plates(wall);
  for (int i : {1, 4, 7}) {
    for (SceneObject* q : DestructionManager::SplitPlate(*plates[size_t(i)])) (void)q;
    Destroy(plates[size_t(i)]);
  }
  Destroy(plates[9]);
  plates[10]->transform().SetLocalPosition(plates[10]->transform().localPosition() + Vec3(0.5f, 0.f, 0.f));
  Manager().OptimizeStructure(wall, false);

  // A fresh mesh of the same plates holds the same vertices (in some order).
  EXPECT_EQ(SortedVertices(MeshOf()), SortedVertices(*FreshMesh(wall)));
  EXPECT_EQ(Record(wall).meshCollider->childCount(), int(Plates(wall).size()));
  // Every triangle is of one face: its indices stay in one slot of 4.
  const auto& idx = MeshOf().GetIndices(0);
  for (size_t i = 0; i < idx.size(); i += 3) EXPECT_EQ(idx[i] / 4, idx[i + 2] / 4);
}

TEST_F(RemeshTest, FacesHiddenBetweenPlatesShowAgainWhenANeighbourGoes) {
  EXPECT_EQ(Record(wall).combined.faceCount(), 2 * 12 + 2 * (3 + 4));
  // A plate inside goes: its four neighbours show the sides that faced it.
  Destroy(Plates(wall)[5]);
  Manager().OptimizeStructure(wall, false);
  EXPECT_EQ(Record(wall).combined.faceCount(), 38 - 2 + 4);
  EXPECT_EQ(SortedVertices(MeshOf()), SortedVertices(*FreshMesh(wall)));
  // Drawn whole, the plates show every face.
  EXPECT_EQ(FreshMesh(wall, false)->vertexCount(), 11 * 24);
  // Damage: quarters against whole plates, and the holes it leaves, as a fresh mesh has them.
  Hit(wall->transform().TransformPoint(Vec3(0.05f, 0.6f, 0.9f)), 0.25f, 0.4f);
  for (int frame = 0; frame < 20 && DestructionManager::DestructionThreadBusy; ++frame) runtime.Frame();
  EXPECT_FALSE(DestructionManager::DestructionThreadBusy);
  EXPECT_EQ(SortedVertices(MeshOf()), SortedVertices(*FreshMesh(wall)));
  EXPECT_EQ(Record(wall).meshCollider->childCount(), int(Plates(wall).size()));
  EXPECT_LT(Record(wall).combined.faceCount(), int(Plates(wall).size()) * 6);
}

TEST_F(RemeshTest, ASideCoveredByTheQuartersBesideItIsHidden) {
  // A plate inside the wall in quarters: each quarter's outer side lies
  // against half a neighbour's side, and the two quarters on a side cover
  // the neighbour's side between them; only the quarters' fronts and backs are new.
  SceneObject* inside = Plates(wall)[6];
  DestructionManager::SplitPlate(*inside);
  Destroy(inside);
  Manager().OptimizeStructure(wall, false);
  EXPECT_EQ(Record(wall).combined.faceCount(), 38 - 2 + 4 * 2);
  EXPECT_EQ(SortedVertices(MeshOf()), SortedVertices(*FreshMesh(wall)));
}

TEST_F(RemeshTest, AStructureWithoutPlatesIsDestroyed) {
  for (SceneObject* p : Plates(wall)) Destroy(p);
  Manager().OptimizeStructure(wall, false);
  EXPECT_TRUE(wall->destroyed());
  EXPECT_NE(DestructionManager::structures().records().front(), nullptr);  // the record stays
  EXPECT_FALSE(DestructionManager::structures().records().front()->structure);
}

TEST_F(StructureTest, FirstRemeshStripsWhatThePlatesCameWith) {
  // A structure whose plates carry their own cubes: the first renderer found gives the material.
  SceneObject* s = SceneObject::Create("modelled");
  s->SetTag(DestructionManager::kStructureTag);
  auto brick = TestMaterial("Brick");
  for (int i = 0; i < 3; ++i) {
    SceneObject* p = SceneObject::Create("plate", s);
    p->SetTag(DestructionManager::kPlateTag);
    p->transform().SetLocalPosition(Vec3(0.f, 0.f, float(i)));
    p->AddComponent<render::MeshFilter>()->mesh = render::Mesh::Cube();
    p->AddComponent<render::MeshRenderer>()->SetSharedMaterial(brick);
    p->AddComponent<physics::BoxCollider>();
  }
  AddManager();
  EXPECT_EQ(Record(s).mat, brick);
  for (SceneObject* p : Plates(s)) {
    EXPECT_EQ(p->GetComponent<render::MeshRenderer>(), nullptr);
    EXPECT_EQ(p->GetComponent<render::MeshFilter>(), nullptr);
    EXPECT_EQ(p->GetComponent<physics::Collider>(), nullptr);
  }
  // Three cubes in a row: the four faces where they touch are not drawn.
  EXPECT_EQ(Record(s).meshFilter->mesh->vertexCount(), (3 * 6 - 4) * 4);
}

TEST_F(StructureTest, LevelOfDetailGroups) {
  SceneObject* plain = Wall("plain", Vec3(0.f), 1, 2, 1.f, concrete);
  SceneObject* carrier = SceneObject::Create("carrier");
  carrier->AddComponent<DynamicStructure>()->IgnoreLod = true;
  SceneObject* ignored = Wall("ignored", Vec3(5.f, 0.f, 0.f), 1, 2, 1.f, concrete);
  ignored->transform().SetParent(&carrier->transform());
  DestructionManager& m = *SceneObject::Create("DestructionManager")->AddComponent<DestructionManager>();
  auto* lod = plain->GetComponent<render::LODGroup>();
  ASSERT_NE(lod, nullptr);
  ASSERT_EQ(lod->lodCount(), 1);
  EXPECT_EQ(lod->GetLODs()[0].screenRelativeTransitionHeight, 0.1f);
  ASSERT_EQ(lod->GetLODs()[0].renderers.size(), 1u);
  EXPECT_EQ(lod->GetLODs()[0].renderers[0].get(), Record(plain).meshRenderer.get());
  EXPECT_GT(lod->size, 1.f);
  EXPECT_EQ(ignored->GetComponent<render::LODGroup>(), nullptr);

  m.UseLods = false;
  SceneObject* late = Wall("late", Vec3(9.f, 0.f, 0.f), 1, 1, 1.f, concrete);
  m.InitStructure(late);
  EXPECT_EQ(late->GetComponent<render::LODGroup>(), nullptr);
}

TEST_F(StructureTest, ColliderModes) {
  struct Case {
    const char* name;
    bool vehicle;  // a vehicle is above the structure
    int body;      // 0 none, 1 dynamic, 2 kinematic (on the structure's parent)
    bool enabled;
    bool convex;
  };
  const Case cases[] = {
      {"FrontWheel", true, 1, false, false},  // a wheel of a vehicle: no collider at all
      {"FrontWheel", false, 0, true, false},  // named so, but no vehicle
      {"hull", true, 1, true, true},          // moves with the vehicle's body
      {"door", false, 1, true, true},         // under any moving body
      {"lift", false, 2, true, false},        // a kinematic body moves it as it is
      {"wall", false, 0, true, false},        // static
  };
  DestructionManager& m = AddManager();
  int n = 0;
  for (const Case& c : cases) {
    SceneObject* carrier = SceneObject::Create("carrier");
    carrier->transform().SetPosition(Vec3(float(n++) * 10.f, 0.f, 0.f));
    if (c.body) carrier->AddComponent<physics::Rigidbody>()->SetKinematic(c.body == 2);
    SceneObject* s = Wall(c.name, Vec3(0.f), 1, 1, 1.f, concrete);
    s->transform().SetParent(&carrier->transform(), false);
    const bool vehicle = c.vehicle;
    WorldSeams::Get().vehicleAbove.Uninstall();
    WorldSeams::Get().vehicleAbove.Install([vehicle](SceneObject&) { return vehicle; });
    m.InitStructure(s);
    EXPECT_EQ(Record(s).meshCollider->enabled(), c.enabled) << c.name;
    EXPECT_EQ(Record(s).convex, c.convex) << c.name;
  }
}

// ---- dynamic structures ----

TEST_F(StructureTest, DynamicStructureRegistersItselfAndRebuildsOncePerStepAfterItsRemeshes) {
  int rebuilds = 0;
  WorldSeams::Get().hasNavMeshSurface.Install([](SceneObject&) { return true; });
  WorldSeams::Get().rebuildNavMesh.Install([&](SceneObject&) { ++rebuilds; });
  DestructionManager& m = AddManager();
  SceneObject* s = Wall("floor", Vec3(0.f), 2, 2, 1.f, concrete);
  s->AddComponent<DynamicStructure>();
  ASSERT_TRUE(DestructionManager::IsStructureInitialized(s));
  EXPECT_EQ(Record(s).DynamicStructure.get(), s->GetComponent<DynamicStructure>());
  EXPECT_EQ(rebuilds, 0);  // registration's re-mesh is reflected at the next step
  runtime.Frame();
  EXPECT_EQ(rebuilds, 1);

  // Three re-meshes in one step: one rebuild, at the next step, reflecting all three.
  for (int i = 0; i < 3; ++i) {
    Destroy(Plates(s).back());
    m.OptimizeStructure(s, false);
  }
  EXPECT_EQ(rebuilds, 1);
  runtime.Frame();
  EXPECT_EQ(rebuilds, 2);
  runtime.RunFrames(3);
  EXPECT_EQ(rebuilds, 2);
  // The first navigation build, a second after waking.
  runtime.RunFrames(60);
  EXPECT_EQ(rebuilds, 3);

  // The last plate gone, the object goes too.
  Destroy(Plates(s).back());
  m.OptimizeStructure(s, false);
  EXPECT_TRUE(s->destroyed());
}

TEST_F(StructureTest, DynamicStructureRegistersItselfOnlyWithAManagerAlive) {
  auto dynamicWall = [this](const std::string& name, float x) {
    SceneObject* s = Wall(name, Vec3(x, 0.f, 0.f), 1, 1, 1.f, concrete);
    s->AddComponent<DynamicStructure>();
    return s;
  };
  // Woken before any manager: the manager's scan leaves it to register itself, which it did not.
  SceneObject* early = dynamicWall("early", 0.f);
  DestructionManager& m = AddManager();
  EXPECT_FALSE(DestructionManager::IsStructureInitialized(early));
  SceneObject* during = dynamicWall("during", 5.f);
  EXPECT_TRUE(DestructionManager::IsStructureInitialized(during));

  // The manager gone (at once, before its object is freed), and after it is freed.
  Destroy(&m.gameObject());
  SceneObject* gone = dynamicWall("gone", 10.f);
  EXPECT_FALSE(DestructionManager::IsStructureInitialized(gone));
  runtime.Frame();
  SceneObject* after = dynamicWall("after", 15.f);
  EXPECT_FALSE(DestructionManager::IsStructureInitialized(after));
  EXPECT_EQ(DestructionManager::structures().size(), 0u);
}

// ---- pools ----

TEST_F(StructureTest, EffectPoolHandsOutItsCopiesInTurn) {
  Resources::Register("Test/Sparks",
                      [](SceneObject& o) { o.AddComponent<render::ParticleSystem>()->playOnAwake = false; });
  Resources::Register("Test2/Sparks", [](SceneObject& o) {
    o.AddComponent<render::ParticleSystem>()->playOnAwake = false;
    o.layer = 3;
  });
  Resources::Register("DebrisHQ", [](SceneObject& o) { o.AddComponent<render::ParticleSystem>(); });
  SceneObject* o = SceneObject::Create("EffectPool");
  auto* pool = o->AddComponent<EffectPool>();
  pool->effectBudget = 3;
  pool->effects = {Resources::Load("Test/Sparks"), Resources::Load("DebrisHQ"), Resources::Load("Test2/Sparks")};
  // Woken again with its effects set (a scene builder sets them before waking).
  pool->Awake();
  ASSERT_EQ(pool->pools.size(), 3u);
  EXPECT_EQ(pool->pools[0].size(), 3u);
  EXPECT_EQ(pool->pools[1].size(), 60u);
  for (const auto& p : pool->pools[2]) EXPECT_FALSE(p->gameObject().activeSelf());

  // Two entries named alike: the later one's copies, least recently handed out first.
  std::vector<render::ParticleSystem*> got;
  for (int i = 0; i < 4; ++i) got.push_back(pool->getEffect("Sparks"));
  EXPECT_EQ(got[0]->gameObject().layer, 3);
  EXPECT_NE(got[0], got[1]);
  EXPECT_NE(got[1], got[2]);
  EXPECT_EQ(got[3], got[0]);
  EXPECT_TRUE(got[0]->gameObject().activeSelf());

  // An effect on a child of its template's root: the whole copy comes back active.
  Resources::Register("Test/Dust", [](SceneObject& o) {
    SceneObject::Create("Particles", &o)->AddComponent<render::ParticleSystem>()->playOnAwake = false;
  });
  pool->effects.push_back(Resources::Load("Test/Dust"));
  pool->Awake();
  render::ParticleSystem* dust = pool->getEffect("Dust");
  ASSERT_NE(dust, nullptr);
  EXPECT_TRUE(dust->gameObject().activeInHierarchy());

  engine::testing::LogCapture log;
  EXPECT_EQ(pool->getEffect("Smoke"), nullptr);
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "Effect Smoke was not found"));

  // No budget: empty pools hand out nothing.
  pool->effectBudget = 0;
  pool->Awake();
  EXPECT_EQ(pool->getEffect("Sparks"), nullptr);
}

TEST_F(StructureTest, PooledSoundsGoRoundTheRing) {
  DestructionManager& m = AddManager();
  ASSERT_TRUE(m.sounds);
  std::vector<Ref<audio::AudioSource>>& ring = m.sounds->audioSourcePool;
  ASSERT_EQ(ring.size(), 10u);
  audio::AudioSystem::Get().ClearPlayed();
  const Ref<audio::AudioSource> first = ring.front();
  auto clip = TestClip("crack");
  for (int i = 0; i < 11; ++i) m.PlayClipPooled(clip, Vec3(float(i), 0.f, 0.f), 0.5f, 0.6f, 1.4f, 2.f, 10.f + float(i));
  m.PlayClipPooled(nullptr, Vec3(0.f), 1.f, 1.f, 1.f, 1.f, 1.f);
  const auto& played = audio::AudioSystem::Get().played();
  ASSERT_EQ(played.size(), 11u);
  for (const auto& s : played) {
    EXPECT_TRUE(s.spatial && s.oneShot);
    EXPECT_GE(s.pitch, 0.6f);
    EXPECT_LE(s.pitch, 1.4f);
    EXPECT_EQ(s.volume, 0.5f);
    EXPECT_EQ(s.minDistance, 2.f);
  }
  EXPECT_EQ(played[10].position, Vec3(10.f, 0.f, 0.f));
  EXPECT_EQ(played[10].maxDistance, 20.f);
  // The eleventh lands on the source of the first: it moved there with its new pitch.
  EXPECT_EQ(ring.back(), first);
  EXPECT_EQ(first->transform().position(), Vec3(10.f, 0.f, 0.f));
  EXPECT_EQ(first->pitch, played[10].pitch);
  EXPECT_EQ(ring.front()->transform().position(), Vec3(1.f, 0.f, 0.f));

  // Without sources nothing plays.
  ring.clear();
  m.PlayClipPooled(clip, Vec3(0.f), 1.f, 1.f, 1.f, 1.f, 1.f);
  EXPECT_EQ(played.size(), 11u);
}

TEST_F(StructureTest, BreakSoundsOfAJobPlayEachClipOnceAndAMaterialWithoutSoundsSilencesNothing) {
  auto silent = TestMaterial("Plaster");
  auto wood = TestMaterial("Wood");
  auto stone = TestMaterial("Stone");
  SceneObject* a = Wall("a", Vec3(0.f), 1, 1, 1.f, silent);
  SceneObject* b = Wall("b", Vec3(5.f, 0.f, 0.f), 1, 1, 1.f, wood);
  SceneObject* c = Wall("c", Vec3(10.f, 0.f, 0.f), 1, 1, 1.f, wood);
  SceneObject* d = Wall("d", Vec3(15.f, 0.f, 0.f), 1, 1, 1.f, stone);
  DestructionManager& m = AddManager();
  m.materials = std::make_shared<StructureMaterials>();
  m.materials->structureMaterials = {
      StructureMaterial{"Plaster", {silent}, {}, false},
      StructureMaterial{"Wood", {wood}, {TestClip("wood")}, true},
      StructureMaterial{"Stone", {stone}, {TestClip("stone")}, false},
  };
  audio::AudioSystem::Get().ClearPlayed();
  m.PlayDestructionSound({a, b, c, d}, Vec3(1.f, 2.f, 3.f));
  const auto& played = audio::AudioSystem::Get().played();
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].clip, "wood");
  EXPECT_EQ(played[1].clip, "stone");
  EXPECT_EQ(played[0].position, Vec3(1.f, 2.f, 3.f));
  EXPECT_EQ(played[0].volume, 0.4f);
  EXPECT_EQ(m.materials->GetMaterialByName("Stone"), stone);
  EXPECT_EQ(m.materials->GetMaterialByName("Marble"), nullptr);
  EXPECT_TRUE(Record(b).Flamable(m.materials.get()));
  EXPECT_FALSE(Record(a).Flamable(m.materials.get()));
  EXPECT_FALSE(Record(b).Flamable(nullptr));
}

}  // namespace
