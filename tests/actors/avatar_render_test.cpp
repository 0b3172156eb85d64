// Avatars drawn for real offscreen: the host's first-person view shows a
// client's figure standing in front of it, and never the host's own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "actors/actors_install.h"
#include "actors/network_player.h"
#include "actors/player_controller.h"
#include "content/actors/local_player.h"
#include "content/actors/network_avatar.h"
#include "content/maps/map_scene.h"
#include "content/weapons/weapon_catalogue.h"
#include "modes/gamemode_manager.h"
#include "netgame/networking.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/light.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/testing/peer_group.h"
#include "player_test_support.h"
#include "tests/platform/render/offscreen.h"

using namespace engine;
using engine::net::NetworkManager;

namespace {

constexpr int kScene = 1;

void BuildScene() {
  content::maps::BuildGround("Ground", 200.f, Color::Gray());
  content::maps::Spawnpoint(Vec3(0.f, content::kSpawnHeight, 0.f), 0.f);
  SceneObject* sun = SceneObject::Create("Sun");
  sun->AddComponent<render::Light>();
  sun->transform().SetRotation(Euler(50.f, 60.f, 0.f));
  content::BuildLocalPlayer();
}

// The same game set-up on the host (this thread) and on the client's peer.
void SetUpPeer(const std::string& address) {
  Networking::SetRunningSingleplayer(false);
  GamemodeManager::CurrentGamemode = Gamemode::Demolition;
  InstallActorsSeams();
  content::InstallWeapons();
  content::InstallNetworkAvatar();
  SceneManager::Register(kScene, "Avatars", BuildScene);
  Runtime::Get().LoadSceneNow(kScene);
  auto* manager = SceneObject::Create("NetworkManager")->AddComponent<NetworkManager>();
  manager->SetTransport(std::make_unique<net::LoopbackTransport>(address));
  manager->playerTemplate = Resources::Load(content::kPlayerTemplatePath);
  NetworkManager::SetCurrent(manager);
}

using player_test::AvatarOf;

class AvatarShot : public render_test::Offscreen {
 protected:
  // Frames of the client's peer and of this host, in turn.
  void Both(int frames) {
    for (int i = 0; i < frames; ++i) {
      client->Step(1);
      runtime->Frame();
    }
  }
  std::unique_ptr<engine::testing::PeerGroup> client;
};

TEST_F(AvatarShot, TheHostSeesTheClientsFigureAndNotItsOwn) {
  static std::atomic<int> counter{0};
  const std::string address = "avatar-shot-" + std::to_string(counter++);
  SetUpPeer(address);
  ASSERT_TRUE(NetworkManager::current()->StartHost());
  engine::testing::PeerGroupOptions options;
  options.frameTime = 1.f / 60.f;
  client = std::make_unique<engine::testing::PeerGroup>(
      1, [address](int) { SetUpPeer(address); }, options);
  ASSERT_TRUE(client->Call(0, [] { return NetworkManager::current()->StartClient(); }));
  for (int i = 0; i < 300 && !AvatarOf(1); ++i) Both(1);
  ASSERT_NE(AvatarOf(1), nullptr);
  // The client stands 3 m in front of the host's eyes.
  Both(10);
  client->Run(0, [] {
    PlayerController& body = *PlayerController::instance;
    body.transform().SetPosition(Vec3(0.f, content::kSpawnHeight, 3.f));
    body.rb->SetVelocity(Vec3(0.f));
  });
  Both(40);
  ASSERT_NEAR(AvatarOf(1)->transform().position().z, 3.f, 0.1f);
  // The weapon in the host's own hands would cover part of the figure.
  SceneObject::Find("Hands")->SetActive(false);

  const storage::Image both = Capture();
  AvatarOf(1)->gameObject().SetActive(false);
  const storage::Image withoutClient = Capture();
  AvatarOf(0)->gameObject().SetActive(false);
  const storage::Image withoutEither = Capture();
  EXPECT_GT(ChangedPixels(both, withoutClient), 300) << "the client's figure shows";
  EXPECT_LT(ChangedPixels(withoutClient, withoutEither), 5) << "the host's own figure never shows";
  client.reset();
}

}  // namespace
