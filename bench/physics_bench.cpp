// A plate structure's compound of 10,000 boxes: one damage job's change
// (100 plates removed, 400 quarters added) made incrementally, against
// rebuilding the compound from scratch; and a sphere overlap against it.
#include <benchmark/benchmark.h>

#include "platform/physics/compound_collider.h"
#include "platform/physics/physics.h"
#include "platform/scene/runtime.h"

using namespace engine;
using namespace engine::physics;

namespace {

using Box = CompoundCollider::Box;
// Plate (y, z) has index y * kSide + z, an order that Wall and Patch must share.
constexpr int kSide = 100;  // 100 x 100 plates

// The full wall before damage. plates and ids run in parallel: ids[i] is the compound's child made
// from plates[i]. The runtime is declared first because the constructor body creates scene objects
// in it.
struct Wall {
  Runtime runtime{[] {
    RuntimeOptions o;
    o.fixedFrameTime = 0.02f;
    return o;
  }()};
  CompoundCollider* compound = nullptr;
  std::vector<Box> plates;
  std::vector<CompoundCollider::ChildId> ids;

  Wall() {
    SceneObject* o = SceneObject::Create("structure");
    compound = o->AddComponent<CompoundCollider>();
    for (int y = 0; y < kSide; ++y)
      for (int z = 0; z < kSide; ++z) {
        plates.push_back(Box{Vec3(0.f, float(y), float(z)), kQuatIdentity, Vec3(0.1f, 1.f, 1.f)});
        ids.push_back(compound->AddBox(plates.back().center, plates.back().rotation, plates.back().size));
      }
    // One frame runs here so that the first handling of 10,000 new boxes stays out of the timings.
    runtime.Frame();
  }
};

// The 100 plates a damage job in the middle of the wall splits: a 10 x 10 patch.
std::vector<int> Patch() {
  std::vector<int> out;
  // Rows and columns 45 to 54, so the indices run from 4545 to 5454.
  for (int y = 45; y < 55; ++y)
    for (int z = 45; z < 55; ++z) out.push_back(y * kSide + z);
  return out;
}

std::vector<Box> Quarters(const Box& b) {
  std::vector<Box> out;
  for (float dy : {-0.25f, 0.25f})
    for (float dz : {-0.25f, 0.25f})
      out.push_back(Box{b.center + Vec3(0.f, dy, dz), b.rotation, Vec3(b.size.x, 0.5f, 0.5f)});
  return out;
}

void BM_CompoundIncrementalChange(benchmark::State& state) {
  Wall wall;
  const std::vector<int> patch = Patch();
  std::vector<CompoundCollider::ChildId> quarters;
  for (auto _ : state) {
    quarters.clear();
    for (int i : patch) {
      wall.compound->RemoveChild(wall.ids[size_t(i)]);
      for (const Box& q : Quarters(wall.plates[size_t(i)]))
        quarters.push_back(wall.compound->AddBox(q.center, q.rotation, q.size));
    }
    // The sync belongs to the timed part, so the cost of applying the changes is counted with that
    // of making them.
    Physics::SyncTransforms();
    state.PauseTiming();
    // Untimed: the wall is made whole again, so each iteration starts from the same 10,000 boxes.
    for (CompoundCollider::ChildId id : quarters) wall.compound->RemoveChild(id);
    for (int i : patch) {
      const Box& p = wall.plates[size_t(i)];
      // Adding a plate again returns a new child id, which must replace the old one or the next
      // iteration would remove a stale child.
      wall.ids[size_t(i)] = wall.compound->AddBox(p.center, p.rotation, p.size);
    }
    Physics::SyncTransforms();
    state.ResumeTiming();
  }
  state.counters["children"] = double(wall.compound->childCount());
}
BENCHMARK(BM_CompoundIncrementalChange)->Unit(benchmark::kMicrosecond);

void BM_CompoundRebuild(benchmark::State& state) {
  Wall wall;
  const std::vector<int> patch = Patch();
  std::vector<Box> after;
  std::vector<bool> removed(wall.plates.size(), false);
  // Marking the patch first lets one pass pick out the 9,900 plates that stay; with 400 quarters,
  // after holds 10,300 boxes.
  for (int i : patch) removed[size_t(i)] = true;
  for (size_t i = 0; i < wall.plates.size(); ++i)
    if (!removed[i]) after.push_back(wall.plates[i]);
  for (int i : patch)
    for (const Box& q : Quarters(wall.plates[size_t(i)])) after.push_back(q);
  for (auto _ : state) {
    wall.compound->Clear();
    for (const Box& b : after) wall.compound->AddBox(b.center, b.rotation, b.size);
    Physics::SyncTransforms();
  }
  state.counters["children"] = double(wall.compound->childCount());
}
BENCHMARK(BM_CompoundRebuild)->Unit(benchmark::kMicrosecond);

void BM_SphereOverlapOnCompound(benchmark::State& state) {
  Wall wall;
  // The argument is in tenths: 5 gives a radius of 0.5 and 30 gives 3.
  const float radius = float(state.range(0)) / 10.f;
  size_t found = 0;
  float y = 0.f;
  for (auto _ : state) {
    y = y > 90.f ? 0.f : y + 7.3f;  // a new place each time, as hits come
    found += Physics::OverlapSphere(Vec3(0.2f, 5.f + y, 50.f), radius).size();
  }
  // Using the total keeps the compiler from dropping the overlap calls.
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_SphereOverlapOnCompound)->Arg(5)->Arg(30)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
