// The weapon controller on the local player in a single-player game: the
// shot gate, the pace of held fire, pellets, melee, reloads by magazine and
// by shell, throws, and the catalogue against the damage relay's limits.
#include "actors/weapon_controller.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "actors/actor_seams.h"
#include "actors/inventory_world_item.h"
#include "actors/joystick.h"
#include "actors/player_inventory.h"
#include "actors/touch_finger.h"
#include "content/weapons/weapon_catalogue.h"
#include "inventory_test_support.h"
#include "platform/anim/animator.h"
#include "platform/net/network_object.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "world/destruction_manager.h"

using namespace engine;
using inventory_test::InventoryTest;

namespace {

// Calls the static gate with plain values, so no scene is needed. The 0.9 and 0.89 rows hold the
// Take threshold from both sides: 0.9 already fires, 0.89 does not. A pellet weapon with rounds
// may fire out of Reload as early as 0.2, while a magazine weapon is held back even at 0.95.
TEST(ShotGate, TheHandsStateTheMagazineAndRunningDecide) {
  struct Case {
    const char* what;
    const char* tag;
    float normalizedTime;
    int pellets;
    bool melee;
    int ammo;
    bool customSpend;
    bool running;
    bool fires;
  };
  const Case cases[] = {
      {"ready with a round", "Take", 0.9f, 0, false, 1, false, false, true},
      {"hands not up yet", "Take", 0.89f, 0, false, 1, false, false, false},
      {"an empty magazine", "Take", 1.f, 0, false, 0, false, false, false},
      {"melee needs no round", "Take", 1.f, 0, true, 0, false, false, true},
      {"an add-on spends for it", "Take", 1.f, 0, false, 0, true, false, true},
      {"running", "Take", 1.f, 0, false, 1, false, true, false},
      {"running with a melee weapon", "Take", 1.f, 0, true, 0, false, true, false},
      {"a pellet weapon cuts its reload short", "Reload", 0.2f, 8, false, 2, false, false, true},
      {"a magazine weapon waits for its reload", "Reload", 0.95f, 0, false, 2, false, false, false},
      {"an untagged state (a shot)", "", 1.f, 0, false, 5, false, false, false},
  };
  for (const Case& c : cases) {
    WeaponData w;
    w.shotgunPellets = c.pellets;
    w.melee = c.melee;
    w.CustomAmmunitionSpend = c.customSpend;
    EXPECT_EQ(WeaponController::ShotAllowed(c.tag, c.normalizedTime, w, c.ammo, c.running), c.fires) << c.what;
  }
}

// Refill returns the new magazine and reserve as a pair. With 12 of 30 loaded and 90 in reserve it
// moves 18, giving 30 and 72; with 5 and 10 it can move only 10, giving 15 and 0. An endless
// supply leaves the reserve number alone but still loads no more than it holds, so 5 and 10 become
// 15 and 10.
TEST(MagazineReload, TakesWhatTheReserveHas) {
  struct Case {
    int ammo, reserve, max;
    bool infinite;
    std::pair<int, int> after;
  };
  const Case cases[] = {
      {12, 90, 30, false, {30, 72}}, {5, 10, 30, false, {15, 0}}, {0, 30, 30, false, {30, 0}},
      {12, 90, 30, true, {30, 90}},  {5, 10, 30, true, {15, 10}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WeaponController::Refill(c.ammo, c.reserve, c.max, c.infinite), c.after)
        << c.ammo << "/" << c.reserve << " of " << c.max;
}

TEST(WeaponCatalogueAndRelay, EveryHitFitsTheHostsLimits) {
  Runtime runtime;
  SceneObject* holder = SceneObject::Create("Destruction");
  auto* limits = holder->AddComponent<DestructionManager>();
  for (const WeaponPtr& w : content::MakeWeaponCatalogue()) {
    SCOPED_TRACE(w->name);
    // Only hit scan reaches plates from a shot; a grain of 0 destroys nothing.
    if (w->customDamageLogic || (w->HasProjectile() && !w->Throwable) || w->DestructionVoxelSize == 0.f) continue;
    // Counts the hits one attack can send: a pellet weapon one per pellet, a melee weapon one per
    // hit point, and at least one for a plain gun, whose pellet count may be 0.
    const int points = std::max({1, w->shotgunPellets, w->melee ? w->HitPointsCount : 1});
    // A quarter of the frame's allowance, so four such attacks arriving in one frame still fit
    // within it.
    EXPECT_LE(points, limits->MaxNetHitsPerFrame / 4);
    EXPECT_TRUE(NetRayHit(Vec3(0.f), w->DestructionVoxelSize, w->DestructionRadius, false)
                    .WithinLimits(limits->MinNetVoxelSize, limits->MaxNetDamageRadius));
  }
}

// The player faces the target; nothing runs the stick.
class FiringTest : public InventoryTest {
 protected:
  // The pointer id is static and outlives the fixture, so it is put back to -1, no finger on the
  // stick, both before and after each test; RunningBlocksFiring changes it.
  FiringTest() {
    TouchFingerIds::JoystickPointerId = -1;
    Controller().onShot += [this] { ++shots; };
  }
  ~FiringTest() override { TouchFingerIds::JoystickPointerId = -1; }
  // Holds fire for `frames` frames and lets go.
  void Hold(int frames) {
    Controller().OnShootButtonDown();
    runtime.RunFrames(frames);
    Controller().OnShootButtonUp();
  }
  // Lets the hands come up and settle.
  void Ready() { runtime.RunFrames(40); }
  int shots = 0;
};

TEST_F(FiringTest, AShotSpendsARoundAndHurtsWhatItHits) {
  Carry({{"Pistol", 12, 48}});
  Ready();
  Hold(1);
  EXPECT_EQ(shots, 1);
  EXPECT_EQ(Inv().WeaponInHands->Ammo, 11);
  EXPECT_EQ(AmmoText(), "11/48");
  ASSERT_EQ(TargetHits().size(), 1u);
  EXPECT_FLOAT_EQ(TargetHits()[0].force, 20.f);
}

TEST_F(FiringTest, HeldFireFollowsTheIntervalWithProceduralRecoilElseWaitsForTheShotState) {
  // 64 frames are exactly one second, and 1/64 has no rounding error in binary. 0.1 s is 6.4
  // frames, so shots come every 7, and the tenth falls on frame 63, the last one held.
  runtime.SetFixedFrameTime(1.f / 64.f);
  // This is the same data the controller fires from, so changing it here changes the rifle in
  // hands.
  const WeaponPtr rifle = Controller().GetWeaponData("AssaultRifle");
  Carry({{"AssaultRifle", 30, 90}});
  Ready();
  // Every 0.1 s rounded up to whole frames: frames 0, 7, 14, ... 63.
  rifle->ProceduralRecoil = Controller().GetWeaponData("SMG")->ProceduralRecoil;
  Hold(64);
  EXPECT_EQ(shots, 10);

  rifle->ProceduralRecoil = nullptr;
  Ready();
  shots = 0;
  Hold(64);
  // The count now depends on how long the shot state lasts, so it is only bounded: at least 2
  // shows that held fire repeats, fewer than 10 that it is slower than the interval alone.
  EXPECT_GE(shots, 2);
  EXPECT_LT(shots, 10);
}

TEST_F(FiringTest, EightPelletsHitOnePerPelletAndMeleeSwingsWithoutRounds) {
  Carry({{"Shotgun", 6, 30}});
  Ready();
  Hold(1);
  EXPECT_EQ(shots, 1);
  EXPECT_EQ(Inv().WeaponInHands->Ammo, 5);
  EXPECT_EQ(TargetHits().size(), 8u);
  // Each pellet carries the full 12, not a share of it, so all eight together deal 96.
  for (const DamageData& d : TargetHits()) EXPECT_FLOAT_EQ(d.force, 12.f);

  TargetHits().clear();
  shots = 0;
  Carry({{"SledgeHammer", 0, 0}});
  Ready();
  // The swing lands through the hands animation's event, halfway.
  Hold(1);
  EXPECT_EQ(shots, 0);
  runtime.RunFrames(30);
  EXPECT_EQ(shots, 1);
  ASSERT_EQ(TargetHits().size(), 1u);
  EXPECT_FLOAT_EQ(TargetHits()[0].force, 50.f);
}

TEST_F(FiringTest, AnItemTheCatalogueDoesNotKnowNeverFires) {
  auto ghost = std::make_shared<WeaponData>();
  ghost->name = "Ghost";
  ghost->MaxAmmo = 5;
  Inv().items = {std::make_shared<InventoryItem>(ghost, 5, 0)};
  Inv().SelectWeapon(0, false);
  Ready();
  Hold(5);
  // Calling OnHit directly goes round the button and the shot gate, so the refusal has to hold
  // there as well.
  Controller().OnHit();
  EXPECT_EQ(shots, 0);
  EXPECT_EQ(Inv().WeaponInHands->Ammo, 5);
  EXPECT_TRUE(TargetHits().empty());
}

TEST_F(FiringTest, RunningBlocksFiring) {
  Carry({{"Pistol", 12, 48}});
  Ready();
  // Set after Ready, so the hands are up and rounds are loaded: running is the only thing left
  // that can hold the shot back. It takes a finger on the stick and a push forward.
  TouchFingerIds::JoystickPointerId = 77;
  Joystick::instance->input = Vec2(0.f, 1.f);
  Hold(5);
  EXPECT_EQ(shots, 0);
  EXPECT_EQ(Inv().WeaponInHands->Ammo, 12);
}

TEST_F(FiringTest, MagazinesReloadWholeAndShellsOneByOne) {
  struct Case {
    const char* what;
    const char* weapon;
    int ammo, reserve;
    bool infinite;
    int ammoAfter, reserveAfter;
  };
  // A pistol holds 12, so 5 takes 7 and leaves 3 of 10. A shotgun holds 6, so 4 takes 2 and leaves
  // 28 of 30. The last row loads five shells with only 3 in reserve: under an endless supply
  // single shells are not limited by the reserve, unlike a magazine refill.
  const Case cases[] = {
      {"a full magazine from the reserve", "Pistol", 5, 10, false, 12, 3},
      {"the reserve runs out", "Pistol", 5, 4, false, 9, 0},
      {"an endless supply keeps the reserve", "Pistol", 5, 10, true, 12, 10},
      {"shells until the reserve is out", "Shotgun", 2, 3, false, 5, 0},
      {"shells until full", "Shotgun", 4, 30, false, 6, 28},
      {"shells with an endless supply", "Shotgun", 1, 3, true, 6, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Inv().InfiniteSupply = c.infinite;
    Carry({{c.weapon, c.ammo, c.reserve}});
    Ready();
    Controller().Reload();
    runtime.RunFrames(250);
    EXPECT_EQ(Inv().WeaponInHands->Ammo, c.ammoAfter);
    EXPECT_EQ(Inv().WeaponInHands->ReserveAmmo, c.reserveAfter);
    anim::Animator& hands = *Controller().HandAnim;
    EXPECT_TRUE(hands.CurrentState(0).IsTag("Take"));
    if (std::string(c.weapon) == "Shotgun") {
      // Holds for 5 of 6 too, when the reserve ran out: it marks the end of loading, not a full
      // magazine.
      EXPECT_TRUE(hands.GetBool("FullyReloaded"));
    }
  }
  // Nothing to reload with a full magazine or an empty reserve.
  int reloads = 0;
  // Subscribed only now, so the reloads of the table are not counted. InfiniteSupply is still on
  // from the last row, which means an empty reserve stops a reload even with an endless supply.
  Controller().onReload += [&] { ++reloads; };
  Carry({{"Pistol", 12, 48}});
  Ready();
  Controller().Reload();
  Carry({{"Pistol", 3, 0}});
  Ready();
  Controller().Reload();
  EXPECT_EQ(reloads, 0);
}

// The thrown charge of the test: a networked object and a collider.
struct Charge : Component {};

TEST_F(FiringTest, AThrowNeedsARoundSpendsItAndTheChargeLeavesTheHandLater) {
  Resources::Register("Projectiles/Grenade", [](SceneObject& root) {
    root.AddComponent<net::NetworkObject>();
    root.AddComponent<physics::SphereCollider>(0.05f);
    root.AddComponent<Charge>();
  });
  Carry({{"H5", 1, 0}});
  Ready();
  Controller().ThrowButtonPressed();
  EXPECT_EQ(Inv().WeaponInHands->Ammo, 0);
  runtime.RunFrames(10);
  // The charge appears somewhere between the 10th and the 20th frame after the press.
  EXPECT_EQ(FindObjectsOfType<Charge>().size(), 0u);
  runtime.RunFrames(10);
  EXPECT_EQ(FindObjectsOfType<Charge>().size(), 1u);
  // An empty hand throws nothing.
  Ready();
  Controller().ThrowButtonPressed();
  runtime.RunFrames(30);
  EXPECT_EQ(FindObjectsOfType<Charge>().size(), 1u);
}

}  // namespace

namespace {

// The buttons the controller shows or hides, last state of each.
class ButtonsTest : public FiringTest {
 protected:
  ButtonsTest() {
    // Recorded in place of the panel's own entry.
    ActorSeams::Get().showPanelButton.Uninstall();
    ActorSeams::Get().showPanelButton.Install(
        [this](std::string_view button, bool shown) { buttons[std::string(button)] = shown; });
  }
  // Reading a button the controller has not reported yet gives false, the same as hidden.
  std::map<std::string, bool> buttons;
};

TEST_F(ButtonsTest, WhatThePlayerLooksAtOffersItsButtonByMode) {
  struct Case {
    const char* tag;
    Gamemode mode;
    bool resupply, shop, pickup;
  };
  const Case cases[] = {
      {"SupplyCrate", Gamemode::Demolition, true, false, false},
      {"SupplyCrate", Gamemode::Deathmatch, true, false, false},
      {"SupplyCrate", Gamemode::Siege, false, true, false},
      {"Item", Gamemode::Demolition, false, false, true},
      {"Untagged", Gamemode::Demolition, false, false, false},
  };
  // The player faces this object throughout, so changing its tag is enough to change what is
  // looked at.
  SceneObject* target = SceneObject::Find("Target");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " in " + std::string(GamemodeName(c.mode)));
    // Looking away first hides both.
    target->SetTag("Untagged");
    // Without this frame, the true left by the Demolition crate could pass for the Deathmatch
    // row's own.
    runtime.RunFrames(1);
    GamemodeManager::CurrentGamemode = c.mode;
    target->SetTag(c.tag);
    runtime.RunFrames(1);
    EXPECT_EQ(buttons["ResupplyButton"], c.resupply);
    EXPECT_EQ(buttons["ShopButton"], c.shop);
    EXPECT_EQ(buttons["PickupButton"], c.pickup);
  }
  // Building leaves the resupply and shop buttons as they were.
  target->SetTag("SupplyCrate");
  GamemodeManager::CurrentGamemode = Gamemode::Demolition;
  runtime.RunFrames(1);
  GamemodeManager::CurrentGamemode = Gamemode::Building;
  runtime.RunFrames(1);
  EXPECT_TRUE(buttons["ResupplyButton"]);
}

TEST_F(ButtonsTest, ThePickUpButtonTakesTheItemLookedAt) {
  // The target is taken out of the line of sight, so that the look can land on the item.
  SceneObject::Find("Target")->SetActive(false);
  SceneObject* item = content::PlaceWorldItem("Crossbow", Vec3(0.f, 1.6f, 1.2f), 90.f);
  // Kinematic keeps the item from falling, so it stays 1.6 m up in front of the player.
  item->GetComponent<physics::Rigidbody>()->SetKinematic(true);
  runtime.RunFrames(2);
  ASSERT_TRUE(buttons["PickupButton"]);
  Controller().PickupButtonPressed();
  EXPECT_TRUE(Inv().HasItem("Crossbow"));
  runtime.RunFrames(2);
  EXPECT_EQ(FindObjectOfType<InventoryWorldItem>(), nullptr);
  EXPECT_FALSE(buttons["PickupButton"]);
}

}  // namespace
