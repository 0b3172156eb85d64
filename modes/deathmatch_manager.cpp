/*
 * Runs a deathmatch: the weapon picker after a death, the supply of bots and the chosen loadout.
 * Start subscribes to the local player's death before it schedules the silent one that opens the
 * match. BotBudget counts the bots still owed: SpawnBot takes one off, BotDied gives one back, and
 * on the host a first loop and then SpawnRoutine turn what is left into bots. SetLoadout rebuilds
 * the inventory from the picker's two names.
 */
#include "modes/deathmatch_manager.h"

#include <memory>
#include <string>
#include <vector>

#include "actors/inventory_item.h"
#include "actors/network_player.h"
#include "actors/player_controller.h"
#include "actors/player_inventory.h"
#include "actors/ui_buttons.h"
#include "modes/deathmatch_weapon_selection.h"
#include "modes/gamemode_manager.h"
#include "netgame/lobby_settings.h"
#include "netgame/match_setting_names.h"
#include "netgame/networking.h"
#include "platform/core/log.h"
#include "platform/nav/nav_agent.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"

using namespace engine;

constinit thread_local Ref<DeathmatchManager> DeathmatchManager::instance;

void DeathmatchManager::Awake() {
  instance = this;
  // The scene is a new match: each player's next death may be its silent start.
  NetworkPlayer::NewMatch();
}

void DeathmatchManager::Start() {
  if (GamemodeManager::CurrentGamemode != Gamemode::Deathmatch) return;
  // Every death of the local player opens the picker.
  diedHandle_ = PlayerController::onPlayerDied += [] {
    if (UiButtons* panel = UiButtons::instance.get()) panel->SetDeathmatchWeaponSelection(true);
  };
  StartRoutine(KillLocalPlayerAtEndOfFrame());
  // Option indexes; a missing setting reads -1: no bots, no budget, no interval.
  botsEnabled = LobbySettings::GetSetting(MatchSettingNames::kBots) == MatchSettingChoices::kBotsEnabled;
  // Option index 0 means one bot and index 4 means five; the -1 of a missing setting becomes 0.
  BotBudget = LobbySettings::GetSetting(MatchSettingNames::kNumberOfBots) + 1;
  botRespawnTime = LobbySettings::GetSetting(MatchSettingNames::kBotRespawnTime) + 1;
  if (!Networking::isHost() || !botsEnabled) return;
  while (BotBudget > 0) {
    // SpawnBot lowers the budget only once a bot is placed, so without this comparison a failed
    // spawn would repeat forever.
    const int before = BotBudget;
    SpawnBot();
    if (BotBudget == before) break;  // nothing could be placed
  }
  StartRoutine(SpawnRoutine());
}

void DeathmatchManager::OnDestroy() {
  // In other game modes Start returns before it subscribes, so there may be no handle to give
  // back.
  if (diedHandle_) PlayerController::onPlayerDied.Unsubscribe(diedHandle_);
  diedHandle_ = 0;
}

Routine DeathmatchManager::KillLocalPlayerAtEndOfFrame() {
  co_await WaitForEndOfFrame{};
  // Silent: the start of the match counts no death.
  if (PlayerController* body = PlayerController::instance.get()) body->OnDeath(true);
}

// Each turn places at most one bot: with an interval of 5 seconds, three bots lost together take
// up to 15 seconds to replace. A turn with no budget left changes nothing.
Routine DeathmatchManager::SpawnRoutine() {
  for (;;) {
    // At least one frame per turn, whatever the interval reads.
    if (botRespawnTime > 0) {
      co_await WaitForSeconds{float(botRespawnTime)};
    } else {
      co_await WaitForNextFrame{};
    }
    SpawnBot();
  }
}

void DeathmatchManager::BotDied() {
  // Only frees the place; the replacement comes with a later turn of SpawnRoutine.
  if (botsEnabled) ++BotBudget;
}

void DeathmatchManager::SpawnBot() {
  if (BotBudget <= 0 || !Networking::isHost()) return;
  const Template* bot = Resources::Load(kBotTemplate);
  if (!bot) {
    Log::Error(std::string("no bot template ") + kBotTemplate);
    return;
  }
  const Vec3 position = GamemodeManager::GetSpawnPoint();
  SceneObject* copy = Instantiate(*bot, position, kQuatIdentity);
  // Puts the agent itself at the spawn point before the copy is spawned on the network.
  if (auto* agent = copy->GetComponent<nav::NavAgent>()) agent->Warp(position);
  if (auto* object = copy->GetComponent<net::NetworkObject>()) {
    object->Spawn();
    Networking::SyncSpawnForLoadingPlayers(*object);
  }
  // A jump, not a glide from wherever clients last saw the template.
  if (auto* sync = copy->GetComponent<net::NetworkTransform>())
    sync->Teleport(position, kQuatIdentity, copy->transform().localScale());
  --BotBudget;
}

void DeathmatchManager::SetLoadout() {
  DeathmatchWeaponSelection* picker = DeathmatchWeaponSelection::Find();
  PlayerInventory* inventory = PlayerInventory::instance.get();
  if (!picker || !inventory) {
    Log::Warning("no loadout given: the weapon picker or the inventory is missing");
    return;
  }
  const std::string primary = picker->SelectedPrimaryName();
  const std::string secondary = picker->SelectedSecondaryName();
  std::vector<ItemPtr> items;
  int held = -1;
  for (const WeaponPtr& weapon : PlayerInventory::Weapons()) {
    // A weapon that matches both names is still added only once.
    if (!weapon || (weapon->name != primary && weapon->name != secondary)) continue;
    // The index counts the items gathered so far, not the weapon list: if the secondary comes
    // first there, the primary is held at 1.
    if (weapon->name == primary && held < 0) held = int(items.size());
    items.push_back(std::make_shared<InventoryItem>(weapon, weapon->MaxAmmo, weapon->StartReserveAmmo));
  }
  inventory->items = std::move(items);
  if (held < 0) {
    Log::Error("no item carries the primary weapon " + primary);
    held = 0;
  }
  inventory->SelectWeapon(held, false);
}
