/*
 * Describes the built-in maps twice: as catalogue entries with their mode flags, and as scenes
 * registered with the functions that build them. Both lists use the same build indexes, so a new
 * map needs an entry in each for its index to lead to a scene.
 */
#include "content/maps/maps.h"

#include <memory>

#include "actors/player_controller.h"
#include "platform/render/camera.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"

namespace content {

Maps BuiltInMaps() {
  auto bigHouse = std::make_shared<Map>("Big House", kBigHouseScene, nullptr, false, false, 0);
  bigHouse->gm_Siege = true;
  auto arena = std::make_shared<Map>("PvP Arena", kPvpArenaScene, nullptr, false, false, 0);
  arena->gm_Demolition = false;
  arena->gm_Deathmatch = true;
  auto flat = std::make_shared<Map>("Flat", kFlatScene, nullptr, false, false, 0);
  flat->gm_Demolition = false;
  flat->gm_Building = true;
  Maps catalogue;
  catalogue.AllMaps = {bigHouse, arena, flat};
  return catalogue;
}

void ShowThroughIconCamera() {
  // Each half is skipped when its object is absent, so a scene without a player body still
  // switches to its icon camera.
  if (PlayerController* body = PlayerController::instance.get()) body->gameObject().SetActive(false);
  if (engine::SceneObject* icon = engine::SceneObject::Find("ScreenshotCamera"))
    if (auto* camera = icon->GetComponent<engine::render::Camera>()) camera->SetEnabled(true);
}

void InstallMaps() {
  using engine::SceneManager;
  SceneManager::Register(kBigHouseScene, "Big House", maps::BuildBigHouse);
  SceneManager::Register(kPvpArenaScene, "PvP Arena", maps::BuildPvpArena);
  SceneManager::Register(kFlatScene, "Flat", maps::BuildFlat);
}

}  // namespace content
