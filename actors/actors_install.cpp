#include "actors/actors_install.h"

#include "actors/actor_seams.h"
#include "actors/network_player.h"
#include "actors/object_grabbing.h"
#include "actors/player_controller.h"
#include "actors/player_inventory.h"
#include "actors/weapon_controller.h"
#include "common/game_seams.h"
#include "platform/audio/audio_source.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "platform/scene/scene_object.h"
#include "world/damagable.h"
#include "world/world_seams.h"

using namespace engine;

namespace {

// The body's calls go to the avatar this peer owns, when there is one.
template <class Fn>
void OnLocal(Fn&& fn) {
  if (NetworkPlayer* avatar = NetworkPlayer::Local()) fn(*avatar);
}

// Host: a newcomer sees the lamps that are already on (the state travels by
// one-shot calls only).
void SendLampsTo(uint64_t clientId) {
  net::NetworkManager* m = net::NetworkManager::current();
  if (!m || !m->IsHost() || clientId == net::kServerClientId) return;
  for (const Ref<NetworkPlayer>& avatar : NetworkPlayer::players)
    if (avatar && avatar->IsSpawned() && avatar->FlashlightOn()) avatar->Flaslight_ClientRpc.To({clientId}, true);
}

}  // namespace

void InstallActorsSeams() {
  ActorSeams& actors = ActorSeams::Get();
  actors.localAvatar.Install([]() -> net::NetworkObject* {
    NetworkPlayer* avatar = NetworkPlayer::Local();
    return avatar ? avatar->networkObject() : nullptr;
  });
  actors.avatarDamagable.Install([]() -> Damagable* {
    NetworkPlayer* avatar = NetworkPlayer::Local();
    return avatar ? avatar->GetComponent<Damagable>() : nullptr;
  });
  actors.avatarGod.Install([] {
    NetworkPlayer* avatar = NetworkPlayer::Local();
    return avatar && avatar->God;
  });
  actors.writeVelocity.Install([](Vec3 v) { OnLocal([&](NetworkPlayer& a) { a.WriteVelocity_ServerRpc(v); }); });
  actors.writeSpineRotation.Install(
      [](float pitch) { OnLocal([&](NetworkPlayer& a) { a.WriteSpineRotation_ServerRpc(pitch); }); });
  actors.playFootStep.Install([] { OnLocal([](NetworkPlayer& a) { a.PlayFootStep_ServerRpc(); }); });
  actors.flashlight.Install([](bool on) { OnLocal([&](NetworkPlayer& a) { a.Flaslight_ServerRpc(on); }); });
  actors.teleportAvatar.Install([](Vec3 position, Quat rotation) {
    OnLocal([&](NetworkPlayer& a) {
      if (auto* sync = a.GetComponent<net::NetworkTransform>())
        sync->Teleport(position, rotation, a.transform().localScale());
      else
        a.transform().SetPositionAndRotation(position, rotation);
    });
  });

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
  actors.dropGrabbedObject.Install([] {
    PlayerController* body = PlayerController::instance.get();
    if (auto* grabbing = body ? body->GetComponent<ObjectGrabbing>() : nullptr) grabbing->ReleaseHeldObject();
  });

  WorldSeams::Get().isPlayer.Install(
      [](SceneObject& object) { return object.GetComponent<NetworkPlayer>() != nullptr; });

  GameSeams& game = Seams();
  game.playerLoaded += [](uint64_t clientId) {
    if (NetworkPlayer* avatar = NetworkPlayer::OfClient(clientId)) avatar->PlayerLoaded = true;
    SendLampsTo(clientId);
  };
}
