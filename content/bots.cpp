/*
 * Assembles the humanoid bots and their cover walls in code, each builder filling the root object
 * it is given with components and child objects. InstallBots puts the builders in Resources under
 * their paths. BuildPvpBot starts from BuildBotBody and adds the Deathmatch brain and its effects.
 * Within the body the order matters: the figure is built first, because the target point, the
 * spine and the weapon hand are bones looked up in it by path, and the layer pass comes last so
 * that it reaches what was added before it.
 */
#include "content/bots.h"

#include <string>

#include "common/game_seams.h"
#include "common/layers.h"
#include "content/actors/network_avatar.h"
#include "content/figures/figure_parts.h"
#include "content/figures/humanoid.h"
#include "modes/ai_base.h"
#include "modes/ai_target.h"
#include "modes/ai_wall.h"
#include "modes/ai_weapons.h"
#include "modes/pvp_bot_ai.h"
#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/nav/nav_agent.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/particle_system.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "world/damagable.h"

using namespace engine;

namespace content {
namespace {

// Also the capsule's height. Centred at half of it, 0.725, the capsule starts at the root's
// origin, so a bot's root is at its feet, while the player avatar's root is 1 m above its feet.
constexpr float kShoulderHeight = 1.45f;
constexpr float kBodyRadius = 0.3f;
const Vec3 kMuzzle(0.2f, 1.35f, 0.6f);

// Bots see through triggers' layer, the interface, the local body and loose items.
constexpr int kSightMask = ~(Layers::Mask(Layers::IgnoreRaycast) | Layers::Mask(Layers::UI) |
                             Layers::Mask(Layers::Player) | Layers::Mask(Layers::Item));

// Overwrites the layer of the whole subtree as it is now; children added later need another pass.
void OnBotLayer(SceneObject& object) {
  object.layer = Layers::Bot;
  for (Transform* child : object.transform().children()) OnBotLayer(child->gameObject());
}

struct WeaponLook {
  const char* name;
  Vec3 size;
  Color color;
};

// One record of the bot's list, its model in the right hand (hidden until held).
AiWeapon Weapon(SceneObject& hand, const WeaponLook& look, const char* sound, float damage, float interval, float range,
                float speed, float recoil, float spread, HoldingType hold) {
  SceneObject* model = SceneObject::Create(look.name, &hand);
  model->transform().SetLocalPosition(Vec3(0.f, -0.1f, 0.1f));
  // Pushed forward by 0.3 of its length, the box sits in the hand nearer its rear end: the rifle's
  // 0.85 moves 0.255, reaching from -0.17 to 0.68.
  figure_parts::Box(*model, Vec3(0.f, 0.f, look.size.z * 0.3f), look.size,
                    figure_parts::Material(std::string("Bot ") + look.name, look.color));
  model->SetActive(false);
  AiWeapon w;
  w.WeaponName = look.name;
  w.WeaponInHands = model;
  w.ShootSound = audio::AudioClip::Load(std::string("sounds/") + sound + ".wav");
  w.damage = damage;
  w.Interval = interval;
  w.AttackRange = range;
  w.SpeedMultiplier = speed;
  w.recoil = recoil;
  w.Spread = spread;
  w.HoldTypeAnimId = int(hold);
  return w;
}

}  // namespace

void BuildBotBody(SceneObject& root) {
  root.AddComponent<net::NetworkObject>();
  auto* sync = root.AddComponent<net::NetworkTransform>();
  sync->SetInterpolate(true);
  auto* agent = root.AddComponent<nav::NavAgent>();
  agent->speed = 3.5f;
  agent->angularSpeed = 360.f;
  agent->stoppingDistance = 0.5f;
  auto* body = root.AddComponent<physics::Rigidbody>();
  // Kinematic, so that physics forces don't compete with the navigation agent for the position.
  body->SetKinematic(true);
  root.AddComponent<physics::CapsuleCollider>(kBodyRadius, kShoulderHeight, physics::CapsuleDirection::Y,
                                              Vec3(0.f, kShoulderHeight * 0.5f, 0.f));
  root.AddComponent<Damagable>();
  auto* source = root.AddComponent<audio::AudioSource>();
  source->playOnAwake = false;
  source->spatial = true;

  SceneObject* figure = SceneObject::Create("Figure", &root);
  HumanoidLook look;
  look.shirt = Color(0.55f, 0.2f, 0.16f, 1.f);
  look.trousers = Color(0.3f, 0.27f, 0.2f, 1.f);
  BuildHumanoid(*figure, look);

  auto* target = root.AddComponent<AiTarget>();
  // A bone path that finds nothing leaves the field at its default, so renaming a bone in the
  // figure drops the link without an error.
  if (Transform* chest = figure->transform().Find("Hips/Spine/Chest")) target->TargetPoint = &chest->gameObject();

  auto* ai = root.AddComponent<AiBase>();
  if (Transform* spine = figure->transform().Find("Hips/Spine")) ai->Spine = &spine->gameObject();
  ai->speedModifier = kHumanoidSpeedModifier;
  ai->TurnLerp = 0.2f;
  ai->TargetLoS = kSightMask;

  auto* weapons = root.AddComponent<AiWeapons>();
  // Both effects hang on the root at one fixed point, so the three weapons share them and hiding a
  // hand model doesn't hide them.
  weapons->Tracer = figure_parts::Burst(root, "Tracer", kMuzzle, Color(1.f, 0.95f, 0.6f, 1.f), 1, 300.f, 0.15f, 0.05f);
  weapons->MuzzleFlash =
      figure_parts::Burst(root, "MuzzleFlash", kMuzzle, Color(1.f, 0.8f, 0.35f, 1.f), 12, 1.5f, 0.08f, 0.12f);
  weapons->audioSource = source;
  Transform* handBone = figure->transform().Find("Hips/Spine/Chest/RightUpperArm/RightLowerArm/RightHand");
  // Without the hand bone the models hang on the figure, so the weapon list is still complete.
  SceneObject& hand = handBone ? handBone->gameObject() : *figure;
  const Color metal(0.15f, 0.15f, 0.17f, 1.f);
  // The numbers after the sound are damage, interval, range, speed, recoil and spread. Damage over
  // interval gives 30 for the pistol, about 67 for the rifle and about 41 for the shotgun, which
  // has the shortest range.
  weapons->Weapons = {
      Weapon(hand, {"Pistol", Vec3(0.05f, 0.12f, 0.22f), metal}, "gunshot_pistol", 12.f, 0.4f, 12.f, 1.f, 2.f, 1.5f,
             HoldingType::OneHanded),
      Weapon(hand, {"Rifle", Vec3(0.06f, 0.12f, 0.85f), Color(0.22f, 0.24f, 0.18f, 1.f)}, "gunshot_rifle", 8.f, 0.12f,
             20.f, 0.9f, 3.f, 2.5f, HoldingType::Rifle),
      Weapon(hand, {"Shotgun", Vec3(0.07f, 0.1f, 0.75f), Color(0.4f, 0.26f, 0.14f, 1.f)}, "gunshot_shotgun", 45.f, 1.1f,
             7.f, 1.f, 6.f, 4.f, HoldingType::Rifle),
  };
  OnBotLayer(root);
}

void BuildPvpBot(SceneObject& root) {
  BuildBotBody(root);
  auto* brain = root.AddComponent<PvPBotAi>();
  brain->DamageSound = audio::AudioClip::Load("sounds/impact_body.wav");
  brain->Blood = figure_parts::Burst(root, "Blood", Vec3(0.f, 1.2f, 0.f), Color(0.6f, 0.02f, 0.02f, 1.f), 16, 2.5f,
                                     0.5f, 0.06f, 0.5f);
  // The spawn menu's body, when there is one.
  brain->Ragdoll = Seams().getSpawnablePrefab("Ragdoll");
  // Repeated because the blood effect was created after the body's own layer pass.
  OnBotLayer(root);
}

void BuildAiWall(SceneObject& root, bool forModel) {
  auto* wall = root.AddComponent<AiWall>();
  wall->IsModelAiWall = forModel;
  SceneObject* one = SceneObject::Create("EndOne", &root);
  SceneObject* two = SceneObject::Create("EndTwo", &root);
  // The ends are one unit apart in local space, so the root's scale sets the real span: scaled by
  // 4 on x, a block's wall ends at -2 and 2.
  one->transform().SetLocalPosition(forModel ? Vec3(0.f, -0.5f, -0.5f) : Vec3(-0.5f, 0.f, 0.f));
  two->transform().SetLocalPosition(forModel ? Vec3(0.f, -0.5f, 0.5f) : Vec3(0.5f, 0.f, 0.f));
  wall->EndOne = one;
  wall->EndTwo = two;
}

void InstallBots() {
  Resources::Register(kPvpBotTemplatePath, BuildPvpBot);
  Resources::Register(kBotBodyTemplatePath, BuildBotBody);
  Resources::Register(AiWall::kTemplatePath, [](SceneObject& root) { BuildAiWall(root, false); });
  // The converted buildings' cover walls.
  Resources::Register(AiWall::kModelTemplatePath, [](SceneObject& root) { BuildAiWall(root, true); });
  // Nothing to add to the bare root, but the path still has to be registered to be found.
  Resources::Register(AiWall::kLinkTemplatePath, [](SceneObject&) {});
}

}  // namespace content
