#include "modes/modes_install.h"

#include "modes/ai_base.h"
#include "modes/gamemode_manager.h"
#include "platform/scene/scene_object.h"
#include "world/world_seams.h"

void InstallModesSeams() {
  // The host asks this of every client's damage to another player's avatar,
  // so that a modified client cannot hurt players where the mode forbids it.
  WorldSeams& world = WorldSeams::Get();
  world.pvpAllowed.Install(&GamemodeManager::pvpAllowed);
  world.isAi.Install([](engine::SceneObject& object) { return object.GetComponentInParent<AiBase>() != nullptr; });
}
