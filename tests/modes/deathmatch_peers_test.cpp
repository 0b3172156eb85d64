// Deathmatch between a host and clients in one process, each peer in the
// real main menu: everybody starts dead in the picker, the bots come from the
// host alone and look the same everywhere (to a later joiner too, whose
// picker follows the host's "Explosive"), and a client's kill of a bot counts
// once everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "actors/player_controller.h"
#include "common/player_data.h"
#include "content/actors/local_player.h"
#include "content/content.h"
#include "content/maps/map_scene.h"
#include "content/match_settings.h"
#include "modes/ai_base.h"
#include "modes/ai_weapons.h"
#include "modes/deathmatch_manager.h"
#include "modes/deathmatch_weapon_selection.h"
#include "modes/gamemode_manager.h"
#include "modes/pvp_bot_ai.h"
#include "netgame/lobby_settings.h"
#include "netgame/match_setting_names.h"
#include "netgame/networking.h"
#include "netgame/server_lobby_ui.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/network_scene_manager.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "shell/main_menu.h"
#include "tests/actors/peers_support.h"
#include "world/damagable.h"

using namespace engine;
using namespace engine::net;

namespace {

constexpr int kArena = 903;
constexpr int kHost = 0;
constexpr int kLate = 2;

using peers_test::UniqueAddress;

NetworkManager& Multiplayer() {
  // Looked up on each call instead of being stored, because the manager differs from peer to peer.
  // The menu scene must be loaded before this is used.
  return *MainMenu::networkManager;
}

void BuildArena() {
  // Every peer registers this same builder, because the host's scene load makes each client build
  // the arena for itself. The bots are not placed here: they come from the host.
  content::maps::BuildGround("Ground", 60.f, Color::Gray());
  content::maps::Spawnpoint(Vec3(-8.f, content::kSpawnHeight, -8.f), 0.f);
  content::maps::Spawnpoint(Vec3(8.f, content::kSpawnHeight, 8.f), 180.f);
  content::maps::Spawnpoint(Vec3(0.f, 0.f, 12.f), 0.f, "AiRoamPoint");
  content::maps::BuildGamemodeManager(false, true, true);
  content::maps::Navmesh(Vec3(0.f, 5.f, 0.f), Vec3(50.f, 20.f, 50.f));
  content::BuildLocalPlayer();
  content::maps::BuildGameCanvas();
}

// One bot as a peer sees it: network id, held weapon, position.
struct Seen {
  // Zero means that the object is not spawned on the network; ExpectAlike rejects it, so two
  // unspawned bots cannot pass as the same one.
  uint64_t id;
  std::string weapon;
  Vec3 at;
};

std::vector<Seen> Bots() {
  std::vector<Seen> out;
  // Destroyed bots can linger in AllAis as empty references, so they are skipped. The order of the
  // list is kept, and ExpectAlike relies on it matching between peers.
  for (const Ref<AiBase>& ai : AiBase::AllAis)
    if (ai) {
      auto* object = ai->GetComponent<NetworkObject>();
      out.push_back({object && object->IsSpawned() ? object->NetworkObjectId() : 0,
                     ai->GetComponent<AiWeapons>()->heldWeapon.Value().ToString(), ai->transform().position()});
    }
  return out;
}

Damagable* BotReceiver(uint64_t id) {
  // Null means that this peer has no live bot with that id, which the kill test takes as proof of
  // the death.
  for (const Ref<AiBase>& ai : AiBase::AllAis)
    if (ai && ai->GetComponent<NetworkObject>()->NetworkObjectId() == id) return ai->GetComponent<Damagable>();
  return nullptr;
}

std::vector<std::string> PrimaryRows() {
  std::vector<std::string> out;
  DeathmatchWeaponSelection* picker = DeathmatchWeaponSelection::Find();
  // Without a picker the list is empty, just as it is for a picker without rows. The caller must
  // check that it has rows before concluding that a weapon is missing.
  if (!picker) return out;
  for (Transform* child : picker->PrimaryWeaponsList->transform().children())
    if (auto* row = child->gameObject().GetComponent<WeaponSelectionUi>()) out.push_back(row->NameText->text);
  return out;
}

class DeathmatchPeers : public ::testing::Test {
 protected:
  DeathmatchPeers() : logs(3), group(3, [this](int peer) { SetUpPeer(peer); }) {}
  ~DeathmatchPeers() override {
    // Each capture is released inside the peer that created it, while the group still exists.
    for (int peer = 0; peer < group.size(); ++peer) group.Run(peer, [&] { logs[size_t(peer)].reset(); });
  }

  void SetUpPeer(int peer) {
    // The capture comes first so that it also records the set-up. The menu scene has to be loaded
    // before the transport is set, because it provides the network manager; the shared address is
    // what lets the three peers find each other.
    logs[size_t(peer)] = std::make_unique<engine::testing::LogCapture>();
    GamemodeManager::CurrentGamemode = Gamemode::Deathmatch;
    content::Install();
    SceneManager::Register(kArena, "Arena", BuildArena);
    Runtime::Get().LoadSceneNow(0);
    Multiplayer().SetTransport(std::make_unique<LoopbackTransport>(address));
    MainMenu::PlayerName() = Str("Player", peer);
  }
  void Join(int peer) {
    group.Run(peer, [peer] {
      Networking::SetRunningSingleplayer(false);
      // The player's name travels with the connection request as little-endian UTF-16 bytes, so it
      // has to be set before the client starts.
      Multiplayer().connectionData = Utf16ToLeBytes(Utf8ToUtf16(Str("Player", peer)));
      ASSERT_TRUE(Multiplayer().StartClient());
    });
  }
  // Two bots, one placed a second after each death; no explosives on the host.
  void Start() {
    group.Run(kHost, [] {
      Networking::SetRunningSingleplayer(false);
      ASSERT_TRUE(Networking::StartServer());
    });
    Join(1);
    // The host changes nothing until the client is connected and has its Networking object, so
    // that this client joins in the lobby and not in a running game.
    ASSERT_TRUE(group.StepUntil(1, [] { return Multiplayer().IsConnectedClient() && Networking::instance; }));
    group.Step(2);
    group.Run(kHost, [] {
      ServerLobbyUi::GameStarted = true;
      // Starts from the game's full list and changes three rows, leaving the rest at their
      // defaults. Choices are positions in a setting's options, not amounts: choice 1 gives two
      // bots and choice 0 a delay of one second.
      auto settings = std::make_shared<LobbySettingList>(content::MatchSettings());
      for (LobbySetting& s : *settings) {
        if (s.SettingName == MatchSettingNames::kNumberOfBots) s.Choice = 1;
        if (s.SettingName == MatchSettingNames::kBotRespawnTime) s.Choice = 0;
        if (s.SettingName == MatchSettingNames::kExplosive) s.Choice = MatchSettingChoices::kExplosiveDisabled;
      }
      // Set on the host alone and before the arena loads, so the rules are in force when the match
      // begins.
      LobbySettings::settinsGlobal = settings;
      ASSERT_EQ(Multiplayer().sceneManager().LoadScene(kArena), NetworkSceneManager::Status::Started);
    });
    for (int peer = 0; peer < 2; ++peer)
      ASSERT_TRUE(group.StepUntil(peer, [] { return GamemodeManager::instance && PlayerController::instance; }));
    ASSERT_TRUE(group.StepUntil(1, [] { return Bots().size() == 2; }));
    // The bots' existence is already known to the client; these further steps give their weapons
    // and positions time to arrive.
    group.Step(10);
  }
  static bool DeadInThePicker() {
    // Needs a peer whose local player exists, since the controller is used without a null check.
    // Both callers wait for it first.
    const DeathmatchWeaponSelection* picker = DeathmatchWeaponSelection::Find();
    return !PlayerController::instance->Alive && picker && picker->gameObject().activeInHierarchy();
  }
  void ExpectAlike(int peer) {
    const std::vector<Seen> host = group.Call(kHost, Bots);
    const std::vector<Seen> there = group.Call(peer, Bots);
    // Stops at a difference in number, which would otherwise make the loop read past the end of
    // the shorter list.
    ASSERT_EQ(there.size(), host.size());
    for (size_t i = 0; i < host.size(); ++i) {
      EXPECT_NE(host[i].id, 0u);
      EXPECT_EQ(there[i].id, host[i].id);
      EXPECT_EQ(there[i].weapon, host[i].weapon);
      EXPECT_FALSE(host[i].weapon.empty());
      // Bots walk about and a client sees them slightly late, so positions may differ by up to 1.5
      // m while ids and weapons must match exactly.
      EXPECT_LT(Distance(there[i].at, host[i].at), 1.5f);
    }
  }
  int32_t KillsOf(int peer, uint64_t client) {
    return group.Call(peer, [client] {
      const std::optional<PlayerData> record = Networking::instance->GetPlayer(client);
      // -1 marks a client without a record, which keeps it distinct from a player with no kills.
      return record ? record->kills : -1;
    });
  }

  // Members are built in the order declared, and the group's set-up callback uses both the address
  // and the logs, so the group must stay last.
  std::string address = UniqueAddress();
  std::vector<std::unique_ptr<engine::testing::LogCapture>> logs;
  engine::testing::PeerGroup group;
};

TEST_F(DeathmatchPeers, EveryoneStartsDeadInThePickerAndTheHostsBotsLookAlikeEvenToALaterJoiner) {
  Start();
  for (int peer = 0; peer < 2; ++peer) EXPECT_TRUE(group.Call(peer, DeadInThePicker)) << peer;
  // Both bots have been placed, so nothing is left of the number the host may still add.
  EXPECT_EQ(group.Call(kHost, [] { return DeathmatchManager::instance->BotBudget; }), 0);
  ExpectAlike(1);

  // A later joiner: its own menu allows explosives, the host's game does not.
  Join(kLate);
  // The late peer never went through the lobby wait in Start, so its player and both bots must be
  // seen to arrive here.
  ASSERT_TRUE(group.StepUntil(kLate, [] { return PlayerController::instance && Bots().size() == 2; }));
  group.Step(20);
  EXPECT_TRUE(group.Call(kLate, DeadInThePicker));
  ExpectAlike(kLate);
  const std::vector<std::string> rows = group.Call(kLate, PrimaryRows);
  // An empty list would pass the search for explosives below without proving anything.
  EXPECT_FALSE(rows.empty());
  for (const char* explosive : {"RPG", "Grenade", "C4"})
    EXPECT_EQ(std::find(rows.begin(), rows.end(), explosive), rows.end()) << explosive;
}

TEST_F(DeathmatchPeers, AClientsKillOfABotCountsOnceEverywhereAndBadNumbersAreRefused) {
  Start();
  const uint64_t client = group.Call(1, [] { return Multiplayer().LocalClientId(); });
  const uint64_t bot = group.Call(kHost, [] { return Bots()[0].id; });

  // Applied on a client, a record changes nothing: the host decides.
  group.Run(1, [bot] {
    Damagable* receiver = BotReceiver(bot);
    const Vec3 at = receiver->transform().position();
    // A force of 500 is five times the bot's 100 health, so applying it on the client would show
    // at once in the two checks that follow.
    receiver->Damage(DamageData(HitInfo::At(at), 0.f, 500.f, nullptr, nullptr, "", DamageData::DamageType::Default));
    EXPECT_EQ(receiver->GetComponent<PvPBotAi>()->Health, 100.f);
    EXPECT_FALSE(receiver->GetComponent<PvPBotAi>()->died);
  });
  group.Run(1, [bot] {
    Damagable* receiver = BotReceiver(bot);
    // Neither number may reach the health: NaN would make it NaN, and subtracting -40 would raise
    // it from 100 to 140. The host must drop both and log a warning.
    receiver->NetDamage(0.f, std::nanf(""), "", 0);
    receiver->NetDamage(0.f, -40.f, "", 0);
  });
  group.Step(5);
  EXPECT_EQ(group.Call(kHost, [bot] { return BotReceiver(bot)->GetComponent<PvPBotAi>()->Health; }), 100.f);
  EXPECT_TRUE(logs[kHost]->Contains(LogLevel::Warning, "refused"));

  // A head shot of 60 kills; the second arrives for a bot already gone.
  group.Run(1, [bot] {
    Damagable* receiver = BotReceiver(bot);
    // A plain hit of 60 would leave 40 of the 100 health, so the death depends on the head
    // counting for more. Both requests are sent before the group steps, so the second is already
    // under way when the first kills.
    receiver->NetDamage(0.f, 60.f, "Head", 0);
    receiver->NetDamage(0.f, 60.f, "Head", 0);
  });
  group.Step(10);
  for (int peer = 0; peer < 2; ++peer) {
    SCOPED_TRACE(peer);
    EXPECT_EQ(group.Call(peer, [bot] { return BotReceiver(bot) == nullptr; }), true);
    // Two lethal hits arrived for one bot, so a count of 2 would mean that the late one was
    // credited as well. Both peers must hold the same number.
    EXPECT_EQ(KillsOf(peer, client), 1);
  }
  // The kill belongs to the client that fired, not to client 0, although the host applied the
  // damage. A missing record would read -1 and fail too.
  EXPECT_EQ(KillsOf(kHost, 0), 0);
  // Its place is taken again at the next turn, a second later.
  ASSERT_TRUE(group.StepUntil(1, [] { return Bots().size() == 2; }));
  // The replacement must also match between host and client, in id, weapon and place.
  ExpectAlike(1);
}

}  // namespace
