/*
 * Supplies the default answer of isPlayer: an object without its own NetworkObject is no player.
 */
#include "world/world_seams.h"

#include "platform/net/network_object.h"
#include "platform/scene/scene_object.h"

bool WorldSeams::DefaultIsPlayer(engine::SceneObject& object) {
  const auto* networkObject = object.GetComponent<engine::net::NetworkObject>();
  return networkObject && networkObject->IsPlayerObject();
}
