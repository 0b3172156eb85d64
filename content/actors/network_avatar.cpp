#include "content/actors/network_avatar.h"

#include <memory>
#include <string>

#include "actors/network_player.h"
#include "common/layers.h"
#include "content/figures/figure_parts.h"
#include "content/figures/humanoid.h"
#include "content/weapons/weapon_catalogue.h"
#include "modes/ai_target.h"
#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/render/light.h"
#include "platform/render/particle_system.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/canvas.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"
#include "world/damagable.h"

using namespace engine;

namespace content {
namespace {

constexpr float kPlateHeight = 2.25f;
// Canvas units per metre on the plate.
constexpr float kPlateScale = 0.01f;

void SetLayerRecursively(SceneObject& object, int layer) {
  object.layer = layer;
  for (Transform* child : object.transform().children()) SetLayerRecursively(child->gameObject(), layer);
}

}  // namespace

void BuildNetworkAvatar(SceneObject& root) {
  root.layer = Layers::NetPlayer;
  root.AddComponent<net::NetworkObject>();
  root.AddComponent<net::NetworkTransform>()->ownerAuthoritative = true;
  auto* receiver = root.AddComponent<Damagable>();
  receiver->OnlyDirectDamage = true;
  if (audio::ClipPtr impact = audio::AudioClip::Load("sounds/impact_body.wav")) receiver->damageSound.push_back(impact);
  auto* source = root.AddComponent<audio::AudioSource>();
  source->playOnAwake = false;
  source->spatial = true;

  // The figure first: the body's centre is the avatar's origin, the feet 1 m below it.
  SceneObject* figure = SceneObject::Create("Figure", &root);
  figure->transform().SetLocalPosition(Vec3(0.f, -1.f, 0.f));
  BuildHumanoid(*figure);

  auto* avatar = root.AddComponent<NetworkPlayer>();
  avatar->speedModifier = kHumanoidSpeedModifier;
  avatar->RotationOffset = kHumanoidSpineRest;
  if (Transform* spine = figure->transform().Find("Hips/Spine")) avatar->spine = &spine->gameObject();
  // The cry of the one hit, over the receiver's thump at the hit point.
  avatar->DamageSound = audio::AudioClip::Load("sounds/hurt.wav");

  // Bots see and aim at the chest.
  auto* target = root.AddComponent<AiTarget>();
  target->IsPlayer = true;
  if (Transform* chest = figure->transform().Find("Hips/Spine/Chest")) target->TargetPoint = &chest->gameObject();

  Transform* hand = figure->transform().Find("Hips/Spine/Chest/RightUpperArm/RightLowerArm/RightHand");
  SceneObject& holder = hand ? hand->gameObject() : *figure;
  for (const AvatarWeaponTable::Entry& entry : AvatarWeaponTable::Get().entries) {
    SceneObject* model = SceneObject::Create(entry.name, &holder);
    model->transform().SetLocalPosition(Vec3(0.f, -0.1f, 0.1f));
    if (entry.build) entry.build(*model);
    // Off in hand; a dead player's dropped copy falls on it.
    if (auto* collider = model->GetComponent<physics::Collider>()) collider->SetEnabled(false);
    model->SetActive(false);
    avatar->weapons.push_back({entry.name, model, entry.holdingType, entry.muzzleFlash});
  }

  const Vec3 muzzle(0.15f, 0.45f, 0.7f);
  avatar->MuzzleFlash =
      figure_parts::Burst(root, "MuzzleFlash", muzzle, Color(1.f, 0.8f, 0.35f, 1.f), 12, 1.5f, 0.08f, 0.12f);
  avatar->Tracer = figure_parts::Burst(root, "Tracer", muzzle, Color(1.f, 0.95f, 0.6f, 1.f), 1, 300.f, 0.15f, 0.05f);
  avatar->Flames = figure_parts::Burst(root, "Flames", muzzle, Color(1.f, 0.45f, 0.1f, 1.f), 40, 8.f, 0.6f, 0.4f);
  avatar->FireExtinguisherEffect =
      figure_parts::Burst(root, "FireExtinguisherEffect", muzzle, Color(0.95f, 0.95f, 1.f, 0.8f), 40, 6.f, 0.8f, 0.5f);
  avatar->Blood =
      figure_parts::Burst(root, "Blood", Vec3(0.f, 0.4f, 0.f), Color(0.55f, 0.02f, 0.02f, 1.f), 20, 2.f, 0.5f, 0.1f);

  // The plate: a world-space canvas above the head, turned to the viewer every frame.
  SceneObject* plate = SceneObject::Create("NicknamePlate", &root);
  plate->layer = Layers::NetPlayer;
  plate->transform().SetLocalPosition(Vec3(0.f, kPlateHeight - 1.f, 0.f));
  plate->transform().SetLocalScale(Vec3(kPlateScale));
  plate->AddComponent<ui::UiRect>()->sizeDelta = Vec2(240.f, 40.f);
  plate->AddComponent<ui::Canvas>()->renderMode = ui::RenderMode::WorldSpace;
  SceneObject* text =
      ui::DefaultControls::CreateText(plate, "Nickname", "", 28, ui::TextAnchor::MiddleCenter, Vec2(240.f, 40.f));
  text->layer = Layers::NetPlayer;
  avatar->NicknamePlate = plate;

  // The lamp the others see; it casts no light on their peers.
  SceneObject* lamp = SceneObject::Create("Flashlight", &root);
  lamp->transform().SetLocalPosition(Vec3(0.2f, 0.5f, 0.4f));
  auto* light = lamp->AddComponent<render::Light>();
  light->type = render::LightType::Point;
  light->color = Color(1.f, 0.95f, 0.85f, 1.f);
  light->intensity = 1.6f;
  light->range = 14.f;
  figure_parts::Box(*lamp, Vec3(0.f), Vec3(0.06f, 0.06f, 0.14f),
                    figure_parts::Material("Lamp", Color(0.95f, 0.95f, 0.8f, 1.f)));
  lamp->SetActive(false);
  avatar->flashlight = lamp;

  // All of it is another player's to this peer; the owner's peer moves its own to layer 17.
  SetLayerRecursively(root, Layers::NetPlayer);
}

void InstallNetworkAvatar() {
  FillAvatarWeaponTable();
  Resources::Register(kPlayerTemplatePath, BuildNetworkAvatar);
}

}  // namespace content
