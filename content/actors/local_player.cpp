/*
 * Assembles the local player and the ladders out of scene objects and components. BuildLocalPlayer
 * makes the physical body first, then the eyes with their view, sound sources, hands and lamp,
 * then a separate death camera. The weapon and player controllers come after the parts they point
 * to. The weapon catalogue passes through in a fixed order: the hands are built from it, the
 * weapon controller takes it over, and the view models are attached last.
 */
#include "content/actors/local_player.h"

#include <string>

#include "actors/hands_viewmodel.h"
#include "actors/object_grabbing.h"
#include "actors/player_camera_control.h"
#include "actors/player_controller.h"
#include "actors/player_inventory.h"
#include "actors/weapon_controller.h"
#include "common/layers.h"
#include "content/figures/figure_parts.h"
#include "content/figures/hands.h"
#include "content/weapons/weapon_catalogue.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_listener.h"
#include "platform/audio/audio_source.h"
#include "platform/net/network_object.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/particle_system.h"
#include "platform/scene/scene_object.h"

using namespace engine;

namespace content {
namespace {

// The eyes, above the body's centre: 1.6 m above the floor.
constexpr float kEyeHeight = 0.7f;
constexpr float kMass = 70.f;

// A first-person view: near enough for the hands, blind to the player's own avatar.
render::Camera* AddView(SceneObject& object) {
  auto* camera = object.AddComponent<render::Camera>();
  camera->fieldOfView = 65.f;
  camera->nearClipPlane = 0.05f;
  camera->farClipPlane = 800.f;
  // Layer 17 gives 1 << 17; inverting it leaves every other layer's bit set.
  camera->cullingMask = ~uint32_t(Layers::Mask(Layers::LocalPlayer));
  object.AddComponent<audio::AudioListener>();
  return camera;
}

// Tries numbers 1 to 3, so "footstep_grass_" asks for sounds/footstep_grass_1.wav to 3. A clip
// that does not load is skipped, so the list may be shorter or empty.
std::vector<audio::ClipPtr> Clips(const std::string& stem) {
  std::vector<audio::ClipPtr> clips;
  for (int i = 1; i <= 3; ++i)
    if (audio::ClipPtr clip = audio::AudioClip::Load("sounds/" + stem + std::to_string(i) + ".wav"))
      clips.push_back(std::move(clip));
  return clips;
}

}  // namespace

SceneObject* BuildLocalPlayer() {
  SceneObject* spawn = SceneObject::FindWithTag("Spawnpoint");
  SceneObject* player = SceneObject::Create("Player");
  player->layer = Layers::Player;
  // Without a spawn point the player stays at the transform it was created with.
  if (spawn) player->transform().SetPositionAndRotation(spawn->transform().position(), spawn->transform().rotation());
  player->AddComponent<net::NetworkObject>();
  auto* body = player->AddComponent<physics::Rigidbody>();
  body->SetMass(kMass);
  // Keeps contacts from tipping the capsule over.
  body->SetFreezeRotation(true);
  body->SetSleepAllowed(false);
  auto* capsule = player->AddComponent<physics::CapsuleCollider>(kBodyRadius, kBodyHeight);

  SceneObject* eyes = SceneObject::Create("FpsCamera", player);
  eyes->SetTag("MainCamera");
  eyes->transform().SetLocalPosition(Vec3(0.f, kEyeHeight, 0.f));
  AddView(*eyes);
  // Its defaults make the assist's radius its dead zone, so it would never act.
  auto* look = eyes->AddComponent<PlayerCameraControl>();
  look->AimAssistRadius = 90.f;
  look->AimAssistDeathZoneRadius = 6.f;
  auto* ears = eyes->AddComponent<audio::AudioSource>();
  ears->playOnAwake = false;
  // The catalogue is made afresh with every game scene: a match may change an entry.
  std::vector<WeaponPtr> catalogue = MakeWeaponCatalogue();
  SceneObject* hands = BuildFirstPersonHands(*eyes, WeaponHandsStates(catalogue));
  // A lamp carried a little ahead and below the eyes, off until switched on.
  SceneObject* flashlight = SceneObject::Create("Flashlight", eyes);
  flashlight->transform().SetLocalPosition(Vec3(0.f, -0.3f, 2.f));
  auto* lamp = flashlight->AddComponent<render::Light>();
  lamp->type = render::LightType::Point;
  lamp->color = Color(1.f, 0.95f, 0.85f, 1.f);
  lamp->intensity = 1.6f;
  lamp->range = 14.f;
  flashlight->SetActive(false);

  // Has no parent, so it does not move with the player. It shares the MainCamera tag with the eyes
  // and starts inactive, which leaves the eyes as the only active view and listener built here.
  SceneObject* deathCam = SceneObject::Create("DeathCam");
  deathCam->SetTag("MainCamera");
  AddView(*deathCam);
  deathCam->SetActive(false);

  // The hands must have a child of exactly this name, carrying the Animator that the weapon and
  // player controllers share.
  SceneObject& handsModel = hands->transform().Find("HandsModel")->gameObject();
  auto* handAnimator = handsModel.GetComponent<anim::Animator>();
  handsModel.AddComponent<HandsViewmodel>();
  auto* weaponController = player->AddComponent<WeaponController>();
  // The local catalogue is given up here, so AttachViewModels below must get the controller's
  // list, and only after this move.
  weaponController->weapons = std::move(catalogue);
  weaponController->HandAnim = handAnimator;
  AttachViewModels(weaponController->weapons, *hands);
  weaponController->audioSource = ears;
  // A second source on the eyes, because spatial is set per source: `ears` keeps its own setting
  // while this one plays without a position.
  auto* flat = eyes->AddComponent<audio::AudioSource>();
  flat->playOnAwake = false;
  flat->spatial = false;
  weaponController->flatAudioSource = flat;
  weaponController->HitMarkerSound = audio::AudioClip::Load("sounds/hit_marker.wav");
  weaponController->HeadHitMarkerSound = audio::AudioClip::Load("sounds/hit_marker_head.wav");
  // The shot visuals of the hands; the weapon controller moves them to the muzzle.
  using figure_parts::Burst;
  weaponController->MuzzleFlash =
      Burst(*eyes, "MuzzleFlash", Vec3(0.f), Color(1.f, 0.8f, 0.35f, 1.f), 12, 1.5f, 0.06f, 0.08f, 0.01f);
  weaponController->Tracer =
      Burst(*eyes, "Tracer", Vec3(0.f), Color(1.f, 0.95f, 0.6f, 1.f), 1, 300.f, 0.12f, 0.03f, 0.01f);
  weaponController->Ejection =
      Burst(*eyes, "Ejection", Vec3(0.f), Color(0.85f, 0.65f, 0.2f, 1.f), 1, 1.2f, 0.5f, 0.02f, 0.01f);
  player->AddComponent<PlayerInventory>();
  player->AddComponent<ObjectGrabbing>();

  auto* controller = player->AddComponent<PlayerController>();
  controller->PlayerCollider = capsule;
  controller->HandParent = handAnimator;
  controller->DeathCam = deathCam;
  controller->Flaslight = flashlight;
  controller->GrassSteps = Clips("footstep_grass_");
  controller->FloorSteps = Clips("footstep_floor_");
  controller->HeadShotSound = audio::AudioClip::Load("sounds/headshot.wav");
  return player;
}

SceneObject* BuildLadder(Vec3 foot, float yaw, Vec3 size) {
  SceneObject* ladder = SceneObject::Create("Ladder");
  ladder->layer = Layers::Ladder;
  ladder->transform().SetPositionAndRotation(foot, Euler(0.f, yaw, 0.f));
  // The ladder's origin is its foot, so the box is raised by half its height: a size.y of 4 puts
  // the centre at 2 and the box from 0 to 4.
  ladder->AddComponent<physics::BoxCollider>(size, Vec3(0.f, size.y * 0.5f, 0.f));

  using figure_parts::Box;
  const figure_parts::Paint wood = figure_parts::Material("LadderWood", Color(0.55f, 0.4f, 0.24f, 1.f));
  constexpr float kRail = 0.07f;
  // Sets the rails' front faces flush with the collider's: for a size.z of 0.3 the centre is at
  // -0.15 + 0.035 = -0.115. The same inset by half a rail keeps the outer sides within size.x.
  const float front = -size.z * 0.5f + kRail * 0.5f;
  for (float side : {-1.f, 1.f}) {
    const float x = side * (size.x * 0.5f - kRail * 0.5f);
    Box(*ladder, Vec3(x, size.y * 0.5f, front), Vec3(kRail, size.y, kRail), wood);
    // Brackets hold the rails off the wall behind.
    for (float y : {0.4f, size.y - 0.3f}) Box(*ladder, Vec3(x, y, 0.f), Vec3(kRail * 0.6f, kRail * 0.6f, size.z), wood);
  }
  // Rungs stand 0.3 apart and stop short of the top: a height of 3 gives nine, from 0.3 to 2.7.
  // Their width of size.x - kRail reaches from one rail's centre to the other's, leaving no gap.
  for (float y = 0.3f; y < size.y - 0.1f; y += 0.3f)
    Box(*ladder, Vec3(0.f, y, front), Vec3(size.x - kRail, 0.045f, 0.045f), wood);
  return ladder;
}

}  // namespace content
