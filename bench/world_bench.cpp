// Plate structures: the end of a damage job (re-mesh, collider, upload) beside
// the literal design (a Bullet triangle mesh of the plates rebuilt after each
// job), re-meshing after a change, the upload of the combined mesh, the bytes
// a plate takes on the GPU, the plates a hit reaches, and plate destruction
// on a building under a scripted barrage.
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "platform/physics/physics.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/render_system.h"
#include "platform/render/renderer.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "world/destruction_manager.h"

using namespace engine;

namespace {

RuntimeOptions OneStepPerFrame(bool headless = true) {
  RuntimeOptions o;
  o.fixedFrameTime = 0.02f;
  o.headless = headless;
  return o;
}

// A wall of rows x cols square plates of side `side`, in the structure's y-z plane.
SceneObject* Wall(const Vec3& position, const Quat& rotation, int rows, int cols, float side,
                  const std::shared_ptr<render::Material>& material) {
  SceneObject* wall = SceneObject::Create("wall");
  wall->SetTag(DestructionManager::kStructureTag);
  wall->transform().SetPositionAndRotation(position, rotation);
  wall->AddComponent<render::MeshRenderer>()->SetSharedMaterial(material);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      SceneObject* plate = SceneObject::Create("plate", wall);
      plate->SetTag(DestructionManager::kPlateTag);
      plate->transform().SetLocalPosition(
          Vec3(0.f, (float(r) - float(rows - 1) * 0.5f) * side, (float(c) - float(cols - 1) * 0.5f) * side));
      plate->transform().SetLocalScale(Vec3(0.1f, side, side));
    }
  return wall;
}

// One structure of about `plates` plates, registered.
struct Structure {
  explicit Structure(int plates, bool headless = true) : runtime(OneStepPerFrame(headless)) {
    const int side = int(std::lround(std::sqrt(double(plates))));
    wall = Wall(Vec3(0.f, 0.f, 60.f), Euler(0.f, 90.f, 0.f), side, (plates + side - 1) / side, 1.f,
                std::make_shared<render::Material>());
    manager = SceneObject::Create("DestructionManager")->AddComponent<DestructionManager>();
    runtime.Frame();
  }
  // A damage job's change of 420 plates: 60 plates spread over the wall
  // split into quarters (60 removed, 240 added) and 120 others removed. With
  // `kind` 1, one plate split (1 removed, 4 added); with 0, nothing. Removed
  // plates are reported to the structure as the damage job does.
  void Change(int kind = 420) {
    if (kind == 0) return;
    std::vector<SceneObject*> plates;
    for (Transform* t : wall->transform().children()) plates.push_back(&t->gameObject());
    structureData* record = DestructionManager::structures().Find(wall);
    auto remove = [&](SceneObject* p) {
      const Vec3 at = p->transform().localPosition();
      Destroy(p);
      record->PlateRemoved(*p, at);
    };
    if (kind == 1) {
      SceneObject* p = plates[(next * 7919) % plates.size()];
      DestructionManager::SplitPlate(*p);
      remove(p);
      ++next;
      return;
    }
    const size_t stride = plates.size() / 180;
    for (size_t k = 0; k < 180; ++k) {
      SceneObject* p = plates[(k * stride + next) % plates.size()];
      if (k % 3 == 0) DestructionManager::SplitPlate(*p);
      remove(p);
    }
    next += 7;
  }
  Runtime runtime;
  SceneObject* wall = nullptr;
  DestructionManager* manager = nullptr;
  size_t next = 0;
};

// Re-meshing a structure after a change: its mesh slots and compound boxes,
// and the collider's change brought into the physics world.
void BM_OptimizeStructureAfterAChange(benchmark::State& state) {
  Structure s(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    s.Change();
    state.ResumeTiming();
    s.manager->OptimizeStructure(s.wall, false);
    physics::Physics::SyncTransforms();
  }
  state.counters["plates"] = double(s.wall->transform().childCount());
}
BENCHMARK(BM_OptimizeStructureAfterAChange)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// The upload of the re-meshed combined mesh to the GPU: the vertices and
// indices the re-mesh changed, packed and copied (an offscreen window on Mesa).
void BM_CombinedMeshUpload(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("LP_NUM_THREADS", "2", 0);
  Structure s(int(state.range(0)), false);
  render::WindowOptions w;
  w.width = 64;
  w.height = 64;
  std::string error;
  if (!render::RenderSystem::Open(w, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const render::Mesh& mesh = *s.wall->GetComponent<render::MeshFilter>()->mesh;
  for (auto _ : state) {
    state.PauseTiming();
    s.Change();
    s.manager->OptimizeStructure(s.wall, false);
    glFinish();
    state.ResumeTiming();
    mesh.Upload();
    glFinish();
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  state.counters["vertices"] = double(mesh.vertexCount());
}
BENCHMARK(BM_CombinedMeshUpload)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(20)->Unit(benchmark::kMillisecond);

// Opens an offscreen window (Mesa) for the figures that include the GPU copy.
bool OpenWindow(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("LP_NUM_THREADS", "2", 0);
  render::WindowOptions w;
  w.width = 64;
  w.height = 64;
  std::string error;
  if (render::RenderSystem::Open(w, &error)) return true;
  state.SkipWithError(error.c_str());
  return false;
}

const char* ChangeName(int kind) {
  return kind == 0 ? "no change" : kind == 1 ? "1 plate" : "420 plates";
}

// The end of a damage job on one structure: the re-mesh from the plates the
// job reported, the collider's change brought into the physics world, and the
// mesh's change sent to the GPU (an offscreen window on Mesa; not drawn: the
// software rasteriser would add its own pass over every vertex).
void BM_DamageJobEnd(benchmark::State& state) {
  const int kind = int(state.range(1));
  Structure s(int(state.range(0)), false);
  if (!OpenWindow(state)) return;
  const render::Mesh& mesh = *s.wall->GetComponent<render::MeshFilter>()->mesh;
  mesh.Upload();
  // One job first: the first after a load grows Bullet's array of compound
  // children once (a copy of all of them), which no later job repeats.
  s.Change(kind);
  s.manager->OptimizeStructureAfterDamage(s.wall);
  physics::Physics::SyncTransforms();
  mesh.Upload();
  glFinish();
  double remesh = 0, physics = 0, upload = 0;  // ms, summed
  for (auto _ : state) {
    state.PauseTiming();
    s.Change(kind);
    glFinish();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    s.manager->OptimizeStructureAfterDamage(s.wall);
    const auto t1 = std::chrono::steady_clock::now();
    physics::Physics::SyncTransforms();
    const auto t2 = std::chrono::steady_clock::now();
    mesh.Upload();
    glFinish();
    const auto t3 = std::chrono::steady_clock::now();
    remesh += std::chrono::duration<double, std::milli>(t1 - t0).count();
    physics += std::chrono::duration<double, std::milli>(t2 - t1).count();
    upload += std::chrono::duration<double, std::milli>(t3 - t2).count();
  }
  const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["remesh_ms"] = remesh / n;
  state.counters["physics_ms"] = physics / n;
  state.counters["upload_ms"] = upload / n;
  while (glGetError() != GL_NO_ERROR) {
  }
  state.SetLabel(ChangeName(kind));
  state.counters["plates"] = double(s.wall->transform().childCount());
}
BENCHMARK(BM_DamageJobEnd)
    ->ArgsProduct({{1000, 10000, 50000}, {1, 420, 0}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// The literal design, for comparison: after each job, a Bullet triangle mesh
// of every plate's box (12 triangles each, in the structure's space) is built
// with its bounding-volume tree and swapped into the collision world in place
// of the last one.
void BM_TriangleMeshRebuildBaseline(benchmark::State& state) {
  Structure s(int(state.range(0)));
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btCollisionWorld world(&dispatcher, &broadphase, &config);
  std::unique_ptr<btTriangleMesh> triangles;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
  std::unique_ptr<btCollisionObject> object;
  static constexpr int kCorner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                        {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  static constexpr int kTriangles[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 4, 5}, {0, 5, 1},
                                            {3, 2, 6}, {3, 6, 7}, {0, 3, 7}, {0, 7, 4}, {1, 5, 6}, {1, 6, 2}};
  auto rebuild = [&] {
    auto mesh = std::make_unique<btTriangleMesh>(true, false);
    for (Transform* t : s.wall->transform().children()) {
      const Vec3 half = t->localScale() * 0.5f;
      btVector3 corner[8];
      for (int c = 0; c < 8; ++c) {
        const Vec3 at =
            t->localPosition() +
            t->localRotation() * (half * Vec3(float(kCorner[c][0]), float(kCorner[c][1]), float(kCorner[c][2])));
        corner[c] = btVector3(at.x, at.y, at.z);
      }
      for (const auto& tri : kTriangles) mesh->addTriangle(corner[tri[0]], corner[tri[1]], corner[tri[2]], false);
    }
    auto next = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
    auto body = std::make_unique<btCollisionObject>();
    body->setCollisionShape(next.get());
    if (object) world.removeCollisionObject(object.get());
    world.addCollisionObject(body.get());
    world.updateAabbs();
    object = std::move(body);
    shape = std::move(next);
    triangles = std::move(mesh);
  };
  rebuild();
  for (auto _ : state) {
    state.PauseTiming();
    s.Change(int(state.range(1)));
    state.ResumeTiming();
    rebuild();
  }
  if (object) world.removeCollisionObject(object.get());
  state.SetLabel(ChangeName(int(state.range(1))));
  state.counters["plates"] = double(s.wall->transform().childCount());
}
BENCHMARK(BM_TriangleMeshRebuildBaseline)
    ->ArgsProduct({{1000, 10000, 50000}, {420}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// What a plate takes on the GPU: its vertices and indices, drawn whole in the
// full vertex layout (every face of every plate) and as structures are drawn
// (compact vertices, faces hidden against a neighbour left out), for a wall
// as built and after 20 damage jobs' changes.
void BM_GpuBytesPerPlate(benchmark::State& state) {
  Structure s(int(state.range(0)));
  auto bytesPerPlate = [&](const render::Mesh& m) {
    size_t indices = 0;
    for (int k = 0; k < m.subMeshCount(); ++k) indices += m.GetIndices(k).size();
    return double(size_t(m.vertexCount()) * m.gpuVertexBytes() + indices * 4) /
           double(s.wall->transform().childCount());
  };
  auto wholeMesh = [&] {
    auto mesh = std::make_shared<render::Mesh>();
    StructureMesh scratch;
    scratch.cullHiddenFaces = false;
    std::vector<SceneObject*> plates;
    for (Transform* t : s.wall->transform().children()) plates.push_back(&t->gameObject());
    SceneObject* holder = SceneObject::Create("scratch");
    scratch.Sync(plates, *render::Mesh::Cube(), *mesh, *holder->AddComponent<physics::CompoundCollider>());
    Destroy(holder);
    mesh->SetVertexLayout(render::VertexLayout::Full);
    return mesh;
  };
  const render::Mesh& mesh = *s.wall->GetComponent<render::MeshFilter>()->mesh;
  for (auto _ : state) {
    state.counters["whole_full_built"] = bytesPerPlate(*wholeMesh());
    state.counters["culled_compact_built"] = bytesPerPlate(mesh);
    for (int k = 0; k < 20; ++k) {
      s.Change();
      s.manager->OptimizeStructureAfterDamage(s.wall);
    }
    state.counters["whole_full_damaged"] = bytesPerPlate(*wholeMesh());
    state.counters["culled_compact_damaged"] = bytesPerPlate(mesh);
  }
}
BENCHMARK(BM_GpuBytesPerPlate)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- destruction ----

// A two-storey house of 40 structures, 1 m plates: per storey fourteen 4 m
// wall segments round a 16 x 12 m plan and four inner walls, three floor
// slabs and a roof.
struct House {
  House() : runtime(OneStepPerFrame()) {
    auto material = std::make_shared<render::Material>();
    const Quat facingZ = Euler(0.f, 90.f, 0.f);
    for (int storey = 0; storey < 2; ++storey) {
      const float y = 1.5f + 3.f * float(storey);
      for (int i = 0; i < 4; ++i) {  // the long sides, along x
        walls.push_back(Wall(Vec3(-6.f + 4.f * float(i), y, 0.f), facingZ, 3, 4, 1.f, material));
        walls.push_back(Wall(Vec3(-6.f + 4.f * float(i), y, 12.f), facingZ, 3, 4, 1.f, material));
      }
      for (int i = 0; i < 3; ++i) {  // the short sides, along z
        walls.push_back(Wall(Vec3(-8.f, y, 2.f + 4.f * float(i)), kQuatIdentity, 3, 4, 1.f, material));
        walls.push_back(Wall(Vec3(8.f, y, 2.f + 4.f * float(i)), kQuatIdentity, 3, 4, 1.f, material));
      }
      for (int i = 0; i < 2; ++i) {  // inner walls
        walls.push_back(Wall(Vec3(-2.f + 4.f * float(i), y, 4.f), kQuatIdentity, 3, 4, 1.f, material));
        walls.push_back(Wall(Vec3(-4.f + 8.f * float(i), y, 8.f), facingZ, 3, 4, 1.f, material));
      }
    }
    const Quat flat = Euler(0.f, 0.f, 90.f);  // the y-z plane laid down
    for (int level = 0; level <= 2; ++level)
      walls.push_back(Wall(Vec3(0.f, 3.f * float(level), 6.f), flat, 16, 12, 1.f, material));
    walls.push_back(Wall(Vec3(0.f, 6.5f, 6.f), flat, 16, 12, 1.f, material));  // the roof
    manager = SceneObject::Create("DestructionManager")->AddComponent<DestructionManager>();
    runtime.Frame();
  }
  size_t Plates() const {
    size_t n = 0;
    for (const auto& r : DestructionManager::structures().records())
      if (r->structure) n += size_t(r->structure->transform().childCount());
    return n;
  }
  // Changes whenever a structure is re-meshed (the end of a job).
  uint64_t MeshVersions() const {
    uint64_t sum = 0;
    for (const auto& r : DestructionManager::structures().records())
      if (r->structure && r->meshFilter) sum += r->meshFilter->mesh->version();
    return sum;
  }
  // A point on a random plate of a random wall that still stands.
  bool RandomPoint(std::mt19937& rng, Vec3& out) {
    std::vector<SceneObject*> standing;
    for (const Ref<SceneObject>& w : walls)
      if (w && w->transform().childCount() > 0) standing.push_back(w.get());
    if (standing.empty()) return false;
    SceneObject* wall = standing[rng() % standing.size()];
    Transform* plate = wall->transform().GetChild(int(rng() % uint32_t(wall->transform().childCount())));
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    out = plate->TransformPoint(Vec3(0.5f, u(rng), u(rng)));
    return true;
  }
  Runtime runtime;
  std::vector<Ref<SceneObject>> walls;
  DestructionManager* manager = nullptr;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// 300 rifle hits (grain 0.1 m, reach 0.1 m), one a frame, and 10 explosive
// charges (six points within 1 m, grain 0.4 m, reach 1 m), one every 30
// frames, at random points of standing walls; one physics step a frame. Each
// frame in which destruction works is timed whole; a frame in which a job
// ended re-meshed what it touched.
void BM_HouseUnderABarrage(benchmark::State& state) {
  for (auto _ : state) {
    House house;
    std::mt19937 rng(5);
    std::vector<double> busyFrames, jobEnds;
    int rifle = 0, rockets = 0;
    for (int frame = 0; frame < 20000; ++frame) {
      const bool idle = !DestructionManager::DestructionThreadBusy && house.manager->netHitsQueue.empty();
      if (idle && rifle == 300 && rockets == 10) break;
      const auto start = std::chrono::steady_clock::now();
      const bool wasBusy = DestructionManager::DestructionThreadBusy;
      bool fired = false;
      Vec3 at;
      if (rifle < 300 && house.RandomPoint(rng, at)) {
        house.manager->DoDamage(HitInfo::At(at), 0.1f, 0.1f);
        ++rifle;
        fired = true;
      }
      if (frame % 30 == 15 && rockets < 10 && house.RandomPoint(rng, at)) {
        std::vector<HitInfo> points;
        std::uniform_real_distribution<float> u(-1.f, 1.f);
        for (int k = 0; k < 6; ++k) {
          Vec3 offset;
          do offset = Vec3(u(rng), u(rng), u(rng));
          while (glm::dot(offset, offset) > 1.f);
          points.push_back(HitInfo::At(at + offset));
        }
        house.manager->DoDamage(points.front(), 0.4f, 1.f, &points);
        ++rockets;
        fired = true;
      }
      const uint64_t meshes = house.MeshVersions();
      house.runtime.Frame();
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (wasBusy || fired || DestructionManager::DestructionThreadBusy) busyFrames.push_back(ms);
      if (house.MeshVersions() != meshes) jobEnds.push_back(ms);
    }
    state.counters["step_median_ms"] = Percentile(busyFrames, 0.5);
    state.counters["step_p99_ms"] = Percentile(busyFrames, 0.99);
    state.counters["worst_job_end_ms"] = jobEnds.empty() ? 0 : *std::max_element(jobEnds.begin(), jobEnds.end());
    state.counters["steps"] = double(busyFrames.size());
    state.counters["job_ends"] = double(jobEnds.size());
    state.counters["plates"] = double(house.Plates());
  }
}
BENCHMARK(BM_HouseUnderABarrage)->Iterations(1)->Unit(benchmark::kMillisecond);

// The plates a rocket's six points reach on one wall of 10,000 or 50,000 plates.
void BM_GetHitsSixPoints(benchmark::State& state) {
  Structure s(int(state.range(0)));
  std::vector<Vec3> points;
  const Vec3 centre = s.wall->transform().position();
  for (const Vec3& d : {Vec3(0.f), Vec3(0.f, 1.f, 0.5f), Vec3(0.f, -1.f, 0.3f), Vec3(0.f, 0.5f, -1.f),
                        Vec3(0.f, -0.7f, -0.8f), Vec3(0.f, 1.2f, 1.1f)})
    points.push_back(centre + d);
  size_t found = 0;
  for (auto _ : state) {
    auto hits = s.manager->getHits(points, 1.f, false);
    found = hits.size();
    benchmark::DoNotOptimize(hits);
  }
  state.counters["plates_found"] = double(found);
}
BENCHMARK(BM_GetHitsSixPoints)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
