// A client joining Big House after a barrage: how much the destruction
// snapshot weighs, what capturing costs the host and rebuilding costs the
// joiner per structure, and how long the whole synchronisation takes at 60
// frames per second. Host and joiner run in one process over the loopback
// transport, in lockstep.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "common/game_seams.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "content/match_settings.h"
#include "netgame/lobby_settings.h"
#include "netgame/networking.h"
#include "netgame/server_lobby_ui.h"
#include "platform/core/text.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/wire.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/peer_group.h"
#include "shell/main_menu.h"
#include "world/destruction_manager.h"
#include "world/plate_snapshot.h"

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

net::NetworkManager& Multiplayer() {
  return *MainMenu::networkManager;
}
DestructionManager& Manager() {
  return *DestructionManager::instance;
}

// A point on a random plate of a random structure that still has plates.
bool RandomPoint(std::mt19937& rng, Vec3& out) {
  std::vector<SceneObject*> standing;
  for (const auto& r : DestructionManager::structures().records())
    if (r->structure && r->structure->transform().childCount() > 0) standing.push_back(r->structure.get());
  if (standing.empty()) return false;
  Transform& s = standing[rng() % standing.size()]->transform();
  Transform* plate = s.GetChild(int(rng() % uint32_t(s.childCount())));
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  out = plate->TransformPoint(Vec3(0.5f, u(rng), u(rng)));
  return true;
}

// The arguments of one snapshot message as they go on the wire.
size_t SnapshotBytes(const structureData& record, const std::vector<float>& plates, int32_t from, int32_t to) {
  const Bounds space = record.combined.TakenSpace().value_or(Bounds());
  return net::ToWireBytes(record.Id).size() + net::ToWireBytes(std::optional<std::vector<float>>(plates)).size() +
         net::ToWireBytes(from).size() + net::ToWireBytes(to).size() + net::ToWireBytes(space.center).size() +
         net::ToWireBytes(space.extents).size();
}

// 300 rifle hits (grain 0.1 m, reach 0.1 m), one a frame, and 10 explosive
// charges (six points within 1 m, grain 0.4 m, reach 1 m), one every 30
// frames, at random points of Big House's standing structures; then a
// client joins.
void BM_JoinBigHouseAfterABarrage(benchmark::State& state) {
  Log::SetEcho(false);
  for (auto _ : state) {
    testing::PeerGroupOptions options;
    options.frameTime = 1.f / 60.f;
    testing::PeerGroup group(
        2,
        [](int peer) {
          Log::SetEcho(false);
          content::Install();
          Runtime::Get().LoadSceneNow(0);
          Multiplayer().SetTransport(std::make_unique<net::LoopbackTransport>("bench-late-join"));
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

    std::mt19937 rng(5);
    int rifle = 0, charges = 0;
    for (int frame = 0; frame < 20000; ++frame) {
      const bool idle = group.Call(0, [] { return Manager().Idle(); });
      if (idle && rifle == 300 && charges == 10) break;
      group.Run(0, [&] {
        Vec3 at;
        if (rifle < 300 && RandomPoint(rng, at)) {
          Manager().DoDamage(HitInfo::At(at), 0.1f, 0.1f);
          ++rifle;
        }
        if (frame % 30 == 15 && charges < 10 && RandomPoint(rng, at)) {
          std::vector<HitInfo> points;
          std::uniform_real_distribution<float> u(-1.f, 1.f);
          for (int k = 0; k < 6; ++k) {
            Vec3 offset;
            do offset = Vec3(u(rng), u(rng), u(rng));
            while (glm::dot(offset, offset) > 1.f);
            points.push_back(HitInfo::At(at + offset));
          }
          Manager().DoDamage(points.front(), 0.4f, 1.f, &points);
          ++charges;
        }
      });
      group.Step(1);
    }

    // What the host will send, and what capturing it costs.
    struct Entry {
      int32_t id;
      std::vector<float> plates;
      Bounds space;
    };
    std::vector<Entry> entries;
    std::vector<double> capture;
    size_t totalBytes = 0, largest = 0, destroyed = 0, plates = 0;
    group.Run(0, [&] {
      const auto& damaged = Manager().damagedStructures;
      for (size_t i = 0; i < damaged.size(); ++i) {
        const structureData* record = damaged[i];
        if (!record->structure) {
          ++destroyed;
          continue;
        }
        const auto start = Clock::now();
        std::vector<float> numbers = PlateSnapshot::Capture(*record->structure);
        capture.push_back(Ms(Clock::now() - start));
        const size_t bytes = SnapshotBytes(*record, numbers, int32_t(i), int32_t(damaged.size() - 1));
        totalBytes += bytes;
        largest = std::max(largest, bytes);
        plates += numbers.size() / PlateSnapshot::kNumbersPerPlate;
        entries.push_back({record->Id, std::move(numbers), record->combined.TakenSpace().value_or(Bounds())});
      }
    });

    // The join, frame by frame, until the snapshot has ended and been applied.
    group.Run(1, [] {
      Networking::SetRunningSingleplayer(false);
      Multiplayer().connectionData = Utf16ToLeBytes(Utf8ToUtf16("Joiner"));
      Multiplayer().StartClient();
    });
    int frames = 0, syncFrames = 0;
    bool waited = false, synced = false;
    std::vector<double> stepMs;
    for (; frames < 20000 && !synced; ++frames) {
      const auto start = Clock::now();
      group.Step(1);
      const double ms = Ms(Clock::now() - start);
      const bool inGame = group.Call(1, [] { return DestructionManager::instance && Manager().IsSpawned(); });
      if (!inGame) continue;
      ++syncFrames;
      stepMs.push_back(ms);
      // The joiner's own hits wait for the host from the environment message to the end message.
      const bool waiting = group.Call(1, [] { return Manager().OwnHitsWaitForHost(); });
      waited = waited || waiting;
      synced = waited && !waiting && group.Call(1, [] { return Manager().Idle(); });
    }
    // The joiner's rebuild and re-mesh of each structure, as a snapshot step does it.
    std::vector<double> rebuild;
    group.Run(1, [&] {
      for (const Entry& e : entries) {
        structureData* record = DestructionManager::GetStructure(e.id);
        if (!record || !record->structure) continue;
        const auto start = Clock::now();
        PlateSnapshot::Rebuild(*record->structure, e.plates);
        Manager().OptimizeStructure(record->structure.get(), false);
        record->combined.SetTakenSpace(e.space);
        rebuild.push_back(Ms(Clock::now() - start));
      }
    });

    state.counters["damaged"] = double(entries.size() + destroyed);
    state.counters["destroyed_whole"] = double(destroyed);
    state.counters["plates_sent"] = double(plates);
    state.counters["snapshot_kb"] = double(totalBytes) / 1024.0;
    state.counters["largest_kb"] = double(largest) / 1024.0;
    state.counters["capture_median_ms"] = Percentile(capture, 0.5);
    state.counters["capture_worst_ms"] = capture.empty() ? 0 : *std::max_element(capture.begin(), capture.end());
    state.counters["rebuild_median_ms"] = Percentile(rebuild, 0.5);
    state.counters["rebuild_worst_ms"] = rebuild.empty() ? 0 : *std::max_element(rebuild.begin(), rebuild.end());
    state.counters["join_frames"] = double(frames);
    state.counters["sync_frames"] = double(syncFrames);
    state.counters["sync_s_at_60fps"] = double(syncFrames) / 60.0;
    state.counters["worst_step_ms"] = stepMs.empty() ? 0 : *std::max_element(stepMs.begin(), stepMs.end());
  }
}
BENCHMARK(BM_JoinBigHouseAfterABarrage)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
