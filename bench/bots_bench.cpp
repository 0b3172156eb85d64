// Bots on Big House: a headless host with one loopback client, 10 and 30 bots
// of "Ai/Bot_pvp" under a driver that does a brain's frame (a target search;
// a spawn point as destination every 3 s; LookAt and TryShootWeapon at a seen
// target). Reports the host's median and 99th-percentile frame over 600
// frames and the share of the frame the target searches take.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "content/bots.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "content/match_settings.h"
#include "modes/ai_base.h"
#include "modes/ai_target.h"
#include "modes/ai_weapons.h"
#include "modes/gamemode_manager.h"
#include "netgame/lobby_settings.h"
#include "platform/core/random.h"
#include "platform/core/text.h"
#include "platform/core/time.h"
#include "platform/nav/nav_agent.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/peer_group.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// The host's search time of this frame, summed over the drivers.
thread_local double tSearchMs = 0;

// A brain's frame, for the benchmark only.
class BenchDriver : public Component {
 public:
  void Update() override {
    AiBase* ai = GetComponent<AiBase>();
    AiWeapons* weapons = GetComponent<AiWeapons>();
    if (!ai || !weapons) return;
    const auto start = Clock::now();
    AiTarget* target = ai->GetNearestVisibleTarget(false);
    tSearchMs += Ms(Clock::now() - start);
    wait_ -= Time::deltaTime();
    if (wait_ <= 0.f) {
      wait_ = 3.f;
      const std::vector<SceneObject*> points = SceneObject::FindGameObjectsWithTag("Spawnpoint");
      if (!points.empty())
        ai->SetDestination(points[size_t(Random::Range(0, int(points.size())))]->transform().position());
    }
    if (!target) return;
    ai->LookAt(target->GetPoint());
    weapons->TryShootWeapon(*target, 1.f, true);
  }

 private:
  float wait_ = 0.f;
};

void BM_BotsOnBigHouse(benchmark::State& state) {
  const int bots = int(state.range(0));
  for (auto _ : state) {
    engine::testing::PeerGroupOptions options;
    options.frameTime = 1.f / 60.f;
    engine::testing::PeerGroup group(
        2,
        [bots](int) {
          GamemodeManager::CurrentGamemode = Gamemode::Deathmatch;
          content::Install();
          LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>(content::MatchSettings());
          Runtime::Get().LoadSceneNow(content::kBigHouseScene);
          auto* manager = SceneObject::Create("NetworkManager")->AddComponent<net::NetworkManager>();
          manager->SetTransport(std::make_unique<net::LoopbackTransport>(Str("bots-bench-", bots)));
          net::NetworkManager::SetCurrent(manager);
        },
        options);
    group.Call(0, [] { return net::NetworkManager::current()->StartHost(); });
    group.Call(1, [] { return net::NetworkManager::current()->StartClient(); });
    group.StepUntil(1, [] { return net::NetworkManager::current()->IsConnectedClient(); });
    group.Run(0, [bots] {
      const std::vector<SceneObject*> points = SceneObject::FindGameObjectsWithTag("Spawnpoint");
      for (int i = 0; i < bots; ++i) {
        const Vec3 at = points[size_t(i) % points.size()]->transform().position() +
                        Vec3(float(i / int(points.size())) * 0.8f, 0.f, 0.f);
        SceneObject* bot = Instantiate(*Resources::Load(content::kPvpBotTemplatePath), at, kQuatIdentity);
        bot->AddComponent<BenchDriver>();
        bot->GetComponent<net::NetworkObject>()->Spawn();
        const char* held[] = {"Pistol", "Rifle", "Shotgun"};
        bot->GetComponent<AiWeapons>()->SwitchWeapon_ClientRpc(std::string(held[i % 3]));
      }
    });
    group.Step(120);  // the navigation mesh is baked and the bots stand on it

    std::vector<double> frames, searches;
    for (int f = 0; f < 600; ++f) {
      double ms = 0;
      group.Run(0, [&] {
        tSearchMs = 0;
        const auto start = Clock::now();
        group.runtime(0).Frame();
        ms = Ms(Clock::now() - start);
        searches.push_back(tSearchMs);
      });
      group.Run(1, [&] { group.runtime(1).Frame(); });
      frames.push_back(ms);
    }
    double total = 0, search = 0;
    for (double v : frames) total += v;
    for (double v : searches) search += v;
    state.counters["host_median_ms"] = Percentile(frames, 0.5);
    state.counters["host_p99_ms"] = Percentile(frames, 0.99);
    state.counters["search_share"] = total > 0 ? search / total : 0;
    state.counters["search_ms_per_frame"] = search / double(frames.size());
  }
}
BENCHMARK(BM_BotsOnBigHouse)->Arg(10)->Arg(30)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
