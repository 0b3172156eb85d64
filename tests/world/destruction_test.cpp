// Plate destruction on one peer: how plates split, how a damage job passes
// over them, what it damages, shows and plays, and what it never drops.
#include <cmath>
#include <random>

#include "platform/physics/primitive_colliders.h"
#include "platform/render/particle_system.h"
#include "platform/testing/log_capture.h"
#include "shell/settings_manager.h"
#include "world/damagable.h"
#include "world/effect_pool.h"
#include "world_test_support.h"

using namespace world_test;

namespace {

// One peer stepping one physics step per frame, with a manager.
class DestructionTest : public ::testing::Test {
 protected:
  void SetUp() override { SettingsManager::DebrisQuality = 0; }
  void TearDown() override { SettingsManager::DebrisQuality = 0; }

  DestructionManager& AddManager() {
    auto* m = SceneObject::Create("DestructionManager")->AddComponent<DestructionManager>();
    m->materials = std::make_shared<StructureMaterials>();
    m->materials->structureMaterials = {
        StructureMaterial{"Concrete", {concrete}, {TestClip("concrete")}, false},
        StructureMaterial{"Wood", {wood}, {TestClip("wood")}, true},
    };
    return *m;
  }
  // Runs frames until no job runs and no hit waits; the frames it took.
  int Settle(int maxFrames = 400) {
    int frames = 0;
    while ((DestructionManager::DestructionThreadBusy || !Manager().netHitsQueue.empty()) && frames < maxFrames) {
      runtime.Frame();
      ++frames;
    }
    return frames;
  }
  Damagable* Receiver(const Vec3& at, bool onlyDirect = false) {
    SceneObject* o = SceneObject::Create("receiver");
    o->transform().SetPosition(at);
    o->AddComponent<physics::SphereCollider>(0.2f);
    auto* d = o->AddComponent<Damagable>();
    d->OnlyDirectDamage = onlyDirect;
    o->AddComponent<DamageCounter>();
    return d;
  }
  static int HitsOf(Damagable* d) { return d->GetComponent<DamageCounter>()->hits; }

  Runtime runtime{[] {
    RuntimeOptions o;
    o.fixedFrameTime = 0.02f;
    return o;
  }()};
  std::shared_ptr<render::Material> concrete = TestMaterial("Concrete");
  std::shared_ptr<render::Material> wood = TestMaterial("Wood");
};

// ---- splitting ----

TEST_F(DestructionTest, SplitKeepsOneAxisAndMovesQuartersAlongForwardAndUp) {
  struct Case {
    const char* what;
    Vec3 scale;
    Vec3 quarterScale;
    float h;  // half the quarters' z scale
  };
  const Case cases[] = {
      {"square: x kept", Vec3(0.1f, 1.f, 1.f), Vec3(0.1f, 0.5f, 0.5f), 0.25f},
      {"y differs, z equals x: y kept", Vec3(0.2f, 1.f, 0.2f), Vec3(0.1f, 1.f, 0.1f), 0.05f},
      {"all differ: z kept", Vec3(0.1f, 1.f, 2.f), Vec3(0.05f, 0.5f, 2.f), 1.f},
      // 0.125 rounds to 0.12 (half to even), like 0.12: square.
      {"halves to even", Vec3(0.1f, 0.125f, 0.12f), Vec3(0.1f, 0.0625f, 0.06f), 0.03f},
      {"equal after rounding", Vec3(0.1f, 0.333f, 0.3334f), Vec3(0.1f, 0.1665f, 0.1667f), 0.08335f},
  };
  SceneObject* root = SceneObject::Create("root");
  root->SetTag(DestructionManager::kStructureTag);
  const Quat turn = Euler(0.f, 30.f, 0.f);
  const Vec3 F = turn * kVecForward, U = turn * kVecUp;
  for (const Case& c : cases) {
    SceneObject* plate = SceneObject::Create("plate", root);
    plate->SetTag(DestructionManager::kPlateTag);
    plate->transform().SetLocalPositionAndRotation(Vec3(0.f, 2.f, 3.f), turn);
    plate->transform().SetLocalScale(c.scale);
    std::array<SceneObject*, 4> q = DestructionManager::SplitPlate(*plate);
    const Vec3 offsets[4] = {F + U, F - U, -F - U, U - F};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(q[size_t(k)]->name, Str("plate", k)) << c.what;
      EXPECT_TRUE(q[size_t(k)]->CompareTag(DestructionManager::kPlateTag));
      EXPECT_EQ(q[size_t(k)]->transform().parent(), &root->transform());
      EXPECT_EQ(q[size_t(k)]->transform().localRotation(), turn);
      EXPECT_EQ(q[size_t(k)]->transform().localScale(), c.quarterScale) << c.what;
      const Vec3 at = q[size_t(k)]->transform().localPosition();
      const Vec3 want = Vec3(0.f, 2.f, 3.f) + c.h * offsets[k];
      EXPECT_NEAR(at.x, want.x, 1e-6f) << c.what << " quarter " << k;
      EXPECT_NEAR(at.y, want.y, 1e-6f) << c.what << " quarter " << k;
      EXPECT_NEAR(at.z, want.z, 1e-6f) << c.what << " quarter " << k;
    }
    EXPECT_FALSE(plate->destroyed());  // the caller removes the plate
    Destroy(plate);
  }
}

TEST_F(DestructionTest, QuartersTileTheirPlateUnderAnyRootPoseAndScale) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(-1.f, 1.f);
  std::uniform_real_distribution<float> positive(0.3f, 3.f);
  auto randomRotation = [&] { return Euler(unit(rng) * 180.f, unit(rng) * 180.f, unit(rng) * 180.f); };
  auto inside = [](const Transform& t, const Vec3& world, float slack) {
    const Vec3 p = Vec3(glm::inverse(t.localToWorldMatrix()) * Vec4(world, 1.f));
    return std::fabs(p.x) <= 0.5f + slack && std::fabs(p.y) <= 0.5f + slack && std::fabs(p.z) <= 0.5f + slack;
  };
  for (int trial = 0; trial < 40; ++trial) {
    SceneObject* root = SceneObject::Create("root");
    root->SetTag(DestructionManager::kStructureTag);
    root->transform().SetPositionAndRotation(Vec3(unit(rng), unit(rng), unit(rng)) * 20.f, randomRotation());
    root->transform().SetLocalScale(Vec3(positive(rng), positive(rng), positive(rng)));
    SceneObject* plate = SceneObject::Create("plate", root);
    plate->SetTag(DestructionManager::kPlateTag);
    // A plate turned about its own normal (x), as walls place them, or not at all.
    const Quat turn = trial % 2 ? AngleAxis(unit(rng) * 180.f, kVecRight) : kQuatIdentity;
    plate->transform().SetLocalPositionAndRotation(Vec3(unit(rng), unit(rng), unit(rng)) * 3.f, turn);
    const float side = positive(rng);
    plate->transform().SetLocalScale(Vec3(0.1f, side, side));
    std::array<SceneObject*, 4> quarters = DestructionManager::SplitPlate(*plate);

    // Every point of the plate lies in exactly one quarter; no quarter leaves the plate.
    std::uniform_real_distribution<float> half(-0.5f, 0.5f);
    for (int i = 0; i < 200; ++i) {
      const Vec3 local(half(rng), half(rng), half(rng));
      if (std::fabs(local.y) < 1e-3f || std::fabs(local.z) < 1e-3f) continue;  // on a seam
      const Vec3 world = plate->transform().TransformPoint(local);
      int in = 0;
      for (SceneObject* q : quarters) in += inside(q->transform(), world, 1e-4f) ? 1 : 0;
      ASSERT_EQ(in, 1) << "trial " << trial << " point " << local.x << " " << local.y << " " << local.z;
    }
    for (SceneObject* q : quarters)
      for (int corner = 0; corner < 8; ++corner) {
        const Vec3 c((corner & 1) ? 0.5f : -0.5f, (corner & 2) ? 0.5f : -0.5f, (corner & 4) ? 0.5f : -0.5f);
        ASSERT_TRUE(inside(plate->transform(), q->transform().TransformPoint(c), 1e-4f)) << "trial " << trial;
      }
    Destroy(root);
  }
}

TEST(PlateSizes, GrainTests) {
  EXPECT_EQ(DestructionManager::GetVoxelSize(Vec3(0.1f, 2.f, 0.5f)), 0.5f);
  EXPECT_TRUE(DestructionManager::VoxelSizeAllowed(Vec3(0.1f, 1.f, 1.f), 0.5f));
  EXPECT_FALSE(DestructionManager::VoxelSizeAllowed(Vec3(0.1f, 0.5f, 0.5f), 0.5f));  // as large as the grain
}

// ---- the damage job ----

TEST_F(DestructionTest, AVoxelSizeOfZeroDoesNothingAtAll) {
  SceneObject* wall = Wall("wall", Vec3(0.f), 2, 2, 1.f, concrete);
  AddManager();
  Damagable* near = Receiver(Vec3(0.3f, 0.f, 0.f));
  const PlateSet before = PlatesOfAllStructures();
  Hit(Vec3(0.f), 0.f, 2.f);
  Settle();
  runtime.RunFrames(3);
  EXPECT_EQ(PlatesOfAllStructures(), before);
  EXPECT_EQ(HitsOf(near), 0);
  EXPECT_EQ(Plates(wall).size(), 4u);
}

TEST_F(DestructionTest, AHitWithoutPlatesInReachDamagesReceiversAndStartsNoJob) {
  Wall("wall", Vec3(0.f, 0.f, 10.f), 2, 2, 1.f, concrete);
  AddManager();
  Damagable* near = Receiver(Vec3(0.2f, 0.f, 0.f));
  Damagable* direct = Receiver(Vec3(-0.2f, 0.f, 0.f), true);
  Damagable* ignoring = Receiver(Vec3(0.f, 0.2f, 0.f));
  ignoring->IgnoreDestructionDamage = true;
  Damagable* far = Receiver(Vec3(3.f, 0.f, 0.f));
  // Voxel models are hit through every collider's root, with the reach times ten.
  std::vector<std::string> voxelHits;
  WorldSeams::Get().addVoxelDestruction.Install([&](SceneObject& root, float strength, Vec3 point, Vec3) {
    voxelHits.push_back(Str(root.name, " ", strength, " ", point.x));
  });
  const PlateSet before = PlatesOfAllStructures();
  Hit(Vec3(0.f), 0.1f, 0.5f);
  EXPECT_EQ(voxelHits, (std::vector<std::string>{"receiver 5 0", "receiver 5 0", "receiver 5 0"}));
  WorldSeams::Get().addVoxelDestruction.Uninstall();
  EXPECT_FALSE(DestructionManager::DestructionThreadBusy);
  EXPECT_EQ(HitsOf(near), 1);
  EXPECT_EQ(HitsOf(direct), 0);
  EXPECT_EQ(HitsOf(ignoring), 0);
  EXPECT_EQ(HitsOf(far), 0);
  const DamageData& d = near->GetComponent<DamageCounter>()->last;
  EXPECT_EQ(d.force, 1.f);
  EXPECT_EQ(d.radius, 0.5f);
  EXPECT_EQ(d.damageType, DamageData::DamageType::Default);
  EXPECT_EQ(d.ColliderTag, "");
  EXPECT_FALSE(d.damagedBy);
  EXPECT_EQ(d.collider.get(), near->GetComponent<physics::Collider>());
  EXPECT_EQ(PlatesOfAllStructures(), before);

  // Flammable-only damage reaches only receivers fire reaches.
  Hit(Vec3(0.f), 0.1f, 0.5f, true);
  EXPECT_EQ(HitsOf(near), 1);
  near->DamagedByFire = true;
  Hit(Vec3(0.f), 0.1f, 0.5f, true);
  EXPECT_EQ(HitsOf(near), 2);

  // A receiver with two colliders in reach is damaged once per collider.
  SceneObject* limb = SceneObject::Create("limb", &near->gameObject());
  limb->AddComponent<physics::SphereCollider>(0.2f);
  Hit(Vec3(0.f), 0.1f, 0.5f);
  EXPECT_EQ(HitsOf(near), 4);
}

TEST_F(DestructionTest, PassCountsFollowTheHalvings) {
  struct Case {
    float side, grain;
    int passes;  // the last pass, the empty one, included
  };
  // A plate of size 1 under grain 0.5: split in pass 0, its quarters removed
  // in pass 1, the job ends after pass 2. Exactly the grain: removed at once.
  const Case cases[] = {{1.f, 0.5f, 3}, {2.f, 0.5f, 4}, {0.5f, 0.5f, 2}, {4.f, 0.5f, 5}};
  for (const Case& c : cases) {
    const Ref<SceneObject> wall = Wall("wall", Vec3(0.f), 1, 1, c.side, concrete);
    AddManager().DeepDebug = true;
    engine::testing::LogCapture log;
    Hit(Vec3(0.f), c.grain, 0.05f);
    ASSERT_TRUE(DestructionManager::DestructionThreadBusy);
    EXPECT_EQ(log.Count("PlateIteration:"), 0);  // the first pass waits for the next physics step
    const int frames = Settle();
    EXPECT_EQ(frames, c.passes) << c.side << " / " << c.grain;
    EXPECT_EQ(log.Count("PlateIteration:"), c.passes) << c.side << " / " << c.grain;
    EXPECT_TRUE(log.Contains("Plate Iteration skipped"));
    EXPECT_TRUE(log.Contains("Optimization list length - 1"));
    EXPECT_TRUE(log.Contains("Starting optimizing wall"));
    // Hit at its centre, a plate no larger than twice the grain goes altogether.
    if (c.side <= 2.f * c.grain) {
      EXPECT_FALSE(wall) << c.side;
    }
    Destroy(&Manager().gameObject());
    runtime.Frame();
  }
}

TEST_F(DestructionTest, AJobRemovesWhatIsInReachRemeshesAndRemembersItsStructures) {
  SceneObject* wall = Wall("wall", Vec3(0.f, 1.f, 5.f), 4, 4, 1.f, concrete, Euler(0.f, 90.f, 0.f));
  SceneObject* other = Wall("other", Vec3(20.f, 1.f, 5.f), 2, 2, 1.f, concrete);
  DestructionManager& m = AddManager();
  int wallTests = 0;
  WorldSeams::Get().updateWallsAtPoints += [&] { ++wallTests; };
  const Vec3 point = wall->transform().TransformPoint(Vec3(0.05f, 0.f, 0.f));  // where four plates meet
  Hit(point, 0.25f, 0.2f);
  Settle();
  EXPECT_EQ(wallTests, 1);  // cover walls re-test at the end of the job
  EXPECT_FALSE(wall->destroyed());
  // No plate left whose centre is in reach, and the combined mesh is the plates.
  for (SceneObject* p : Plates(wall))
    EXPECT_GE(Distance(point, p->transform().position()),
              DestructionManager::GetVoxelSize(p->transform().lossyScale()) + 0.2f);
  const structureData* record = DestructionManager::structures().Find(wall);
  EXPECT_EQ(record->combined.plateCount(), int(Plates(wall).size()));
  EXPECT_EQ(SortedVertices(*record->meshFilter->mesh), SortedVertices(*FreshMesh(wall)));
  EXPECT_EQ(record->meshCollider->childCount(), int(Plates(wall).size()));
  ASSERT_EQ(m.damagedStructures.size(), 1u);
  EXPECT_EQ(m.damagedStructures[0], record);
  EXPECT_EQ(Plates(other).size(), 4u);

  Hit(point + Vec3(0.f, 0.01f, 0.f), 0.25f, 0.2f);
  Settle();
  EXPECT_EQ(m.damagedStructures.size(), 1u);  // once, in the order first touched
}

TEST_F(DestructionTest, PlateGridsFindWhatAScanOfThePlatesFinds) {
  // Structures under several poses and scales, damaged by jobs (which report
  // their splits and removals) and changed behind the grids' backs; at random
  // points, the plates found are those of a look at every plate, in its order.
  Wall("upright", Vec3(0.f, 1.f, 5.f), 8, 8, 0.5f, concrete, Euler(0.f, 90.f, 0.f));
  Wall("stretched", Vec3(6.f, 1.f, 5.f), 6, 10, 0.5f, concrete, Euler(10.f, 30.f, 5.f), Vec3(1.f, 2.f, 0.5f));
  Wall("floor", Vec3(0.f, 0.f, 0.f), 12, 12, 1.f, concrete, Euler(0.f, 0.f, 90.f));
  Wall("small", Vec3(-5.f, 1.f, 2.f), 3, 3, 0.5f, concrete, kQuatIdentity, Vec3(0.2f));
  DestructionManager& m = AddManager();
  auto scan = [&](const Vec3& point, float radius) {
    std::vector<SceneObject*> out;
    for (const auto& record : DestructionManager::structures().records()) {
      SceneObject* s = record->structure.get();
      if (!s || !record->combined.Reaches(s->transform(), point, radius)) continue;
      for (Transform* child : s->transform().children())
        if (child->gameObject().CompareTag(DestructionManager::kPlateTag) && PlateInReach(*child, point, radius))
          out.push_back(&child->gameObject());
    }
    return out;
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0.f, 1.f);
  auto pointNear = [&](SceneObject* structure) {
    const std::vector<SceneObject*> plates = Plates(structure);
    const Transform& t = plates[rng() % plates.size()]->transform();
    return t.position() + Vec3(u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f) * 1.5f;
  };
  std::vector<SceneObject*> structures;
  for (const auto& record : DestructionManager::structures().records()) structures.push_back(record->structure.get());
  size_t found = 0;
  for (int round = 0; round < 6; ++round) {
    for (int k = 0; k < 60; ++k) {
      const Vec3 point = pointNear(structures[rng() % structures.size()]);
      const float radius = 0.02f + u(rng) * 1.2f;
      const std::vector<SceneObject*> expected = scan(point, radius);
      EXPECT_EQ(m.PlateSphereOverlap(point, radius, false), expected) << "round " << round << ", query " << k;
      found += expected.size();
    }
    // Jobs: splits and removals reported to the grids.
    SceneObject* target = structures[size_t(round) % structures.size()];
    MultiHit({pointNear(target), pointNear(target)}, 0.1f, 0.3f);
    Settle();
    // Changes no damage path reports: a plate gone, one added, one moved.
    std::vector<SceneObject*> plates = Plates(structures[size_t(round + 1) % structures.size()]);
    if (round % 2 == 0) Destroy(plates[rng() % plates.size()]);
    if (round % 3 == 0) {
      SceneObject* extra = SceneObject::Create("extra", structures[size_t(round + 2) % structures.size()]);
      extra->SetTag(DestructionManager::kPlateTag);
      extra->transform().SetLocalScale(Vec3(0.1f, 0.5f, 0.5f));
    }
    if (round == 4) {
      Transform& moved = plates[rng() % plates.size()]->transform();
      moved.SetLocalPosition(moved.localPosition() + Vec3(0.f, 3.f, 0.f));
      Manager().OptimizeStructure(&moved.parent()->gameObject(), false);
    }
  }
  EXPECT_GT(found, 500u);  // the queries found plates, many of them
}

TEST_F(DestructionTest, DebrisAtQualityOneIsShownOncePerJobFromThePool) {
  Resources::Register("Effects/Debris", [](SceneObject& o) {
    o.AddComponent<render::ParticleSystem>()->playOnAwake = false;
    o.AddComponent<render::ParticleSystemRenderer>();
  });
  SettingsManager::DebrisQuality = 1;
  SceneObject* wall = Wall("wall", Vec3(0.f), 2, 2, 0.5f, concrete);
  auto* pool = SceneObject::Create("EffectPool")->AddComponent<EffectPool>();
  pool->effectBudget = 3;
  pool->effects = {Resources::Load("Effects/Debris")};
  pool->Awake();  // as a scene builder sets the effects before waking
  AddManager();
  const Vec3 firstPlate = Plates(wall)[0]->transform().position();
  Hit(Vec3(0.f), 0.5f, 0.3f);  // removes all four plates in pass 0
  Settle();
  int active = 0;
  for (const auto& copy : pool->pools[0]) {
    if (!copy->gameObject().activeSelf()) continue;
    ++active;
    EXPECT_TRUE(copy->isPlaying());
    EXPECT_EQ(copy->transform().position(), firstPlate);
    EXPECT_EQ(copy->transform().localScale(), Vec3(5.f));
    EXPECT_EQ(copy->GetComponent<render::ParticleSystemRenderer>()->material, concrete);
  }
  EXPECT_EQ(active, 1);

  // Without a "Debris" effect the job tries once.
  Resources::Register("Effects/Smoke", [](SceneObject& o) { o.AddComponent<render::ParticleSystem>(); });
  pool->effects = {Resources::Load("Effects/Smoke")};
  pool->Awake();
  Wall("again", Vec3(0.f, 0.f, 3.f), 2, 2, 0.5f, concrete);
  Manager().InitStructure(SceneObject::Find("again"));
  engine::testing::LogCapture log;
  Hit(Vec3(0.f, 0.f, 3.f), 0.5f, 0.3f);
  Settle();
  EXPECT_EQ(log.Count("Effect Debris was not found"), 1);
}

TEST_F(DestructionTest, DebrisAtQualityTwoFollowsEverySecondRemovedPlate) {
  Resources::Register("DebrisHQ",
                      [](SceneObject& o) { o.AddComponent<render::ParticleSystem>()->playOnAwake = false; });
  SettingsManager::DebrisQuality = 2;
  Wall("wall", Vec3(0.f), 1, 5, 0.5f, concrete);
  AddManager();
  Hit(Vec3(0.f), 0.5f, 1.1f);  // all five plates, removed at once
  Settle();
  int shown = 0;
  runtime.ForEachObject([&](SceneObject* o) { shown += o->name == "DebrisHQ" ? 1 : 0; });
  EXPECT_EQ(shown, 2);
}

TEST_F(DestructionTest, BreakSoundsPlayOnlyAboveAReachOfATenth) {
  struct Case {
    float radius;
    int sounds;
  };
  for (const Case& c : {Case{0.1f, 0}, Case{0.11f, 1}}) {
    // Two of four plates go; the wall stays to be heard.
    Wall("wall", Vec3(0.f), 1, 4, 0.5f, concrete);
    AddManager();
    audio::AudioSystem::Get().ClearPlayed();
    Hit(Vec3(0.f, 0.f, -0.75f), 0.5f, c.radius);
    Settle();
    EXPECT_EQ(CountPlayed("concrete"), c.sounds) << c.radius;
    Destroy(&Manager().gameObject());
    runtime.Frame();
  }
}

TEST_F(DestructionTest, FlammableOnlyDamageSparesWhatDoesNotBurn) {
  SceneObject* stone = Wall("stone", Vec3(0.f, 0.f, 0.3f), 1, 1, 0.5f, concrete);
  const Ref<SceneObject> timber = Wall("timber", Vec3(0.f, 0.f, -0.3f), 1, 1, 0.5f, wood);
  // Plates under a collider that is not a structure still count.
  SceneObject* crate = SceneObject::Create("crate");
  crate->transform().SetPosition(Vec3(0.3f, 0.f, 0.f));
  crate->AddComponent<physics::BoxCollider>(Vec3(0.5f));
  const Ref<SceneObject> slat = SceneObject::Create("slat", crate);
  slat->SetTag(DestructionManager::kPlateTag);
  slat->transform().SetLocalScale(Vec3(0.1f, 0.5f, 0.5f));
  AddManager();
  Hit(Vec3(0.f), 0.5f, 0.3f, true);
  Settle();
  EXPECT_EQ(Plates(stone).size(), 1u);
  EXPECT_FALSE(timber);
  EXPECT_FALSE(slat);
}

// ---- hits arriving while a job runs ----

TEST_F(DestructionTest, HitsDuringAJobWaitTheirTurnAndSameKindsMerge) {
  SceneObject* left = Wall("left", Vec3(0.f, 0.f, 0.f), 4, 4, 1.f, concrete);
  SceneObject* right = Wall("right", Vec3(0.f, 0.f, 10.f), 4, 4, 1.f, concrete);
  AddManager().DeepDebug = true;
  engine::testing::LogCapture log;
  Hit(Vec3(0.f), 0.25f, 0.2f);
  ASSERT_TRUE(DestructionManager::DestructionThreadBusy);
  // Two rocket points, then a rifle hit, then another rocket point: three jobs after the first.
  Hit(Vec3(0.f, 1.f, 10.f), 0.25f, 0.3f);
  Hit(Vec3(0.f, -1.f, 10.f), 0.25f, 0.3f);
  Hit(Vec3(0.f, 1.f, 11.f), 0.1f, 0.05f);
  Hit(Vec3(0.f, -1.f, 9.f), 0.25f, 0.3f);
  EXPECT_EQ(Manager().netHitsQueue.size(), 4u);
  Settle();
  EXPECT_EQ(log.Count("StartingPlatIteration"), 4);
  EXPECT_EQ(log.Count(LogLevel::Warning), 0);
  // Nothing dropped: no plate is left at any of the hits.
  for (const Vec3& p :
       {Vec3(0.f), Vec3(0.f, 1.f, 10.f), Vec3(0.f, -1.f, 10.f), Vec3(0.f, 1.f, 11.f), Vec3(0.f, -1.f, 9.f)})
    for (SceneObject* wall : {left, right})
      for (SceneObject* plate : Plates(wall))
        EXPECT_GT(Distance(p, plate->transform().position()), 0.1f) << "a plate at a hit was left";
}

TEST_F(DestructionTest, TheQueueAndTheSplitsOfAJobAreBounded) {
  SceneObject* wall = Wall("wall", Vec3(0.f), 4, 4, 1.f, concrete);
  DestructionManager& m = AddManager();
  m.MaxPlateSplitsPerJob = 3;
  m.MaxQueuedHits = 2;
  engine::testing::LogCapture log;
  Hit(Vec3(0.f), 0.1f, 2.f);
  for (int i = 0; i < 3; ++i) Hit(Vec3(0.f, 0.f, float(i)), 0.1f, 0.1f);
  EXPECT_EQ(m.netHitsQueue.size(), 2u);  // the newest was dropped, with a warning
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "Damage queue full"));
  runtime.Frame();  // the first pass: three of the sixteen plates split
  EXPECT_EQ(Plates(wall).size(), 16u - 3u + 12u);
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "plate splits"));
  EXPECT_LT(Settle(), 400);
  EXPECT_FALSE(DestructionManager::DestructionThreadBusy);
  EXPECT_FALSE(wall->destroyed());
}

}  // namespace
