#include "actors/actors_install.h"

#include "actors/actor_seams.h"
#include "actors/network_player.h"
#include "actors/object_grabbing.h"
#include "actors/player_controller.h"
#include "actors/player_inventory.h"
#include "actors/weapon_controller.h"
#include "common/game_seams.h"
#include "platform/audio/audio_source.h"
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
  actors.reload.Install([] {
    if (WeaponController* controller = WeaponController::instance.get()) controller->Reload();
  });
  actors.onShootButtonUp.Install([] {
    if (WeaponController* controller = WeaponController::instance.get()) controller->OnShootButtonUp();
  });
  actors.flatAudioSource.Install([]() -> audio::AudioSource* {
    WeaponController* controller = WeaponController::instance.get();
    return controller ? controller->flatAudioSource.get() : nullptr;
  });
  actors.reselectWeaponInHands.Install([] {
    if (PlayerInventory* inventory = PlayerInventory::instance.get())
      inventory->SelectWeapon(inventory->selctedWeaponid, false);
  });
  // The avatar's Deathmatch reward (the inventory includes the avatar, so the avatar cannot include it).
  actors.killReward.Install([] {
    if (PlayerInventory* inventory = PlayerInventory::instance.get()) inventory->KillReward();
  });
  actors.dropGrabbedObject.Install([] {
    PlayerController* body = PlayerController::instance.get();
    if (auto* grabbing = body ? body->GetComponent<ObjectGrabbing>() : nullptr) grabbing->ReleaseHeldObject();
  });

  WorldSeams::Get().isPlayer.Install(
      [](SceneObject& object) { return object.GetComponent<NetworkPlayer>() != nullptr; });

  GameSeams& game = Seams();
  game.playerLoaded += [](uint64_t clientId) {
    if (NetworkPlayer* avatar = NetworkPlayer::OfClient(clientId)) avatar->PlayerLoaded = true;
  };
  game.playerDisconnected += [](uint64_t clientId) { NetworkPlayer::PlayerDisconnected(clientId); };
}
