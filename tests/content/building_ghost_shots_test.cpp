// The building tool's ghost drawn for real offscreen: with the hammer in
// hands and the view turned down, the see-through wall piece stands over the
// ground at the crosshair, the ground showing through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "actors/actors_install.h"
#include "actors/player_camera_control.h"
#include "actors/player_inventory.h"
#include "actors/weapon_controller.h"
#include "content/actors/local_player.h"
#include "content/building_tool.h"
#include "content/maps/map_scene.h"
#include "content/weapons/weapon_catalogue.h"
#include "content/world_content.h"
#include "modes/gamemode_manager.h"
#include "netgame/networking.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/renderer.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/png.h"
#include "tests/platform/render/offscreen.h"
#include "world/building.h"
#include "world/destruction_manager.h"
#include "world/player_build.h"

using namespace engine;

namespace {

void BuildScene() {
  content::maps::BuildGround("Ground", 100.f, Color(0.45f, 0.4f, 0.35f));
  content::maps::Spawnpoint(Vec3(0.f, content::kSpawnHeight, 0.f), 0.f);
  SceneObject* sun = SceneObject::Create("Sun");
  sun->AddComponent<render::Light>();
  sun->transform().SetRotation(Euler(50.f, 60.f, 0.f));
  content::maps::BuildDestructionManager();
  content::maps::BuildBuildingAndMenu();
  content::BuildLocalPlayer();
}

class BuildingGhostShot : public render_test::Offscreen {
 protected:
  // Demolition on a bare ground, the hammer in hands, the view 35 degrees down.
  void HammerInHands() {
    Networking::SetRunningSingleplayer(true);
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
    InstallActorsSeams();
    content::InstallWeapons();
    content::InstallWorld();
    content::InstallBuildingTool();
    SceneManager::Register(1, "Ghost", BuildScene);
    runtime->LoadSceneNow(1);
    runtime->RunFrames(30);
    PlayerInventory& inventory = *PlayerInventory::instance;
    for (size_t i = 0; i < inventory.items.size(); ++i)
      if (inventory.items[i]->Name() == Building::kHammerName) inventory.SelectWeapon(int(i), false);
    ASSERT_EQ(inventory.GetWeaponInHands(), Building::kHammerName);
    PlayerCameraControl::instance->rot.x = 35.f;
    runtime->RunFrames(5);
  }
};

TEST_F(BuildingGhostShot, TheSeeThroughGhostIsBlendedOverTheGroundAtTheCrosshair) {
  HammerInHands();
  Building& tool = *Building::instance;
  ASSERT_TRUE(tool.CanBuild());
  SceneObject& ghost = *tool.BuildGhost;

  const storage::Image seeThrough = Capture();
  storage::WritePng(std::filesystem::temp_directory_path() / "rubble-building-ghost.png", seeThrough);
  auto renderers = ghost.GetComponentsInChildren<render::Renderer>(true);
  ASSERT_FALSE(renderers.empty());
  for (auto* r : renderers) r->SetEnabled(false);
  const storage::Image bare = Capture();
  for (auto* r : renderers) r->SetEnabled(true);
  const Color see = tool.BuildAllow->color;
  tool.BuildAllow->color = Color(see.r, see.g, see.b, 1.f);
  const storage::Image opaque = Capture();
  tool.BuildAllow->color = see;

  // The crosshair's pixel and a few above it (the piece stands up from the
  // hit): greener than the bare ground, and between the ground and the
  // opaque ghost in every channel.
  for (const auto& [dx, dy] : {std::pair(0, 0), std::pair(-6, -4), std::pair(6, -12)}) {
    SCOPED_TRACE(Str(dx, " ", dy));
    const Pixel s = At(seeThrough, kWidth / 2 + dx, kHeight / 2 + dy);
    const Pixel g = At(bare, kWidth / 2 + dx, kHeight / 2 + dy);
    const Pixel o = At(opaque, kWidth / 2 + dx, kHeight / 2 + dy);
    EXPECT_GT(int(s[1]) - int(g[1]), 10);
    EXPECT_GT(int(s[1]), int(s[0]));
    int apart = 0;
    for (int c = 0; c < 3; ++c) {
      EXPECT_GE(int(s[size_t(c)]), std::min(int(g[size_t(c)]), int(o[size_t(c)])) - 3) << c;
      EXPECT_LE(int(s[size_t(c)]), std::max(int(g[size_t(c)]), int(o[size_t(c)])) + 3) << c;
      apart += std::abs(int(s[size_t(c)]) - int(o[size_t(c)]));
    }
    EXPECT_GT(apart, 20) << "drawn opaque";
  }
  // Most of the picture is the same ground.
  EXPECT_LT(ChangedPixels(seeThrough, bare), kWidth * kHeight / 2);
  EXPECT_GT(ChangedPixels(seeThrough, bare), 200);
}

TEST_F(BuildingGhostShot, TheHammersFireButtonPlacesAWallPieceAtTheGhost) {
  HammerInHands();
  Building& tool = *Building::instance;
  ASSERT_TRUE(tool.CanBuild());
  const Vec3 at = tool.BuildGhost->transform().position();
  const Quat turned = tool.BuildGhost->transform().rotation();
  ASSERT_TRUE(FindObjectsOfType<PlayerBuild>().empty());
  WeaponController::instance->OnShootButtonDown();
  runtime->RunFrames(2);
  WeaponController::instance->OnShootButtonUp();
  runtime->RunFrames(2);
  const auto pieces = FindObjectsOfType<PlayerBuild>();
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_LT(glm::length(pieces[0]->transform().position() - at), 1e-4f);
  EXPECT_GT(std::abs(glm::dot(pieces[0]->transform().rotation(), turned)), 1.f - 1e-5f);
  // A wall like any other: a registered structure, drawn in wood.
  EXPECT_TRUE(DestructionManager::structures().Find(&pieces[0]->gameObject()));
  // One press, one piece.
  runtime->RunFrames(10);
  EXPECT_EQ(FindObjectsOfType<PlayerBuild>().size(), 1u);
}

}  // namespace
