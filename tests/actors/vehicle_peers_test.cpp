// The car between a host ("Host", client 0) and two clients ("Ann" 1, "Bob"
// 2), with a third client ("Cid" 3) joining late: entering hands over the
// seat and the body, the driver drives and the others follow, leaving gives
// both back, and the host refuses what a player may not do.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "../world/world_test_support.h"
#include "actors/actor_seams.h"
#include "actors/actors_install.h"
#include "actors/network_player.h"
#include "actors/player_controller.h"
#include "actors/ui_buttons.h"
#include "actors/vehicle.h"
#include "common/game_seams.h"
#include "content/actors/local_player.h"
#include "content/actors/network_avatar.h"
#include "content/maps/map_scene.h"
#include "content/vehicles/car.h"
#include "modes/gamemode_manager.h"
#include "netgame/netgame_install.h"
#include "netgame/networking.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"
#include "platform/render/screen.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "player_test_support.h"
#include "shell/main_menu.h"
#include "tests/actors/peers_support.h"
#include "world/damagable.h"
#include "world/destruction_manager.h"

using namespace engine;
using engine::net::NetworkManager;
using player_test::AvatarOf;
using player_test::Body;

namespace {

constexpr int kScene = 1;
// Indexed by peer number, which the tests also use as the client id, so the order here must match
// the order in which the peers connect.
const char* const kNames[] = {"Host", "Ann", "Bob", "Cid"};
const Vec3 kCar(0.f, 0.f, 6.f);
const Vec3 kSecondCar(-10.f, 0.f, 6.f);
// Beside the car's left door (its exit marker side), within reach.
const Vec3 kBesideCar(-2.5f, content::kSpawnHeight, 6.f);
// Some 52 units from the first car (40 across, 34 along), so an entry from here is out of reach
// but the player is otherwise alive and free.
const Vec3 kFarAway(40.f, content::kSpawnHeight, 40.f);
const Vec3 kWall(20.f, 2.f, 6.f);

// Loaded separately by each peer, so all of them start from the same objects. The two cars get
// names because Car() finds them by name.
void BuildScene() {
  content::maps::BuildGround("Ground", 300.f, Color::Gray());
  content::maps::Spawnpoint(Vec3(0.f, content::kSpawnHeight, -4.f), 0.f);
  content::BuildLocalPlayer();
  content::maps::BuildGameCanvas();
  content::PlaceCar(kCar, 0.f)->name = "Car";
  content::PlaceCar(kSecondCar, 0.f)->name = "SecondCar";
  world_test::Wall("Wall", kWall, 8, 8, 0.5f, world_test::TestMaterial("Concrete"));
  content::maps::BuildDestructionManager();
}

using peers_test::UniqueAddress;

// Looks the car up afresh in the scene of the peer being run, so call it inside a lambda given to
// the group. It returns null once the object is gone, which the wreck test checks for.
Vehicle* Car(const char* name = "Car") {
  SceneObject* o = SceneObject::Find(name);
  return o ? o->GetComponent<Vehicle>() : nullptr;
}

class VehiclesBetweenPeers : public ::testing::Test {
 protected:
  // Builds four peers but connects only the first three; Cid's peer has its scene loaded and waits
  // until a test calls Connect(3). A fatal failure in here makes gtest skip the test body.
  void SetUp() override {
    const std::string address = UniqueAddress();
    engine::testing::PeerGroupOptions options;
    // 50 frames to the second, so Step(100) is two seconds and Step(6) is 0.12 seconds.
    options.frameTime = 0.02f;
    group = std::make_unique<engine::testing::PeerGroup>(
        4,
        [address](int peer) {
          Networking::SetRunningSingleplayer(false);
          GamemodeManager::CurrentGamemode = Gamemode::Demolition;
          render::Screen::SetResolution(1280, 720, false);
          InstallNetgameSeams();
          InstallActorsSeams();
          content::InstallNetworkAvatar();
          content::InstallVehicles();
          peers_test::RegisterCentralObject();
          // The scene has to be registered before the load below, which asks for it by the same
          // number.
          SceneManager::Register(kScene, "Vehicles", BuildScene);
          Runtime::Get().LoadSceneNow(kScene);
          MainMenu::PlayerName() = kNames[peer];
          peers_test::AddNetworkManager(address, kNames[peer]);
        },
        options);
    ASSERT_TRUE(group->Call(0, [] { return NetworkManager::current()->StartHost(); }));
    ASSERT_TRUE(group->Call(0, [] { return Networking::SpawnForHost() != nullptr; }));
    // One at a time and in this order: Connect returns only after the peer has its avatar under
    // its own number, which keeps client ids equal to peer numbers.
    for (int peer : {1, 2}) Connect(peer);
    // Everyone beside the car; the cars settle on their wheels.
    for (int peer : {0, 1, 2}) Stand(peer, kBesideCar + Vec3(0.f, 0.f, float(peer) * 0.8f - 0.8f));
    group->Step(60);
  }

  // Waits for the connection first and then for the peer's own avatar to appear on that peer,
  // since a connected client may not have it yet. The last ten frames let the remaining state
  // arrive.
  void Connect(int peer) {
    ASSERT_TRUE(group->Call(peer, [] { return NetworkManager::current()->StartClient(); }));
    ASSERT_TRUE(group->StepUntil(peer, [] { return NetworkManager::current()->IsConnectedClient(); }));
    ASSERT_TRUE(group->StepUntil(peer, [peer] { return AvatarOf(uint64_t(peer)) != nullptr; }));
    group->Step(10);
  }
  // Moves the body on its own peer only. Step some frames before a request that the host judges by
  // distance, so that the new position has reached it.
  void Stand(int peer, Vec3 at) {
    group->Run(peer, [at] { player_test::Place(at); });
  }
  // Goes through the seam on the player's own peer and then steps six frames, enough for the
  // request to reach the host and the answer to come back. The named car must still exist on that
  // peer.
  void Enter(int peer, const char* car = "Car") {
    group->Run(peer, [car] { ActorSeams::Get().enterVehicle(Car(car)->gameObject()); });
    group->Step(6);
  }
  void Exit(int peer) {
    group->Run(peer, [] { ActorSeams::Get().exitVehicle(); });
    group->Step(6);
  }
  // Gives this peer's own view of the owner. Peer 0 is the host, whose view decides; asking the
  // others checks that the change reached them.
  uint64_t Owner(int peer) {
    return group->Call(peer, [] { return Car()->OwnerClientId(); });
  }
  bool Seated(int peer) {
    return group->Call(peer, [] { return Car()->DriverSeatOccupied.Value(); });
  }
  // Use it only while the car exists: with Car() null, an empty vehicleIn would count as a match.
  // The wreck test reads InVehicle instead.
  bool InCar(int peer) {
    return group->Call(peer, [] { return Body().vehicleIn == Car(); });
  }
  Vec3 CarAt(int peer) {
    return group->Call(peer, [] { return Car()->transform().position(); });
  }
  // Compares exactly, because the wheels are expected to hold the full BrakeTorque itself and a
  // motor torque of plain zero, not values near them.
  bool AllWheelsBraked(int peer) {
    return group->Call(peer, [] {
      for (const VehicleWheel& w : Car()->wheels)
        if (w.collider->brakeTorque != Car()->BrakeTorque || w.collider->motorTorque != 0.f) return false;
      return true;
    });
  }

  // Made in SetUp and dropped with the fixture, which gtest creates anew for each test, so no peer
  // state carries over from one test to the next.
  std::unique_ptr<engine::testing::PeerGroup> group;
};

TEST_F(VehiclesBetweenPeers, TheDriverTakesSeatAndBodyDrivesAndTheOthersFollowThenGivesBothBack) {
  for (int p = 0; p < 3; ++p) EXPECT_TRUE(group->Call(p, [] { return Vehicle::VehicleCount; }) == 2) << "peer " << p;
  Enter(1);
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(Owner(p), 1u);
    EXPECT_TRUE(Seated(p));
    // Dynamic only where it is owned.
    EXPECT_EQ(group->Call(p, [] { return Car()->rb->isKinematic(); }), p != 1);
    // The driver's figure is hidden and a driver shows in the seat.
    EXPECT_FALSE(group->Call(p, [] { return AvatarOf(1)->transform().GetChild(0)->gameObject().activeSelf(); }));
    EXPECT_TRUE(group->Call(p, [] { return Car()->DriverVisual->activeSelf(); }));
  }
  EXPECT_TRUE(InCar(1));
  EXPECT_FALSE(InCar(0));
  // The driving controls are tied to the car only on the driver's own peer; the host instead keeps
  // the driver's avatar in the car's driver field.
  EXPECT_TRUE(group->Call(1, [] { return UiButtons::instance->vehicle.has_value(); }));
  EXPECT_TRUE(group->Call(0, [] { return Car()->driver == AvatarOf(1); }));

  // Full throttle for two seconds.
  group->Run(1, [] { UiButtons::instance->Accelerating = true; });
  group->Step(100);
  group->Run(1, [] { UiButtons::instance->Accelerating = false; });
  group->Step(20);
  const Vec3 driven = CarAt(1);
  // The car was placed with a yaw of 0 and drives along +z, so progress is measured on that axis
  // alone.
  EXPECT_GT(driven.z - kCar.z, 5.f);
  EXPECT_GT(group->Call(0, [] { return Car()->SquaredSpeed(); }), 1.f);  // the owner's squared speed
  // The followers move by what the owner sends and may trail it, so they get 30 more frames and a
  // tolerance of half a unit.
  group->Step(30);
  const Vec3 stopped = CarAt(1);
  for (int p : {0, 2}) EXPECT_LT(glm::distance(CarAt(p), stopped), 0.5f) << "peer " << p;

  Exit(1);
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(Owner(p), 0u);
    EXPECT_FALSE(Seated(p));
    // With the seat empty the body belongs to the host again, so it is dynamic there and kinematic
    // on both clients, the former driver's included.
    EXPECT_EQ(group->Call(p, [] { return Car()->rb->isKinematic(); }), p != 0);
    EXPECT_TRUE(group->Call(p, [] { return AvatarOf(1)->transform().GetChild(0)->gameObject().activeSelf(); }));
    // Handing over the body must not shift the car: its place is compared with where the driver
    // left it.
    EXPECT_LT(glm::distance(CarAt(p), stopped), 0.5f);
  }
  EXPECT_FALSE(InCar(1));
  EXPECT_TRUE(group->Call(1, [] { return Body().gameObject().activeSelf(); }));
  EXPECT_TRUE(AllWheelsBraked(0));
  EXPECT_TRUE(AllWheelsBraked(1));
  EXPECT_TRUE(group->Call(0, [] { return Car()->driver == nullptr; }));
  // The seat is free for the next player.
  Stand(2, stopped + Vec3(-2.5f, content::kSpawnHeight, 0.f));
  group->Step(10);
  Enter(2);
  EXPECT_EQ(Owner(0), 2u);
}

TEST_F(VehiclesBetweenPeers, OfTwoEntriesAtOnceOnlyOneIsSeated) {
  // No frame is stepped between the two calls, so both requests are under way before the host
  // answers either. Which one wins is left open, and the checks below work from the owner the host
  // chose.
  group->Run(1, [] { ActorSeams::Get().enterVehicle(Car()->gameObject()); });
  group->Run(2, [] { ActorSeams::Get().enterVehicle(Car()->gameObject()); });
  group->Step(8);
  const uint64_t owner = Owner(0);
  ASSERT_TRUE(owner == 1u || owner == 2u);
  EXPECT_TRUE(InCar(int(owner)));
  EXPECT_FALSE(InCar(owner == 1u ? 2 : 1));
  EXPECT_TRUE(group->Call(0, [owner] { return Car()->driver == AvatarOf(owner); }));
}

TEST_F(VehiclesBetweenPeers, TheHostRefusesEntriesFromAfarTheDeadAndDriversAndExitsFromOthers) {
  // From afar.
  Stand(2, kFarAway);
  group->Step(10);
  Enter(2);
  // A refusal has to show on both sides: the seat stays free on the host, and the asking player
  // does not believe he is in the car.
  EXPECT_FALSE(Seated(0));
  EXPECT_FALSE(InCar(2));
  // Dead.
  group->Run(1, [] { Body().OnDeath(true); });
  group->Step(4);
  Enter(1);
  EXPECT_FALSE(Seated(0));
  group->Run(1, [] { Body().Respawn(); });
  // Puts Ann back within reach after the respawn, so that the next entry is one the host should
  // accept.
  Stand(1, kBesideCar);
  group->Step(10);
  // Driving already: the request for the second car reaches the host straight.
  Enter(1);
  ASSERT_EQ(Owner(0), 1u);
  group->Run(1, [] { Car("SecondCar")->EnterVehicle_ServerRpc(); });
  group->Step(6);
  EXPECT_FALSE(group->Call(0, [] { return Car("SecondCar")->DriverSeatOccupied.Value(); }));
  EXPECT_EQ(group->Call(0, [] { return Car("SecondCar")->OwnerClientId(); }), 0u);

  // Another client's exit is refused by the owner check, with its own words.
  const Vec3 before = CarAt(0);
  // The error is logged on the caller's peer, so the capture lives inside the lambda run there.
  // Other lines may be logged too; one exact match at Error level is enough. The pose sent is far
  // off, so an exit that went through would also show in the distance check below.
  group->Run(2, [] {
    engine::testing::LogCapture log;
    Car()->ExitVehicle_ServerRpc(Vec3(50.f, 0.f, 50.f), kQuatIdentity);
    bool exact = false;
    for (const auto& line : log.lines())
      exact |= line.level == LogLevel::Error &&
               line.text == "Only the owner can invoke a ServerRpc that requires ownership!";
    EXPECT_TRUE(exact);
  });
  group->Step(6);
  EXPECT_TRUE(Seated(0));
  EXPECT_EQ(Owner(0), 1u);
  EXPECT_LT(glm::distance(CarAt(0), before), 0.5f);
}

TEST_F(VehiclesBetweenPeers, AnExitWithNoUsablePoseFreesTheSeatAndTheCarStays) {
  Enter(1);
  group->Step(20);
  const Vec3 at = CarAt(0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Two poses that cannot be used: a NaN position with a good rotation, then a good position with
  // a quaternion of length zero, which cannot be normalised to a rotation.
  for (auto [pos, rot] : {std::pair{Vec3(nan, 0.f, 0.f), kQuatIdentity}, std::pair{at, Quat(0.f, 0.f, 0.f, 0.f)}}) {
    group->Run(1, [pos, rot] { Car()->ExitVehicle_ServerRpc(pos, rot); });
    group->Step(6);
    EXPECT_FALSE(Seated(0));
    EXPECT_EQ(Owner(0), 0u);
    EXPECT_TRUE(IsFinite(CarAt(0)));
    EXPECT_LT(glm::distance(CarAt(0), at), 0.5f);
    // Seats Ann again, so that the second pose is also sent by a driver who owns the car.
    Enter(1);
  }
}

TEST_F(VehiclesBetweenPeers, ADriverWhoLeavesFreesTheSeatAndTheCarBrakes) {
  Enter(1);
  group->Run(1, [] { UiButtons::instance->Accelerating = true; });
  group->Step(30);
  // The client goes without calling exitVehicle, just after driving at full throttle, so the host
  // has to free the seat, take back the body and set the brakes by itself.
  group->Run(1, [] { NetworkManager::current()->Shutdown(); });
  group->Step(40);
  EXPECT_EQ(Owner(0), 0u);
  EXPECT_FALSE(Seated(0));
  EXPECT_FALSE(Seated(2));
  EXPECT_TRUE(group->Call(0, [] { return Car()->driver == nullptr; }));
  EXPECT_TRUE(AllWheelsBraked(0));
  EXPECT_FALSE(group->Call(0, [] { return Car()->rb->isKinematic(); }));
  EXPECT_FALSE(group->Call(2, [] { return Car()->DriverVisual->activeSelf(); }));
  // It comes to a stop on the host.
  group->Step(150);
  EXPECT_LT(group->Call(0, [] { return glm::length(Car()->rb->velocity()); }), 0.2f);
}

TEST_F(VehiclesBetweenPeers, ALateJoinerSeesTheDriverTheSeatAndTheDamageWithItsEffects) {
  Enter(1);
  // The damage is dealt on the host before Cid connects, so he can know of it only from what he is
  // sent on joining.
  group->Run(0, [] {
    Car()->GetComponent<Damagable>()->Damage(DamageData(HitInfo::At(Car()->transform().position()), 0.f, 800.f, nullptr,
                                                        nullptr, "", DamageData::DamageType::Explosion));
  });
  group->Step(4);
  Connect(3);
  group->Step(10);
  EXPECT_TRUE(Seated(3));
  // 1500 - 800 = 700. That is below the limits for the low (1125) and high (750) effects but not
  // for the critical one (300), so two effects show and the third does not.
  EXPECT_FLOAT_EQ(group->Call(3, [] { return Car()->health; }), 700.f);
  EXPECT_TRUE(
      group->Call(3, [] { return Car()->LowDamageEffect->activeSelf() && Car()->HighDamageEffect->activeSelf(); }));
  EXPECT_FALSE(group->Call(3, [] { return Car()->CriticalDamageEffect->activeSelf(); }));
  EXPECT_TRUE(group->Call(3, [] { return Car()->DriverVisual->activeSelf(); }));
  EXPECT_FALSE(group->Call(3, [] { return AvatarOf(1)->transform().GetChild(0)->gameObject().activeSelf(); }));
  // The undamaged car is not hurt by the resend.
  EXPECT_FLOAT_EQ(group->Call(3, [] { return Car("SecondCar")->health; }), 1500.f);
}

TEST_F(VehiclesBetweenPeers, AWreckedCarPutsItsDriverOutAndGoesEverywhereLeavingOneWreck) {
  Enter(1);
  // Deals the blast on the host alone; the six frames carry its outcome to the clients.
  auto blast = [this](float force) {
    group->Run(0, [force] {
      Car()->GetComponent<Damagable>()->Damage(DamageData(HitInfo::At(Car()->transform().position()), 0.f, force,
                                                          nullptr, nullptr, "", DamageData::DamageType::Explosion));
    });
    group->Step(6);
  };
  // 1500 - 1000 leaves 500, so the car must survive this one. The second blast finds it through
  // Car(), which would be null had it been wrecked already.
  blast(1000.f);
  blast(1000.f);  // past zero once; a further blast on what is left changes nothing
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(group->Call(p, [] { return Car(); }), nullptr);
    EXPECT_EQ(group->Call(p,
                          [] {
                            // Counts by name among all bodies on this peer. Exactly one is wanted:
                            // none would mean the wreck did not arrive, two that a peer made its
                            // own besides the one it was sent.
                            int wrecks = 0;
                            for (physics::Rigidbody* body : FindObjectsOfType<physics::Rigidbody>())
                              wrecks += body->gameObject().name == "CarWreck";
                            return wrecks;
                          }),
              1);
    // Down from 2: the second car is untouched and still counted.
    EXPECT_EQ(group->Call(p, [] { return Vehicle::VehicleCount; }), 1);
    EXPECT_TRUE(group->Call(p, [] { return AvatarOf(1)->transform().GetChild(0)->gameObject().activeSelf(); }));
  }
  EXPECT_FALSE(group->Call(1, [] { return Body().InVehicle; }));
  EXPECT_TRUE(group->Call(1, [] { return Body().gameObject().activeSelf(); }));
  EXPECT_FALSE(group->Call(1, [] { return UiButtons::instance->vehicle.has_value(); }));
}

TEST_F(VehiclesBetweenPeers, TheDriversRamsBreakPlatesOnEveryPeerOnlyAboveTheMagnitude) {
  Enter(1);
  Stand(2, kBesideCar + Vec3(0.f, 0.f, 4.f));
  group->Step(10);
  const world_test::PlateSet before = group->Call(0, [] { return world_test::PlatesOfAllStructures(); });
  // An empty set would make the comparisons below pass or fail for no good reason, so the wall
  // must have plates to lose.
  ASSERT_GT(before.count, 0u);
  // On the driver's peer: contacts at measured squared relative speeds, with six points each.
  auto ram = [this](float squaredSpeed) {
    // Calls OnCollisionEnter with a contact made by hand, so the speed is exact instead of
    // depending on how the car happens to hit.
    group->Run(1, [squaredSpeed] {
      SceneObject* structure = DestructionManager::structures().records().front()->structure.get();
      physics::Collider* other = structure->GetComponentInChildren<physics::Collider>(true);
      ASSERT_NE(other, nullptr);
      physics::Collision c;
      c.collider = other;
      // The root makes the squared length equal the argument: 4 gives a velocity of 2, whose
      // square is 4 again.
      c.relativeVelocity = Vec3(std::sqrt(squaredSpeed), 0.f, 0.f);
      // Six points up the wall, 0.2 apart, from 1.5 to 2.5 high and slightly towards the cars from
      // its centre.
      for (int i = 0; i < 6; ++i) c.contacts.push_back({kWall + Vec3(-0.1f, float(i) * 0.2f - 0.5f, 0.f), {}});
      Car()->OnCollisionEnter(c);
    });
    // Runs until destruction is idle on all three peers at once, for at most 600 frames. The first
    // frames do not count, because every peer may look idle while the hit is still on its way.
    for (int frame = 0; frame < 600; ++frame) {
      group->Step(1);
      bool idle = true;
      for (int p = 0; p < 3; ++p) idle = idle && group->Call(p, [] { return DestructionManager::instance->Idle(); });
      if (idle && frame > 10) break;
    }
  };
  // A squared speed of 2 must break nothing and 4 must break something, so the limit lies between
  // them.
  ram(2.f);
  EXPECT_EQ(group->Call(0, [] { return world_test::PlatesOfAllStructures(); }), before);
  ram(4.f);
  // The driver's set is the reference, and the others must hold the very same plates, not just as
  // many.
  const world_test::PlateSet broken = group->Call(1, [] { return world_test::PlatesOfAllStructures(); });
  EXPECT_NE(broken, before);
  for (int p : {0, 2}) EXPECT_EQ(group->Call(p, [] { return world_test::PlatesOfAllStructures(); }), broken) << p;
}

}  // namespace
