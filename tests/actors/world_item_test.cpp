// Weapons lying in the world between a host and two clients: the host
// decides every pick-up (one item, one weapon, to one player standing beside
// it), the item's own ammunition, what is left lying, and the weapon in
// hands reaching the other peers.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <tuple>

#include "actors/actors_install.h"
#include "actors/inventory_world_item.h"
#include "actors/network_player.h"
#include "actors/player_controller.h"
#include "actors/player_inventory.h"
#include "common/game_seams.h"
#include "content/actors/local_player.h"
#include "content/actors/network_avatar.h"
#include "content/maps/map_scene.h"
#include "content/weapons/weapon_catalogue.h"
#include "modes/gamemode_manager.h"
#include "netgame/networking.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/screen.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/peer_group.h"
#include "player_test_support.h"

using namespace engine;
using engine::net::NetworkManager;

namespace {

constexpr int kScene = 1;
// The crossbow lies 2.5 in front of the row of spawn points. From the outer ones, at x = -1.5 and
// 1.5, that is about 2.9 across the ground, the square root of 1.5² + 2.5².
const Vec3 kCrossbow{0.f, 0.15f, 2.5f};

// Runs once on every peer when its scene loads, so each peer starts with its own copy of the three
// items. That is why Lying returns 3 for an untouched item.
void BuildScene() {
  content::maps::BuildGround("Ground", 200.f, Color::Gray());
  for (float x : {-1.5f, 0.f, 1.5f}) content::maps::Spawnpoint(Vec3(x, content::kSpawnHeight, 0.f), 0.f);
  content::PlaceWorldItem("Crossbow", kCrossbow, 0.f);
  SceneObject* own = content::PlaceWorldItem("Flamethrower", Vec3(2.f, 0.15f, 2.5f), 0.f);
  auto* ownAmmo = own->GetComponent<InventoryWorldItem>();
  // The item's own numbers count only with DefaultAmmo off. 7 and 9 differ from each other, so a
  // swap of magazine and reserve would show.
  ownAmmo->DefaultAmmo = false;
  ownAmmo->Ammo = 7;
  ownAmmo->ReserveAmmo = 9;
  SceneObject* unknown = content::PlaceWorldItem("Crossbow", Vec3(-2.f, 0.15f, 2.5f), 0.f);
  // The name is changed after placing, so the scene holds a single item that Item("Crossbow") can
  // match, the one at kCrossbow.
  unknown->GetComponent<InventoryWorldItem>()->ItemName = "Bazooka";
  content::BuildLocalPlayer();
  content::maps::BuildGameCanvas();
}

// Searches the scene of the peer it runs on, so it has to be called inside group->Run or
// group->Call. Returns the first match, or null when that peer has none left.
InventoryWorldItem* Item(const std::string& name) {
  for (InventoryWorldItem* item : FindObjectsOfType<InventoryWorldItem>(true))
    if (item->ItemName == name) return item;
  return nullptr;
}

using player_test::AvatarOf;

// (name, magazine, reserve) of the carried weapon of that name, or ("", 0, 0).
std::tuple<std::string, int, int> Carried(const std::string& name) {
  for (const ItemPtr& item : PlayerInventory::instance->items)
    if (item->Name() == name) return {name, item->Ammo, item->ReserveAmmo};
  return {"", 0, 0};
}

// The counter lives as long as the process, so each call gives a new address ("world-items-0",
// then "world-items-1") and one test's peers cannot meet those of another.
std::string UniqueAddress() {
  static std::atomic<int> counter{0};
  return "world-items-" + std::to_string(counter++);
}

// Peer 0 is the host, peers 1 and 2 are clients. Every test starts with all three connected and
// each of them knowing three players. The helpers run their code on the named peer, because
// inventory, scene and manager are reached there through its own globals.
class WorldItems : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made once, outside the peer setup, and captured by copy: all three transports need the same
    // string, and a call inside the lambda would give each peer a different one.
    const std::string address = UniqueAddress();
    engine::testing::PeerGroupOptions options;
    options.frameTime = 0.02f;
    group = std::make_unique<engine::testing::PeerGroup>(
        3,
        [address](int) {
          Networking::SetRunningSingleplayer(false);
          GamemodeManager::CurrentGamemode = Gamemode::Demolition;
          render::Screen::SetResolution(1280, 720, false);
          InstallActorsSeams();
          content::InstallWeapons();
          content::InstallNetworkAvatar();
          SceneManager::Register(kScene, "Items", BuildScene);
          // The scene must be registered before it can be loaded, and the weapons are installed
          // before BuildScene places any.
          Runtime::Get().LoadSceneNow(kScene);
          auto* manager = SceneObject::Create("NetworkManager")->AddComponent<NetworkManager>();
          manager->SetTransport(std::make_unique<net::LoopbackTransport>(address));
          manager->playerTemplate = Resources::Load(content::kPlayerTemplatePath);
          NetworkManager::SetCurrent(manager);
          // Each peer has loaded its scene above, before any connection starts, so a client can be
          // reported as loaded the moment it connects.
          manager->onClientConnected += [](uint64_t id) { Seams().playerLoaded(id); };
        },
        options);
    ASSERT_TRUE(group->Call(0, [] { return NetworkManager::current()->StartHost(); }));
    // Clients join one at a time, each connected before the next starts, so the order of joining
    // matches the peer numbers the tests pass to AvatarOf.
    for (int peer = 1; peer <= 2; ++peer) {
      ASSERT_TRUE(group->Call(peer, [] { return NetworkManager::current()->StartClient(); }));
      ASSERT_TRUE(group->StepUntil(peer, [] { return NetworkManager::current()->IsConnectedClient(); }));
    }
    for (int p = 0; p < 3; ++p) ASSERT_TRUE(group->StepUntil(p, [] { return NetworkPlayer::players.size() == 3; }));
    // The bodies settle and every avatar's place reaches the host.
    group->Step(30);
  }
  // Presses the item on that peer without stepping the group, so callers step before they look at
  // the outcome. The ASSERT leaves only the lambda: with no such item the failure is recorded and
  // the test goes on.
  void PickUp(int peer, const std::string& name) {
    group->Run(peer, [name] {
      InventoryWorldItem* item = Item(name);
      ASSERT_NE(item, nullptr) << name;
      item->PickUp();
    });
  }
  bool Has(int peer, const std::string& name) {
    return group->Call(peer, [name] { return PlayerInventory::instance->HasItem(name); });
  }
  // Number of peers whose own inventory holds the weapon.
  int Holders(const std::string& name) { return int(Has(0, name)) + int(Has(1, name)) + int(Has(2, name)); }
  // Counts peers that still see such an item, not items: 3 means it lies everywhere, 0 that it is
  // gone everywhere, and two on one peer still add 1.
  int Lying(const std::string& name) {
    int lying = 0;
    for (int p = 0; p < 3; ++p) lying += group->Call(p, [name] { return Item(name) != nullptr; });
    return lying;
  }

  std::unique_ptr<engine::testing::PeerGroup> group;
};

TEST_F(WorldItems, PressedOnOnePeerAfterAnotherInOneFrameOneGetsItAndItIsGoneEverywhere) {
  struct Case {
    const char* what;
    std::vector<int> pressing;
    bool hostTakesIt;
  };
  // The host takes at once; between clients the host grants the first request.
  const Case cases[] = {{"host and both clients", {0, 1, 2}, true}, {"both clients", {1, 2}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!group->Call(0, [] { return Item("Crossbow") != nullptr; })) {
      // The first case took the crossbow: another lies down in its place on the host.
      group->Run(0, [] {
        SceneObject* again = content::PlaceWorldItem("Crossbow", kCrossbow, 0.f);
        // Placed on the host alone; spawning it over the network gives the clients their copies,
        // which the Lying check below waits for.
        again->GetComponent<net::NetworkObject>()->Spawn();
      });
      group->Step(10);
    }
    ASSERT_EQ(Lying("Crossbow"), 3);
    bool before[3], after[3];
    // Inventories carry over between the cases. In the second one the host still holds its first
    // crossbow, so before[0] is true and only new holders may count as gained.
    for (int p = 0; p < 3; ++p) before[p] = Has(p, "Crossbow");
    // No step between the presses, so every peer still has its copy when it presses.
    for (int peer : c.pressing) PickUp(peer, "Crossbow");
    group->Step(15);
    int gained = 0;
    for (int p = 0; p < 3; ++p) {
      after[p] = Has(p, "Crossbow");
      gained += after[p] && !before[p];
    }
    EXPECT_EQ(gained, 1);
    // In the second case the host has the crossbow before and after, so the left side is false, as
    // hostTakesIt is.
    EXPECT_EQ(after[0] && !before[0], c.hostTakesIt);
    EXPECT_EQ(Lying("Crossbow"), 0);
  }
}

TEST_F(WorldItems, AnItemWithItsOwnAmmunitionGivesExactlyThat) {
  PickUp(1, "Flamethrower");
  group->Step(10);
  EXPECT_EQ(group->Call(1, [] { return Carried("Flamethrower"); }), std::make_tuple(std::string("Flamethrower"), 7, 9));
  EXPECT_EQ(Lying("Flamethrower"), 0);
  // The default gives a full magazine and the starting reserve.
  PickUp(2, "Crossbow");
  group->Step(10);
  EXPECT_EQ(group->Call(2, [] { return Carried("Crossbow"); }), std::make_tuple(std::string("Crossbow"), 1, 12));
}

TEST_F(WorldItems, NobodyTakesAnItemFromAcrossTheMap) {
  group->Run(2, [] {
    PlayerController& body = *PlayerController::instance;
    body.transform().SetPosition(kCrossbow + Vec3(20.f, content::kSpawnHeight, 0.f));
    // Stops the body, so speed left from before does not carry it away from the new place.
    body.rb->SetVelocity(Vec3(0.f));
  });
  group->Step(30);
  // The host judges by where it sees the avatar, so the test is meaningful only once the move has
  // reached it. The player was put 20 to the side; 15 leaves room for settling.
  ASSERT_GT(group->Call(0, [] { return glm::distance(AvatarOf(2)->transform().position(), kCrossbow); }), 15.f);
  PickUp(2, "Crossbow");
  group->Step(15);
  EXPECT_EQ(Holders("Crossbow"), 0);
  EXPECT_EQ(Lying("Crossbow"), 3);
  // From beside it the same player may.
  PickUp(1, "Crossbow");
  group->Step(15);
  EXPECT_TRUE(Has(1, "Crossbow"));
}

TEST_F(WorldItems, AClientBackAfterTheItemWasTakenCannotTakeItsLeftoverCopy) {
  // Client 2 is away while the host takes the crossbow; back again, its scene
  // still holds its own copy, which the host no longer has.
  group->Run(2, [] { NetworkManager::current()->Shutdown(); });
  group->Step(10);
  PickUp(0, "Crossbow");
  group->Step(10);
  ASSERT_TRUE(Has(0, "Crossbow"));
  ASSERT_TRUE(group->Call(2, [] { return NetworkManager::current()->StartClient(); }));
  ASSERT_TRUE(group->StepUntil(2, [] { return NetworkManager::current()->IsConnectedClient(); }));
  group->Step(30);
  // Precondition of the test: the copy is still in client 2's scene but is no longer a spawned
  // network object.
  ASSERT_TRUE(group->Call(2, [] {
    InventoryWorldItem* leftover = Item("Crossbow");
    return leftover && !leftover->IsSpawned();
  }));
  PickUp(2, "Crossbow");
  group->Step(15);
  // The host was seen holding it above, so a count of 1 means client 2 got nothing.
  EXPECT_EQ(Holders("Crossbow"), 1);
}

TEST_F(WorldItems, ACarriedOrUnknownWeaponIsLeftLying) {
  // Given straight to the inventory, so the crossbow in the world is untouched and must still be
  // seen by all three.
  group->Run(1, [] { PlayerInventory::instance->GiveItem("Crossbow"); });
  PickUp(1, "Crossbow");
  PickUp(0, "Bazooka");
  PickUp(2, "Bazooka");
  group->Step(15);
  EXPECT_EQ(Lying("Crossbow"), 3);
  EXPECT_EQ(Lying("Bazooka"), 3);
  // Client 1 has exactly one item more than the host, the one given above; a second crossbow from
  // the press would make it two.
  EXPECT_EQ(group->Call(1, [] { return int(PlayerInventory::instance->items.size()); }),
            group->Call(0, [] { return int(PlayerInventory::instance->items.size()) + 1; }));
}

TEST_F(WorldItems, TheWeaponInHandsReachesTheHostAndTheOtherClient) {
  // Held since before each player's avatar was spawned: the others see it all the same.
  for (int owner = 0; owner < 3; ++owner) {
    // The owner's inventory is the reference; each peer's copy of the avatar, the owner's
    // included, must show the same name.
    const std::string held = group->Call(owner, [] { return PlayerInventory::instance->GetWeaponInHands(); });
    ASSERT_FALSE(held.empty());
    for (int peer = 0; peer < 3; ++peer)
      EXPECT_EQ(group->Call(peer, [owner] { return AvatarOf(owner)->holdingWeapon.Value().ToString(); }), held)
          << "player " << owner << " seen by " << peer;
  }
  const std::string selected = group->Call(1, [] {
    PlayerInventory::instance->SelectNextWeapon();
    return PlayerInventory::instance->GetWeaponInHands();
  });
  // Makes sure the selection moved off the first carried weapon; otherwise the check below could
  // pass on the old value without anything being sent.
  EXPECT_NE(selected, group->Call(1, [] { return PlayerInventory::instance->items.front()->Name(); }));
  group->Step(10);
  for (int peer : {0, 2})
    EXPECT_EQ(group->Call(peer, [] { return AvatarOf(1)->holdingWeapon.Value().ToString(); }), selected) << peer;
}

}  // namespace
