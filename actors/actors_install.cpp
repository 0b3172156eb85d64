#include "actors/actors_install.h"

#include "actors/actor_seams.h"
#include "actors/network_player.h"
#include "actors/ui_buttons.h"
#include "common/game_seams.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "platform/scene/scene.h"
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

// The panel of the scene being loaded or played, awake or not; never an earlier scene's.
UiButtons* PanelOfLoadedScene() {
  const Scene* scene = SceneManager::GetActiveScene();
  for (UiButtons* panel : FindObjectsOfType<UiButtons>(true))
    if (panel->gameObject().scene() == scene) return panel;
  return nullptr;
}

void InstallPanelSeams() {
  GameSeams& game = Seams();
  game.notify.Install([](const std::string& text, float seconds) {
    if (UiButtons* panel = UiButtons::instance.get()) panel->Notify(text, seconds);
  });
  game.showButtonPanelPart.Install([](std::string_view settingId, bool on) {
    UiButtons* panel = PanelOfLoadedScene();
    if (panel) panel->ShowSettingPart(settingId, on);
    return panel != nullptr;
  });
  game.unlockAndShowCursor.Install(UiButtons::UnlockAndShowCursor);
  game.lockAndHideCursor.Install(UiButtons::LockAndHideCursor);

  ActorSeams& actors = ActorSeams::Get();
  actors.canWalk.Install([] {
    const UiButtons* panel = UiButtons::instance.get();
    return !panel || panel->CanWalk();
  });
  actors.updateHealth.Install([](float share) {
    if (UiButtons* panel = UiButtons::instance.get()) panel->UpdateHealth(share);
  });
  actors.showPlayerInterface.Install([](bool shown) {
    if (UiButtons* panel = UiButtons::instance.get())
      if (SceneObject* ui = panel->PlayerInterface.get()) ui->SetActive(shown);
  });
}

}  // namespace

void InstallActorsSeams() {
  InstallPanelSeams();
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

  WorldSeams::Get().isPlayer.Install(
      [](SceneObject& object) { return object.GetComponent<NetworkPlayer>() != nullptr; });

  GameSeams& game = Seams();
  game.playerLoaded += [](uint64_t clientId) {
    if (NetworkPlayer* avatar = NetworkPlayer::OfClient(clientId)) avatar->PlayerLoaded = true;
    SendLampsTo(clientId);
  };
}
