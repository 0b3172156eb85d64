// Building each built-in map's scene: the building models converted into
// plate structures, the structures registered and re-meshed. Counters: the
// structures and plates the scene ends up with.
#include <benchmark/benchmark.h>

#include "content/content.h"
#include "content/maps/maps.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "world/destruction_manager.h"

using namespace engine;

namespace {

void BuildMapScene(benchmark::State& state, int sceneIndex) {
  Log::SetEcho(false);
  Runtime runtime;
  content::Install();
  for (auto _ : state) {
    runtime.LoadSceneNow(sceneIndex);
    state.PauseTiming();
    runtime.Frame();  // frees what the previous build left
    state.ResumeTiming();
  }
  size_t plates = 0;
  for (const auto& record : DestructionManager::structures().records())
    for (Transform* t : record->structure->transform().children())
      plates += t->gameObject().CompareTag("QuadTreePlate");
  state.counters["structures"] = double(DestructionManager::structures().size());
  state.counters["plates"] = double(plates);
}

BENCHMARK_CAPTURE(BuildMapScene, BigHouse, content::kBigHouseScene)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildMapScene, PvpArena, content::kPvpArenaScene)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildMapScene, Flat, content::kFlatScene)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
