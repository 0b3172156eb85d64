// Peers that heal, on Big House with a host and two clients in one process
// over the loopback transport, in lockstep at 60 frames per second: the
// bytes of plate hashes the host sends during a barrage, the time from a
// client's divergence to identical plates, and the host's worst frame while
// a hostile client sends hits at the relay's limits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

// A host and two clients on `scene`, every client in the game and idle.
std::unique_ptr<testing::PeerGroup> StartSession(int scene) {
  testing::PeerGroupOptions options;
  options.frameTime = 1.f / 60.f;
  auto group = std::make_unique<testing::PeerGroup>(
      3,
      [](int peer) {
        Log::SetEcho(false);
        content::Install();
        Runtime::Get().LoadSceneNow(0);
        Multiplayer().SetTransport(std::make_unique<net::LoopbackTransport>("bench-healing"));
        MainMenu::PlayerName() = Str("Player", peer);
      },
      options);
  group->Run(0, [scene] {
    Networking::SetRunningSingleplayer(false);
    Multiplayer().onServerStarted += [] { Networking::SpawnForHost(); };
    Networking::StartServer();
    Multiplayer().sceneManager().LoadScene(scene);
  });
  group->StepUntil(0, [] { return DestructionManager::instance && Manager().IsSpawned(); });
  group->Run(0, [] {
    ServerLobbyUi::GameStarted = true;
    LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>(content::MatchSettings());
  });
  for (int c = 1; c < 3; ++c) {
    group->Run(c, [c] {
      Networking::SetRunningSingleplayer(false);
      Multiplayer().connectionData = Utf16ToLeBytes(Utf8ToUtf16(Str("Client", c)));
      Multiplayer().StartClient();
    });
    group->StepUntil(
        c,
        [] {
          return DestructionManager::instance && Manager().IsSpawned() && !Manager().OwnHitsWaitForHost() &&
                 Manager().Idle();
        },
        20000);
  }
  group->Step(30);
  return group;
}

// Steps until every peer has been idle for 30 frames.
void Settle(testing::PeerGroup& group) {
  for (int quiet = 0, frame = 0; quiet < 30 && frame < 20000; ++frame) {
    group.Step(1);
    bool idle = true;
    for (int p = 0; p < 3; ++p) idle = idle && group.Call(p, [] { return Manager().Idle(); });
    quiet = idle ? quiet + 1 : 0;
  }
}

bool Identical(testing::PeerGroup& group) {
  const auto host = group.Call(0, Hashes);
  return group.Call(1, Hashes) == host && group.Call(2, Hashes) == host;
}

// The hit of the weapon in a client's hands, as the host knows it.
ClientHitSource HeldWeapon(testing::PeerGroup& group, int client) {
  const uint64_t id = group.Call(client, [] { return Multiplayer().LocalClientId(); });
  return group.Call(0, [id] {
    const auto sources = WorldSeams::Get().clientHitSources(id);
    return sources && !sources->empty() ? sources->front() : ClientHitSource{0.1f, 0.1f, 1};
  });
}

void BM_HealingOnBigHouse(benchmark::State& state) {
  Log::SetEcho(false);
  for (auto _ : state) {
    const std::unique_ptr<testing::PeerGroup> session = StartSession(content::kBigHouseScene);
    testing::PeerGroup& group = *session;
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
    Settle(group);
    const uint64_t hashBytes = group.Call(0, [] { return Manager().HashBytesSent(); }) - bytesBefore;
    const bool alike = Identical(group);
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
      if (idle && group.Call(1, [] { return Manager().RepairsApplied; }) > repairsInBarrage && Identical(group)) break;
    }
    const double repairMs = Ms(Clock::now() - repairStart);

    // A hostile client: 64 hits a frame at the relay's limits (grain 0.01, reach 10) for two frames,
    // in the middle of the house, and the honest client's rifle hits meanwhile.
    // The honest client's hits are those of the weapon in its hands, where the host knows of one.
    const ClientHitSource honest = HeldWeapon(group, 1);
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
    Settle(group);

    state.counters["barrage_frames"] = double(frames);
    state.counters["hash_bytes_per_s"] = double(hashBytes) / (double(frames) / 60.0);
    state.counters["identical_after_barrage"] = alike ? 1 : 0;
    state.counters["repairs_in_barrage"] = double(repairsInBarrage);
    state.counters["repair_frames"] = double(repairFrames);
    state.counters["repair_s_at_60fps"] = double(repairFrames) / 60.0;
    state.counters["repair_wall_ms"] = repairMs;
    state.counters["hostile_worst_frame_ms"] = worstHostMs;
    state.counters["identical_after_hostile"] = Identical(group) ? 1 : 0;
    state.counters["repairs"] = double(group.Call(1, [] { return Manager().RepairsApplied; }));
  }
}
BENCHMARK(BM_HealingOnBigHouse)->Iterations(1)->Unit(benchmark::kMillisecond);

// Randomised barrages, one fresh session a seed: every peer at 1 to 4
// physics steps a frame; for 120 frames the host hits at random points with
// a random one of the game's grains and reaches, and each client fires the
// weapon in its hands now and then (its hit applied at once, so it may
// overlap a concurrent host hit of another grain); then quiet until idle.
void BM_RandomBarrages(benchmark::State& state) {
  Log::SetEcho(false);
  const int scene = int(state.range(0));
  const char* env = std::getenv("RUBBLE_BARRAGE_SEEDS");
  const int seeds = env ? std::max(1, std::atoi(env)) : 30;
  struct Kind {
    float voxelSize, radius;
  };
  // Rifle, SMG, shotgun pellet, fine pistol, an explosive's blast.
  const std::vector<Kind> kinds = {{0.1f, 0.1f}, {0.03f, 0.07f}, {0.05f, 0.1f}, {0.05f, 0.05f}, {0.1f, 0.35f}};
  for (auto _ : state) {
    int identical = 0, identicalWithoutRepair = 0, repairs = 0, worstRepairs = 0, clientHits = 0;
    for (int seed = 0; seed < seeds; ++seed) {
      const std::unique_ptr<testing::PeerGroup> session = StartSession(scene);
      testing::PeerGroup& group = *session;
      std::mt19937 rng(uint32_t(1000 + seed));
      for (int p = 0; p < 3; ++p) {
        const float frameTime = 0.02f * float(1 + rng() % 4);
        group.Run(p, [frameTime] { Runtime::Get().SetFixedFrameTime(frameTime); });
      }
      const ClientHitSource held[2] = {HeldWeapon(group, 1), HeldWeapon(group, 2)};
      for (int frame = 0; frame < 120; ++frame) {
        if (rng() % 2 == 0)
          group.Run(0, [&] {
            Vec3 at;
            const Kind k = kinds[rng() % kinds.size()];
            if (RandomPoint(rng, at)) Manager().DoDamage(HitInfo::At(at), k.voxelSize, k.radius);
          });
        for (int c = 1; c < 3; ++c)
          if (rng() % 8 == 0)
            group.Run(c, [&, c] {
              Vec3 at;
              const ClientHitSource& w = held[c - 1];
              if (RandomPoint(rng, at)) Manager().DoDamage(HitInfo::At(at), w.voxelSize, w.damageRadius);
              ++clientHits;
            });
        group.Step(1);
      }
      Settle(group);
      // Repairs come a round trip after a difference is seen: wait for them too.
      for (int frame = 0; frame < 600 && !Identical(group); ++frame) group.Step(1);
      const int fixes = group.Call(1, [] { return Manager().RepairsApplied; }) +
                        group.Call(2, [] { return Manager().RepairsApplied; });
      const bool alike = Identical(group);
      identical += alike ? 1 : 0;
      identicalWithoutRepair += alike && fixes == 0 ? 1 : 0;
      repairs += fixes;
      worstRepairs = std::max(worstRepairs, fixes);
    }
    state.counters["seeds"] = double(seeds);
    state.counters["identical"] = double(identical);
    state.counters["identical_without_repair"] = double(identicalWithoutRepair);
    state.counters["repairs"] = double(repairs);
    state.counters["worst_seed_repairs"] = double(worstRepairs);
    state.counters["client_hits"] = double(clientHits);
  }
}
BENCHMARK(BM_RandomBarrages)
    ->Arg(content::kBigHouseScene)
    ->Arg(content::kPvpArenaScene)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
