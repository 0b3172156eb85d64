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
#include "actors/ui_buttons.h"
#include "actors/vehicle.h"
#include "actors/weapon_controller.h"
#include "common/game_seams.h"
#include "platform/audio/audio_source.h"
#include "platform/physics/wheel_collider.h"
#include "platform/render/camera.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "world/building.h"
#include "world/world_seams.h"

using namespace engine;

namespace {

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
  game.deathmatchWeaponSelectionOpened.Install([] {
    const UiButtons* panel = UiButtons::instance.get();
    return panel && panel->DeathmatchWeaponSelectionOpened();
  });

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
  // The inventory wakes before the panel: it finds the strip in the scene's panel.
  actors.weaponStrip.Install([]() -> SceneObject* {
    UiButtons* panel = UiButtons::instance ? UiButtons::instance.get() : PanelOfLoadedScene();
    return panel ? panel->weaponsUi.get() : nullptr;
  });
  // No throw or drop button shows over a vehicle's controls.
  actors.showThrowButton.Install([](bool shown) {
    if (UiButtons* panel = UiButtons::instance.get())
      if (SceneObject* button = panel->ThrowButton.get()) button->SetActive(shown && !panel->vehicle);
  });
  actors.showDropButton.Install([](bool shown) {
    if (UiButtons* panel = UiButtons::instance.get())
      if (SceneObject* button = panel->DropWeaponButton.get()) button->SetActive(shown && !panel->vehicle);
  });
  // What the weapon controller offers by what the player looks at.
  actors.showPanelButton.Install([](std::string_view name, bool shown) {
    UiButtons* panel = UiButtons::instance.get();
    if (!panel) return;
    const UiButtons::ObjectRef* button = name == "ResupplyButton"   ? &panel->ResupplyButton
                                         : name == "ShopButton"     ? &panel->ShopButton
                                         : name == "PickupButton"   ? &panel->PickupButton
                                         : name == "InteractButton" ? &panel->InteractButton
                                                                    : nullptr;
    if (button && *button) (*button)->SetActive(shown);
  });
  actors.setInteractLabel.Install([](const std::string& label) {
    if (UiButtons* panel = UiButtons::instance.get())
      if (SceneObject* button = panel->InteractButton.get())
        if (auto* caption = button->GetComponentInChildren<ui::Text>(true)) caption->text = label;
  });
  actors.interacted.Install([] { return UiButtons::instance && UiButtons::instance->Interacted; });
  actors.showHitMarker.Install([](Color color) {
    UiButtons* panel = UiButtons::instance.get();
    SceneObject* marker = panel ? panel->HitMarker.get() : nullptr;
    if (!marker) return;
    marker->SetActive(true);
    if (auto* image = marker->GetComponentInChildren<ui::Image>(true)) image->color = color;
  });
  actors.onShootButtonDown.Install([] {
    if (WeaponController* weapon = WeaponController::instance.get()) weapon->OnShootButtonDown();
  });
}

}  // namespace

void InstallActorsSeams() {
  InstallPanelSeams();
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

  // The host takes from a client only hits the weapon in its avatar's hands or the vehicle it drives makes.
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
    // A driver's rams break plates too.
    for (const Ref<Vehicle>& vehicle : Vehicle::vehicles)
      if (vehicle && vehicle->isActiveAndEnabled() && vehicle->driver.get() == avatar)
        sources.push_back(ClientHitSource{vehicle->DamageDepth, vehicle->DamageRadius, 2 * Vehicle::kRamPoints});
    return sources;
  });
  WorldSeams::Get().isPlayer.Install(
      [](SceneObject& object) { return object.GetComponent<NetworkPlayer>() != nullptr; });

  // The block registry's joiner replay puts the joiner where the rules say.
  WorldSeams::Get().forcePlayerTeleport.Install([](uint64_t clientId, Vec3 position) {
    NetworkPlayer* avatar = NetworkPlayer::OfClient(clientId);
    if (!avatar || !avatar->IsSpawned()) return false;
    avatar->ForcePlayerTeleport_ClientRpc.To({clientId}, position);
    return true;
  });

  // Vehicles: the local player's entry, exit and resupply request.
  actors.enterVehicle.Install([](SceneObject& seen) {
    Vehicle* vehicle = Vehicle::Above(seen);
    if (!vehicle) return;
    if (vehicle->IsSpawned())
      vehicle->EnterVehicle_ServerRpc();
    else if (PlayerController* body = PlayerController::GetInstance())
      vehicle->EnterVehicle(*body);  // a vehicle outside the network: a local seat
  });
  actors.exitVehicle.Install([] {
    PlayerController* body = PlayerController::instance.get();
    if (Vehicle* vehicle = body ? body->vehicleIn.get() : nullptr) vehicle->OnExitVehicle(*body);
  });
  actors.vehicleResupply.Install([] {
    PlayerController* body = PlayerController::instance.get();
    if (Vehicle* vehicle = body ? body->vehicleIn.get() : nullptr; vehicle && vehicle->IsSpawned())
      vehicle->VehicleResupply_ServerRpc();
  });
  // A copy that is no real vehicle (the building tool's ghost) keeps neither the vehicle nor
  // its wheels, camera and sounds: it counts toward no limit, drives, films and plays nothing.
  WorldSeams::Get().stripVehicle.Install([](SceneObject& copy) {
    for (auto* v : copy.GetComponentsInChildren<Vehicle>(true)) Destroy(v);
    for (auto* w : copy.GetComponentsInChildren<physics::WheelCollider>(true)) Destroy(w);
    for (auto* c : copy.GetComponentsInChildren<render::Camera>(true)) Destroy(c);
    for (auto* a : copy.GetComponentsInChildren<audio::AudioSource>(true)) Destroy(a);
  });
  WorldSeams::Get().vehicleAbove.Install([](SceneObject& object) { return Vehicle::Above(object) != nullptr; });

  // The building tool reads the hands and drives the panel's building buttons; the hammer builds through it.
  WorldSeams::Get().itemInHands.Install([]() -> std::optional<std::string> {
    const PlayerInventory* inventory = PlayerInventory::instance.get();
    if (!inventory || !inventory->WeaponInHands) return std::nullopt;
    return inventory->WeaponInHands->Name();
  });
  WorldSeams::Get().toggleBuildingButtons.Install([](bool shown) {
    if (UiButtons* panel = UiButtons::instance.get()) panel->ToggleBuildingButtons(shown);
  });
  WorldSeams::Get().toggleStructureButtons.Install([](bool shown) {
    if (UiButtons* panel = UiButtons::instance.get()) {
      panel->ToggleDestroyButton(shown);
      panel->TogglePaintButton(shown);
    }
  });
  actors.canBuild.Install([] { return Building::instance && Building::instance->CanBuild(); });
  // The identity rotation is the hammer's zero: the ghost's pose.
  actors.build.Install([](Vec3 position, Quat rotation) {
    if (Building* building = Building::instance.get())
      building->Build(position, rotation == kQuatIdentity ? Vec3(0.f) : ToEuler(rotation));
  });

  GameSeams& game = Seams();
  game.playerLoaded += [](uint64_t clientId) {
    if (NetworkPlayer* avatar = NetworkPlayer::OfClient(clientId)) avatar->PlayerLoaded = true;
  };
  game.playerDisconnected += [](uint64_t clientId) { NetworkPlayer::PlayerDisconnected(clientId); };
}
