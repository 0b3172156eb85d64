// The local player's body between a host and a client: every physics step
// each multiplayer peer sends its move and head pitch to the host through its
// avatar, dead or alive; and Space typed into a focused text field does not
// jump.
#include <atomic>
#include <memory>
#include <string>

#include "actors/player_camera_control.h"
#include "platform/input/input.h"
#include "platform/net/loopback_transport.h"
#include "platform/scene/resources.h"
#include "platform/testing/peer_group.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/event_system.h"
#include "platform/ui/input_field.h"
#include "player_test_support.h"
#include "tests/actors/peers_support.h"

using namespace player_test;
using engine::net::NetworkManager;

namespace {

using peers_test::UniqueAddress;

class BodyBetweenPeers : public ::testing::Test {
 protected:
  void Start(bool singlePlayer = false) {
    const std::string address = UniqueAddress();
    engine::testing::PeerGroupOptions options;
    options.frameTime = 0.02f;
    const int peers = singlePlayer ? 1 : 2;
    group = std::make_unique<engine::testing::PeerGroup>(
        peers,
        [address, singlePlayer](int) {
          Networking::SetRunningSingleplayer(singlePlayer);
          GamemodeManager::CurrentGamemode = Gamemode::Demolition;
          render::Screen::SetResolution(1280, 720, false);
          content::InstallNetworkAvatar();
          SceneManager::Register(kScene, "Body", BuildBodyScene);
          Runtime::Get().LoadSceneNow(kScene);
          auto* manager = SceneObject::Create("NetworkManager")->AddComponent<NetworkManager>();
          manager->SetTransport(std::make_unique<net::LoopbackTransport>(address));
          manager->playerTemplate = Resources::Load(content::kPlayerTemplatePath);
          NetworkManager::SetCurrent(manager);
        },
        options);
    ASSERT_TRUE(group->Call(0, [] { return NetworkManager::current()->StartHost(); }));
    if (singlePlayer) return;
    ASSERT_TRUE(group->Call(1, [] { return NetworkManager::current()->StartClient(); }));
    ASSERT_TRUE(group->StepUntil(1, [] { return NetworkManager::current()->IsConnectedClient(); }));
    ASSERT_TRUE(group->StepUntil(1, [] { return NetworkPlayer::Local() != nullptr; }));
    ASSERT_TRUE(group->StepUntil(0, [] { return HostAvatar(1) != nullptr; }));
    group->Step(30);
  }
  // A client's avatar as the host holds it.
  static NetworkPlayer* HostAvatar(uint64_t client) {
    NetworkManager* m = NetworkManager::current();
    net::NetworkObject* o = m->IsConnectedClientId(client) ? m->GetPlayerObject(client) : nullptr;
    return o ? o->gameObject().GetComponent<NetworkPlayer>() : nullptr;
  }
  // Counts, on the host, every new move and pitch the host stores for `client`.
  void Listen(uint64_t client) {
    group->Run(0, [this, client] {
      NetworkPlayer* avatar = HostAvatar(client);
      ASSERT_NE(avatar, nullptr);
      avatar->Velocity.onValueChanged += [this](const Vec3&, const Vec3&) { ++velocities; };
      avatar->SpineRotation.onValueChanged += [this](const float&, const float&) { ++pitches; };
    });
  }

  int velocities = 0;
  int pitches = 0;
  std::unique_ptr<engine::testing::PeerGroup> group;
};

TEST_F(BodyBetweenPeers, EveryPhysicsStepTheMoveAndPitchReachTheHostAlsoWhileDead) {
  Start();
  Listen(1);
  for (bool dead : {false, true}) {
    SCOPED_TRACE(dead ? "dead" : "alive");
    if (dead) group->Run(1, [] { Body().OnDeath(false); });
    group->Step(3);
    const int heardMoves = velocities, heardPitches = pitches;
    // A new push and pitch every physics step (one a frame), so that each step's call shows on the host.
    constexpr int kSteps = 40;
    for (int i = 0; i < kSteps; ++i) {
      group->Run(1, [i] {
        HoldStick(Vec2(0.2f + 0.01f * float(i), 0.f));
        // The look writes the eyes every frame while alive; dead, the eyes are off and keep what they get.
        const float pitch = -1.f - float(i);
        PlayerCameraControl::instance->rot.x = pitch;
        Body().Camera->transform().SetLocalEulerAngles(Vec3(pitch, 0.f, 0.f));
      });
      group->Step(1);
    }
    group->Step(3);
    EXPECT_EQ(velocities - heardMoves, kSteps);
    EXPECT_EQ(pitches - heardPitches, kSteps);
    const auto [velocity, pitch] = group->Call(0, [] {
      NetworkPlayer* a = HostAvatar(1);
      return std::make_pair(a->Velocity.Value(), a->SpineRotation.Value());
    });
    // The last push at walking speed, sideways; the camera's local pitch as the engine reads it back: 0 to 360.
    EXPECT_NEAR(velocity.x, 3.f * (0.2f + 0.01f * float(kSteps - 1)), 1e-4f);
    EXPECT_NEAR(velocity.z, 0.f, 1e-5f);
    EXPECT_NEAR(pitch, 360.f - float(kSteps), 1e-3f);
  }
  // The host's own body reports too, to itself.
  group->Run(0, [] { HoldStick(Vec2(0.f, 0.5f)); });
  group->Step(3);
  EXPECT_NEAR(group->Call(0, [] { return NetworkPlayer::Local()->Velocity.Value().z; }), 1.5f, 1e-5f);
}

TEST_F(BodyBetweenPeers, ASinglePlayerGameSendsNothing) {
  Start(true);
  group->Run(0, [] {
    HoldStick(Vec2(0.f, 1.f));
    Body().Camera->transform().SetLocalEulerAngles(Vec3(-20.f, 0.f, 0.f));
  });
  group->Step(40);
  EXPECT_EQ(group->Call(0, [] { return std::make_pair(Avatar().Velocity.Value(), Avatar().SpineRotation.Value()); }),
            std::make_pair(Vec3(0.f), 0.f));
}

TEST_F(BodyBetweenPeers, SpaceTypedIntoAFocusedTextFieldDoesNotJump) {
  Start();
  group->Run(1, [] {
    SceneObject* canvas = ui::DefaultControls::CreateCanvas("ChatCanvas", 5, Vec2(1280.f, 720.f));
    ui::DefaultControls::CreateInputField(canvas, "ChatField")->GetComponent<ui::InputField>()->ActivateInputField();
  });
  group->Step(2);
  // A key press types its character as well, as a keyboard does.
  group->Run(1, [] {
    Input::InjectKey(Key::Space, true);
    Input::InjectText(" ");
  });
  group->Step(1);
  EXPECT_NEAR(group->Call(1, [] { return Rb().velocity().y; }), 0.f, 0.05f);
  EXPECT_EQ(group->Call(1, [] { return SceneObject::Find("ChatField")->GetComponent<ui::InputField>()->text(); }), " ")
      << "the field took it";
  group->Run(1, [] {
    Input::InjectKey(Key::Space, false);
    SceneObject::Find("ChatField")->GetComponent<ui::InputField>()->DeactivateInputField();
  });
  group->Step(3);
  group->Run(1, [] { Input::InjectKey(Key::Space, true); });
  group->Step(1);
  EXPECT_FLOAT_EQ(group->Call(1, [] { return Rb().velocity().y - Body().JumpForce; }), 0.f);
}

}  // namespace
