#pragma once
// One peer with the game's local player (its weapon controller, catalogue
// and inventory), a weapon strip and an ammunition text, in a single-player
// game; the loadout starts empty unless a test asks for Demolition's.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "actors/actor_seams.h"
#include "actors/actors_install.h"
#include "actors/player_inventory.h"
#include "actors/weapon_controller.h"
#include "content/actors/local_player.h"
#include "content/maps/map_scene.h"
#include "content/weapons/weapon_catalogue.h"
#include "modes/gamemode_manager.h"
#include "netgame/networking.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/render/screen.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/text.h"
#include "world/damagable.h"

namespace inventory_test {

using namespace engine;

// (name, magazine, reserve)
using Held = std::tuple<std::string, int, int>;

// What a shot reached of the target ahead of the player.
class DamageLog : public Component {
 public:
  std::vector<DamageData> hits;
  void Awake() override {
    GetComponent<Damagable>()->onDamaged += [this](const DamageData& d) { hits.push_back(d); };
  }
};

inline void BuildScene() {
  content::maps::BuildGround("Ground", 100.f, Color::Gray());
  content::maps::Spawnpoint(Vec3(0.f, content::kSpawnHeight, 0.f), 0.f);
  // A damage receiver the player faces, within a melee swing's reach of the eyes.
  SceneObject* target = SceneObject::Create("Target");
  target->transform().SetPosition(Vec3(0.f, 1.6f, 1.5f));
  target->AddComponent<physics::BoxCollider>(Vec3(4.f, 4.f, 0.2f));
  target->AddComponent<Damagable>();
  target->AddComponent<DamageLog>();
  content::BuildLocalPlayer();
  content::maps::BuildGameCanvas();
  SceneObject* canvas = ui::DefaultControls::CreateCanvas("Hud", 0, Vec2(1280.f, 720.f));
  ui::DefaultControls::CreateRect(canvas, "Strip", Vec2(600.f, 80.f));
  ui::DefaultControls::CreateText(canvas, "Ammo", "");
}

class InventoryTest : public ::testing::Test {
 protected:
  explicit InventoryTest(bool demolitionLoadout = false) {
    Networking::SetRunningSingleplayer(true);
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
    render::Screen::SetResolution(1280, 720, false);
    InstallActorsSeams();
    content::InstallWeapons();
    ActorSeams& seams = ActorSeams::Get();
    if (!demolitionLoadout) seams.getLoadout.Install([] { return std::vector<InventoryItem>(); });
    // This scene's strip has no button panel around it.
    seams.weaponStrip.Uninstall();
    seams.weaponStrip.Install([] { return SceneObject::Find("Strip"); });
    SceneManager::Register(1, "Inventory", BuildScene);
    runtime.LoadSceneNow(1);
    Inv().AmmoText = SceneObject::Find("Ammo")->GetComponent<ui::Text>();
    runtime.RunFrames(2);
  }
  ~InventoryTest() override { GamemodeManager::CurrentGamemode = Gamemode::Demolition; }

  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = 0.02f;
    return o;
  }
  static PlayerInventory& Inv() { return *PlayerInventory::instance; }
  static WeaponController& Controller() { return *WeaponController::instance; }
  // Carries exactly these, the one at `select` in hands.
  static void Carry(const std::vector<Held>& held, int select = 0) {
    PlayerInventory& inv = Inv();
    inv.items.clear();
    for (const auto& [name, ammo, reserve] : held) {
      WeaponPtr weapon = Controller().GetWeaponData(name);
      EXPECT_TRUE(weapon) << name;
      inv.items.push_back(std::make_shared<InventoryItem>(weapon, ammo, reserve));
    }
    inv.SelectWeapon(select, false);
  }
  static std::vector<Held> Carried() {
    std::vector<Held> out;
    for (const ItemPtr& item : Inv().items) out.emplace_back(item->Name(), item->Ammo, item->ReserveAmmo);
    return out;
  }
  static std::string AmmoText() { return Inv().AmmoText->text; }
  static Transform& Strip() { return SceneObject::Find("Strip")->transform(); }
  static std::vector<DamageData>& TargetHits() { return SceneObject::Find("Target")->GetComponent<DamageLog>()->hits; }

  Runtime runtime{Options()};
};

}  // namespace inventory_test
