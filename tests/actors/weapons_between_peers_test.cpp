// Weapons lying in the world between a host and two clients: the host
// decides every pick-up (one item, one weapon, to one player standing beside
// it), the item's own ammunition, what is left lying, and the weapon in
// hands reaching the other peers.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "../world/world_test_support.h"
#include "actors/actor_seams.h"
#include "actors/actors_install.h"
#include "actors/inventory_world_item.h"
#include "actors/network_player.h"
#include "actors/player_controller.h"
#include "actors/player_inventory.h"
#include "actors/weapon_controller.h"
#include "common/game_seams.h"
#include "common/layers.h"
#include "content/actors/local_player.h"
#include "content/actors/network_avatar.h"
#include "content/maps/map_scene.h"
#include "content/weapons/weapon_catalogue.h"
#include "modes/gamemode_manager.h"
#include "netgame/networking.h"
#include "platform/audio/audio_source.h"
#include "platform/core/random.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/physics/physics.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/screen.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "player_test_support.h"
#include "tests/actors/peers_support.h"
#include "world/damagable.h"
#include "world/destruction_manager.h"
#include "world/pooled_sound_player.h"

using namespace engine;
using engine::net::NetworkManager;

namespace {

constexpr int kScene = 1;
// Measured along the ground, 2.5 m ahead of the middle spawn point and about 2.9 m from the outer
// two, close enough for each player to take it from where it starts.
const Vec3 kCrossbow{0.f, 0.15f, 2.5f};
// A plate wall 4 m wide and high, off every other line of fire.
const Vec3 kWall{30.f, 2.1f, 24.f};

// Each peer builds this scene for itself before it connects, so all three begin with their own
// copy of each item.
void BuildScene() {
  content::maps::BuildGround("Ground", 200.f, Color::Gray());
  for (float x : {-1.5f, 0.f, 1.5f}) content::maps::Spawnpoint(Vec3(x, content::kSpawnHeight, 0.f), 0.f);
  content::PlaceWorldItem("Crossbow", kCrossbow, 0.f);
  SceneObject* own = content::PlaceWorldItem("Flamethrower", Vec3(2.f, 0.15f, 2.5f), 0.f);
  auto* ownAmmo = own->GetComponent<InventoryWorldItem>();
  // With DefaultAmmo off, the item hands over these two numbers in place of the weapon's full
  // magazine and starting reserve.
  ownAmmo->DefaultAmmo = false;
  ownAmmo->Ammo = 7;
  ownAmmo->ReserveAmmo = 9;
  // Placed as a crossbow to get a complete item, then renamed to something the catalogue lacks;
  // the new name also keeps it out of searches for the crossbow.
  SceneObject* unknown = content::PlaceWorldItem("Crossbow", Vec3(-2.f, 0.15f, 2.5f), 0.f);
  unknown->GetComponent<InventoryWorldItem>()->ItemName = "Bazooka";
  world_test::Wall("Wall", kWall, 8, 8, 0.5f, world_test::TestMaterial("Concrete"), Euler(0.f, 90.f, 0.f));
  content::maps::BuildDestructionManager();
  content::BuildLocalPlayer();
  content::maps::BuildGameCanvas();
}

// Returns the first item of that name on the calling peer, or null. The pointer belongs to that
// peer and must be used within the same Run or Call.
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

using peers_test::UniqueAddress;

// The thrown and fired charges of the tests.
struct Charge : Component {};

// Run on each peer, so a charge the host spawns can be built on the clients too. The network
// object gives the owner that Charges reads, and the collider is needed for the check against the
// thrower's own figure.
void RegisterCharges() {
  for (const char* path : {"Projectiles/Rocket", "Projectiles/Grenade"})
    Resources::Register(path, [](SceneObject& root) {
      root.AddComponent<net::NetworkObject>();
      root.AddComponent<physics::SphereCollider>(0.05f);
      root.AddComponent<Charge>();
    });
}

// Peer 0 is the host and peers 1 and 2 are clients, each with its own runtime, so an instance
// named inside Run or Call is that peer's own. Step advances all of them together. What one peer
// does reaches the others only through steps, so a test acts, steps, and then reads plain values
// back.
class PlayersWithWeapons : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string address = UniqueAddress();
    engine::testing::PeerGroupOptions options;
    // At 0.02 s a frame, Step(30) is 0.6 s of game time and Step(40) is 0.8 s.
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
          RegisterCharges();
          SceneManager::Register(kScene, "Items", BuildScene);
          Runtime::Get().LoadSceneNow(kScene);
          auto* manager = SceneObject::Create("NetworkManager")->AddComponent<NetworkManager>();
          manager->SetTransport(std::make_unique<net::LoopbackTransport>(address));
          manager->playerTemplate = Resources::Load(content::kPlayerTemplatePath);
          NetworkManager::SetCurrent(manager);
          // A connection counts as a loaded player at once, because each peer has loaded the scene
          // before it connects.
          manager->onClientConnected += [](uint64_t id) { Seams().playerLoaded(id); };
        },
        options);
    ASSERT_TRUE(group->Call(0, [] { return NetworkManager::current()->StartHost(); }));
    // One client after the other, each fully connected before the next starts, so that peer 1 gets
    // client id 1 and peer 2 gets id 2. AvatarOf and the owner checks rely on this.
    for (int peer = 1; peer <= 2; ++peer) {
      ASSERT_TRUE(group->Call(peer, [] { return NetworkManager::current()->StartClient(); }));
      ASSERT_TRUE(group->StepUntil(peer, [] { return NetworkManager::current()->IsConnectedClient(); }));
    }
    for (int p = 0; p < 3; ++p) ASSERT_TRUE(group->StepUntil(p, [] { return NetworkPlayer::players.size() == 3; }));
    // The bodies settle and every avatar's place reaches the host.
    group->Step(30);
  }
  // Puts the body of `peer` at `at`, at rest.
  void Stand(int peer, Vec3 at) {
    // Moves the player on its own peer only; the host sees the new place after some steps, so
    // callers step before they rely on it. The velocity is cleared, or the body would carry on
    // with its old motion.
    group->Run(peer, [at] {
      PlayerController& body = *PlayerController::instance;
      body.transform().SetPosition(at);
      body.rb->SetVelocity(Vec3(0.f));
    });
  }
  void PickUp(int peer, const std::string& name) {
    group->Run(peer, [name] {
      InventoryWorldItem* item = Item(name);
      // A missing item ends only this function, so the test goes on but the null is never used.
      ASSERT_NE(item, nullptr) << name;
      item->PickUp();
    });
  }
  bool Has(int peer, const std::string& name) {
    return group->Call(peer, [name] { return PlayerInventory::instance->HasItem(name); });
  }
  int Holders(const std::string& name) { return int(Has(0, name)) + int(Has(1, name)) + int(Has(2, name)); }
  // Counts the peers that still have an item of that name, not the items: 3 means it lies
  // everywhere, 0 that it is gone everywhere.
  int Lying(const std::string& name) {
    int lying = 0;
    for (int p = 0; p < 3; ++p) lying += group->Call(p, [name] { return Item(name) != nullptr; });
    return lying;
  }

  std::unique_ptr<engine::testing::PeerGroup> group;
};
using WorldItems = PlayersWithWeapons;
using WeaponsBetweenPeers = PlayersWithWeapons;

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
        // Spawning hands the host's new item to the clients, which have no copy of it in their
        // scenes any more.
        again->GetComponent<net::NetworkObject>()->Spawn();
      });
      group->Step(10);
    }
    ASSERT_EQ(Lying("Crossbow"), 3);
    bool before[3], after[3];
    // The host keeps the crossbow from the first case, so the test counts who gained one and not
    // who has one.
    for (int p = 0; p < 3; ++p) before[p] = Has(p, "Crossbow");
    for (int peer : c.pressing) PickUp(peer, "Crossbow");
    group->Step(15);
    int gained = 0;
    for (int p = 0; p < 3; ++p) {
      after[p] = Has(p, "Crossbow");
      gained += after[p] && !before[p];
    }
    EXPECT_EQ(gained, 1);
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
    body.rb->SetVelocity(Vec3(0.f));
  });
  group->Step(30);
  // The host judges by where it sees the avatar, so that copy must have left the spawn point
  // before the press. The limit of 15 m leaves some slack below the 20 m of the move.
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
  // The copy comes from the client's own scene: it exists but is not spawned, so it is not tied to
  // an object of the host.
  ASSERT_TRUE(group->Call(2, [] {
    InventoryWorldItem* leftover = Item("Crossbow");
    return leftover && !leftover->IsSpawned();
  }));
  PickUp(2, "Crossbow");
  group->Step(15);
  // The one holder is the host, from before; the press on the leftover must not add a second.
  EXPECT_EQ(Holders("Crossbow"), 1);
}

TEST_F(WorldItems, ACarriedOrUnknownWeaponIsLeftLying) {
  group->Run(1, [] { PlayerInventory::instance->GiveItem("Crossbow"); });
  PickUp(1, "Crossbow");
  PickUp(0, "Bazooka");
  PickUp(2, "Bazooka");
  group->Step(15);
  EXPECT_EQ(Lying("Crossbow"), 3);
  EXPECT_EQ(Lying("Bazooka"), 3);
  EXPECT_EQ(group->Call(1, [] { return int(PlayerInventory::instance->items.size()); }),
            group->Call(0, [] { return int(PlayerInventory::instance->items.size()) + 1; }));
}

TEST_F(WorldItems, TheWeaponInHandsReachesTheHostAndTheOtherClient) {
  // Held since before each player's avatar was spawned: the others see it all the same.
  for (int owner = 0; owner < 3; ++owner) {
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
  EXPECT_NE(selected, group->Call(1, [] { return PlayerInventory::instance->items.front()->Name(); }));
  group->Step(10);
  for (int peer : {0, 2})
    EXPECT_EQ(group->Call(peer, [] { return AvatarOf(1)->holdingWeapon.Value().ToString(); }), selected) << peer;
}

}  // namespace

namespace {

// The requests to the host name a weapon by its place in the controller's list, so this turns a
// name into that number on the calling peer.
int WeaponIndex(const std::string& name) {
  WeaponController& c = *WeaponController::instance;
  return c.IndexOf(c.GetWeaponData(name).get());
}

// Looks for the slot, since SelectWeapon takes an index into the inventory. The weapon must
// already be carried; if it is not, the selection stays as it was and the last line fails.
void Select(const std::string& name) {
  PlayerInventory& inv = *PlayerInventory::instance;
  for (size_t i = 0; i < inv.items.size(); ++i)
    if (inv.items[i]->Name() == name) inv.SelectWeapon(int(i), false);
  ASSERT_EQ(inv.GetWeaponInHands(), name);
}

// (count, owner of the first) of the charges on this peer.
std::pair<int, uint64_t> Charges() {
  const std::vector<Charge*> all = FindObjectsOfType<Charge>();
  // 99 stands for no owner, because 0 is the host's own id and would read as a charge of the host.
  return {int(all.size()), all.empty() ? 99u : all.front()->GetComponent<net::NetworkObject>()->OwnerClientId()};
}

TEST_F(WeaponsBetweenPeers, TheHostRefusesAHostileClientsProjectilesAndSounds) {
  std::unique_ptr<engine::testing::LogCapture> log;
  group->Run(0, [&] { log = std::make_unique<engine::testing::LogCapture>(); });
  // Calls the server requests directly, without the controller's own checks on the client. Each of
  // the ten has one thing wrong: an index outside the list, a weapon with no projectile, a
  // position that is not a number or 50 m off, a zero direction, or a pitch of 50.
  group->Run(1, [] {
    WeaponController& c = *WeaponController::instance;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vec3 eye = render::Camera::main()->transform().position();
    const Vec3 ahead(0.f, 0.f, 1.f);
    const int rpg = WeaponIndex("RPG"), pistol = WeaponIndex("Pistol");
    c.SpawnProjectile_ServerRpc(-1, eye, ahead);
    c.SpawnProjectile_ServerRpc(99, eye, ahead);
    c.SpawnProjectile_ServerRpc(pistol, eye, ahead);  // hit scan: nothing to spawn
    c.SpawnProjectile_ServerRpc(rpg, Vec3(nan, eye.y, eye.z), ahead);
    c.SpawnProjectile_ServerRpc(rpg, eye + Vec3(50.f, 0.f, 0.f), ahead);
    c.SpawnProjectile_ServerRpc(rpg, eye, Vec3(0.f));
    c.PlayWeaponShotSoundNetworked_ServerRpc(-1, eye, 1.f);
    c.PlayWeaponShotSoundNetworked_ServerRpc(99, eye, 1.f);
    c.PlayWeaponShotSoundNetworked_ServerRpc(pistol, Vec3(nan), 1.f);
    c.PlayWeaponShotSoundNetworked_ServerRpc(pistol, eye, 50.f);
  });
  group->Step(10);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(group->Call(p, [] { return Charges().first; }), 0) << p;
  EXPECT_EQ(group->Call(0, [&] { return log->Count(LogLevel::Warning); }), 10);

  // A sound request in range goes on; a rocket from beside the client flies, its own.
  group->Run(1, [] {
    const Vec3 eye = render::Camera::main()->transform().position();
    WeaponController::instance->SpawnProjectile_ServerRpc(WeaponIndex("RPG"), eye, Vec3(0.f, 0.f, -1.f));
  });
  group->Step(10);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(group->Call(p, [] { return Charges(); }), std::make_pair(1, uint64_t(1))) << p;
  // It never touches the thrower's own figure.
  EXPECT_TRUE(group->Call(0, [] {
    auto* charge = FindObjectOfType<Charge>()->GetComponent<physics::Collider>();
    bool ignored = true;
    for (physics::Collider* own : AvatarOf(1)->GetComponentsInChildren<physics::Collider>(true))
      ignored = ignored && physics::Physics::GetIgnoreCollision(*charge, *own);
    return ignored;
  }));
  group->Run(0, [&] { log.reset(); });
}

// (pooled copies sounding, the shooter's own sound sounding) on this peer.
std::pair<int, bool> ShotSounds() {
  int pooled = 0;
  for (const Ref<audio::AudioSource>& source : FindObjectOfType<PooledSoundPlayer>()->audioSourcePool)
    pooled += source && source->isPlaying();
  return {pooled, WeaponController::instance->audioSource->isPlaying()};
}

TEST_F(WeaponsBetweenPeers, EveryShotIsHeardOnceOnEveryPeer) {
  struct Case {
    int shooter;
    std::pair<int, bool> heard[3];
  };
  // The host hears its own through the pool like everybody; a client hears its own at once, the others pooled.
  const Case cases[] = {{0, {{1, false}, {1, false}, {1, false}}}, {1, {{1, false}, {0, true}, {1, false}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shooter);
    group->Run(c.shooter, [] {
      Select("Pistol");
      // Only the shot: the shell falls silently here.
      WeaponController::instance->GetWeaponData("Pistol")->ShellDropSound = nullptr;
    });
    // Leaves time for the sounds of the row before and of changing weapons to die away; the check
    // after it makes sure the counts start from silence.
    group->Step(60);
    for (int p = 0; p < 3; ++p) ASSERT_EQ(group->Call(p, [] { return ShotSounds(); }), std::make_pair(0, false));
    group->Run(c.shooter, [] { WeaponController::instance->OnShootButtonDown(); });
    group->Step(1);
    group->Run(c.shooter, [] { WeaponController::instance->OnShootButtonUp(); });
    // A client's shot has to reach the host and from there the other client, so a few more frames
    // are given before listening.
    group->Step(3);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(group->Call(p, [] { return ShotSounds(); }), c.heard[p]) << p;
  }
}

TEST_F(WeaponsBetweenPeers, AClientsThrowIsSpawnedByTheHostAfterAMomentOwnedByTheThrower) {
  group->Run(1, [] { Select("H5"); });
  group->Step(40);
  group->Run(1, [] { WeaponController::instance->ThrowButtonPressed(); });
  // 5 frames are 0.1 s, still before the charge leaves the hand; after 20 more, 0.5 s in all, it
  // must be on every peer.
  group->Step(5);
  EXPECT_EQ(group->Call(0, [] { return Charges().first; }), 0);
  group->Step(20);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(group->Call(p, [] { return Charges(); }), std::make_pair(1, uint64_t(1))) << p;
  EXPECT_EQ(group->Call(1, [] { return PlayerInventory::instance->WeaponInHands->Ammo; }), 1);
}

TEST_F(WeaponsBetweenPeers, AShotAtAnotherPlayerHurtsItOnTheHostUnlessPlayersMayNotHurtEachOther) {
  // Client 2 stands 4 m in front of client 1's eyes.
  const Vec3 shooter = group->Call(1, [] { return PlayerController::instance->transform().position(); });
  Stand(2, shooter + Vec3(0.f, 0.f, 4.f));
  group->Step(30);
  // Shared, because the handler added to the host's avatar keeps its own copy and may outlive this
  // function. The vector itself is touched only inside calls on peer 0.
  std::shared_ptr<std::vector<DamageData>> hits = std::make_shared<std::vector<DamageData>>();
  group->Run(0, [hits] {
    AvatarOf(2)->GetComponent<Damagable>()->onDamaged += [hits](const DamageData& d) { hits->push_back(d); };
  });
  struct Case {
    const char* what;
    bool pvp;
    size_t hits;
  };
  for (const Case& c : {Case{"allowed", true, 1}, Case{"not allowed", false, 0}}) {
    SCOPED_TRACE(c.what);
    group->Run(0, [hits] { hits->clear(); });
    group->Run(1, [&c] {
      GameSeams& rules = Seams();
      // The rule is replaced on the shooter's peer and not on the host, so it is the shooter's
      // side that holds the damage back in the second row.
      rules.pvpAllowed.Uninstall();
      // Copied, because the installed rule outlives this row and c does not.
      const bool pvp = c.pvp;
      rules.pvpAllowed.Install([pvp] { return pvp; });
      Select("Rifle");
    });
    group->Step(40);
    group->Run(1, [] { WeaponController::instance->OnShootButtonDown(); });
    group->Step(1);
    group->Run(1, [] { WeaponController::instance->OnShootButtonUp(); });
    group->Step(10);
    ASSERT_EQ(group->Call(0, [hits] { return hits->size(); }), c.hits);
    if (c.hits) {
      // Both pointers are fetched on the host, where the shooter is the avatar of client 1;
      // pointers of different peers could not be compared.
      EXPECT_EQ(group->Call(0, [hits] { return hits->front().damagedBy.get(); }),
                group->Call(0, [] { return AvatarOf(1)->networkObject(); }));
    }
  }
}

TEST_F(WeaponsBetweenPeers, AClientsRifleAndShotgunAtAWallLeaveOnePlateSetOnEveryPeer) {
  // Client 1 stands 4 m before the wall, facing it.
  Stand(1, Vec3(kWall.x, content::kSpawnHeight, kWall.z - 4.f));
  group->Run(1, [] {
    if (!PlayerInventory::instance->HasItem("Shotgun")) PlayerInventory::instance->GiveItem("Shotgun");
  });
  group->Step(30);
  const world_test::PlateSet before = group->Call(0, [] { return world_test::PlatesOfAllStructures(); });
  ASSERT_GT(before.count, 0u);
  for (const char* weapon : {"Rifle", "Shotgun"}) {
    group->Run(1, [weapon] { Select(weapon); });
    group->Step(40);
    group->Run(1, [] { WeaponController::instance->OnShootButtonDown(); });
    group->Step(1);
    group->Run(1, [] { WeaponController::instance->OnShootButtonUp(); });
  }
  // Until no peer runs a job or holds a hit, for a while.
  int quiet = 0;
  // One idle frame is not enough, since a hit may still be on its way between peers that have
  // nothing to do. Ten idle frames in a row end the wait, a busy one starts the count again, and
  // 3000 frames, 60 s of game time, are the limit.
  for (int frame = 0; frame < 3000 && quiet < 10; ++frame) {
    group->Step(1);
    bool idle = true;
    for (int p = 0; p < 3; ++p) idle = idle && group->Call(p, [] { return DestructionManager::instance->Idle(); });
    quiet = idle ? quiet + 1 : 0;
  }
  ASSERT_EQ(quiet, 10) << "the peers never settled";
  const world_test::PlateSet shooter = group->Call(1, [] { return world_test::PlatesOfAllStructures(); });
  EXPECT_NE(shooter, before);
  for (int p : {0, 2}) EXPECT_EQ(group->Call(p, [] { return world_test::PlatesOfAllStructures(); }), shooter) << p;
}

// How many of a shotgun shot's pellets, drawn from the peer's generator as it
// stands, would hit `target` and how many would hit nothing at all.
std::pair<int, int> PelletsOn(const Damagable* target) {
  const Vec3 eye = render::Camera::main()->transform().position();
  const Vec3 forward = render::Camera::main()->transform().forward();
  // A copy of the generator, so that looking ahead does not use up the numbers the real shot will
  // draw.
  Rng draws = Random::Generator();
  // The draws have to match the shot's own in number, range and order: one for the pitch, then
  // three for each of the eight pellets, 25 in all. A draw added to the shot must be added here
  // too.
  draws.Range(WeaponController::kMinPitch, WeaponController::kMaxPitch);  // the shot's pitch comes first
  int on = 0, none = 0;
  for (int i = 0; i < 8; ++i) {
    // Declared one after another to fix the order x, y, z; as arguments of one call they could be
    // drawn in any order.
    const float x = float(draws.Range(-7, 7)), y = float(draws.Range(-7, 7)), z = float(draws.Range(-7, 7));
    physics::RaycastHit hit;
    if (!physics::Physics::Raycast(eye, Euler(x, y, z) * forward, hit, WeaponController::kPelletRange,
                                   ~(Layers::Mask(Layers::LocalPlayer) | Layers::Mask(Layers::IgnoreRaycast)),
                                   physics::QueryTriggerInteraction::Ignore))
      ++none;
    else if (hit.collider->gameObject().GetComponentInParent<Damagable>() == target)
      ++on;
  }
  // A pellet that hits something else is in neither number, so 5 and 3 add up to 8 only when
  // nothing else was hit.
  return {on, none};
}

TEST_F(WeaponsBetweenPeers, ShotgunPelletsHurtPerPelletAndBreakAsOneHitWhileAMissOnlySpends) {
  // Client 2 stands 1.5 m ahead of client 1: its head box takes only part of the spread.
  const Vec3 shooter = group->Call(1, [] { return PlayerController::instance->transform().position(); });
  Stand(2, shooter + Vec3(0.f, 0.f, 1.5f));
  auto markers = std::make_shared<int>(0);
  group->Run(1, [markers] {
    ActorSeams::Get().showHitMarker.Uninstall();
    ActorSeams::Get().showHitMarker.Install([markers](Color) { ++*markers; });
    if (!PlayerInventory::instance->HasItem("Shotgun")) PlayerInventory::instance->GiveItem("Shotgun");
    Select("Shotgun");
    WeaponController::instance->GetWeaponData("Shotgun")->ShellDropSound = nullptr;
  });
  auto hurt = std::make_shared<std::vector<float>>();
  group->Run(0, [hurt] {
    AvatarOf(2)->GetComponent<Damagable>()->onDamaged += [hurt](const DamageData& d) { hurt->push_back(d.force); };
  });
  group->Step(60);
  // A draw of the spread that puts 5 pellets on client 2 and 3 nowhere.
  const uint32_t seed = group->Call(1, [] {
    const Damagable* target = AvatarOf(2)->GetComponent<Damagable>();
    // Seeds start at 1, which leaves 0 free to mean that none was found. The search runs on client
    // 1, since its view of the target decides what its pellets hit.
    for (uint32_t s = 1; s < 2000; ++s) {
      Random::InitState(s);
      if (PelletsOn(target) == std::make_pair(5, 3)) return s;
    }
    return 0u;
  });
  ASSERT_NE(seed, 0u);
  // Only the shot's own calls of the destruction path are counted.
  std::unique_ptr<engine::testing::LogCapture> log;
  group->Run(1, [&log] {
    // DeepDebug makes the destruction path log the DoingDamage text that is counted below.
    DestructionManager::instance->DeepDebug = true;
    log = std::make_unique<engine::testing::LogCapture>();
  });
  // The host is busy with a job of its own, so what the shot sends it waits in its queue.
  group->Run(0, [] { world_test::Hit(kWall, 0.02f, 0.3f); });
  const int ammo = group->Call(1, [seed] {
    // The seed is set again right before the shot, in the same call: a frame in between could draw
    // numbers and spoil the 5 and 3. OnHit fires at once, without the button or the shot gate.
    Random::InitState(seed);
    WeaponController::instance->OnHit();
    return PlayerInventory::instance->WeaponInHands->Ammo;
  });
  group->Step(2);
  // If the host's own job were already done, the queue could have been emptied and the next count
  // would mean nothing.
  EXPECT_TRUE(group->Call(0, [] { return DestructionManager::DestructionThreadBusy; }));
  // One entry for each pellet that hit; the three that met nothing send none.
  EXPECT_EQ(group->Call(0, [] { return DestructionManager::instance->netHitsQueue.size(); }), 5u);
  group->Step(10);
  EXPECT_EQ(group->Call(0, [hurt] { return *hurt; }), std::vector<float>(5, 12.f));
  EXPECT_EQ(group->Call(1, [markers] { return *markers; }), 5);
  // The shooter itself enters the destruction path once for the whole shot, while the damage went
  // out per pellet.
  EXPECT_EQ(group->Call(1, [&log] { return log->Count("DoingDamage"); }), 1);

  // Client 2 walks off: the next shot meets nothing.
  Stand(2, shooter + Vec3(20.f, 0.f, 0.f));
  group->Step(60);
  group->Run(0, [hurt] { hurt->clear(); });
  EXPECT_FALSE(group->Call(1, [] { return ShotSounds().second; }));
  group->Run(1, [] { WeaponController::instance->OnHit(); });
  // Read in the same call as the shot: a miss still spends a round and sounds at once.
  EXPECT_EQ(group->Call(
                1, [] { return std::make_pair(PlayerInventory::instance->WeaponInHands->Ammo, ShotSounds().second); }),
            std::make_pair(ammo - 1, true));
  group->Step(10);
  EXPECT_TRUE(group->Call(0, [hurt] { return hurt->empty(); }));
  // The markers and the log count run on from the first shot, so unchanged numbers mean that the
  // miss added nothing.
  EXPECT_EQ(group->Call(1, [markers] { return *markers; }), 5);
  EXPECT_EQ(group->Call(1, [&log] { return log->Count("DoingDamage"); }), 1);
  group->Run(1, [&log] { log.reset(); });
}

}  // namespace
