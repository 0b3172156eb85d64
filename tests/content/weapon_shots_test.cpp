// Weapons drawn for real offscreen: the first-person model of the weapon in
// hands, and a weapon lying on the ground ahead.
#include <gtest/gtest.h>

#include <cstdlib>

#include "actors/actors_install.h"
#include "actors/inventory_world_item.h"
#include "actors/player_inventory.h"
#include "actors/weapon_controller.h"
#include "content/actors/local_player.h"
#include "content/maps/map_scene.h"
#include "content/weapons/weapon_catalogue.h"
#include "modes/gamemode_manager.h"
#include "netgame/networking.h"
#include "platform/render/light.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "tests/platform/render/offscreen.h"

using namespace engine;

namespace {

// Runs inside LoadSceneNow as the registered builder. The RPG lies 3 m along +z from a spawn point
// with no turn, so the player faces it from the first frame and the test never has to aim.
void BuildScene() {
  content::maps::BuildGround("Ground", 100.f, Color(0.4f, 0.5f, 0.3f));
  content::maps::Spawnpoint(Vec3(0.f, content::kSpawnHeight, 0.f), 0.f);
  SceneObject* sun = SceneObject::Create("Sun");
  sun->AddComponent<render::Light>();
  sun->transform().SetRotation(Euler(50.f, 60.f, 0.f));
  content::PlaceWorldItem("RPG", Vec3(0.f, 0.1f, 3.f), 90.f);
  content::BuildLocalPlayer();
}

class WeaponShotTest : public render_test::Offscreen {
 protected:
  // What `object` adds to the picture.
  int Shows(SceneObject& object) {
    // Two captures, one with the object and one without, are compared by changed pixels, so
    // whatever else differs between them counts too. The object is switched back on so that the
    // next measurement starts from the same scene.
    const storage::Image with = Capture();
    object.SetActive(false);
    const storage::Image without = Capture();
    object.SetActive(true);
    return ChangedPixels(with, without);
  }
};

TEST_F(WeaponShotTest, TheWeaponInHandsAndAWeaponLyingAheadAreDrawn) {
  Networking::SetRunningSingleplayer(true);
  GamemodeManager::CurrentGamemode = Gamemode::Demolition;
  InstallActorsSeams();
  content::InstallWeapons();
  SceneManager::Register(1, "Weapons", BuildScene);
  runtime->LoadSceneNow(1);
  runtime->RunFrames(30);

  PlayerInventory& inventory = *PlayerInventory::instance;
  for (const char* name : {"Pistol", "AssaultRifle", "SledgeHammer"}) {
    SCOPED_TRACE(name);
    // Items are matched by name, so their order in the inventory does not matter. A missing weapon
    // selects nothing and is caught by the assertion on the weapon in hands.
    for (size_t i = 0; i < inventory.items.size(); ++i)
      if (inventory.items[i]->Name() == name) inventory.SelectWeapon(int(i), false);
    ASSERT_EQ(inventory.GetWeaponInHands(), name);
    SceneObject* model = WeaponController::instance->GetWeaponData(name)->ViewModel.get();
    ASSERT_TRUE(model && model->activeInHierarchy());
    EXPECT_GT(Shows(*model), 60);
  }
  InventoryWorldItem* item = FindObjectOfType<InventoryWorldItem>();
  ASSERT_NE(item, nullptr);
  // The item is a few metres off, so it needs fewer changed pixels than a model held at the
  // camera.
  EXPECT_GT(Shows(item->gameObject()), 20);
}

}  // namespace
