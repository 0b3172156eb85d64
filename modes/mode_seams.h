#pragma once
// Where the game-mode rules reach the parts they drive that are built after
// them or beside them: the Siege wave loop and supplies, the hidden
// encounter, the level settings' bot flag, the avatars' death and the button
// panel's Siege displays.
//
// Queries and commands are Seams, installed once, whose call with nothing
// installed returns the default written beside it; the comment of every
// group names the part that fills it.
//
// One table per peer, made fresh with its runtime.
#include <string>

#include "common/damage_data.h"
#include "platform/core/math.h"
#include "platform/core/seam.h"
#include "platform/scene/object.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/text.h"

class NetworkPlayer;
namespace engine {
struct Template;
}

// The button panel's Siege displays; any of them may be missing.
struct SiegeHud {
  engine::Ref<engine::ui::Text> title;
  engine::Ref<engine::SceneObject> lossScreen;
  engine::Ref<engine::ui::Text> lossReason;
  engine::Ref<engine::ui::Text> lossWave;
  // The notice that a dead player returns at the next wave.
  engine::Ref<engine::SceneObject> respawnMessage;
};

struct ModeSeams : engine::Subsystem {
  // ---- Siege waves and supplies (modes) ----
  // Host: every player is ready; the wave loop starts (once, however often this is called).
  engine::Seam<void()> siegeBegin{"siegeBegin"};
  // The index of the current wave, from 0. Default: 0.
  engine::Seam<int()> siegeWaveCount{"siegeWaveCount"};
  // The object of the defended supply store. Default: none.
  engine::Seam<engine::SceneObject*()> siegeMainSupplies{"siegeMainSupplies"};

  // ---- hidden encounter (modes) ----
  // A single-player game scene has woken: the encounter's timer starts.
  engine::Seam<void()> startEncounterTimer{"startEncounterTimer"};

  // ---- level settings (world) ----
  // The level's own bot flag. Absent: the flag the map's builder set on the manager.
  engine::Seam<bool()> levelAiEnabled{"levelAiEnabled"};

  // ---- avatars (actors) ----
  // Host: the avatar's owner's local player dies (the avatar's kill call to its owner).
  engine::Seam<void(NetworkPlayer& avatar)> killAvatar{"killAvatar"};

  // ---- button panel (actors) ----
  // The loaded scene's Siege displays. Default: none, so nothing is shown.
  engine::Seam<SiegeHud()> siegeHud{"siegeHud"};

  // ---- ragdolls (actors) ----
  // A dead bot's body on this peer: a copy of `ragdoll` (none: no body) at the
  // pose, its bones copying `bot`'s, hit once by the last hit (its radius and
  // point, force 1). Default: nothing, so the body just goes.
  engine::Seam<void(const engine::Template* ragdoll, engine::SceneObject& bot, engine::Vec3 position,
                    engine::Quat rotation, float lastHitRadius, const HitInfo& lastHit)>
      botRagdoll{"botRagdoll"};

  // This peer's table.
  static ModeSeams& Get() { return engine::Runtime::Get().System<ModeSeams>(); }
};
