// Plate structures: re-meshing after a damage job's change (mesh and
// compound collider), the upload of the combined mesh, and plate destruction
// on a building under a scripted barrage.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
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
  // split into quarters (60 removed, 240 added) and 120 others removed.
  void Change() {
    std::vector<SceneObject*> plates;
    for (Transform* t : wall->transform().children()) plates.push_back(&t->gameObject());
    const size_t stride = plates.size() / 180;
    for (size_t k = 0; k < 180; ++k) {
      SceneObject* p = plates[(k * stride + next) % plates.size()];
      if (k % 3 == 0) DestructionManager::SplitPlate(*p);
      Destroy(p);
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
BENCHMARK(BM_OptimizeStructureAfterAChange)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(20)->Unit(benchmark::kMillisecond);

// The upload of the re-meshed combined mesh to the GPU: packing every vertex
// and the buffer copy (an offscreen window on Mesa; drawn with no program, so
// only the upload counts).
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
  glUseProgram(0);
  for (auto _ : state) {
    state.PauseTiming();
    s.Change();
    s.manager->OptimizeStructure(s.wall, false);
    glFinish();
    state.ResumeTiming();
    mesh.Draw(0);
    glFinish();
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  state.counters["vertices"] = double(mesh.vertexCount());
}
BENCHMARK(BM_CombinedMeshUpload)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
