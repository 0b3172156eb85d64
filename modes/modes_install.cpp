#include "modes/modes_install.h"

#include "modes/gamemode_manager.h"
#include "world/world_seams.h"

void InstallModesSeams() {
  // The host asks this of every client's damage to another player's avatar,
  // so that a modified client cannot hurt players where the mode forbids it.
  WorldSeams::Get().pvpAllowed.Install(&GamemodeManager::pvpAllowed);
}
