/*
 * Destroys its whole object, not just this component, on a mode mismatch.
 */
#include "modes/gamemode_object.h"

#include "platform/scene/scene_object.h"

void GamemodeObject::Awake() {
  if (CurrentGamemode == Gamemode::Building || gamemode == CurrentGamemode) return;
  engine::Destroy(&gameObject());
}
