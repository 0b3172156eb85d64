// The weapon catalogue: names that travel between peers, the names behaviour
// compares with, one order from every build, lookups, projectiles not yet
// made, and the models and strip pictures made from it.
#include "content/weapons/weapon_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "actors/weapon_controller.h"
#include "common/network_string.h"
#include "content/weapons/weapon_models.h"
#include "platform/render/texture.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/log_capture.h"

using namespace engine;

namespace {

std::vector<std::string> Names(const std::vector<WeaponPtr>& weapons) {
  std::vector<std::string> out;
  for (const WeaponPtr& w : weapons) out.push_back(w->name);
  return out;
}

int OpaquePixels(const render::Texture& t) {
  int opaque = 0;
  for (size_t i = 3; i < t.pixels().size(); i += 4) opaque += t.pixels()[i] == 255;
  return opaque;
}

TEST(WeaponCatalogue, NamesAreUniqueFitTheHeldWeaponTextAndHoldEveryComparedName) {
  Runtime runtime;
  const std::vector<WeaponPtr> weapons = content::MakeWeaponCatalogue();
  std::set<std::string> seen;
  for (const WeaponPtr& w : weapons) {
    SCOPED_TRACE(w->name);
    EXPECT_TRUE(seen.insert(w->name).second) << "twice";
    EXPECT_LE(w->name.size(), FixedText<NetworkString::kWireSize>::kMaxBytes);
    EXPECT_EQ(NetworkString(w->name).ToString(), w->name);
  }
  for (const char* compared : {"BuildingHammer", "SledgeHammer", "Pistol", "Empty hands", "C4", "MLRS remote",
                               "Flamethrower", "FireExtinguisher"})
    EXPECT_TRUE(seen.count(compared)) << compared;
  // Every build makes the same list, in the same order.
  EXPECT_EQ(Names(content::MakeWeaponCatalogue()), Names(weapons));
  // Fresh records each time: one match's change stays in its own catalogue.
  EXPECT_NE(content::MakeWeaponCatalogue()[0].get(), weapons[0].get());
}

TEST(WeaponCatalogue, TheDisplayNameFallsBackToTheName) {
  Runtime runtime;
  WeaponController controller;
  controller.weapons = content::MakeWeaponCatalogue();
  EXPECT_EQ(controller.GetWeaponData("H5")->GetDisplayName(), "Grenade");
  EXPECT_EQ(controller.GetWeaponData("Pistol")->GetDisplayName(), "Pistol");
}

TEST(WeaponCatalogue, LookupsAreExactAndFindTheFirstOfEqualNames) {
  Runtime runtime;
  WeaponController controller;
  for (const char* name : {"Pistol", "pistol", "Pistol"}) {
    controller.weapons.push_back(std::make_shared<WeaponData>());
    controller.weapons.back()->name = name;
  }
  const std::vector<WeaponPtr>& w = controller.weapons;
  struct Case {
    const char* name;
    const WeaponData* found;
  };
  const Case cases[] = {{"Pistol", w[0].get()}, {"pistol", w[1].get()}, {"PISTOL", nullptr}, {"", nullptr}};
  for (const Case& c : cases) EXPECT_EQ(controller.GetWeaponData(c.name).get(), c.found) << c.name;
  // The second of two equal names is reachable by its index only.
  EXPECT_EQ(controller.IndexOf(w[2].get()), 2);
  EXPECT_EQ(controller.AtIndex(2), w[2]);
  for (int bad : {-1, 3, 99}) EXPECT_EQ(controller.AtIndex(bad), nullptr) << bad;
}

TEST(WeaponCatalogue, AProjectileNotMadeYetSpawnsNothingAndIsToldOnce) {
  Runtime runtime;
  engine::testing::LogCapture log;
  const std::vector<WeaponPtr> weapons = content::MakeWeaponCatalogue();
  WeaponController controller;
  controller.weapons = weapons;
  const WeaponPtr rpg = controller.GetWeaponData("RPG");
  ASSERT_TRUE(rpg->HasProjectile());
  EXPECT_EQ(rpg->ProjectileTemplate(), nullptr);
  EXPECT_EQ(rpg->ProjectileTemplate(), nullptr);
  EXPECT_EQ(log.Count("Projectiles/Rocket"), 1);
  // Once it is installed, it is found.
  Resources::Register("Projectiles/Rocket", [](SceneObject&) {});
  EXPECT_NE(rpg->ProjectileTemplate(), nullptr);
  // Hit scan weapons name none.
  EXPECT_FALSE(controller.GetWeaponData("Pistol")->HasProjectile());
  EXPECT_EQ(controller.GetWeaponData("Pistol")->ProjectileTemplate(), nullptr);
}

TEST(WeaponCatalogue, EveryWeaponHasAModelAStripPictureAndGunsAMuzzle) {
  Runtime runtime;
  const std::vector<WeaponPtr> weapons = content::MakeWeaponCatalogue();
  SceneObject* hands = SceneObject::Create("Hands");
  content::AttachViewModels(weapons, *hands);
  for (const WeaponPtr& w : weapons) {
    SCOPED_TRACE(w->name);
    ASSERT_TRUE(w->HudImage);
    ASSERT_TRUE(w->ViewModel);
    EXPECT_FALSE(w->ViewModel->activeSelf());
    if (w->name == "Empty hands") {
      EXPECT_EQ(OpaquePixels(*w->HudImage), 0);
      continue;
    }
    // A side view fills a fair part of its picture, and leaves a margin.
    const int opaque = OpaquePixels(*w->HudImage);
    EXPECT_GT(opaque, 150);
    EXPECT_LT(opaque, w->HudImage->width() * w->HudImage->height() * 3 / 4);
    EXPECT_GT(w->ViewModel->transform().childCount(), 0);
    const bool gun = !w->melee && !w->Throwable && w->name != "MLRS remote" && w->name != "BuildingHammer";
    EXPECT_EQ(bool(w->Muzzle), gun);
    if (w->Muzzle) EXPECT_EQ(w->Muzzle->transform().parent(), &w->ViewModel->transform());
  }
}

}  // namespace
