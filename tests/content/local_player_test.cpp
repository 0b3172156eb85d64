// The local player's object in the map scenes: what it is made of, the Big
// House ladder, the map without a game, and a single-player Demolition game
// started from the menu, played with the keys.
#include "content/actors/local_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>

#include "actors/joystick.h"
#include "actors/network_player.h"
#include "actors/player_controller.h"
#include "common/layers.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_listener.h"
#include "platform/audio/audio_source.h"
#include "platform/input/input.h"
#include "platform/net/network_object.h"
#include "platform/physics/physics.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/renderer.h"
#include "platform/render/screen.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/data_folder.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/canvas.h"
#include "platform/ui/simulated_input.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

SceneObject* At(std::string_view path) {
  const size_t slash = path.find('/');
  SceneObject* o = SceneObject::Find(path.substr(0, slash), true);
  if (!o || slash == std::string_view::npos) return o;
  Transform* t = o->transform().Find(path.substr(slash + 1));
  return t ? &t->gameObject() : nullptr;
}

// Over one of the spawn points, standing on the floor below it.
bool AtASpawnPoint(const Vec3& p) {
  for (SceneObject* s : SceneObject::FindGameObjectsWithTag("Spawnpoint")) {
    const Vec3 d = s->transform().position() - p;
    if (std::abs(d.x) < 1e-3f && std::abs(d.z) < 1e-3f && std::abs(d.y) < 0.15f) return true;
  }
  return false;
}

RuntimeOptions FixedFrames(float seconds) {
  RuntimeOptions o;
  o.fixedFrameTime = seconds;
  return o;
}

TEST(LocalPlayer, EveryMapSceneHasItsBodyAtItsFirstSpawnPoint) {
  for (int scene : {content::kBigHouseScene, content::kPvpArenaScene, content::kFlatScene}) {
    SCOPED_TRACE(scene);
    Runtime runtime(FixedFrames(1.f / 60.f));
    content::Install();
    runtime.LoadSceneNow(scene);

    std::vector<PlayerController*> bodies = FindObjectsOfType<PlayerController>(true);
    ASSERT_EQ(bodies.size(), 1u);
    PlayerController& body = *bodies.front();
    EXPECT_EQ(PlayerController::instance.get(), &body);
    SceneObject& player = body.gameObject();
    SceneObject* first = SceneObject::FindWithTag("Spawnpoint");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(player.transform().position(), first->transform().position());
    EXPECT_EQ(player.transform().rotation(), first->transform().rotation());
    // The spawn point holds the capsule's centre above the floor.
    EXPECT_GT(first->transform().position().y, content::kBodyHeight * 0.5f);

    EXPECT_NE(player.GetComponent<net::NetworkObject>(), nullptr);
    ASSERT_TRUE(body.rb);
    EXPECT_EQ(body.rb.get(), player.GetComponent<physics::Rigidbody>());
    EXPECT_TRUE(body.rb->freezeRotation());
    EXPECT_FALSE(body.rb->sleepAllowed());
    EXPECT_FALSE(body.rb->isKinematic());
    ASSERT_TRUE(body.PlayerCollider);
    EXPECT_FLOAT_EQ(body.PlayerCollider->height(), 1.8f);
    EXPECT_FLOAT_EQ(body.PlayerCollider->radius(), 0.35f);
    EXPECT_EQ(player.layer, Layers::Player);

    // The eyes: a child camera with the ears, blind to the player's own avatar.
    ASSERT_TRUE(body.Camera);
    SceneObject& eyes = body.Camera->gameObject();
    EXPECT_EQ(eyes.transform().parent(), &player.transform());
    EXPECT_TRUE(eyes.CompareTag("MainCamera"));
    EXPECT_FALSE(body.Camera->Draws(Layers::LocalPlayer));
    EXPECT_TRUE(body.Camera->Draws(Layers::Default));
    EXPECT_EQ(body.auSorce.get(), eyes.GetComponent<audio::AudioSource>());
    EXPECT_NE(eyes.GetComponent<audio::AudioListener>(), nullptr);
    EXPECT_EQ(render::Camera::main(), body.Camera.get());
    // The eyes 1.6 m above the feet.
    EXPECT_NEAR(eyes.transform().localPosition().y + content::kBodyHeight * 0.5f, 1.6f, 1e-5f);

    // The hands in front of the eyes, their animator the body's.
    ASSERT_TRUE(body.HandParent);
    EXPECT_TRUE(body.HandParent->transform().IsChildOf(&eyes.transform()));
    EXPECT_TRUE(body.HandParent->HasParameter("Shoot"));

    ASSERT_TRUE(body.DeathCam);
    EXPECT_FALSE(body.DeathCam->activeSelf());
    EXPECT_NE(body.DeathCam->GetComponent<render::Camera>(), nullptr);
    ASSERT_TRUE(body.Flaslight);
    EXPECT_FALSE(body.Flaslight->activeSelf());
    EXPECT_TRUE(body.Flaslight->transform().IsChildOf(&eyes.transform()));
    EXPECT_NE(body.Flaslight->GetComponent<render::Light>(), nullptr);

    ASSERT_EQ(body.GrassSteps.size(), 3u);
    ASSERT_EQ(body.FloorSteps.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(body.GrassSteps[i]->name(), "footstep_grass_" + std::to_string(i + 1));
      EXPECT_EQ(body.FloorSteps[i]->name(), "footstep_floor_" + std::to_string(i + 1));
    }
    ASSERT_NE(body.HeadShotSound, nullptr);
    EXPECT_EQ(body.HeadShotSound->name(), "headshot");

    // Standing on the floor after a moment, not falling through it.
    runtime.RunFrames(60);
    EXPECT_TRUE(body.isGrounded(1.f));
    EXPECT_NEAR(player.transform().position().y, first->transform().position().y - 0.1f, 0.05f);
  }
}

TEST(LocalPlayer, BigHouseHasALadderUpTheGarageToItsRoof) {
  Runtime runtime;
  content::Install();
  runtime.LoadSceneNow(content::kBigHouseScene);
  SceneObject* ladder = SceneObject::Find("Ladder");
  ASSERT_NE(ladder, nullptr);
  EXPECT_EQ(ladder->layer, Layers::Ladder);
  auto* box = ladder->GetComponent<physics::BoxCollider>();
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isTrigger());
  EXPECT_GE(ladder->GetComponentsInChildren<render::MeshRenderer>().size(), 10u) << "rails and rungs";
  // It reaches the garage roof's top: standing on its top is standing on the roof.
  physics::RaycastHit hit;
  const Vec3 top = ladder->transform().TransformPoint(box->center() + Vec3(0.f, box->size().y * 0.5f, 0.f));
  ASSERT_TRUE(physics::Physics::Raycast(top + Vec3(0.f, 1.f, 1.f), Vec3(0.f, -1.f, 0.f), hit, 3.f));
  EXPECT_NE(hit.collider->gameObject().layer, Layers::Ladder);
  EXPECT_NEAR(hit.point.y, top.y, 0.01f);
}

TEST(LocalPlayer, WithoutAGameNobodyPlaysAndTheMapShowsThroughItsIconCamera) {
  Runtime runtime;
  content::Install();
  runtime.LoadSceneNow(content::kFlatScene);
  content::ShowThroughIconCamera();
  runtime.Frame();
  EXPECT_FALSE(PlayerController::instance && PlayerController::instance->isActiveAndEnabled());
  EXPECT_TRUE(At("ScreenshotCamera")->GetComponent<render::Camera>()->isActiveAndEnabled());
  EXPECT_EQ(render::Camera::main(), nullptr);
}

// A single-player Demolition game on "Big House", started from the menu as a player clicks through it.
class PlayingFromTheMenu : public ::testing::Test {
 protected:
  static constexpr float kFrame = 1.f / 30.f;
  PlayingFromTheMenu() {
    storage::DataFolder::Set(root_);
    render::Screen::SetResolution(1280, 720, false);
    content::Install();
    runtime_.LoadSceneNow(0);
    runtime_.Frame();
    for (const char* path :
         {"MainButtons/Play", "GamemodeSelectionButtons/Demolition", "MapSelectionScreen/Panel/Play"}) {
      ui::Canvas::ForceUpdateCanvases();
      EXPECT_TRUE(ui::SimulatedInput::Click(*At(path))) << path;
      runtime_.Frame();
    }
    runtime_.RunFrames(60);
  }
  ~PlayingFromTheMenu() override { fs::remove_all(root_); }

  static PlayerController& Body() { return *PlayerController::instance; }
  static Vec3 Position() { return Body().transform().position(); }
  // Holds the keys for `seconds`; returns how far the body went meanwhile.
  Vec3 Hold(std::initializer_list<Key> keys, float seconds) {
    const Vec3 from = Position();
    for (Key k : keys) Input::InjectKey(k, true);
    runtime_.RunFrames(int(seconds / kFrame));
    for (Key k : keys) Input::InjectKey(k, false);
    runtime_.Frame();
    return Position() - from;
  }

  fs::path root_ = fs::temp_directory_path() / ("rubble-localplayer-" + std::to_string(std::random_device()()));
  Runtime runtime_{FixedFrames(kFrame)};
};

TEST_F(PlayingFromTheMenu, TheKeysWalkRunAndJumpAndTheEdgeOfTheMapKills) {
  ASSERT_EQ(SceneManager::GetActiveScene()->buildIndex(), content::kBigHouseScene);
  ASSERT_TRUE(PlayerController::instance);
  // First person, at one of the spawn points (drawn once the avatar is there).
  EXPECT_EQ(render::Camera::main(), Body().Camera.get());
  EXPECT_FALSE(At("ScreenshotCamera")->GetComponent<render::Camera>()->enabled());
  EXPECT_TRUE(Body().IsSpawned());
  bool atSpawn = false;
  for (SceneObject* spawn : SceneObject::FindGameObjectsWithTag("Spawnpoint")) {
    const Vec3 d = Position() - spawn->transform().position();
    atSpawn = atSpawn || (std::fabs(d.x) < 1e-3f && std::fabs(d.z) < 1e-3f);
  }
  EXPECT_TRUE(atSpawn) << Position().x << ", " << Position().z;
  // The player's own avatar is there and never drawn in the first-person view.
  NetworkPlayer* own = NetworkPlayer::Local();
  ASSERT_TRUE(own);
  for (auto* r : own->GetComponentsInChildren<render::Renderer>(true))
    EXPECT_FALSE(Body().Camera->Draws(r->gameObject().layer)) << r->gameObject().name;
  EXPECT_TRUE(Body().isGrounded(1.f));

  // The keys walk at about 3 m/s (the floor's friction takes a little): S back, W forward, A to the left.
  Vec3 moved = Hold({Key::S}, 1.f);
  EXPECT_NEAR(moved.z, -3.f, 0.35f);
  EXPECT_NEAR(moved.x, 0.f, 0.05f);
  moved = Hold({Key::W}, 1.f);
  EXPECT_NEAR(moved.z, 3.f, 0.35f);
  moved = Hold({Key::A}, 1.f);
  EXPECT_NEAR(moved.x, -3.f, 0.35f);
  // Left Control runs.
  moved = Hold({Key::D, Key::LeftControl}, 1.f);
  EXPECT_GT(moved.x, 6.5f);

  // Space jumps.
  runtime_.RunFrames(10);
  const float ground = Position().y;
  Input::InjectKey(Key::Space, true);
  runtime_.Frame();
  Input::InjectKey(Key::Space, false);
  float top = ground;
  for (int i = 0; i < 20; ++i) {
    runtime_.Frame();
    top = std::max(top, Position().y);
  }
  EXPECT_GT(top, ground + 0.3f);

  // Off the edge of the map: the death camera shows from below -150, and 2 s later a spawn point.
  engine::testing::LogCapture log;
  Body().transform().SetPosition(Vec3(78.5f, Position().y, -14.f));
  Input::InjectKey(Key::D, true);
  int frames = 0;
  while (Body().Alive && frames++ < int(12.f / kFrame)) runtime_.Frame();
  Input::InjectKey(Key::D, false);
  ASSERT_FALSE(Body().Alive);
  EXPECT_LT(Position().y, PlayerController::kKillHeight);
  EXPECT_GT(Position().y, PlayerController::kKillHeight - 5.f);
  ASSERT_NE(render::Camera::main(), nullptr);
  EXPECT_EQ(render::Camera::main()->gameObject().name, "DeathCam");
  runtime_.RunFrames(int(1.8f / kFrame));
  EXPECT_FALSE(Body().Alive);
  runtime_.RunFrames(int(0.4f / kFrame));
  EXPECT_TRUE(Body().Alive);
  EXPECT_TRUE(AtASpawnPoint(Position()));
  EXPECT_TRUE(log.Contains("Spawning at "));
  EXPECT_EQ(render::Camera::main(), Body().Camera.get());
  EXPECT_FLOAT_EQ(Body().Health, 100.f);
}

}  // namespace
