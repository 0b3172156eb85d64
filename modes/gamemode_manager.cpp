/*
 * Answers the rules that depend on the current mode and runs the Siege start, title and loss.
 * Awake publishes the manager in `instance` and puts the static rule functions into the seam
 * tables; OnDestroy takes them out when the last live manager goes. Those functions read
 * CurrentGamemode and must cope with an empty `instance`. A Siege start runs on the host through
 * MarkReady to CheckForGameReady, which begins the waves or shows a waiting title. The loss and
 * title changes then travel from the host to the clients.
 */
#include "modes/gamemode_manager.h"

#include <climits>
#include <limits>
#include <vector>

#include "actors/actor_seams.h"
#include "actors/network_player.h"
#include "actors/player_inventory.h"
#include "common/game_seams.h"
#include "modes/mode_seams.h"
#include "netgame/lobby_settings.h"
#include "netgame/match_setting_names.h"
#include "netgame/networking.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/text.h"
#include "platform/input/input.h"
#include "platform/net/network_manager.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/services/analytics.h"
#include "shell/language_manager.h"
#include "world/map_creator.h"
#include "world/map_selection_screen.h"

using namespace engine;

constinit thread_local Ref<GamemodeManager> GamemodeManager::instance;
constinit thread_local int GamemodeManager::VehiclieLimit = 0;

namespace {

// The managers alive on this peer: the rules stay in the seams while any is.
struct LiveManagers : Subsystem {
  // If a new scene's manager wakes before the old one is destroyed, this goes 1, 2, 1 and the
  // rules stay installed throughout.
  int count = 0;
};

void InstallRules() {
  GameSeams& s = Seams();
  s.respawnEnabled.Install(&GamemodeManager::RespawnEnabled);
  s.healthRegenEnabled.Install(&GamemodeManager::HealthRegenEnabled);
  s.healthRegenTime.Install(&GamemodeManager::HealthRegenTime);
  s.pvpAllowed.Install(&GamemodeManager::pvpAllowed);
  s.aiEnabled.Install(&GamemodeManager::AiEnabled);
  s.getWaterLevel.Install(&GamemodeManager::GetWaterLevel);
  s.getSpawnPoint.Install(&GamemodeManager::GetSpawnPoint);
  s.updateVehicleLimit.Install(&GamemodeManager::UpdateVehicleLimit);
  ActorSeams::Get().getLoadout.Install(&GamemodeManager::GetLoadout);
  // This entry needs an object, so it looks up `instance` at each call instead of capturing a
  // manager that may be gone by then.
  s.playerReady.Install([] {
    if (GamemodeManager* manager = GamemodeManager::instance.get()) manager->PlayerReady();
  });
}

// Must undo each entry of InstallRules; one left out would go on answering after the last manager
// is gone.
void UninstallRules() {
  GameSeams& s = Seams();
  s.respawnEnabled.Uninstall();
  s.healthRegenEnabled.Uninstall();
  s.healthRegenTime.Uninstall();
  s.pvpAllowed.Uninstall();
  s.aiEnabled.Uninstall();
  s.getWaterLevel.Uninstall();
  s.getSpawnPoint.Uninstall();
  s.updateVehicleLimit.Uninstall();
  s.playerReady.Uninstall();
  ActorSeams::Get().getLoadout.Uninstall();
}

bool Is(Gamemode mode) {
  return GamemodeManager::CurrentGamemode == mode;
}

}  // namespace

bool GamemodeManager::RespawnEnabled() {
  // False in Siege, where the dead return at the next wave, and in Deathmatch, where the weapon
  // picker opens at each death.
  return Is(Gamemode::Demolition) || Is(Gamemode::Building);
}

bool GamemodeManager::HealthRegenEnabled() {
  return Is(Gamemode::Demolition) || Is(Gamemode::Deathmatch);
}

float GamemodeManager::HealthRegenTime() {
  return 5.f;
}

bool GamemodeManager::pvpAllowed() {
  // These two modes refuse before the PvP switch is read. In the others a missing manager means
  // yes.
  if (Is(Gamemode::Siege) || Is(Gamemode::Building)) return false;
  GamemodeManager* manager = instance.get();
  return !manager || manager->PvpEnabled.Value();
}

bool GamemodeManager::AiEnabled() {
  // Siege ignores both the level's flag and the spawn menu's switch; elsewhere both must be on.
  if (Is(Gamemode::Siege)) return true;
  GamemodeManager* manager = instance.get();
  ModeSeams& seams = ModeSeams::Get();
  // installed() is asked first so that an absent seam falls back to the manager's flag instead of
  // the seam's default answer.
  const bool levelFlag = seams.levelAiEnabled.installed() ? seams.levelAiEnabled() : manager && manager->levelAiEnabled;
  return levelFlag && (!manager || manager->ForceAiEnabled);
}

float GamemodeManager::GetWaterLevel() {
  GamemodeManager* manager = instance.get();
  // The lowest float lies under any ordinary height, so without water no position compares as
  // below the surface.
  if (!manager || !manager->water) return std::numeric_limits<float>::lowest();
  return manager->water->transform().position().y;
}

Vec3 GamemodeManager::GetSpawnPoint() {
  std::vector<Vec3> candidates;
  auto take = [&](std::string_view tag, SceneObject* parent) {
    for (SceneObject* point : SceneObject::FindGameObjectsWithTag(tag)) {
      // With a parent given, only its direct children count. A null parent, as when Siege has no
      // supply object, accepts each point with the tag.
      if (parent && point->transform().parent() != &parent->transform()) continue;
      candidates.push_back(point->transform().position());
    }
  };
  if (MapSelectionScreen::PlayingOnCustomMap) {
    // A custom map's own saved points win over the base scene's, in every mode.
    if (const std::shared_ptr<MapSaveFile>& record = MapCreator::CurrentSaveFile)
      for (const Vector3D& p : record->spawnPoints) candidates.push_back(p.GetVector3());
    // Reached with no save file or with one that holds no spawn points.
    if (candidates.empty()) take("Spawnpoint", nullptr);
  } else if (Is(Gamemode::Siege)) {
    // Players start beside the supply that is defended.
    take("SiegeSpawnpoint", ModeSeams::Get().siegeMainSupplies());
  } else {
    take("Spawnpoint", nullptr);
  }
  if (candidates.empty()) return Vec3(0.f);
  // Relies on Range leaving out its upper bound: with 3 candidates the index must be 0, 1 or 2.
  return candidates[size_t(Random::Range(0, int(candidates.size())))];
}

std::vector<InventoryItem> GamemodeManager::GetLoadout() {
  std::vector<InventoryItem> items;
  GamemodeManager* manager = instance.get();
  for (const WeaponPtr& weapon : PlayerInventory::Weapons()) {
    if (!weapon) continue;
    const std::string& name = weapon->name;
    const bool hammer = name == "BuildingHammer";
    switch (CurrentGamemode) {
      case Gamemode::Demolition:
        // The break leaves the switch, not the loop, so the next weapon is still looked at. Only
        // Demolition tests this flag.
        if (weapon->WeaponDisabled) break;
        // A query may run again: the scene's catalogue is doubled only once.
        if (hammer && manager && manager->doubledHammer_.lock() != weapon) {
          weapon->MaxAmmo *= 2;
          // Remembers the record itself: a MaxAmmo of 10 becomes 20 on the first query, and a
          // second query finds the same record and leaves it at 20. Without a manager nothing
          // could remember this, so nothing is doubled.
          manager->doubledHammer_ = weapon;
        }
        items.emplace_back(weapon, weapon->MaxAmmo, weapon->StartReserveAmmo);
        break;
      case Gamemode::Siege:
        if (name == "SledgeHammer" || hammer || name == "Pistol")
          items.emplace_back(weapon, weapon->MaxAmmo, weapon->StartReserveAmmo);
        break;
      case Gamemode::Building:
        // The factor goes into the item only and the catalogue keeps its MaxAmmo, so 10 gives 50
        // however often this is asked.
        if (hammer) items.emplace_back(weapon, 5 * weapon->MaxAmmo, weapon->StartReserveAmmo);
        if (name == "Empty hands") items.emplace_back(weapon, 0, 0);
        break;
      case Gamemode::Deathmatch:
        // Only the start inventory; the picked primary and secondary come through
        // DeathmatchManager::SetLoadout.
        if (name == "SledgeHammer") items.emplace_back(weapon, 5 * weapon->MaxAmmo, weapon->StartReserveAmmo);
        break;
    }
  }
  return items;
}

void GamemodeManager::UpdateVehicleLimit() {
  // The setting is the index of a choice, not a number of vehicles: choice 2 allows 5. A value of
  // -1 or one not listed keeps the previous limit.
  switch (LobbySettings::GetSetting(MatchSettingNames::kVehicleSpawnLimit)) {
    case -1:
      Log::Error("setting not working");
      break;
    case 0:
      VehiclieLimit = 0;
      break;
    case 1:
      VehiclieLimit = 2;
      break;
    case 2:
      VehiclieLimit = 5;
      break;
    case 3:
      VehiclieLimit = 10;
      break;
    case 4:
      VehiclieLimit = INT_MAX;
      break;
    default:
      break;
  }
}

void GamemodeManager::SiegeLost(const std::string& reason) {
  GamemodeManager* manager = instance.get();
  if (!manager || manager->GameEnded) return;
  // Set before the kills, so that a call to SiegeLost made while they run returns at once.
  manager->GameEnded = true;
  ModeSeams& seams = ModeSeams::Get();
  // A copy: a kill may change the list.
  const std::vector<Ref<NetworkPlayer>> avatars = NetworkPlayer::players;
  for (const Ref<NetworkPlayer>& avatar : avatars)
    if (avatar && avatar->IsAlive()) seams.killAvatar(*avatar);
  // The wave index counts from 0 and the screen from 1: index 2 is shown as wave 3.
  manager->SetLossScreen_ClientRpc(reason, int32_t(seams.siegeWaveCount() + 1));
}

void GamemodeManager::SiegeSetTitle(const std::string& title) {
  const Scene* scene = SceneManager::GetActiveScene();
  if (!scene || scene->buildIndex() == 0 || !Is(Gamemode::Siege)) return;
  GamemodeManager* manager = instance.get();
  if (!manager) return;
  const std::string shown = ToUpper(LanguageManager::GetLocalizedString(title));
  // siegeTitle_ holds the localized upper-case line, so the comparison uses that form. An
  // unchanged line is neither drawn nor sent again.
  if (manager->siegeTitle_ == shown) return;
  manager->ShowTitle(shown);
  // Before the object is spawned the host shows the line but sends nothing.
  if (manager->IsServer() && manager->IsSpawned()) manager->UpdateSiegeTitle_ClientRpc(title);
}

void GamemodeManager::ShowTitle(const std::string& title) {
  // Kept even when the panel has no title display, so SiegeTitle and the repeat check still work.
  siegeTitle_ = title;
  if (ui::Text* text = ModeSeams::Get().siegeHud().title.get()) text->text = title;
}

void GamemodeManager::OnUpdateSiegeTitle(const std::optional<std::string>& title) {
  // The host has already shown the line. A client goes through the same function, whose server
  // test keeps it from sending the title on.
  if (IsServer()) return;
  SiegeSetTitle(title.value_or(""));
}

void GamemodeManager::OnSetLossScreen(const std::optional<std::string>& reason, const int32_t& wave) {
  // SiegeLost has already set this on the host; on a client it becomes true here.
  GameEnded = true;
  const SiegeHud hud = ModeSeams::Get().siegeHud();
  if (SceneObject* screen = hud.lossScreen.get()) screen->SetActive(true);
  if (ui::Text* text = hud.lossReason.get()) text->text = LanguageManager::GetLocalizedString(reason.value_or(""));
  if (ui::Text* text = hud.lossWave.get()) text->text = Str(LanguageManager::GetLocalizedString("wave"), ": ", wave);
  if (SceneObject* notice = hud.respawnMessage.get()) notice->SetActive(false);
}

void GamemodeManager::PlayerReady() {
  if (!Is(Gamemode::Siege)) return;
  // The host marks itself directly. A client asks the host, which takes the id from the call's
  // sender rather than from an argument.
  if (IsServer()) {
    MarkReady(LocalClientId());
  } else {
    PlayerReadyServerRpc();
  }
}

void GamemodeManager::OnPlayerReady(const RpcContext& rpc) {
  if (!Is(Gamemode::Siege)) return;
  MarkReady(rpc.senderClientId);
}

void GamemodeManager::MarkReady(uint64_t clientId) {
  Networking* central = Networking::instance.get();
  std::optional<PlayerData> record = central ? central->GetPlayer(clientId) : std::nullopt;
  if (record) {
    record->SetReady();
  } else {
    Log::Error("Player is null");
  }
  // Runs even when no record was found, since the listed players may all be ready.
  CheckForGameReady();
}

void GamemodeManager::CheckForGameReady() {
  if (!Is(Gamemode::Siege)) return;
  Networking* central = Networking::instance.get();
  if (!central) return;
  // One player who is not ready stops the start. An empty list passes straight through to
  // siegeBegin.
  for (const PlayerData& player : central->GetPlayers()) {
    if (!player.Ready) {
      SiegeSetTitle("Waiting for players");
      return;
    }
  }
  // Can be reached again, for example when a client leaves during the waves; the wave loop still
  // starts only once.
  ModeSeams::Get().siegeBegin();
}

void GamemodeManager::ClientDisconencted(uint64_t clientId) {
  (void)clientId;
  // A client's own disconnection starts nothing there.
  net::NetworkManager* manager = subscribedTo_.get();
  if (!manager || !manager->IsServer() || Is(Gamemode::Demolition)) return;
  // The one who left may have been the last one not ready, so the others could now start. Outside
  // Siege the call returns at once.
  CheckForGameReady();
}

void GamemodeManager::Awake() {
  UpdateVehicleLimit();
  instance = this;
  if (net::NetworkManager* manager = networkManager()) {
    // Kept so that OnDestroy unsubscribes from this same manager, whatever networkManager()
    // returns by then.
    subscribedTo_ = manager;
    // The handler captures a bare `this`, so it must be unsubscribed before the object goes.
    disconnectedHandle_ = manager->onClientDisconnected += [this](uint64_t id) { ClientDisconencted(id); };
  }
  if (Networking::RunningSingleplayer()) ModeSeams::Get().startEncounterTimer();
  water = SceneObject::FindWithTag("Water");
  // Only the step from 0 to 1 installs the rules, and `instance` is already set by then.
  if (Runtime::Get().System<LiveManagers>().count++ == 0) InstallRules();
}

void GamemodeManager::Start() {
  using services::Analytics;
  if (MapSelectionScreen::PlayingOnCustomMap) {
    Analytics::CustomEvent("Playing on custom map");
  } else {
    // A client that joined through a lobby selected no map: its scene is the map.
    const std::shared_ptr<Map> map = MapSelectionScreen::SelectedMap();
    const Scene* scene = SceneManager::GetActiveScene();
    // With neither a map nor a scene the name is empty and the event is still sent.
    const std::string name = map ? map->MapName : scene ? SceneManager::NameOf(scene->buildIndex()) : "";
    Analytics::CustomEvent("Playing on map " + name);
  }
  Analytics::CustomEvent(Str("Playing on gamemode ", GamemodeName(CurrentGamemode)));
}

void GamemodeManager::Update() {
  if (Input::GetKeyDown(Key::L)) Log::Info(MapSelectionScreen::PlayingOnCustomMap ? "True" : "False");
}

void GamemodeManager::OnDestroy() {
  // Empty when Awake found no network manager or when that manager went first; there is then
  // nothing to unsubscribe from.
  if (net::NetworkManager* manager = subscribedTo_.get())
    manager->onClientDisconnected.Unsubscribe(disconnectedHandle_);
  subscribedTo_ = nullptr;
  // Needs the matching increment in Awake, or the rules would be removed too early or too late.
  if (--Runtime::Get().System<LiveManagers>().count == 0) UninstallRules();
}
