#pragma once
// GamemodeManager: the rules object of a game scene, one per scene on every
// peer. It carries the match's mode and sandbox switches and answers the rule
// questions the rest of the game asks instead of testing the mode itself (may
// a dead player respawn by himself, does health regenerate, may players hurt
// each other, may bots act, where is the water, where does a player spawn).
// It runs the Siege start handshake, the Siege title line and the Siege loss,
// and sends the match's analytics events.
//
// While it lives it fills the game-rule entries of the seam tables; when it
// goes they answer their defaults again.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actors/inventory_item.h"
#include "common/gamemode.h"
#include "platform/core/event.h"
#include "platform/core/math.h"
#include "platform/net/network_component.h"
#include "platform/net/network_variable.h"
#include "platform/scene/object.h"

namespace engine {
class SceneObject;
}
namespace engine::net {
class NetworkManager;
}

class GamemodeManager : public engine::net::NetworkComponent {
 public:
  // The modes' numbers travel between peers and are stored with lobbies.
  using Gamemode = ::Gamemode;

  // The scene's manager, set when it wakes.
  static constinit thread_local engine::Ref<GamemodeManager> instance;
  // How many vehicles the spawn menu may place; set by UpdateVehicleLimit.
  static constinit thread_local int VehiclieLimit;
  // The mode of the game being set up or played; one value with the one the
  // menu, the lobby and the map screen write (common/gamemode.h).
  static inline thread_local Gamemode& CurrentGamemode = ::CurrentGamemode;

  // Set with the scene: whether the spawn menu offers vehicles on this map.
  bool allowVehicleSpawn = false;
  // Every peer reads it; only the host writes it (the spawn menu's PvP switch).
  NetworkVariable<bool> PvpEnabled{this, "PvpEnabled", true};
  // Set with the scene; the spawn menu's NPC switch changes it.
  bool AllowNpcSpawn = false;
  // The spawn menu's bot, fire and bot-shooting switches.
  bool ForceAiEnabled = true;
  bool FireEnabled = true;
  bool AiCanShoot = true;
  // Becomes true once, when a Siege is lost.
  bool GameEnded = false;
  // The object tagged "Water", looked up when the manager wakes.
  engine::Ref<engine::SceneObject> water;
  // The level's own bot flag, set by the map's builder, while no level
  // settings answer for it.
  bool levelAiEnabled = false;

  // Host to all clients: the Siege loss screen (reason, wave number).
  ClientRpc<std::optional<std::string>, int32_t> SetLossScreen_ClientRpc{this, "SetLossScreen_ClientRpc",
                                                                         &GamemodeManager::OnSetLossScreen};
  // Host to all clients: the untranslated title, localized by each client itself.
  ClientRpc<std::optional<std::string>> UpdateSiegeTitle_ClientRpc{this, "UpdateSiegeTitle_ClientRpc",
                                                                   &GamemodeManager::OnUpdateSiegeTitle};
  // A client to the host: its player has loaded the scene.
  ServerRpc<> PlayerReadyServerRpc{this, "PlayerReadyServerRpc", &GamemodeManager::OnPlayerReady, RpcCaller::Any};

  // ---- rule queries ----
  // A dead player counts his respawn time down and respawns by himself.
  static bool RespawnEnabled();
  static bool HealthRegenEnabled();
  // Seconds without damage before health comes back.
  static float HealthRegenTime();
  // Weapon hits, rockets and charges may hurt another player.
  static bool pvpAllowed();
  // Bots move and breach.
  static bool AiEnabled();
  // World height of the scene's water; the lowest float when there is none.
  static float GetWaterLevel();
  // Where a player appears; the origin when the scene offers no place.
  static engine::Vec3 GetSpawnPoint();
  // The local player's start inventory from the weapon catalogue, in its
  // order. In Demolition the catalogue's building hammer holds twice its
  // capacity for the rest of the match (doubled once per scene's catalogue).
  static std::vector<InventoryItem> GetLoadout();

  // ---- operations ----
  // The vehicle limit follows the match setting "Vehicle spawn limit".
  static void UpdateVehicleLimit();
  // Host: ends a Siege as lost; a second loss changes nothing.
  static void SiegeLost(const std::string& reason);
  // Shows a Siege title line, localized and upper-cased; on the host it also
  // goes to the clients. "" clears the line.
  static void SiegeSetTitle(const std::string& title);
  // The local player has loaded the scene (Siege only).
  void PlayerReady();
  // Siege, host: the wave loop begins when every player is ready.
  void CheckForGameReady();

  // The title line shown on this peer ("" when none).
  const std::string& SiegeTitle() const { return siegeTitle_; }

  // Wakes before the local player, whose inventory asks for its loadout as it wakes.
  static constexpr int kInitPriority = -900;
  int InitPriority() const override { return kInitPriority; }

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void OnSetLossScreen(const std::optional<std::string>& reason, const int32_t& wave);
  void OnUpdateSiegeTitle(const std::optional<std::string>& title);
  void OnPlayerReady(const RpcContext& rpc);
  // The player list's record of a client is marked ready, then readiness is checked.
  void MarkReady(uint64_t clientId);
  void ClientDisconencted(uint64_t clientId);
  void ShowTitle(const std::string& title);

  // The line shown.
  std::string siegeTitle_;
  // The catalogue record whose capacity this scene has doubled.
  std::weak_ptr<WeaponData> doubledHammer_;
  engine::Ref<engine::net::NetworkManager> subscribedTo_;
  engine::Event<uint64_t>::Handle disconnectedHandle_ = 0;
};
