// 100 blocky humanoids, both layers of each always in a crossfade: the time
// of the animation phase per frame (state machines, sampling, blending and
// writing the bones).
#include <benchmark/benchmark.h>

#include <vector>

#include "content/figures/humanoid.h"
#include "platform/anim/animation_system.h"
#include "platform/anim/animator.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"

using namespace engine;

namespace {

void BM_HumanoidsCrossfading(benchmark::State& state) {
  const int count = int(state.range(0));
  RuntimeOptions o;
  o.fixedFrameTime = 1.f / 60.f;
  Runtime runtime(o);
  std::vector<anim::Animator*> animators;
  for (int i = 0; i < count; ++i) {
    SceneObject* figure = SceneObject::Create("Figure");
    figure->transform().SetPosition(Vec3(float(i % 10), 0.f, float(i / 10)));
    content::BuildHumanoid(*figure);
    animators.push_back(figure->GetComponent<anim::Animator>());
  }
  runtime.Frame();  // sets the frame time the phase reads
  auto& phase = anim::AnimationSystem::Get();
  // A new crossfade on both layers every half second, each lasting half a
  // second: every figure is always blending two states on each layer.
  constexpr int kSwitchFrames = 30;
  constexpr float kFade = 0.5f;
  const char* base[2] = {"Walk", "Run"};
  const char* hands[2] = {"Rifle", "Launcher"};
  int frame = 0;
  int fading = 0;
  for (auto _ : state) {
    if (frame % kSwitchFrames == 0) {
      const int k = (frame / kSwitchFrames) % 2;
      for (size_t i = 0; i < animators.size(); ++i) {
        animators[i]->SetFloat("Forward", k == 0 ? 1.2f : 3.2f);
        animators[i]->CrossFade(base[(k + i) % 2], kFade, 0);
        animators[i]->CrossFade(hands[(k + i) % 2], kFade, 1);
      }
    }
    phase.OnAnimate();
    ++frame;
    if (frame == kSwitchFrames / 2)
      for (anim::Animator* a : animators) fading += a->IsInTransition(0) && a->IsInTransition(1);
  }
  state.counters["figures_fading_both_layers"] = fading;
}
BENCHMARK(BM_HumanoidsCrossfading)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
