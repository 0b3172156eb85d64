// A client joining a running game on a map with blocks, each peer in the
// real main menu over the loopback transport: the joiner gets every live
// block, then (on a custom map) the map's lighting and a teleport; it names
// the blocks' structures as the host does, so that the destruction snapshot
// rebuilds them exactly, even where a block replaced another.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../world/block_test_content.h"
#include "../world/world_test_support.h"
#include "common/game_seams.h"
#include "content/content.h"
#include "content/match_settings.h"
#include "modes/gamemode_manager.h"
#include "netgame/lobby_settings.h"
#include "netgame/networking.h"
#include "platform/core/text.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "shell/main_menu.h"
#include "world/map_creator.h"
#include "world/world_seams.h"

using namespace world_test;
using namespace block_test;
using engine::net::LoopbackTransport;
using engine::net::NetworkManager;
using engine::net::NetworkSceneManager;

namespace {

constexpr int kBlocksScene = 902;
constexpr int kHost = 0;
constexpr int kClient = 1;
constexpr int kJoiner = 2;
const Vec3 kSpawn(3.f, 1.5f, -2.f);

// Resolves to the manager of the peer it is called on, so it belongs inside group->Run or
// group->Call, and only after that peer has loaded the menu scene, which brings the manager.
NetworkManager& Multiplayer() {
  return *MainMenu::networkManager;
}

class BlockJoinTest : public ::testing::Test {
 protected:
  // The peers go first: their teleport handlers hold `this` and write to `lines` under `mutex`, so
  // both must still be alive while a peer can run.
  ~BlockJoinTest() override { group.reset(); }

  // Brings the host and the first client into the blocks scene; the third peer stays in its menu
  // until a test calls Join(kJoiner). The client connects before the scene is loaded, so it is in
  // the game from the start and never counts as a late joiner.
  void Start(bool customMap) {
    address = UniqueAddress();
    engine::testing::PeerGroupOptions options;
    options.frameTime = 0.02f;
    group = std::make_unique<engine::testing::PeerGroup>(
        3, [this](int peer) { SetUpPeer(peer); }, options);
    group->Run(kHost, [customMap] {
      // Only the host is given a save file, so a joiner that shows 0.6 and 2.5 can have them only
      // from the host. Without one the game counts as being on a built-in map.
      if (customMap) {
        MapCreator::CurrentSaveFile = std::make_shared<MapSaveFile>("Fort");
        MapCreator::CurrentSaveFile->sceneid = kBlocksScene;
        MapCreator::CurrentSaveFile->EnvLightIntensity = 0.6f;
        MapCreator::CurrentSaveFile->sunIntensity = 2.5f;
      }
      Networking::SetRunningSingleplayer(false);
      ASSERT_TRUE(Networking::StartServer());
    });
    Join(kClient);
    ASSERT_TRUE(StepUntil(kClient, [] { return Multiplayer().IsConnectedClient() && Networking::instance; }));
    group->Run(kHost, [] {
      ASSERT_EQ(Multiplayer().sceneManager().LoadScene(kBlocksScene), NetworkSceneManager::Status::Started);
    });
    ASSERT_TRUE(StepUntil(kClient, [] { return Building::instance && Tool().IsSpawned(); }));
    group->Run(kHost, [] {
      Seams().gameStarted.Install([] { return true; });
      LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>(content::MatchSettings());
    });
    group->Step(4);
  }

  // Runs for all three peers, the joiner included, before any of them connects. The templates and
  // the scene are registered before the menu loads, and the menu loads before Multiplayer() is
  // used, since that dereferences the menu's manager.
  void SetUpPeer(int peer) {
    content::Install();
    GamemodeManager::CurrentGamemode = Gamemode::Building;
    RegisterBlockTemplates();
    SceneManager::Register(kBlocksScene, "Blocks", BuildBlockScene);
    Runtime::Get().LoadSceneNow(0);
    Multiplayer().SetTransport(std::make_unique<LoopbackTransport>(address));
    MainMenu::PlayerName() = Str("Player", peer);
    // The teleport the host sends, and where the rules put players.
    WorldSeams::Get().forcePlayerTeleport.Uninstall();
    // Only records the call. The line begins with the peer the handler ran on, so a leading 0
    // shows that the host asked for the teleport, and the id after it tells for whom.
    WorldSeams::Get().forcePlayerTeleport.Install([this, peer](uint64_t clientId, Vec3 at) {
      Add(Str(peer, " teleports ", clientId, " to ", at.x, " ", at.y, " ", at.z));
      return true;
    });
    Seams().getSpawnPoint.Uninstall();
    Seams().getSpawnPoint.Install([] { return kSpawn; });
  }

  // Only starts the connection; callers must step the group until the peer is in. The name travels
  // as UTF-16 little-endian bytes in connectionData, which has to be set before StartClient.
  void Join(int peer) {
    group->Run(peer, [peer] {
      Networking::SetRunningSingleplayer(false);
      Multiplayer().connectionData = Utf16ToLeBytes(Utf8ToUtf16(Str("Player", peer)));
      ASSERT_TRUE(Multiplayer().StartClient());
    });
  }
  // Tests the condition on the peer before each step, so one that already holds costs no frame.
  // Gives up with false after 3000 frames, which at 0.02 s each is 60 s of game time.
  bool StepUntil(int peer, const std::function<bool()>& condition) {
    for (int frame = 0; frame < 3000; ++frame) {
      if (group->Call(peer, condition)) return true;
      group->Step(1);
    }
    return false;
  }
  // The joiner is in the game, its snapshot done, and nobody runs a job.
  void SettleJoin() {
    // Being connected is not enough: the scene's objects must be spawned on the joiner, and its
    // own hits must no longer wait for the host. Settle alone would not do, as it counts a peer
    // without a DestructionManager as quiet.
    ASSERT_TRUE(StepUntil(kJoiner, [] {
      return Multiplayer().IsConnectedClient() && Building::instance && Tool().IsSpawned() &&
             DestructionManager::instance && Manager().IsSpawned() && !Manager().OwnHitsWaitForHost();
    }));
    Settle();
  }
  // Wants ten quiet frames in a row, because a message between two peers may start new work just
  // after both looked idle. Nine quiet frames and a busy one start the count again at 0.
  void Settle() {
    int quiet = 0;
    for (int frame = 0; frame < 5000 && quiet < 10; ++frame) {
      group->Step(1);
      bool all = true;
      for (int p = 0; p < 3; ++p)
        all = all && group->Call(p, [] {
          if (!DestructionManager::instance) return true;
          if (!Manager().Idle()) return false;
          NetworkManager& net = Multiplayer();
          // Which clients are still being synced is asked of the host alone, for each connected
          // id.
          if (!net.IsHost()) return true;
          for (uint64_t id : net.ConnectedClientsIds())
            if (Networking::instance && Networking::instance->IsSyncing(id)) return false;
          return true;
        });
      quiet = all ? quiet + 1 : 0;
    }
    ASSERT_EQ(quiet, 10) << "the peers never settled";
  }
  // The registry also keeps rows of blocks that are gone; these are dropped here, after the copy
  // has left the peer.
  std::vector<Row> LiveRows(int peer) {
    std::vector<Row> rows = group->Call(peer, [] { return Registry(); });
    std::erase_if(rows, [](const Row& r) { return !r.live; });
    return rows;
  }
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(std::move(line));
  }
  void ClearLines() {
    std::lock_guard<std::mutex> lock(mutex);
    lines.clear();
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }

  // Shared by the three transports of one test so that they find each other, and new for each
  // Start.
  std::string address;
  std::mutex mutex;
  std::vector<std::string> lines;
  std::unique_ptr<engine::testing::PeerGroup> group;
};

TEST_F(BlockJoinTest, AJoinerOnACustomMapGetsTheLiveBlocksTheLightingAndATeleport) {
  Start(true);
  group->Run(kHost, [] {
    // Angles beyond a full turn are deliberate: 400.25 is one turn and 40.25 degrees, -721 is two
    // turns back and one degree more. The joiner's rows must equal the host's for such input too.
    Place(kWall, kConcrete, Vec3(0.1f, 2.3f, 7.7f), Vec3(-30.5f, 400.25f, 12.3f));
    Place(kHouse, kBrick, Vec3(-4.f, 0.f, 3.3f), Vec3(17.1f, -721.f, -0.001f), Vec3(0.f, 0.37f, 0.f));
    Destroy(Place(kSupplies, kWood, Vec3(3.f, 0.f, -2.f), Vec3(0.f)));  // gone, yet still registered
    Place(kOperatorSpawn, kConcrete, Vec3(8.f, 0.f, 1.f), Vec3(0.f, 181.f, 0.f));
  });
  group->Step(4);
  ClearLines();  // the client in the game from its start was teleported when its copy of the scene came
  const float ambient = group->Call(kClient, [] { return render::RenderSettings::Current().ambientIntensity; });
  Join(kJoiner);
  SettleJoin();
  const std::vector<Row> host = LiveRows(kHost);
  ASSERT_EQ(host.size(), 3u);
  // The joiner's whole registry, unfiltered, is compared with the host's live rows: four blocks
  // were placed and one destroyed, so three must arrive, and the dead one not even as a dead row.
  EXPECT_EQ(group->Call(kJoiner, [] { return Registry(); }), host);
  group->Run(kJoiner, [] {
    EXPECT_EQ(render::RenderSettings::Current().ambientIntensity, 0.6f);
    EXPECT_EQ(render::RenderSettings::Current().sun->intensity, 2.5f);
  });
  const uint64_t joiner = group->Call(kJoiner, [] { return Multiplayer().LocalClientId(); });
  // Comparing the whole list also fails on a second teleport or on one for the other client.
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{Str("0 teleports ", joiner, " to ", kSpawn.x, " ", kSpawn.y, " ", kSpawn.z)}));
  // The lighting and the teleport were the joiner's alone.
  EXPECT_EQ(group->Call(kClient, [] { return render::RenderSettings::Current().ambientIntensity; }), ambient);
}

TEST_F(BlockJoinTest, AJoinerOnABuiltInMapGetsNothingFromTheReplay) {
  Start(false);
  // Taken from the host, which is already in the scene; the joiner must end with this same value,
  // as loading the scene gives it.
  const float ambient = group->Call(kHost, [] { return render::RenderSettings::Current().ambientIntensity; });
  ClearLines();
  Join(kJoiner);
  SettleJoin();
  EXPECT_TRUE(group->Call(kJoiner, [] { return Tool().mapBlocks.empty(); }));
  EXPECT_EQ(group->Call(kJoiner, [] { return render::RenderSettings::Current().ambientIntensity; }), ambient);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(BlockJoinTest, BlockStructuresEndAlikeOnEveryPeerAfterABarrageAndAJoin) {
  Start(true);
  const Vec3 spot(0.f, 2.f, 6.f);
  group->Run(kHost, [&] {
    Place(kWall, kConcrete, spot, Vec3(0.f, 90.f, 0.f));
    Place(kWall, kWood, Vec3(6.f, 2.f, 6.f), Vec3(0.f, 90.f, 0.f));
    Place(kHouse, kBrick, Vec3(-6.f, 0.f, 6.f), Vec3(0.f, 90.f, 0.f));
  });
  group->Step(4);
  // The first wall is hit, removed and replaced at the same spot: the host's
  // registry still holds the removed one's structure, so the new one is "#1"
  // there, and would have the plain Id on a joiner.
  group->Run(kHost, [&] { Hit(spot + Vec3(0.f, 0.2f, 0.3f), 0.25f, 0.3f); });
  // The hit has to be worked off on every peer before its wall is removed.
  Settle();
  group->Run(kHost, [&] {
    Tool().RemoveBlock(*Tool().FindBlock(kWall, spot));
    Tool().DestroyOnClient_ClientRpc(kWall, spot);
  });
  group->Step(2);
  group->Run(kHost, [&] { Place(kWall, kBrick, spot, Vec3(0.f, 90.f, 0.f)); });
  group->Step(4);
  // Run on several peers, each looking up its own wall by type and position; 0 means that no such
  // block stands there.
  auto replacedId = [spot] {
    SceneObject* wall = Tool().FindBlock(kWall, spot);
    return wall ? DestructionManager::structures().Find(wall)->Id : 0;
  };
  const int32_t hostId = group->Call(kHost, replacedId);
  // The right side is the Id that follows from the position alone. Were the host's equal to it, a
  // joiner could get it right without being told, and the checks below would prove nothing.
  ASSERT_NE(hostId, structureData::HashText(structureData::IdText(spot)));
  EXPECT_EQ(group->Call(kClient, replacedId), hostId);

  // A barrage on the block structures from the host and the client.
  const std::vector<std::pair<int, Vec3>> shots = {
      {kHost, spot + Vec3(0.f, -0.4f, 0.2f)}, {kClient, Vec3(6.f, 2.3f, 6.2f)},         {kHost, Vec3(-6.f, 1.2f, 6.f)},
      {kHost, Vec3(6.f, 1.6f, 5.6f)},         {kClient, spot + Vec3(0.f, 0.5f, -0.5f)}, {kHost, Vec3(-6.f, 0.7f, 6.5f)},
      {kClient, Vec3(-6.f, 1.4f, 5.5f)},      {kHost, spot + Vec3(0.f, 0.6f, 0.6f)},
  };
  // Three frames apart and without Settle, so that a shot may land while earlier ones are still
  // being worked on. The init capture copies the point out of the structured binding.
  for (const auto& [peer, at] : shots) {
    group->Run(peer, [at = at] { Hit(at, 0.1f, 0.2f); });
    group->Step(3);
  }
  Settle();
  const PlateSet host = group->Call(kHost, [] { return PlatesOfAllStructures(); });
  // The host and the old client must agree first, or a difference on the joiner would say nothing
  // about the join.
  ASSERT_EQ(group->Call(kClient, [] { return PlatesOfAllStructures(); }), host);

  Join(kJoiner);
  SettleJoin();
  EXPECT_EQ(group->Call(kJoiner, replacedId), hostId);
  EXPECT_EQ(group->Call(kJoiner, [] { return PlatesOfAllStructures(); }), host);
  EXPECT_EQ(LiveRows(kJoiner), LiveRows(kHost));
  // Later hits reach the same plates everywhere.
  group->Run(kHost, [] { Hit(Vec3(6.8f, 2.8f, 6.f), 0.1f, 0.25f); });
  Settle();
  const PlateSet after = group->Call(kHost, [] { return PlatesOfAllStructures(); });
  // Makes sure that the last hit removed or split something; otherwise the two comparisons after
  // it would pass even if the hit had reached nobody.
  EXPECT_NE(after, host);
  EXPECT_EQ(group->Call(kClient, [] { return PlatesOfAllStructures(); }), after);
  EXPECT_EQ(group->Call(kJoiner, [] { return PlatesOfAllStructures(); }), after);
}

TEST_F(BlockJoinTest, TheDestructionSnapshotWaitsForTheBlockReplay) {
  Start(true);
  group->Run(kHost, [] { Place(kWall, kConcrete, Vec3(0.f, 2.f, 6.f), Vec3(0.f, 90.f, 0.f)); });
  group->Step(4);
  group->Run(kHost, [] { Hit(Vec3(0.f, 2.2f, 6.f), 0.25f, 0.3f); });
  Settle();
  const PlateSet host = group->Call(kHost, [] { return PlatesOfAllStructures(); });
  // The host holds the replay back for a while: the snapshot holds back with it.
  auto held = std::make_shared<std::atomic<bool>>(true);
  // Answers for every client from one flag that the test clears later. The handler shares
  // ownership of the flag, and it is atomic because test and handler both use it.
  group->Run(kHost, [held] {
    WorldSeams::Get().awaitsBlockReplay.Uninstall();
    WorldSeams::Get().awaitsBlockReplay.Install([held](uint64_t) { return held->load(); });
  });
  Join(kJoiner);
  // The block itself still arrives, since the seam delays only what waits for the replay. The wall
  // therefore stands undamaged on the joiner.
  ASSERT_TRUE(StepUntil(kJoiner, [] { return Building::instance && Tool().mapBlocks.size() == 1; }));
  // 60 frames are 1.2 s of game time, room for a snapshot that did not wait to show itself in the
  // next check.
  group->Step(60);
  EXPECT_NE(group->Call(kJoiner, [] { return PlatesOfAllStructures(); }), host);
  held->store(false);
  Settle();
  EXPECT_EQ(group->Call(kJoiner, [] { return PlatesOfAllStructures(); }), host);
}

}  // namespace
