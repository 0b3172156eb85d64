// The game-mode manager between a host and two clients in one process: the
// Siege start handshake with a player still loading, the Siege loss, and the
// host's refusal of a client's damage to another player where the mode
// forbids it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "actors/network_player.h"
#include "common/layers.h"
#include "content/actors/local_player.h"
#include "content/content.h"
#include "content/maps/map_scene.h"
#include "modes/gamemode_manager.h"
#include "modes/mode_seams.h"
#include "netgame/networking.h"
#include "platform/core/text.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_scene_manager.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "platform/ui/text.h"
#include "shell/language_manager.h"
#include "shell/main_menu.h"
#include "tests/actors/peers_support.h"
#include "world/damagable.h"

using namespace engine;
using namespace engine::net;

namespace {

// Each peer registers its map under this id, and the host loads the scene by it.
constexpr int kMap = 901;
constexpr int kHost = 0;
// This client never finishes loading the map: its scene has no player body.
constexpr int kLoading = 2;
const char* const kNames[] = {"Host", "Ann", "Bob"};

using peers_test::UniqueAddress;

NetworkManager& Multiplayer() {
  return *MainMenu::networkManager;
}

// Counts how often the loss screen is shown.
class ShowCounter : public Component {
 public:
  int shown = 0;
  void OnEnable() override { ++shown; }
};

SceneObject* HudText(const char* name, SceneObject* parent = nullptr) {
  SceneObject* o = SceneObject::Create(name, parent);
  o->AddComponent<ui::Text>();
  return o;
}

// The map: a floor, the Siege spawn point, the manager, the Siege displays
// and, once loaded, the player's body.
void BuildSiegeMap(bool withBody) {
  // The object names here are the ones FindHud and the tests search for, so both sides have to
  // change together.
  content::maps::BuildGround("Ground", 100.f, Color::Gray());
  content::maps::Spawnpoint(Vec3(0.f, content::kSpawnHeight, 0.f), 0.f, "SiegeSpawnpoint");
  content::maps::BuildGamemodeManager(false, false, true);
  HudText("SiegeText");
  SceneObject* loss = SceneObject::Create("SiegeLossScreen");
  loss->AddComponent<ShowCounter>();
  HudText("SiegeLossReason", loss);
  HudText("SiegeLossWave", loss);
  // Hidden once its texts are attached, so the loss itself is what has to show it.
  loss->SetActive(false);
  SceneObject::Create("SiegeRespawnMessage");
  // Stopping here leaves a peer with the manager and the displays but no player body, which keeps
  // it from reporting ready.
  if (!withBody) return;
  content::BuildLocalPlayer();
  content::maps::BuildGameCanvas();
}

SiegeHud FindHud() {
  // Gives null for a missing object or one without a text, so a hud field may be null.
  auto text = [](const char* name) -> ui::Text* {
    SceneObject* o = SceneObject::Find(name, true);
    return o ? o->GetComponent<ui::Text>() : nullptr;
  };
  SiegeHud hud;
  hud.title = text("SiegeText");
  hud.lossScreen = SceneObject::Find("SiegeLossScreen", true);
  hud.lossReason = text("SiegeLossReason");
  hud.lossWave = text("SiegeLossWave");
  hud.respawnMessage = SceneObject::Find("SiegeRespawnMessage", true);
  return hud;
}

// A missing object reads as "(none)", but one that exists must carry a ui::Text, because the
// result is used unchecked.
std::string Shown(const char* name) {
  SceneObject* o = SceneObject::Find(name, true);
  return o ? o->GetComponent<ui::Text>()->text : "(none)";
}

// Skips empty references and avatars not spawned, and returns null if the owner has none. The
// tests use the result directly, so they call Start first.
NetworkPlayer* AvatarOf(uint64_t owner) {
  for (const Ref<NetworkPlayer>& p : NetworkPlayer::players)
    if (p && p->IsSpawned() && p->OwnerClientId() == owner) return p.get();
  return nullptr;
}

// A host and two clients in the real main menu, connected, then on the map in Siege.
class SiegePeers : public ::testing::Test {
 protected:
  SiegePeers() : logs(3), group(3, [this](int peer) { SetUpPeer(peer); }) {}
  ~SiegePeers() override {
    // Each log capture was made inside its own peer, so it is released there too, before the group
    // goes away.
    for (int peer = 0; peer < group.size(); ++peer) group.Run(peer, [&] { logs[size_t(peer)].reset(); });
  }

  // The order matters: the map is registered before any scene loads, and scene 0 is loaded before
  // the transport is set, because Multiplayer() reads the manager from the main menu.
  void SetUpPeer(int peer) {
    logs[size_t(peer)] = std::make_unique<engine::testing::LogCapture>();
    GamemodeManager::CurrentGamemode = Gamemode::Siege;
    content::Install();
    SceneManager::Register(kMap, "Siege test", [peer] { BuildSiegeMap(peer != kLoading); });
    Runtime::Get().LoadSceneNow(0);
    Multiplayer().SetTransport(std::make_unique<LoopbackTransport>(address));
    MainMenu::PlayerName() = kNames[peer];
    ModeSeams& modes = ModeSeams::Get();
    // The finder already in place is taken out first, so that the manager gets its displays from
    // this test's map.
    modes.siegeHud.Uninstall();
    modes.siegeHud.Install(FindHud);
    // The seams below are set on the host alone, so begins and kills count what the host does and
    // nothing from the clients.
    if (peer != kHost) return;
    modes.siegeBegin.Install([this] { ++begins; });
    // With a count of 3 the loss screen is expected to read "wave: 4", one more than the value
    // given here.
    modes.siegeWaveCount.Install([] { return 3; });
    modes.killAvatar.Uninstall();
    // Records the owner instead of killing, so a second kill of the same avatar would appear as a
    // second entry. The lock pairs with the one in Kills().
    modes.killAvatar.Install([this](NetworkPlayer& avatar) {
      std::lock_guard<std::mutex> lock(mutex);
      kills.push_back(avatar.OwnerClientId());
    });
  }

  void Start() {
    // The server has to run before the clients connect. A failed ASSERT inside one of these
    // lambdas leaves only that lambda, and one in Start leaves only Start, not the test that
    // called it.
    group.Run(kHost, [] {
      Networking::SetRunningSingleplayer(false);
      ASSERT_TRUE(Networking::StartServer());
    });
    for (int peer = 1; peer < 3; ++peer)
      group.Run(peer, [peer] {
        Networking::SetRunningSingleplayer(false);
        // The name travels as UTF-16 in little-endian bytes: "Ann" becomes the six bytes 41 00 6E
        // 00 6E 00. It is set before StartClient so that it goes out with the connection request.
        Multiplayer().connectionData = Utf16ToLeBytes(Utf8ToUtf16(kNames[peer]));
        ASSERT_TRUE(Multiplayer().StartClient());
      });
    // Both clients must be connected before the host changes scene, so that the load reaches them
    // as members of the session.
    for (int peer = 1; peer < 3; ++peer)
      ASSERT_TRUE(group.StepUntil(peer, [] { return Multiplayer().IsConnectedClient() && Networking::instance; }));
    group.Step(2);
    group.Run(kHost,
              [] { ASSERT_EQ(Multiplayer().sceneManager().LoadScene(kMap), NetworkSceneManager::Status::Started); });
    for (int peer = 0; peer < 3; ++peer)
      ASSERT_TRUE(group.StepUntil(peer, [] {
        // Holds on the loading peer too: it gets the manager and all three players, and lacks only
        // its own body.
        return GamemodeManager::instance && GamemodeManager::instance->IsSpawned() &&
               NetworkPlayer::players.size() == 3;
      }));
    group.Step(20);
  }

  // Returns a copy made under the lock, so the caller can sort or compare it freely.
  std::vector<uint64_t> Kills() {
    std::lock_guard<std::mutex> lock(mutex);
    return kills;
  }

  // Members are built in this order and destroyed in reverse. The group comes last because its
  // set-up callback uses the address, the logs, the counters and the mutex, which must exist
  // before it and outlive it.
  std::string address = UniqueAddress();
  std::vector<std::unique_ptr<engine::testing::LogCapture>> logs;
  std::mutex mutex;
  // Atomic because the host's callback raises it while the test body reads it outside the host's
  // Run.
  std::atomic<int> begins{0};
  std::vector<uint64_t> kills;
  engine::testing::PeerGroup group;
};

TEST_F(SiegePeers, EveryLoadedPeerWaitsForTheLoadingPlayerAndTheWavesBeginOnceWhenHeLeaves) {
  Start();
  EXPECT_EQ(group.Call(kHost, [] { return Shown("SiegeText"); }), "WAITING FOR PLAYERS");
  EXPECT_EQ(group.Call(1, [] { return Shown("SiegeText"); }), "WAITING FOR PLAYERS");
  EXPECT_EQ(begins, 0);
  // The records come in joining order: host, client 1, then client 2, the one without a body and
  // so the only one not ready.
  const std::vector<bool> ready = group.Call(kHost, [] {
    std::vector<bool> out;
    for (const PlayerData& p : Networking::instance->GetPlayers()) out.push_back(p.Ready);
    return out;
  });
  EXPECT_EQ(ready, (std::vector<bool>{true, true, false}));

  // Once the unready player is gone, both remaining records are ready. The extra steps afterwards
  // would show a second start as begins being 2.
  group.Run(kLoading, [] { Networking::instance->StopNet(); });
  ASSERT_TRUE(group.StepUntil(kHost, [] { return Networking::instance->GetPlayers().size() == 2; }));
  group.Step(5);
  EXPECT_EQ(begins, 1);
}

TEST_F(SiegePeers, AReadyReportWithoutARecordIsLoggedAndReadinessIsStillChecked) {
  Start();
  // The log is cleared first, so the error found later can only come from the report sent after
  // the record was removed.
  group.Run(kHost, [this] {
    logs[kHost]->Clear();
    Networking::instance->RemovePlayer(1);
  });
  group.Run(1, [] { GamemodeManager::instance->PlayerReady(); });
  group.Step(5);
  // The records left are the host, ready, and client 2, not ready. The text must therefore still
  // say waiting, and no wave may begin.
  group.Run(kHost, [this] {
    EXPECT_TRUE(logs[kHost]->Contains(LogLevel::Error, "Player is null"));
    EXPECT_EQ(Shown("SiegeText"), "WAITING FOR PLAYERS");
  });
  EXPECT_EQ(begins, 0);
}

TEST_F(SiegePeers, ASecondLossChangesNothingAndEveryLivingAvatarIsKilledOnce) {
  // One client reads the loss in his own language.
  group.Run(1, [] { LanguageManager::Language = 1; });
  Start();
  // Avatar 2 is dead before the loss, so only owners 0 and 1 are expected in kills. The second
  // call has another reason, which must not replace the first on any screen.
  group.Run(kHost, [] {
    AvatarOf(2)->Alive = false;
    GamemodeManager::SiegeLost("supplies were destroyed!");
    GamemodeManager::SiegeLost("All players died!");
  });
  group.Step(5);
  std::vector<uint64_t> kills = Kills();
  // The order of the kills is not part of the check, so it is sorted away; duplicates would remain
  // and fail the comparison.
  std::sort(kills.begin(), kills.end());
  EXPECT_EQ(kills, (std::vector<uint64_t>{0, 1}));
  for (int peer = 0; peer < 3; ++peer) {
    SCOPED_TRACE(Str("peer ", peer));
    const bool russian = peer == 1;
    group.Run(peer, [russian] {
      EXPECT_TRUE(GamemodeManager::instance->GameEnded);
      EXPECT_EQ(SceneObject::Find("SiegeLossScreen", true)->GetComponent<ShowCounter>()->shown, 1);
      EXPECT_EQ(Shown("SiegeLossReason"), russian ? "Припасы уничтожены!" : "supplies were destroyed!");
      EXPECT_EQ(Shown("SiegeLossWave"), russian ? "Волна: 4" : "wave: 4");
      EXPECT_FALSE(SceneObject::Find("SiegeRespawnMessage", true)->activeSelf());
    });
  }
}

TEST_F(SiegePeers, TheHostRefusesAClientsDamageToAnotherPlayerWhereTheModeForbidsIt) {
  Start();
  struct Case {
    Gamemode hostMode;
    bool pvpEnabled;
    bool otherHurt;
  };
  // The mode and the PvP flag are set on the host only, while the clients stay in Siege. The
  // outcome therefore shows the host's decision and not a client's own.
  const Case cases[] = {
      {Gamemode::Siege, true, false},
      {Gamemode::Building, true, false},
      {Gamemode::Deathmatch, false, false},
      {Gamemode::Deathmatch, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Str(GamemodeName(c.hostMode), " pvp ", c.pvpEnabled));
    // The handlers hold this list by shared pointer, so it lives as long as any of them. An entry
    // reads "2 by 1" for owner 2 hurt by client 1, with 99 standing for damage without an author.
    auto hurt = std::make_shared<std::vector<std::string>>();
    std::vector<Event<const DamageData&>::Handle> handles;
    group.Run(kHost, [&] {
      GamemodeManager::CurrentGamemode = c.hostMode;
      GamemodeManager::instance->PvpEnabled = c.pvpEnabled;
      for (uint64_t owner : {uint64_t(1), uint64_t(2)})
        handles.push_back(AvatarOf(owner)->GetComponent<Damagable>()->onDamaged += [hurt, owner](const DamageData& d) {
          hurt->push_back(Str(owner, " by ", d.damagedBy ? d.damagedBy->OwnerClientId() : 99));
        });
    });
    group.Step(3);
    // Client 1 shoots client 2's avatar, then lands hard on its own feet.
    group.Run(1, [] {
      AvatarOf(2)->GetComponent<Damagable>()->NetDamage(1.f, 30.f, "", int32_t(DamageData::DamageType::Default));
      AvatarOf(1)->GetComponent<Damagable>()->NetDamage(1.f, 12.f, "", int32_t(DamageData::DamageType::Fall));
    });
    group.Step(5);
    group.Run(kHost, [&] {
      // The fall is the client's damage to itself, so it is expected in every case. Siege gives
      // just "1 by 1"; Deathmatch with PvP gives "2 by 1" and then "1 by 1", in the order sent.
      std::vector<std::string> expected;
      if (c.otherHurt) expected.push_back("2 by 1");
      expected.push_back("1 by 1");
      EXPECT_EQ(*hurt, expected);
      // handles[0] belongs to owner 1 and handles[1] to owner 2, hence i + 1. Left subscribed,
      // they would go on writing to this case's list during the next one.
      for (size_t i = 0; i < handles.size(); ++i)
        AvatarOf(i + 1)->GetComponent<Damagable>()->onDamaged.Unsubscribe(handles[i]);
    });
  }
}

}  // namespace
