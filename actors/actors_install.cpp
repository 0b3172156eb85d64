#include "actors/actors_install.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "actors/actor_seams.h"
#include "actors/network_player.h"
#include "actors/object_grabbing.h"
#include "actors/player_controller.h"
#include "actors/player_inventory.h"
#include "actors/weapon_controller.h"
#include "common/game_seams.h"
#include "platform/scene/scene_object.h"
#include "world/world_seams.h"

using namespace engine;

void InstallActorsSeams() {
  ActorSeams& actors = ActorSeams::Get();
  // The weapon controller and the inventory of the local player.
  actors.weapons.Install([]() -> const std::vector<WeaponPtr>* {
    WeaponController* controller = WeaponController::instance.get();
    return controller ? &controller->weapons : nullptr;
  });
  actors.updateViewmodel.Install([](const std::string& name) {
    if (WeaponController* controller = WeaponController::instance.get()) controller->UpdateViewmodel(name);
  });
  actors.reselectWeaponInHands.Install([] {
    if (PlayerInventory* inventory = PlayerInventory::instance.get())
      inventory->SelectWeapon(inventory->selctedWeaponid, false);
  });
  actors.dropGrabbedObject.Install([] {
    PlayerController* body = PlayerController::instance.get();
    if (auto* grabbing = body ? body->GetComponent<ObjectGrabbing>() : nullptr) grabbing->ReleaseHeldObject();
  });

  // The host takes from a client only hits the weapon in its avatar's hands makes.
  WorldSeams::Get().clientHitSources.Install([](uint64_t clientId) -> std::optional<std::vector<ClientHitSource>> {
    const NetworkPlayer* avatar = NetworkPlayer::OfClient(clientId);
    const WeaponController* controller = WeaponController::instance.get();
    if (!avatar || !controller) return std::nullopt;
    const std::string held = avatar->holdingWeapon.Value().ToString();
    std::vector<ClientHitSource> sources;
    for (const WeaponPtr& w : controller->weapons) {
      if (!w || w->name != held) continue;
      // Twice a shot's points: two of the client's frames may fall in one of the host's.
      const int points = std::max({1, w->HitPointsCount, w->shotgunPellets});
      sources.push_back(ClientHitSource{w->DestructionVoxelSize, w->DestructionRadius, 2 * points});
    }
    return sources;
  });
  WorldSeams::Get().isPlayer.Install(
      [](SceneObject& object) { return object.GetComponent<NetworkPlayer>() != nullptr; });

  GameSeams& game = Seams();
  game.playerLoaded += [](uint64_t clientId) {
    if (NetworkPlayer* avatar = NetworkPlayer::OfClient(clientId)) avatar->PlayerLoaded = true;
  };
}
