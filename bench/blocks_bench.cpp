// Catalogue blocks: what placing one costs the host (its structure
// registered and meshed included), what a joiner's replay of 2,000 blocks
// weighs and how long the joiner takes to stand them up, a custom map of
// 2,000 blocks loaded on the host with a client present, and a registry
// lookup by id and position among 10,000 entries. Host and joiner run in one
// process over the loopback transport, in lockstep.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/maps/map_scene.h"
#include "modes/gamemode_manager.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/wire.h"
#include "platform/render/material.h"
#include "platform/render/renderer.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/peer_group.h"
#include "world/block_registry.h"
#include "world/build_menu.h"
#include "world/building.h"
#include "world/destruction_manager.h"
#include "world/map_creator.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kScene = 1;
constexpr int kBlocks = 2000;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Takes a copy, so the caller's samples keep their order. For an even count it returns the upper
// of the two middle values: 2000 samples give the one at index 1000. No samples give 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A wall block: one structure of 4 x 4 plates.
void RegisterContent() {
  // The root carries the structure tag and the material, the plates only their tag and transform.
  // Offsets run from -0.75 to 0.75 in steps of 0.5, so the 16 plates fill a square from -1 to 1 in
  // y and z, 0.1 thick.
  Resources::Register("Bench/WallBlock", [](SceneObject& root) {
    root.SetTag(DestructionManager::kStructureTag);
    auto m = std::make_shared<render::Material>(render::ShaderType::Unlit, "Block");
    root.AddComponent<render::MeshRenderer>()->SetSharedMaterial(m);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        SceneObject* plate = SceneObject::Create("plate", &root);
        plate->SetTag(DestructionManager::kPlateTag);
        plate->transform().SetLocalPosition(Vec3(0.f, 0.5f * float(r) - 0.75f, 0.5f * float(c) - 0.75f));
        plate->transform().SetLocalScale(Vec3(0.1f, 0.5f, 0.5f));
      }
  });
  // The builder runs at each load of the scene and loads the wall template from Resources, so the
  // registration above must come first. Both catalogues end up with one item at index 0, which is
  // what the zeros in the benchmarks' MapBlockSave records refer to.
  SceneManager::Register(kScene, "Blocks", [] {
    SceneObject* m = SceneObject::Create("Destruction");
    m->AddComponent<net::NetworkObject>();
    m->AddComponent<DestructionManager>();
    BuildMenu* buildMenu = content::maps::BuildBuildingAndMenu();
    // One block and one paint of its own, in place of the game's catalogues.
    buildMenu->blocks = std::make_shared<BuildItemsData>();
    buildMenu->materials = std::make_shared<BuildItemsData>();
    BuildItem& wall = buildMenu->blocks->Items.emplace_back();
    wall.Name = "Wall";
    wall.Template = Resources::Load("Bench/WallBlock");
    BuildItem& concrete = buildMenu->materials->Items.emplace_back();
    concrete.Name = "Concrete";
    concrete.material = std::make_shared<render::Material>(render::ShaderType::Unlit, "Concrete");
  });
}

// A grid of 50 x 50 places per layer, 3 units apart, so walls 2 units wide do not touch at any
// turn and no two indices share a position. The 2,000 blocks all fit in the lowest layer at y = 2;
// index 9999 lands at (147, 11, 147).
Vec3 Spot(int i) {
  return Vec3(float(i % 50) * 3.f, 2.f + float(i / 2500) * 3.f, float(i / 50 % 50) * 3.f);
}

// Sets up every peer alike, with its own content, scene and network manager, then starts peer 0 as
// host. Any other peer stays unconnected until the caller starts it as a client. The shared
// address is what lets the loopback transports find each other, so each benchmark uses its own.
std::unique_ptr<testing::PeerGroup> StartHost(int peers, const std::string& address) {
  testing::PeerGroupOptions options;
  options.frameTime = 1.f / 60.f;
  auto group = std::make_unique<testing::PeerGroup>(
      peers,
      [address](int) {
        Log::SetEcho(false);
        GamemodeManager::CurrentGamemode = Gamemode::Building;
        RegisterContent();
        Runtime::Get().LoadSceneNow(kScene);
        SceneObject* o = SceneObject::Create("NetworkManager");
        auto* m = o->AddComponent<net::NetworkManager>();
        m->SetTransport(std::make_unique<net::LoopbackTransport>(address));
        net::NetworkManager::SetCurrent(m);
      },
      options);
  group->Run(0, [] { net::NetworkManager::current()->StartHost(); });
  group->Step(2);
  return group;
}

// Places the blocks on the host as the building tool does; the time of each placement.
std::vector<double> PlaceBlocks(testing::PeerGroup& group) {
  std::vector<double> each;
  group.Run(0, [&] {
    BuildMenu& menu = *BuildMenu::instance;
    for (int i = 0; i < kBlocks; ++i) {
      const Vec3 pos = Spot(i);
      const Vec3 rot(0.f, float(i % 8) * 45.f, 0.f);
      const auto start = Clock::now();
      // The clock covers both building the object and registering it. Both calls are needed: the
      // joiner benchmark reads its replay from the registry, not from the scene.
      SceneObject* b =
          menu.BuildBlock(menu.blocks->Items[0], menu.materials->Items[0], nullptr, -1, pos, rot, Vec3(0.f));
      // The record takes the scale from the object just built and the normalised form of the same
      // rotation. The turns go round in steps of 45 degrees, so block 9 has 45 again.
      Building::instance->RegisterBlock(
          *b, MapBlockSave(0, 0, pos, BuildMenu::NormalizeEuler(rot), b->transform().localScale()));
      each.push_back(Ms(Clock::now() - start));
    }
  });
  return each;
}

// The time the library prints includes starting the host; the counter with the median is the
// figure to read.
void BM_BuildBlockOnTheHost(benchmark::State& state) {
  std::vector<double> each;
  for (auto _ : state) {
    auto group = StartHost(1, "bench-blocks-build");
    each = PlaceBlocks(*group);
  }
  state.counters["blocks"] = kBlocks;
  state.counters["median_ms_per_block"] = Median(each);
}
BENCHMARK(BM_BuildBlockOnTheHost)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_JoinerReplayOf2000Blocks(benchmark::State& state) {
  size_t bytes = 0;
  double rebuildMs = 0;
  int frames = 0;
  for (auto _ : state) {
    auto group = StartHost(2, "bench-blocks-join");
    PlaceBlocks(*group);
    // What the replay puts on the wire: one build call per block, then their structure Ids.
    group->Run(0, [&] {
      std::vector<int32_t> ids;
      bytes = 0;
      Building::instance->mapBlocks.ForEach([&](const BlockRegistry::Entry& e) {
        const MapBlockSave& v = e.value;
        // One position stands in for three vectors of equal wire size.
        bytes += net::ToWireBytes(v.id).size() + net::ToWireBytes(v.materialId).size() +
                 3 * net::ToWireBytes(v.position.GetVector3()).size() + net::ToWireBytes(int32_t(-1)).size();
        const std::vector<int32_t> own = Building::StructureIdsOf(*e.key);
        // Each block adds its number of structure Ids and then the Ids, so the flat list can be
        // split again: two blocks with Ids 5 and 6 give 1, 5, 1, 6.
        ids.push_back(int32_t(own.size()));
        ids.insert(ids.end(), own.begin(), own.end());
      });
      bytes += net::ToWireBytes(std::optional<std::vector<int32_t>>(ids)).size();
    });
    // The client starts only after all blocks stand, so everything it gets about them comes from
    // the replay. The time below therefore includes connecting, and the host's share of each step.
    group->Run(1, [] { net::NetworkManager::current()->StartClient(); });
    const auto start = Clock::now();
    // The limit keeps a failed join from hanging the run. A frames counter of 2000 means that the
    // joiner never had all the blocks.
    for (frames = 0; frames < 2000; ++frames) {
      group->Step(1);
      // Building::instance is tested first because the lambda also runs while the client may not
      // have one.
      if (group->Call(1, [] { return Building::instance && Building::instance->mapBlocks.size() == size_t(kBlocks); }))
        break;
    }
    rebuildMs = Ms(Clock::now() - start);
  }
  state.counters["replay_kb"] = double(bytes) / 1024.0;
  state.counters["connect_and_rebuild_ms"] = rebuildMs;
  state.counters["frames"] = frames;
}
BENCHMARK(BM_JoinerReplayOf2000Blocks)->Unit(benchmark::kMillisecond)->Iterations(1);

// The loopback transport, counting what this side sends.
class CountingTransport final : public net::Transport {
 public:
  explicit CountingTransport(const std::string& address) : inner_(address) {}
  // Total of the packet sizes handed to Send, over all connections and channels. It is never
  // reset, so a reader takes the difference of two readings.
  uint64_t sent = 0;
  bool StartHost(int maxConnections) override { return inner_.StartHost(maxConnections); }
  bool StartClient() override { return inner_.StartClient(); }
  bool Poll(net::TransportEvent& event) override { return inner_.Poll(event); }
  void Send(net::ConnectionId connection, net::Channel channel, std::span<const uint8_t> packet) override {
    sent += packet.size();
    inner_.Send(connection, channel, packet);
  }
  void Flush() override { inner_.Flush(); }
  void Disconnect(net::ConnectionId connection) override { inner_.Disconnect(connection); }
  uint32_t RoundTripTimeMs(net::ConnectionId connection) const override { return inner_.RoundTripTimeMs(connection); }
  double SecondsSinceLastReceive(net::ConnectionId connection) const override {
    return inner_.SecondsSinceLastReceive(connection);
  }
  void Shutdown() override { inner_.Shutdown(); }
  std::string Describe() const override { return inner_.Describe(); }

 private:
  net::LoopbackTransport inner_;
};

// A custom map of 2,000 wall blocks played again: the host's menu rebuilds it
// when it is spawned and tells the client, present from the start, every block.
void BM_CustomMapLoadOf2000Blocks(benchmark::State& state) {
  double hostMs = 0, longestFrameMs = 0, clientMs = 0;
  int hostFrames = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    const std::string address = "bench-blocks-map";
    testing::PeerGroupOptions options;
    options.frameTime = 1.f / 60.f;
    // Plain pointers for reading the counters; the network managers own the transports. The vector
    // is declared before the group because the setup lambda fills it by reference.
    std::vector<CountingTransport*> transports(2);
    auto group = std::make_unique<testing::PeerGroup>(
        2,
        [address, &transports](int peer) {
          Log::SetEcho(false);
          GamemodeManager::CurrentGamemode = Gamemode::Demolition;
          // Cleared so that the first load of the scene brings up no custom map; the one to be
          // measured is set later.
          MapCreator::CurrentSaveFile.reset();
          RegisterContent();
          Runtime::Get().LoadSceneNow(kScene);
          auto* m = SceneObject::Create("NetworkManager")->AddComponent<net::NetworkManager>();
          auto transport = std::make_unique<CountingTransport>(address);
          transports[size_t(peer)] = transport.get();
          m->SetTransport(std::move(transport));
          net::NetworkManager::SetCurrent(m);
        },
        options);
    group->Run(0, [] { net::NetworkManager::current()->StartHost(); });
    group->Run(1, [] { net::NetworkManager::current()->StartClient(); });
    group->StepUntil(1, [] { return net::NetworkManager::current()->IsConnectedClient(); });
    group->Step(10);
    // Only the host is given the file, so the client can learn of the blocks over the network
    // alone.
    group->Run(0, [] {
      auto file = std::make_shared<MapSaveFile>("Bench");
      file->sceneid = kScene;
      for (int i = 0; i < kBlocks; ++i)
        file->blockSaves.emplace_back(0, 0, Spot(i), Vec3(0.f, float(i % 8) * 45.f, 0.f), Vec3(1.f));
      MapCreator::CurrentSaveFile = file;
    });
    // Read after the client has connected and settled, so the traffic of joining is left out of
    // the result.
    const uint64_t sentBefore = transports[0]->sent;
    group->Run(0, [] { net::NetworkManager::current()->sceneManager().LoadScene(kScene); });
    const auto start = Clock::now();
    bool hostDone = false;
    longestFrameMs = 0;
    for (int frames = 0; frames < 3000; ++frames) {
      const auto frameStart = Clock::now();
      group->Step(1);
      // One step runs the frames of both peers, so the longest frame includes the client's work as
      // well.
      longestFrameMs = std::max(longestFrameMs, Ms(Clock::now() - frameStart));
      // Comparing with the full count also covers the time before the reload: the old scene's
      // registry is empty and does not pass for a loaded map.
      auto loaded = [] { return Building::instance && Building::instance->mapBlocks.size() == size_t(kBlocks); };
      // The host's time is taken once, at the first step after which it has every block; frames +
      // 1 makes that first step count as 1. The client is looked at only from then on. If the host
      // never gets there, its counters stay 0 and the loop runs to its limit.
      if (!hostDone && group->Call(0, loaded)) {
        hostDone = true;
        hostMs = Ms(Clock::now() - start);
        hostFrames = frames + 1;
      }
      if (hostDone && group->Call(1, loaded)) break;
    }
    clientMs = Ms(Clock::now() - start);
    bytes = transports[0]->sent - sentBefore;
    group->Run(0, [] { MapCreator::CurrentSaveFile.reset(); });
  }
  state.counters["host_load_ms"] = hostMs;
  state.counters["host_frames"] = hostFrames;
  state.counters["longest_frame_ms"] = longestFrameMs;
  state.counters["client_has_all_ms"] = clientMs;
  state.counters["sent_to_client_kb"] = double(bytes) / 1024.0;
}
BENCHMARK(BM_CustomMapLoadOf2000Blocks)->Unit(benchmark::kMillisecond)->Iterations(1);

// The lookup a remove or paint message makes: the worst case, the last entry.
void BM_GetBlockSaveAt10000Entries(benchmark::State& state) {
  Log::SetEcho(false);
  // Declared before the registry, so it is destroyed after it, and the block objects exist as long
  // as the registry refers to them.
  Runtime runtime;
  BlockRegistry registry;
  for (int i = 0; i < 10000; ++i)
    registry.Add(*SceneObject::Create("block"), MapBlockSave(i % 7, 0, Spot(i), Vec3(0.f), Vec3(1.f)));
  const Vec3 last = Spot(9999);
  // The id is 3, since 9999 % 7 = 3. Many entries share it, so the position has to decide.
  // DoNotOptimize keeps the compiler from dropping a lookup whose result is unused.
  for (auto _ : state) benchmark::DoNotOptimize(registry.FindLive(9999 % 7, last));
}
BENCHMARK(BM_GetBlockSaveAt10000Entries)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
