// Cover walls on Big House: the physics step in which every wall re-tests
// after a damage job (the frame holding it, median and worst, with the number
// of samples tested), and one breach search by an agent in the garden
// (its time, and the path queries it makes against one per blocked point).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "common/damage_data.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "modes/ai_wall.h"
#include "platform/core/random.h"
#include "platform/jobs/jobs.h"
#include "platform/nav/nav_agent.h"
#include "platform/nav/nav_mesh.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "world/destruction_manager.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

RuntimeOptions OneStepPerFrame() {
  RuntimeOptions o;
  o.fixedFrameTime = 0.02f;
  return o;
}

// Big House loaded, its navigation built and its walls tested once.
struct House {
  House() {
    jobs::SetInlineMode(true);
    content::Install();
    runtime.LoadSceneNow(content::kBigHouseScene);
    runtime.RunFrames(60);
  }
  ~House() { jobs::SetInlineMode(false); }
  // One damage job through the front wall, run to its end (which asks every wall for a re-test).
  void DamageJob() {
    DestructionManager::instance->DoDamage(HitInfo::At(Vec3(-3.f, 1.2f, -4.875f)), 0.25f, 0.6f);
    for (int i = 0; i < 300 && DestructionManager::DestructionThreadBusy; ++i) runtime.Frame();
  }
  static int Samples() {
    int n = 0;
    for (const Ref<AiWall>& w : AiWall::AllWalls)
      if (w) n += int(w->Samples().size());
    return n;
  }
  Runtime runtime{OneStepPerFrame()};
};

void BM_WallsReTestAfterADamageJob(benchmark::State& state) {
  House house;
  house.DamageJob();
  house.runtime.Frame();
  std::vector<double> retest, quiet;
  for (auto _ : state) {
    house.runtime.Frame();
    auto start = Clock::now();
    house.runtime.Frame();
    quiet.push_back(Ms(Clock::now() - start));
    // The damage job's end asks every wall; the tests run in the next step.
    AiWall::UpdateWallsAtPoints();
    start = Clock::now();
    house.runtime.Frame();
    retest.push_back(Ms(Clock::now() - start));
  }
  std::sort(retest.begin(), retest.end());
  std::sort(quiet.begin(), quiet.end());
  state.counters["retest_frame_median_ms"] = retest[retest.size() / 2];
  state.counters["retest_frame_worst_ms"] = retest.back();
  state.counters["quiet_frame_median_ms"] = quiet[quiet.size() / 2];
  state.counters["walls"] = double(AiWall::AllWalls.size());
  state.counters["samples"] = double(House::Samples());
}
BENCHMARK(BM_WallsReTestAfterADamageJob)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_BreachSearchFromTheGarden(benchmark::State& state) {
  House house;
  const Vec3 garden(-6.f, 0.f, -14.f), goal(-3.f, 3.5f, 1.f);
  SceneObject* o = SceneObject::Create("operator");
  o->transform().SetPosition(garden);
  auto* agent = o->AddComponent<nav::NavAgent>();
  house.runtime.RunFrames(2);
  std::vector<double> search, everyPoint;
  int blocked = 0, queries = 0;
  for (auto _ : state) {
    Random::InitState(7);
    auto start = Clock::now();
    auto found = AiWall::GetBreachingPointFromOutside(garden, goal, agent);
    search.push_back(Ms(Clock::now() - start));
    benchmark::DoNotOptimize(found);
    // For comparison: a path to every stand point, as many queries as blocked points.
    blocked = 0;
    std::vector<std::pair<float, Vec3>> stands;
    start = Clock::now();
    nav::NavPath path;
    for (const Ref<AiWall>& ref : AiWall::AllWalls) {
      if (!ref) continue;
      const Vec3 f = ref->CrossingAxis();
      for (const Vec3& b : ref->BlockedPositions) {
        const Vec3 s = AiWall::StandPoint(b, f, garden);
        ++blocked;
        agent->FindPath(s, path);
        stands.emplace_back(glm::distance(s, goal), s);
      }
    }
    everyPoint.push_back(Ms(Clock::now() - start));
    // The queries the search made: nearest the goal first, until ten complete.
    std::stable_sort(stands.begin(), stands.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    queries = 0;
    int complete = 0;
    for (const auto& [d, s] : stands) {
      if (complete >= AiWall::kBreachChoices) break;
      ++queries;
      complete += agent->FindPath(s, path) && path.status == nav::NavPathStatus::Complete;
    }
  }
  std::sort(search.begin(), search.end());
  std::sort(everyPoint.begin(), everyPoint.end());
  state.counters["search_median_ms"] = search[search.size() / 2];
  state.counters["path_per_point_median_ms"] = everyPoint[everyPoint.size() / 2];
  state.counters["blocked_points"] = double(blocked);
  state.counters["search_path_queries"] = double(queries);
}
BENCHMARK(BM_BreachSearchFromTheGarden)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
