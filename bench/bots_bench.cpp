// Bots on Big House: a headless host with one loopback client, 10 and 30 bots
// of the bot body "Ai/Bot_body" under a driver that does a brain's frame (a target search;
// a spawn point as destination every 3 s; LookAt and TryShootWeapon at a seen
// target). The client is linked over ENet on 127.0.0.1, so the bytes sent to
// it are the host's UDP payload (ENet's headers included). Reports the host's
// median and 99th-percentile frame over 600 frames; the shares of the frame
// the target searches, the navigation agents and the network send take; the
// sight rays cast per frame; and the bytes per frame to the client.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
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
#include "platform/core/time.h"
#include "platform/nav/nav_agent.h"
#include "platform/net/enet_transport.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/render/camera.h"
#include "platform/render/render_system.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/png.h"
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

// The host's search time of this frame, summed over the drivers, and the sight rays those searches cast.
thread_local double tSearchMs = 0;
thread_local int tSightRays = 0;

// The sight rays a search cast: one per candidate it tried, nearest first (a
// tie in creation order), up to the one it saw; every candidate when it saw
// none. A bot's candidates are the other live targets (the field-of-view rule
// only passes over players, and this scene has none).
int SightRaysOfSearch(const AiBase& ai, const AiTarget* seen) {
  const Vec3 from = ai.transform().position();
  const float seenAt = seen ? Distance(from, seen->transform().position()) : 0.f;
  int rays = 0;
  bool seenPassed = false;
  for (const Ref<AiTarget>& ref : AiTarget::targets) {
    const AiTarget* target = ref.get();
    if (!target || !target->isActiveAndEnabled() || target->transform().root() == ai.transform().root()) continue;
    seenPassed |= target == seen;
    const float at = Distance(from, target->transform().position());
    if (!seen || at < seenAt || (at == seenAt && !seenPassed) || target == seen) ++rays;
  }
  return rays;
}

// Times phases of the host's frame from outside: a system that runs first in
// a phase notes the time, one that runs last adds what passed. The agents
// are the only work of the Update phase's systems (the navigation mesh steps
// them); the network send is the whole send phase.
thread_local Clock::time_point tPhaseStart;
thread_local double tAgentsMs = 0, tSendMs = 0;
class PhaseStart : public Subsystem {
 public:
  void OnUpdate() override { tPhaseStart = Clock::now(); }
  void OnNetworkSend() override { tPhaseStart = Clock::now(); }
};
class PhaseEnd : public Subsystem {
 public:
  void OnUpdate() override { tAgentsMs += Ms(Clock::now() - tPhaseStart); }
  void OnNetworkSend() override { tSendMs += Ms(Clock::now() - tPhaseStart); }
};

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
    tSightRays += SightRaysOfSearch(*ai, target);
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

// On the host: `count` bots spread over the spawn points (the seventh and
// later 0.8 m aside), each under the driver, holding the pistol, the rifle or
// the shotgun in turn.
void SpawnBots(int count) {
  const std::vector<SceneObject*> points = SceneObject::FindGameObjectsWithTag("Spawnpoint");
  if (points.empty()) return;
  const char* held[] = {"Pistol", "Rifle", "Shotgun"};
  for (int i = 0; i < count; ++i) {
    const Vec3 at = points[size_t(i) % points.size()]->transform().position() +
                    Vec3(float(i / int(points.size())) * 0.8f, 0.f, 0.f);
    SceneObject* bot = Instantiate(*Resources::Load(content::kBotBodyTemplatePath), at, kQuatIdentity);
    bot->AddComponent<BenchDriver>();
    bot->GetComponent<net::NetworkObject>()->Spawn();
    bot->GetComponent<AiWeapons>()->SwitchWeapon_ClientRpc(std::string(held[i % 3]));
  }
}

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
          net::NetworkManager::SetCurrent(manager);
        },
        options);
    const uint16_t port = group.Call(0, [] {
      net::NetworkManager* manager = net::NetworkManager::current();
      manager->SetTransport(std::make_unique<net::EnetTransport>(net::EnetTransport::Config{"", 0, "127.0.0.1"}));
      if (!manager->StartHost()) return uint16_t(0);
      return static_cast<net::EnetTransport*>(manager->transport())->boundPort();
    });
    if (port == 0) return state.SkipWithError("no host");
    group.Run(1, [port] {
      net::NetworkManager* manager = net::NetworkManager::current();
      manager->SetTransport(std::make_unique<net::EnetTransport>(net::EnetTransport::Config{"127.0.0.1", port, ""}));
      manager->StartClient();
    });
    bool connected = false;
    for (int i = 0; i < 4000 && !connected; ++i) {
      group.Step(1);
      connected = group.Call(1, [] { return net::NetworkManager::current()->IsConnectedClient(); });
      if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!connected) return state.SkipWithError("no connection");
    group.Run(0, [bots] { SpawnBots(bots); });
    group.Step(120);  // the navigation mesh is baked and the bots stand on it

    const auto sent = [] {
      return static_cast<net::EnetTransport*>(net::NetworkManager::current()->transport())->sentBytes();
    };
    const uint64_t sentBefore = group.Call(0, [&] {
      Runtime::Get().System<PhaseStart>(INT_MIN);
      Runtime::Get().System<PhaseEnd>(INT_MAX);
      tSearchMs = tAgentsMs = tSendMs = 0;
      tSightRays = 0;
      return sent();
    });
    std::vector<double> frames;
    for (int f = 0; f < 600; ++f) {
      double ms = 0;
      group.Run(0, [&] {
        const auto start = Clock::now();
        group.runtime(0).Frame();
        ms = Ms(Clock::now() - start);
      });
      group.Run(1, [&] { group.runtime(1).Frame(); });
      frames.push_back(ms);
    }
    double total = 0;
    for (double v : frames) total += v;
    const double n = double(frames.size());
    group.Run(0, [&] {
      state.counters["host_median_ms"] = Percentile(frames, 0.5);
      state.counters["host_p99_ms"] = Percentile(frames, 0.99);
      state.counters["search_share"] = total > 0 ? tSearchMs / total : 0;
      state.counters["search_ms_per_frame"] = tSearchMs / n;
      state.counters["agents_share"] = total > 0 ? tAgentsMs / total : 0;
      state.counters["send_share"] = total > 0 ? tSendMs / total : 0;
      state.counters["sight_rays_per_frame"] = double(tSightRays) / n;
      state.counters["bytes_per_frame"] = double(sent() - sentBefore) / n;
    });
  }
}
BENCHMARK(BM_BotsOnBigHouse)->Arg(10)->Arg(30)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same scene drawn: one host, 10 bots, in a 1280 x 720 window (offscreen,
// Mesa's llvmpipe; the figure means something only beside another run on the
// same machine), seen from behind and above a spawn point, the buttons
// hidden. With RUBBLE_BOTS_PICTURE set to a path NAME.png, three frames a
// second apart are written as NAME-1.png to NAME-3.png, the last the last frame.
void BM_BotsOnBigHouseWindowed(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("LP_NUM_THREADS", "2", 0);
  const char* picture = std::getenv("RUBBLE_BOTS_PICTURE");
  for (auto _ : state) {
    RuntimeOptions o;
    o.headless = false;
    o.fixedFrameTime = 1.f / 60.f;
    Runtime runtime(o);
    render::WindowOptions w;
    w.width = 1280;
    w.height = 720;
    std::string error;
    if (!render::RenderSystem::Open(w, &error)) return state.SkipWithError(error.c_str());
    GamemodeManager::CurrentGamemode = Gamemode::Deathmatch;
    content::Install();
    LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>(content::MatchSettings());
    runtime.LoadSceneNow(content::kBigHouseScene);
    if (SceneObject* hud = SceneObject::Find("GameCanvas")) hud->SetActive(false);
    auto* manager = SceneObject::Create("NetworkManager")->AddComponent<net::NetworkManager>();
    manager->SetTransport(std::make_unique<net::LoopbackTransport>("bots-bench-window"));
    net::NetworkManager::SetCurrent(manager);
    if (!manager->StartHost()) return state.SkipWithError("no host");
    const std::vector<SceneObject*> points = SceneObject::FindGameObjectsWithTag("Spawnpoint");
    if (points.empty()) return state.SkipWithError("no spawn points");
    SpawnBots(10);
    // From behind and above the first spawn point, toward the middle of the others.
    Vec3 middle(0.f);
    for (SceneObject* p : points) middle += p->transform().position();
    middle /= float(points.size());
    const Vec3 first = points[0]->transform().position();
    Vec3 toward = middle - first;
    toward.y = 0.f;
    if (glm::length(toward) < 1.f) toward = Vec3(0.f, 0.f, 1.f);
    toward = glm::normalize(toward);
    SceneObject* eye = SceneObject::Create("Bench camera");
    auto* camera = eye->AddComponent<render::Camera>();
    camera->depth = 10.f;
    const Vec3 from = first - toward * 7.f + Vec3(0.f, 4.f, 0.f);
    eye->transform().SetPositionAndRotation(from, LookRotation(glm::normalize(first + toward * 6.f - from)));
    runtime.RunFrames(120);  // the navigation mesh is baked and the bots stand on it
    std::vector<double> frames;
    const int count = int(state.range(0));
    std::string name = picture ? picture : "";
    if (name.size() > 4 && name.substr(name.size() - 4) == ".png") name.resize(name.size() - 4);
    int saved = 0;
    for (int f = 0; f < count; ++f) {
      const int shot = 3 - (count - 1 - f) / 60;
      if (picture && (count - 1 - f) % 60 == 0 && shot >= 1)
        render::RenderSystem::Current()->RequestCapture([&, shot](const storage::Image& image) {
          saved += storage::WritePng(name + "-" + std::to_string(shot) + ".png", image, &error);
        });
      const auto start = Clock::now();
      runtime.Frame();
      frames.push_back(Ms(Clock::now() - start));
    }
    if (picture && saved < 3) std::fprintf(stderr, "pictures not all written: %s\n", error.c_str());
    state.counters["frame_median_ms"] = Percentile(frames, 0.5);
  }
}
BENCHMARK(BM_BotsOnBigHouseWindowed)->Arg(240)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
