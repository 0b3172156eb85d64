#pragma once
// Where the local player's body reaches the parts of the game that are built
// beside it or later: the level settings, the button panel, the weapon
// controller, the inventory and the player's networked avatar.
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
#include "platform/core/math.h"
#include "platform/core/seam.h"
#include "platform/scene/runtime.h"

class Damagable;
namespace engine::audio {
class AudioSource;
}
namespace engine::net {
class NetworkObject;
}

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

  // ---- weapon controller (actors) ----
  // The fire button is pressed (WeaponController.OnShootButtonDown).
  engine::Seam<void()> onShootButtonDown{"onShootButtonDown"};
  // The fire button is let go, so that no shot keeps firing.
  engine::Seam<void()> onShootButtonUp{"onShootButtonUp"};
  // The weapon controller's non-positional audio source. Default: none.
  engine::Seam<engine::audio::AudioSource*()> flatAudioSource{"flatAudioSource"};

  // ---- inventory (actors) ----
  // The weapon in hands is selected again (after a respawn).
  engine::Seam<void()> reselectWeaponInHands{"reselectWeaponInHands"};
  // ObjectGrabbing lets go of what it holds.
  engine::Seam<void()> dropGrabbedObject{"dropGrabbedObject"};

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

  // ---- the local player's networked avatar (actors) ----
  // This peer's avatar (its network object). Default: none.
  engine::Seam<engine::net::NetworkObject*()> localAvatar{"localAvatar"};
  // The avatar's damage receiver. Default: none.
  engine::Seam<Damagable*()> avatarDamagable{"avatarDamagable"};
  // The avatar's God flag: no damage reaches the body. Default: false.
  engine::Seam<bool()> avatarGod{"avatarGod"};
  // To the host, every physics step in multiplayer: the body's local move and its head's pitch
  // (the camera's local Euler x, 0 to 360).
  engine::Seam<void(engine::Vec3 velocity)> writeVelocity{"writeVelocity"};
  engine::Seam<void(float pitch)> writeSpineRotation{"writeSpineRotation"};
  // One footstep of this player, heard by every peer.
  engine::Seam<void()> playFootStep{"playFootStep"};
  // The player died (a silent death leaves no kill-feed line, score or ragdoll) or respawned at `point`.
  engine::Seam<void(bool silent)> playerDied{"playerDied"};
  engine::Seam<void(engine::Vec3 point)> playerRespawned{"playerRespawned"};
  // The flashlight was switched on or off.
  engine::Seam<void(bool on)> flashlight{"flashlight"};
  // The avatar's transform sync jumps to the body's new pose (keeping the avatar's own scale).
  engine::Seam<void(engine::Vec3 position, engine::Quat rotation)> teleportAvatar{"teleportAvatar"};

  // This peer's table.
  static ActorSeams& Get() { return engine::Runtime::Get().System<ActorSeams>(); }
};
