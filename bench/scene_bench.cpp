// Bare objects (a transform and a tag, as plates are): memory per object and
// the cost of a frame with many of them, which must not grow with their number.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "platform/scene/runtime.h"

using namespace engine;

namespace {

// The smallest component with work to do each frame, giving the frame benchmark a fixed load
// beside the idle plates.
struct Spinner : Component {
  float angle = 0;
  void Update() override { angle += Time::deltaTime(); }
};

void PopulatePlates(int count) {
  SceneObject* structure = SceneObject::Create("structure");
  structure->SetTag("QuadTreeParent");
  // The tag's name is looked up once, so the loop sets only an id.
  TagId plate = InternTag("QuadTreePlate");
  for (int i = 0; i < count; ++i) {
    SceneObject* o = SceneObject::Create("plate", structure);
    o->SetTagId(plate);
    // Fills layers of 100 x 100: plate 12345 lands at x 45, y 23, z 1.
    o->transform().SetLocalPosition(Vec3(float(i % 100), float(i / 100 % 100), float(i / 10000)));
  }
}

void BM_BareObjectBytes(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    RuntimeOptions o;
    o.fixedFrameTime = 1.f / 60.f;
    Runtime runtime(o);
    // Read after the runtime is built, so the difference covers the plates, their parent and what
    // the scene keeps for them.
    size_t before = mallinfo2().uordblks;
    PopulatePlates(n);
    size_t after = mallinfo2().uordblks;
    state.counters["bytes_per_object"] = double(after - before) / n;
  }
}
BENCHMARK(BM_BareObjectBytes)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FrameWithBareObjects(benchmark::State& state) {
  RuntimeOptions o;
  o.fixedFrameTime = 1.f / 60.f;
  Runtime runtime(o);
  PopulatePlates(int(state.range(0)));
  // The ten spinners are the same for every argument, so a difference between runs comes from the
  // plates.
  for (int i = 0; i < 10; ++i) SceneObject::Create("actor")->AddComponent<Spinner>();
  runtime.Frame();
  for (auto _ : state) runtime.Frame();
  state.counters["objects"] = double(runtime.objectCount());
}
BENCHMARK(BM_FrameWithBareObjects)->Arg(0)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
