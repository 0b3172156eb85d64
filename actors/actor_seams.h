#pragma once
// Where the local player's body reaches the parts of the game that are built
// beside it or later: the level settings, the button panel, the weapon
// controller, the inventory and the bots. Its networked avatar it calls directly.
//
// Notifications are Events; queries and commands are Seams, installed once,
// whose call with nothing installed returns the default written beside it
// (so that a Demolition game plays before those parts exist). Each folder
// installs its entries in its one install routine, called by content's
// install; the comment of every group names the part that fills it.
//
// The game-mode rules the body asks (spawn point, readiness, respawn and
// regeneration) are in the game's table, `Seams()` (common/game_seams.h).
//
// One table per peer, made fresh with its runtime.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "actors/inventory_item.h"
#include "platform/core/math.h"
#include "platform/core/seam.h"
#include "platform/scene/runtime.h"

namespace engine {
class SceneObject;
}
namespace engine::audio {
class AudioSource;
}

// The learning driver's pedals and stick for one vehicle (-1 to 1; brakes 0 to 1).
struct VehicleDriverInput {
  float Acceleration = 0.f;
  float Brakes = 0.f;
  float Steering = 0.f;
};

// A live bot as the camera's aim assist sees it: its object (valid in the
// frame of the call) and the point its own rays start from, near its eyes.
struct AimAssistTarget {
  engine::SceneObject* bot = nullptr;
  engine::Vec3 raySource{0.f};
};

struct ActorSeams : engine::Subsystem {
  // ---- level settings (world) ----
  // Hard landings and heavy things falling on a player hurt. Default: true.
  engine::Seam<bool()> physicsVelocityDamage{"physicsVelocityDamage", [] { return true; }};

  // ---- button panel (actors) ----
  // The panel lets the player walk (not while the Siege shop is open).
  // Default: true; without a panel nothing else stops the player.
  engine::Seam<bool()> canWalk{"canWalk", [] { return true; }};
  // The health display shows this share of full health (0 to 1).
  engine::Seam<void(float share)> updateHealth{"updateHealth"};
  // Shows or hides the panel's PlayerInterface (hidden while dead).
  engine::Seam<void(bool shown)> showPlayerInterface{"showPlayerInterface"};
  // Hides the Siege message that the player waits to be brought back (UiButtons.SiegeRespawnMessage).
  engine::Seam<void()> hideSiegeRespawnMessage{"hideSiegeRespawnMessage"};
  // The parent of the weapon strip's entries (the panel's weaponsUi). Default: none, no strip.
  engine::Seam<engine::SceneObject*()> weaponStrip{"weaponStrip"};
  // The throw and drop buttons are shown while the weapon in hands may be thrown or dropped.
  engine::Seam<void(bool shown)> showThrowButton{"showThrowButton"};
  engine::Seam<void(bool shown)> showDropButton{"showDropButton"};
  // Shows or hides one of the buttons the weapon controller offers by what
  // the player looks at: "ResupplyButton", "ShopButton", "PickupButton",
  // "InteractButton".
  engine::Seam<void(std::string_view button, bool shown)> showPanelButton{"showPanelButton"};
  engine::Seam<void(const std::string& label)> setInteractLabel{"setInteractLabel"};
  // The interact button was pressed within the last two physics steps. Default: false.
  engine::Seam<bool()> interacted{"interacted"};
  // The hit marker shows, in this colour.
  engine::Seam<void(engine::Color color)> showHitMarker{"showHitMarker"};

  // ---- building tool (world) ----
  // The tool's ghost may become a block now. Default: false.
  engine::Seam<bool()> canBuild{"canBuild"};
  // Builds one block; a zero pose means the ghost's.
  engine::Seam<void(engine::Vec3 position, engine::Quat rotation)> build{"build"};

  // ---- hands sway (actors) ----
  // A procedural kick of the hands at a shot.
  engine::Seam<void(const WeaponRecoil& recoil)> applyHandRecoil{"applyHandRecoil"};

  // ---- vehicles and projectiles (actors) ----
  // The local player asks to enter the vehicle it looks at (the Vehicle on it or its parents).
  engine::Seam<void(engine::SceneObject& vehicle)> enterVehicle{"enterVehicle"};
  // Host: the player whose shot or throw made the projectile (its Throwable's or Rocket's owner).
  engine::Seam<void(engine::SceneObject& projectile, uint64_t clientId)> setProjectileOwner{"setProjectileOwner"};

  // ---- game-mode rules (modes) ----
  // The local player's starting inventory, built when the inventory wakes.
  // Not installed: the inventory builds Demolition's itself
  // (PlayerInventory::DemolitionLoadout). It lives here rather than with the
  // other rules in Seams() because common/ may not know the actors' types.
  engine::Seam<std::vector<InventoryItem>()> getLoadout{"getLoadout"};

  // ---- weapon controller (actors) ----
  // The fire button is pressed (WeaponController.OnShootButtonDown).
  engine::Seam<void()> onShootButtonDown{"onShootButtonDown"};
  // The fire button is let go, so that no shot keeps firing.
  engine::Seam<void()> onShootButtonUp{"onShootButtonUp"};
  // The weapon controller's non-positional audio source. Default: none.
  engine::Seam<engine::audio::AudioSource*()> flatAudioSource{"flatAudioSource"};
  // The local weapon controller's catalogue. Default: none (an empty catalogue).
  engine::Seam<const std::vector<WeaponPtr>*()> weapons{"weapons"};
  // Shows the first-person models of the named weapon and hides the others.
  engine::Seam<void(const std::string& name)> updateViewmodel{"updateViewmodel"};
  // Reloads the weapon in hands (the inventory's automatic reload).
  engine::Seam<void()> reload{"reload"};

  // ---- inventory (actors) ----
  // The weapon in hands is selected again (after a respawn).
  engine::Seam<void()> reselectWeaponInHands{"reselectWeaponInHands"};
  // ObjectGrabbing lets go of what it holds.
  engine::Seam<void()> dropGrabbedObject{"dropGrabbedObject"};
  // A kill in Deathmatch refills the player's ammunition (PlayerInventory.KillReward).
  engine::Seam<void()> killReward{"killReward"};

  // ---- vehicles (actors) ----
  // The player leaves the vehicle (PlayerController.OnExitVehicle); the panel
  // then shows the on-foot controls.
  engine::Seam<void()> exitVehicle{"exitVehicle"};
  // The player's vehicle is resupplied by the host (Vehicle.VehicleResupply_ServerRpc).
  engine::Seam<void()> vehicleResupply{"vehicleResupply"};
  // The selected rocket-truck launcher (BallisticMissileLauncher.Selected), if
  // any, fires at `target` after `timer` seconds, or takes `target` and the
  // remote-launch switch. Absent: nothing is selected.
  engine::Seam<void(engine::Vec3 target, int timer)> launchMissiles{"launchMissiles"};
  engine::Seam<void(engine::Vec3 target, bool remoteLaunch)> setMissileTarget{"setMissileTarget"};
  // What a ramming vehicle passes over: a ragdoll's part, an explosive
  // charge, a rocket (each on the object or its parents). Default: false.
  engine::Seam<bool(engine::SceneObject& object)> isRagdollPart{"isRagdollPart",
                                                                [](engine::SceneObject&) { return false; }};
  engine::Seam<bool(engine::SceneObject& object)> isExplosiveCharge{"isExplosiveCharge",
                                                                    [](engine::SceneObject&) { return false; }};
  engine::Seam<bool(engine::SceneObject& object)> isRocket{"isRocket", [](engine::SceneObject&) { return false; }};
  // The object belongs to a voxel model, which a ram breaks. Default: false.
  engine::Seam<bool(engine::SceneObject& object)> isVoxelModelPart{"isVoxelModelPart",
                                                                   [](engine::SceneObject&) { return false; }};
  // The learning driver's pedals and stick for the vehicle. Default: all released.
  engine::Seam<VehicleDriverInput(engine::SceneObject& vehicle)> learningDriver{
      "learningDriver", [](engine::SceneObject&) { return VehicleDriverInput{}; }};

  // ---- bots (actors) ----
  // Every live bot, in the bots' own order. Default: none.
  engine::Seam<std::vector<AimAssistTarget>()> aimAssistTargets{"aimAssistTargets"};

  // This peer's table.
  static ActorSeams& Get() { return engine::Runtime::Get().System<ActorSeams>(); }
};
