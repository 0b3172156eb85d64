// The bots' navigation mesh on Big House: a full bake on every worker and on
// one, the rebuild after a shot through a floor (from the request to the swap,
// and the worst frame's main-thread share), and path searches.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "content/content.h"
#include "content/maps/maps.h"
#include "platform/core/random.h"
#include "platform/jobs/jobs.h"
#include "platform/nav/nav_mesh.h"
#include "platform/nav/nav_surface.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "world/destruction_manager.h"

using namespace engine;
using nav::NavMesh;
using Clock = std::chrono::steady_clock;

namespace {

const Vec3 kGarden(-6.f, 0.f, -14.f);
const Vec3 kBedroom(-3.f, 3.5f, 1.f);

double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// The calling thread's own processor time: what a frame spends, whatever else the machine runs.
double ThreadMicros() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// Big House loaded, its mesh built.
struct BigHouse {
  RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = 0.02f;
    return o;
  }
  Runtime runtime{Options()};
  BigHouse() {
    Log::SetEcho(false);
    content::Install();
    runtime.LoadSceneNow(content::kBigHouseScene);
    runtime.RunFrames(60);  // past the floors' first build
    NavMesh::Get().Flush();
  }
  std::vector<nav::NavSurface*> Surfaces() { return FindObjectsOfType<nav::NavSurface>(false); }
};

void FullBake(benchmark::State& state) {
  std::unique_ptr<tbb::global_control> oneWorker;
  if (state.range(0) == 1)
    oneWorker = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
  BigHouse house;
  for (auto _ : state) {
    for (nav::NavSurface* s : house.Surfaces()) s->Bake();
    NavMesh::Get().Flush();
  }
  state.counters["tiles"] = NavMesh::Get().tileCount();
}
BENCHMARK(FullBake)->Arg(0)->Arg(1)->ArgName("one_worker")->Unit(benchmark::kMillisecond)->UseRealTime();

// A rifle-sized hole through the first floor, then the floors' surface
// rebuilt as the game does: asked for, launched and swapped at the ends of frames.
void RebuildAfterAFloorHit(benchmark::State& state) {
  BigHouse house;
  SceneObject* floors = nullptr;
  for (nav::NavSurface* s : house.Surfaces())
    if (s->collectObjects == nav::CollectObjects::Children && s->gameObject().transform().childCount() > 5)
      floors = &s->gameObject();
  double worst = 0, total = 0;
  int runs = 0;
  float x = -6.f;
  for (auto _ : state) {
    state.PauseTiming();
    DestructionManager::instance->DoDamage(HitInfo::At(Vec3(x, 3.5f, -3.f)), 0.1f, 0.3f);
    x += 0.5f;
    for (int i = 0; i < 100 && DestructionManager::DestructionThreadBusy; ++i) house.runtime.Frame();
    house.runtime.RunFrames(2);
    NavMesh& mesh = NavMesh::Get();
    mesh.Flush();
    state.ResumeTiming();
    const auto start = Clock::now();
    floors->GetComponent<nav::NavSurface>()->Rebuild();
    do {
      const double frame = ThreadMicros();
      mesh.OnEndOfFrame();
      worst = std::max(worst, ThreadMicros() - frame);
      if (!mesh.idle()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    } while (!mesh.idle());
    total += Micros(Clock::now() - start);
    ++runs;
  }
  state.counters["request_to_swap_ms"] = total / runs / 1000.0;
  state.counters["worst_frame_main_ms"] = worst / 1000.0;
}
BENCHMARK(RebuildAfterAFloorHit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void FindPathGardenToBedroom(benchmark::State& state) {
  BigHouse house;
  nav::NavPath path;
  for (auto _ : state) benchmark::DoNotOptimize(NavMesh::FindPath(kGarden, kBedroom, path));
  state.counters["corners"] = double(path.corners.size());
  state.counters["complete"] = path.status == nav::NavPathStatus::Complete;
}
BENCHMARK(FindPathGardenToBedroom)->Unit(benchmark::kMicrosecond);

void FindPathRandomPairs(benchmark::State& state) {
  BigHouse house;
  Rng random(7);
  std::vector<Vec3> points;
  while (points.size() < 2000) {
    Vec3 at;
    const Vec3 probe(random.Range(-25.f, 25.f), random.Range(0.f, 4.f), random.Range(-22.f, 24.f));
    if (NavMesh::NearestPoint(probe, at, Vec3(0.5f, 4.f, 0.5f))) points.push_back(at);
  }
  std::vector<double> times;
  int complete = 0;
  for (auto _ : state) {
    times.clear();
    complete = 0;
    nav::NavPath path;
    for (size_t i = 0; i < 1000; ++i) {
      const auto start = Clock::now();
      complete += NavMesh::FindPath(points[2 * i], points[2 * i + 1], path) == nav::NavPathStatus::Complete;
      times.push_back(Micros(Clock::now() - start));
    }
  }
  std::sort(times.begin(), times.end());
  state.counters["median_us"] = times[times.size() / 2];
  state.counters["p99_us"] = times[times.size() * 99 / 100];
  state.counters["complete"] = complete;
}
BENCHMARK(FindPathRandomPairs)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
