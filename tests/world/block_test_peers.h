/*
 * Runs several networked peers in one process and checks that their block registries agree. Start
 * tears down any earlier group, prepares each peer and loads its scene, then starts the host
 * before the clients and steps until all are connected. A test reaches a peer's world through
 * group->Call or group->Run, inside which Net, Menu and Tool stand for that peer's own objects.
 */
#pragma once
// Peers for the block suites: a host and clients in one process on the
// block scene, the world's seams they call journaled per peer, and every
// peer's registry compared row by row.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "block_test_content.h"
#include "modes/gamemode_manager.h"
#include "netgame/match_setting_names.h"
#include "platform/testing/peer_group.h"
#include "world/map_creator.h"
#include "world/world_seams.h"

namespace block_test {

using namespace world_test;
using engine::net::NetworkManager;

constexpr int kScene = 1;

inline NetworkManager& Net() {
  return *NetworkManager::current();
}

// Counts the calls made through three of the world's seams; Start gives each peer a fresh one.
struct Journal {
  int coverWalls = 0;
  int launchersRemoved = 0;
  int quietedProps = 0;
};

// A group of peers and what the suites compare across them.
class PeersTest : public ::testing::Test {
 protected:
  ~PeersTest() override { group.reset(); }

  // Calls fn on the peers in order, so the index in the result is the peer's number. fn must
  // return a value.
  template <class F>
  auto OnEvery(F fn) {
    std::vector<decltype(fn())> out;
    for (int p = 0; p < group->size(); ++p) out.push_back(group->Call(p, fn));
    return out;
  }
  std::vector<std::vector<Row>> Registries() {
    return OnEvery([] { return Registry(); });
  }
  void ExpectAlike() {
    const auto r = Registries();
    // The host's registry is the reference. A mismatch doesn't end the loop, so every differing
    // peer is named.
    for (size_t p = 1; p < r.size(); ++p) EXPECT_EQ(r[p], r[0]) << "peer " << p;
  }
  uint64_t ClientId(int peer) {
    return group->Call(peer, [] { return Net().LocalClientId(); });
  }

  std::unique_ptr<engine::testing::PeerGroup> group;
};

class BlocksTest : public PeersTest {
 protected:
  void Start(int peers, Gamemode mode = Gamemode::Building, int navmeshChoice = -1, void (*scene)() = BuildBlockScene) {
    // The old peers go before journals is refilled, because their seams hold pointers into it. For
    // the same reason journals must not be resized while a group lives.
    group.reset();
    journals.assign(size_t(peers), Journal());
    const std::string address = UniqueAddress();
    engine::testing::PeerGroupOptions options;
    options.frameTime = 0.02f;
    group = std::make_unique<engine::testing::PeerGroup>(
        peers,
        [this, address, mode, navmeshChoice, scene](int peer) {
          GamemodeManager::CurrentGamemode = mode;
          MapCreator::CurrentSaveFile.reset();
          WorldSeams& world = WorldSeams::Get();
          Journal* j = &journals[size_t(peer)];
          world.makeCoverWall.Install([j](SceneObject&, Vec3, Vec3, Vec3) { ++j->coverWalls; });
          world.removeMissileLaunchers.Install([j](SceneObject&) { ++j->launchersRemoved; });
          world.quietBreakableProps.Install([j](SceneObject&) { ++j->quietedProps; });
          // Settings other than the navmesh choice answer -1.
          world.getSetting.Install([navmeshChoice](std::string_view name) {
            return name == MatchSettingNames::kAiNavmeshGeneration ? navmeshChoice : -1;
          });
          // Has to come before the scene loads, since building the scene looks the templates up.
          RegisterBlockTemplates();
          SceneManager::Register(kScene, "Blocks", scene);
          Prepare(peer);
          Runtime::Get().LoadSceneNow(kScene);
          AddNetworkManager(address);
        },
        options);
    ASSERT_TRUE(group->Call(0, [] { return Net().StartHost(); }));
    for (int i = 1; i < peers; ++i) ASSERT_TRUE(group->Call(i, [] { return Net().StartClient(); }));
    for (int i = 1; i < peers; ++i) ASSERT_TRUE(group->StepUntil(i, [] { return Net().IsConnectedClient(); }));
    group->Step(4);
  }
  // Runs on each peer before its scene loads, after the fixture's seams.
  virtual void Prepare(int) {}

  std::vector<Journal> journals;
};

}  // namespace block_test
