// The Big House drawn in a 1280 x 720 window (offscreen, Mesa's llvmpipe)
// with the sun's soft shadows on, through the map's own camera. The software
// rasteriser makes the figure meaningful only beside another run of the same
// program on the same machine.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <string>

#include "content/content.h"
#include "content/maps/maps.h"
#include "platform/core/log.h"
#include "platform/render/render_system.h"
#include "platform/scene/runtime.h"

using namespace engine;

namespace {

void BM_BigHouseFrame(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("LP_NUM_THREADS", "2", 0);
  Log::SetEcho(false);
  RuntimeOptions o;
  o.headless = false;
  o.fixedFrameTime = 1.f / 60.f;
  Runtime runtime(o);
  render::WindowOptions w;
  w.width = 1280;
  w.height = 720;
  std::string error;
  if (!render::RenderSystem::Open(w, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  content::Install();
  runtime.LoadSceneNow(content::kBigHouseScene);
  content::ShowThroughIconCamera();
  for (int i = 0; i < 5; ++i) runtime.Frame();  // every mesh sent up once
  glFinish();
  for (auto _ : state) {
    runtime.Frame();
    glFinish();
  }
}
BENCHMARK(BM_BigHouseFrame)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
