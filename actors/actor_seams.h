#pragma once
// Where the local player's body reaches the parts of the game that are built
// beside it or later: the level settings, the button panel, the weapon
// controller, the inventory, the player's networked avatar and the bots.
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
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/seam.h"
#include "platform/scene/runtime.h"

class Damagable;
namespace engine {
class SceneObject;
}
namespace engine::audio {
class AudioSource;
}
namespace engine::net {
class NetworkObject;
}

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

  // ---- weapon controller (actors) ----
  // The fire button is let go, so that no shot keeps firing.
  engine::Seam<void()> onShootButtonUp{"onShootButtonUp"};
  // The weapon controller's non-positional audio source. Default: none.
  engine::Seam<engine::audio::AudioSource*()> flatAudioSource{"flatAudioSource"};
  // The name of the selected weapon (the aim assist lets go of the building hammer). Default: "".
  engine::Seam<std::string()> selectedWeaponName{"selectedWeaponName"};

  // ---- inventory (actors) ----
  // The weapon in hands is selected again (after a respawn).
  engine::Seam<void()> reselectWeaponInHands{"reselectWeaponInHands"};
  // ObjectGrabbing lets go of what it holds.
  engine::Seam<void()> dropGrabbedObject{"dropGrabbedObject"};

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

  // ---- bots (actors) ----
  // Every live bot, in the bots' own order. Default: none.
  engine::Seam<std::vector<AimAssistTarget>()> aimAssistTargets{"aimAssistTargets"};

  // This peer's table.
  static ActorSeams& Get() { return engine::Runtime::Get().System<ActorSeams>(); }
};
