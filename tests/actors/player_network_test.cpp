// The local player's body between a host and a client: every physics step
// each multiplayer peer sends its move and head pitch to the host through its
// avatar (a stand-in with the same server calls), dead or alive; and Space
// typed into a focused text field does not jump.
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

using namespace player_test;
using engine::net::NetworkManager;

namespace {

constexpr const char* kAvatarTemplate = "Test/Avatar";

// Stands in for the avatar: the host keeps the last move and pitch of its owner, and counts them.
class TestAvatar : public net::NetworkComponent {
 public:
  ServerRpc<Vec3> WriteVelocity_ServerRpc{this, "WriteVelocity_ServerRpc", &TestAvatar::OnVelocity};
  ServerRpc<float> WriteSpineRotation_ServerRpc{this, "WriteSpineRotation_ServerRpc", &TestAvatar::OnPitch};
  int velocities = 0;
  int pitches = 0;
  Vec3 velocity{0.f};
  float pitch = -1.f;

 private:
  void OnVelocity(const Vec3& v) {
    ++velocities;
    velocity = v;
  }
  void OnPitch(const float& p) {
    ++pitches;
    pitch = p;
  }
};

// Calls on this peer's avatar, counted.
struct Sender {
  int velocities = 0;
  int pitches = 0;
  static TestAvatar* Avatar() {
    NetworkManager* m = NetworkManager::current();
    net::NetworkObject* o = m ? m->LocalPlayerObject() : nullptr;
    return o ? o->gameObject().GetComponent<TestAvatar>() : nullptr;
  }
  void Install() {
    ActorSeams& a = ActorSeams::Get();
    a.localAvatar.Install([]() -> net::NetworkObject* {
      TestAvatar* avatar = Avatar();
      return avatar ? avatar->networkObject() : nullptr;
    });
    a.writeVelocity.Install([this](Vec3 v) {
      ++velocities;
      if (TestAvatar* avatar = Avatar()) avatar->WriteVelocity_ServerRpc(v);
    });
    a.writeSpineRotation.Install([this](float p) {
      ++pitches;
      if (TestAvatar* avatar = Avatar()) avatar->WriteSpineRotation_ServerRpc(p);
    });
  }
};

std::string UniqueAddress() {
  static std::atomic<int> counter{0};
  return Str("player-", counter++);
}

class BodyBetweenPeers : public ::testing::Test {
 protected:
  void Start(bool singlePlayer = false) {
    const std::string address = UniqueAddress();
    engine::testing::PeerGroupOptions options;
    options.frameTime = 0.02f;
    const int peers = singlePlayer ? 1 : 2;
    group = std::make_unique<engine::testing::PeerGroup>(
        peers,
        [this, address, singlePlayer](int peer) {
          Networking::SetRunningSingleplayer(singlePlayer);
          GamemodeManager::CurrentGamemode = Gamemode::Demolition;
          render::Screen::SetResolution(1280, 720, false);
          Resources::Register(kAvatarTemplate, [](SceneObject& root) {
            root.layer = Layers::LocalPlayer;
            root.AddComponent<net::NetworkObject>();
            root.AddComponent<TestAvatar>();
          });
          SceneManager::Register(kScene, "Body", BuildBodyScene);
          Runtime::Get().LoadSceneNow(kScene);
          senders[peer].Install();
          auto* manager = SceneObject::Create("NetworkManager")->AddComponent<NetworkManager>();
          manager->SetTransport(std::make_unique<net::LoopbackTransport>(address));
          manager->playerTemplate = Resources::Load(kAvatarTemplate);
          NetworkManager::SetCurrent(manager);
        },
        options);
    ASSERT_TRUE(group->Call(0, [] { return NetworkManager::current()->StartHost(); }));
    if (singlePlayer) return;
    ASSERT_TRUE(group->Call(1, [] { return NetworkManager::current()->StartClient(); }));
    ASSERT_TRUE(group->StepUntil(1, [] { return NetworkManager::current()->IsConnectedClient(); }));
    ASSERT_TRUE(group->StepUntil(1, [] { return Sender::Avatar() != nullptr; }));
    group->Step(30);
  }
  // What the host holds of a client's avatar (read on the host).
  struct Heard {
    bool found = false;
    int velocities = 0;
    Vec3 velocity{0.f};
    float pitch = -1.f;
  };
  static Heard HostHeard(uint64_t client) {
    net::NetworkObject* o = NetworkManager::current()->GetPlayerObject(client);
    TestAvatar* avatar = o ? o->gameObject().GetComponent<TestAvatar>() : nullptr;
    if (!avatar) return {};
    return {true, avatar->velocities, avatar->velocity, avatar->pitch};
  }
  Heard HeardOf(uint64_t client) {
    const Heard heard = group->Call(0, [client] { return HostHeard(client); });
    EXPECT_TRUE(heard.found) << "client " << client << " has no avatar on the host";
    return heard;
  }

  Sender senders[2];
  std::unique_ptr<engine::testing::PeerGroup> group;
};

TEST_F(BodyBetweenPeers, EveryPhysicsStepTheMoveAndPitchReachTheHostAlsoWhileDead) {
  Start();
  group->Run(1, [] {
    HoldStick(Vec2(0.5f, 0.f));
    PlayerCameraControl::instance->rot.x = -20.f;  // 20 degrees up
  });
  group->Step(5);
  for (bool dead : {false, true}) {
    SCOPED_TRACE(dead ? "dead" : "alive");
    if (dead) group->Run(1, [] { Body().OnDeath(false); });
    group->Step(2);
    const int sent = group->Call(1, [this] { return senders[1].velocities; });
    const int heard = HeardOf(1).velocities;
    constexpr int kSteps = 40;  // one physics step a frame
    group->Step(kSteps);
    EXPECT_EQ(group->Call(1, [this] { return senders[1].velocities; }) - sent, kSteps);
    EXPECT_EQ(group->Call(1, [this] { return senders[1].pitches - senders[1].velocities; }), 0);
    const Heard now = HeardOf(1);
    EXPECT_EQ(now.velocities - heard, kSteps);
    EXPECT_NEAR(now.velocity.x, 1.5f, 1e-5f);
    EXPECT_NEAR(now.velocity.z, 0.f, 1e-5f);
    // The camera's local pitch as the engine reads it back: 0 to 360.
    EXPECT_NEAR(now.pitch, 340.f, 1e-3f);
  }
  // The host's own body reports too, to itself.
  EXPECT_GT(HeardOf(0).velocities, 0);
}

TEST_F(BodyBetweenPeers, ASinglePlayerGameSendsNothing) {
  Start(true);
  group->Run(0, [] { HoldStick(Vec2(0.f, 1.f)); });
  group->Step(40);
  EXPECT_EQ(group->Call(0, [this] { return senders[0].velocities + senders[0].pitches; }), 0);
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
