// Peers that heal, on Big House with a host and two clients in one process
// over the loopback transport, in lockstep at 60 frames per second: the
// bytes of plate hashes the host sends during a barrage, the time from a
// client's divergence to identical plates, and the host's worst frame while
// a hostile client sends hits at the relay's limits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "content/content.h"
#include "content/maps/maps.h"
#include "content/match_settings.h"
#include "netgame/lobby_settings.h"
#include "netgame/networking.h"
#include "netgame/server_lobby_ui.h"
#include "platform/core/text.h"
#include "platform/net/loopback_transport.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/peer_group.h"
#include "shell/main_menu.h"
#include "world/destruction_manager.h"
#include "world/world_seams.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}
net::NetworkManager& Multiplayer() {
  return *MainMenu::networkManager;
}
DestructionManager& Manager() {
  return *DestructionManager::instance;
}

// Every structure's plate hash, in registration order.
std::vector<uint64_t> Hashes() {
  std::vector<uint64_t> out;
  for (const auto& r : DestructionManager::structures().records()) out.push_back(DestructionManager::PlateHash(r->Id));
  return out;
}

bool RandomPoint(std::mt19937& rng, Vec3& out, int32_t* id = nullptr) {
  std::vector<const structureData*> standing;
  for (const auto& r : DestructionManager::structures().records())
    if (r->structure && r->structure->transform().childCount() > 0) standing.push_back(r.get());
  if (standing.empty()) return false;
  const structureData* record = standing[rng() % standing.size()];
  Transform& s = record->structure->transform();
  Transform* plate = s.GetChild(int(rng() % uint32_t(s.childCount())));
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  out = plate->TransformPoint(Vec3(0.5f, u(rng), u(rng)));
  if (id) *id = record->Id;
  return true;
}

void BM_HealingOnBigHouse(benchmark::State& state) {
  Log::SetEcho(false);
  for (auto _ : state) {
    testing::PeerGroupOptions options;
    options.frameTime = 1.f / 60.f;
    testing::PeerGroup group(
        3,
        [](int peer) {
          Log::SetEcho(false);
          content::Install();
          Runtime::Get().LoadSceneNow(0);
          Multiplayer().SetTransport(std::make_unique<net::LoopbackTransport>("bench-healing"));
          MainMenu::PlayerName() = Str("Player", peer);
        },
        options);
    group.Run(0, [] {
      Networking::SetRunningSingleplayer(false);
      Multiplayer().onServerStarted += [] { Networking::SpawnForHost(); };
      Networking::StartServer();
      Multiplayer().sceneManager().LoadScene(content::kBigHouseScene);
    });
    group.StepUntil(0, [] { return DestructionManager::instance && Manager().IsSpawned(); });
    group.Run(0, [] {
      ServerLobbyUi::GameStarted = true;
      LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>(content::MatchSettings());
    });
    for (int c = 1; c < 3; ++c) {
      group.Run(c, [c] {
        Networking::SetRunningSingleplayer(false);
        Multiplayer().connectionData = Utf16ToLeBytes(Utf8ToUtf16(Str("Client", c)));
        Multiplayer().StartClient();
      });
      group.StepUntil(
          c,
          [] {
            return DestructionManager::instance && Manager().IsSpawned() && !Manager().OwnHitsWaitForHost() &&
                   Manager().Idle();
          },
          20000);
    }
    group.Step(30);
    auto settle = [&] {
      for (int quiet = 0, frame = 0; quiet < 30 && frame < 20000; ++frame) {
        group.Step(1);
        bool idle = true;
        for (int p = 0; p < 3; ++p) idle = idle && group.Call(p, [] { return Manager().Idle(); });
        quiet = idle ? quiet + 1 : 0;
      }
    };
    auto identical = [&] {
      const auto host = group.Call(0, Hashes);
      return group.Call(1, Hashes) == host && group.Call(2, Hashes) == host;
    };

    // 300 rifle hits, one a frame, from the host.
    std::mt19937 rng(7);
    const uint64_t bytesBefore = group.Call(0, [] { return Manager().HashBytesSent(); });
    int frames = 0;
    for (int hits = 0; hits < 300; ++frames) {
      group.Run(0, [&] {
        Vec3 at;
        if (RandomPoint(rng, at)) Manager().DoDamage(HitInfo::At(at), 0.1f, 0.1f);
        ++hits;
      });
      group.Step(1);
    }
    settle();
    const uint64_t hashBytes = group.Call(0, [] { return Manager().HashBytesSent(); }) - bytesBefore;
    const bool alike = identical();
    const int repairsInBarrage = group.Call(1, [] { return Manager().RepairsApplied; });

    // A divergence: a hit client 1 applies alone, then a host hit on the same structure.
    int32_t target = 0;
    Vec3 at;
    group.Run(1, [&] {
      RandomPoint(rng, at, &target);
      Manager().DoDamage(HitInfo::At(at), 0.05f, 0.1f, nullptr, false, true);
    });
    group.Run(0, [&] { Manager().DoDamage(HitInfo::At(at), 0.1f, 0.1f); });
    int repairFrames = 0;
    const auto repairStart = Clock::now();
    while (repairFrames < 600) {
      group.Step(1);
      ++repairFrames;
      bool idle = true;
      for (int p = 0; p < 3; ++p) idle = idle && group.Call(p, [] { return Manager().Idle(); });
      if (idle && group.Call(1, [] { return Manager().RepairsApplied; }) > repairsInBarrage && identical()) break;
    }
    const double repairMs = Ms(Clock::now() - repairStart);

    // A hostile client: 64 hits a frame at the relay's limits (grain 0.01, reach 10) for two frames,
    // in the middle of the house, and the honest client's rifle hits meanwhile.
    // The honest client's hits are those of the weapon in its hands, where the host knows of one.
    const uint64_t honestId = group.Call(1, [] { return Multiplayer().LocalClientId(); });
    const ClientHitSource honest = group.Call(0, [honestId] {
      const auto sources = WorldSeams::Get().clientHitSources(honestId);
      return sources && !sources->empty() ? sources->front() : ClientHitSource{0.1f, 0.1f, 1};
    });
    double worstHostMs = 0;
    for (int frame = 0; frame < 120; ++frame) {
      if (frame < 2)
        group.Run(2, [] {
          for (int k = 0; k < 64; ++k)
            Manager().SendDamageToServer_ServerRpc(NetRayHit(Vec3(0.f, 2.f, 0.f), 0.01f, 10.f, false));
        });
      if (frame % 10 == 0)
        group.Run(1, [&] {
          Vec3 p;
          if (RandomPoint(rng, p)) Manager().DoDamage(HitInfo::At(p), honest.voxelSize, honest.damageRadius);
        });
      const auto start = Clock::now();
      group.Step(1);
      worstHostMs = std::max(worstHostMs, Ms(Clock::now() - start));
    }
    settle();

    state.counters["barrage_frames"] = double(frames);
    state.counters["hash_bytes_per_s"] = double(hashBytes) / (double(frames) / 60.0);
    state.counters["identical_after_barrage"] = alike ? 1 : 0;
    state.counters["repairs_in_barrage"] = double(repairsInBarrage);
    state.counters["repair_frames"] = double(repairFrames);
    state.counters["repair_s_at_60fps"] = double(repairFrames) / 60.0;
    state.counters["repair_wall_ms"] = repairMs;
    state.counters["hostile_worst_frame_ms"] = worstHostMs;
    state.counters["identical_after_hostile"] = identical() ? 1 : 0;
    state.counters["repairs"] = double(group.Call(1, [] { return Manager().RepairsApplied; }));
  }
}
BENCHMARK(BM_HealingOnBigHouse)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
