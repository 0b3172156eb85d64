/*
 * Defines the weapons and everything derived from them. MakeWeaponCatalogue makes the data; other
 * functions turn such a list into animation states for the hands, view models in front of the
 * camera, item templates for the ground and the table of weapons that avatars hold. The weapon's
 * name links these, as it picks the model and the template path, while its position in the list is
 * its id. InstallWeapons registers the templates and fills the avatar table, and must run before
 * PlaceWorldItem can find an item.
 */
#include "content/weapons/weapon_catalogue.h"

#include <algorithm>
#include <memory>

#include "actors/inventory_world_item.h"
#include "actors/network_player.h"
#include "actors/player_inventory.h"
#include "common/layers.h"
#include "content/figures/figure_parts.h"
#include "content/figures/hands.h"
#include "content/figures/humanoid.h"
#include "content/weapons/weapon_models.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_clip.h"
#include "platform/core/log.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "platform/scene/transform.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"

using namespace engine;

namespace content {
namespace {

// Where the grip sits, in metres from the camera: low and to the right, at the right hand.
const Vec3 kGrip{0.16f, -0.23f, 0.72f};

// A missing file is logged and gives null, so the weapon still exists without that sound.
audio::ClipPtr Sound(const char* stem) {
  audio::ClipPtr clip = audio::AudioClip::Load(Str("sounds/", stem, ".wav"));
  if (!clip) Log::Warning(Str("weapon sound \"", stem, "\" is missing"));
  return clip;
}

// Lets an entry be written as one chain, each call changing the weapon and returning the same
// Entry. It refers to data held by a shared pointer, so the reference stays good while the list
// grows.
struct Entry {
  WeaponData& w;
  // Grain and radius of plate destruction at a hit.
  Entry& Grain(float voxelSize, float radius) {
    w.DestructionVoxelSize = voxelSize;
    w.DestructionRadius = radius;
    return *this;
  }
  Entry& Ammo(int magazine, int reserve) {
    w.MaxAmmo = magazine;
    w.StartReserveAmmo = reserve;
    return *this;
  }
  Entry& Kick(float pitch, float yaw, float angular = 0.f) {
    w.Recoil = Vec2(pitch, yaw);
    w.AngularRecoil = angular;
    return *this;
  }
  // A null name leaves its field as it was, which lets an entry skip a sound and still give a
  // later one, as the shotgun does for its reload sound.
  Entry& Sounds(const char* shot, const char* reload = nullptr, const char* timedReload = nullptr,
                const char* shell = nullptr) {
    if (shot) w.HitSound = Sound(shot);
    if (reload) w.ReloadSound = Sound(reload);
    if (timedReload) w.TimedReloadSound = Sound(timedReload);
    if (shell) w.ShellDropSound = Sound(shell);
    return *this;
  }
};

// The order of the tests matters: empty hands are marked as melee too, so their name has to be
// checked first. Whatever matches no test, such as the SMG, the crossbow or the flamethrower, is
// held like a rifle.
int HoldingTypeOf(const WeaponData& w) {
  if (w.name == "Empty hands") return int(HoldingType::EmptyHands);
  if (w.melee) return int(HoldingType::Melee);
  if (w.name == "RPG") return int(HoldingType::Launcher);
  if (w.name == "Pistol" || w.name == "BuildingHammer" || w.Throwable || w.name == "MLRS remote")
    return int(HoldingType::OneHanded);
  return int(HoldingType::Rifle);
}

// The two sprayers are left out by name, even if their models have a muzzle.
bool ShowsMuzzleFlash(const std::string& name) {
  return weapons::ModelOf(name).hasMuzzle && name != "Flamethrower" && name != "FireExtinguisher";
}

void BuildHudEntry(SceneObject& root) {
  auto* rect = root.AddComponent<ui::UiRect>();
  rect->sizeDelta = Vec2(128.f, 64.f);
  root.AddComponent<ui::Image>()->color = Color(0.f, 0.f, 0.f, 0.35f);
  SceneObject* picture = ui::DefaultControls::CreateImage(&root, "Image", Color::White(), Vec2(120.f, 60.f));
  picture->GetComponent<ui::Image>()->raycastTarget = false;
  SceneObject* count =
      ui::DefaultControls::CreateText(&root, "Count", "", 18, ui::TextAnchor::UpperLeft, Vec2(120.f, 60.f));
  count->GetComponent<ui::Text>()->raycastTarget = false;

  // Either trigger works from any state. Appear scales the entry from 0.6 to 1 in 0.15 s and then
  // passes to Shown without a condition; Disappear has no way on, so the entry stays shrunk until
  // Appear is triggered.
  auto controller = std::make_shared<anim::AnimatorController>();
  controller->name = "WeaponHudImg";
  controller->AddTrigger("Appear");
  controller->AddTrigger("Disappear");
  controller->AddLayer("Base");
  // The entry grows in from nothing, or shrinks away.
  auto grow = std::make_shared<anim::AnimationClip>("Appear", 0.15f, false);
  grow->KeyScale("", 0.f, Vec3(0.6f)).KeyScale("", 0.15f, Vec3(1.f));
  auto shrink = std::make_shared<anim::AnimationClip>("Disappear", 0.15f, false);
  shrink->KeyScale("", 0.f, Vec3(1.f)).KeyScale("", 0.15f, Vec3(0.6f));
  auto rest = std::make_shared<anim::AnimationClip>("Shown", 1.f, true);
  rest->KeyScale("", 0.f, Vec3(1.f));
  const int shown = controller->AddState(0, "Shown", rest);
  const int appear = controller->AddState(0, "Appear", grow);
  const int disappear = controller->AddState(0, "Disappear", shrink);
  controller->When(controller->AddTransition(0, anim::Transition::kAnyState, appear), "Appear",
                   anim::ConditionMode::If);
  controller->When(controller->AddTransition(0, anim::Transition::kAnyState, disappear), "Disappear",
                   anim::ConditionMode::If);
  controller->AddTransition(0, appear, shown, 0.f, 1.f);
  root.AddComponent<anim::Animator>(controller);
}

// A box around the model's parts, on `root`.
physics::BoxCollider* AddModelCollider(SceneObject& root, const weapons::WeaponModel& model) {
  // Each side is at least 5 cm, so a very flat or empty model still gets a box with some volume.
  const Vec3 size = glm::max(weapons::ModelSize(model), Vec3(0.05f));
  Vec3 centre(0.f);
  if (!model.parts.empty()) {
    // The limits start far outside any model, so the first part sets both. Parts reaching from
    // -0.15 to -0.05 and from 0 to 0.4 along an axis give a centre of (-0.15 + 0.4) / 2 = 0.125
    // there. A model without parts skips this and keeps its centre at the origin, as the limits
    // would mean nothing.
    Vec3 lo(1e9f), hi(-1e9f);
    for (const weapons::ModelPart& p : model.parts) {
      lo = glm::min(lo, p.center - p.size * 0.5f);
      hi = glm::max(hi, p.center + p.size * 0.5f);
    }
    centre = (lo + hi) * 0.5f;
  }
  return root.AddComponent<physics::BoxCollider>(size, centre);
}

void BuildWorldItem(SceneObject& root, const std::string& weaponName) {
  root.layer = Layers::Item;
  root.AddComponent<net::NetworkObject>();
  root.AddComponent<net::NetworkTransform>();
  auto* item = root.AddComponent<InventoryWorldItem>();
  item->ItemName = weaponName;
  const weapons::WeaponModel& model = weapons::ModelOf(weaponName);
  // The parts hang on a child while collider and rigid body sit on the root, so the physics moves
  // the object that carries the network components.
  SceneObject* shape = SceneObject::Create("Model", &root);
  weapons::BuildModel(*shape, model);
  AddModelCollider(root, model);
  root.AddComponent<physics::Rigidbody>()->SetMass(4.f);
}

}  // namespace

// Each call makes new WeaponData objects that belong to the caller. That matters because
// AttachViewModels writes the muzzle and view model into the data it is given, so two sets of
// hands need two lists.
std::vector<WeaponPtr> MakeWeaponCatalogue() {
  std::vector<WeaponPtr> out;
  auto add = [&](const char* name) {
    out.push_back(std::make_shared<WeaponData>());
    WeaponData& w = *out.back();
    w.name = name;
    // The id is the index in the list, taken after the push: the sledgehammer is 0, the shotgun 4
    // and the empty hands 14.
    w.Weaponid = int32_t(out.size() - 1);
    w.HudImage = weapons::Silhouette(weapons::ModelOf(name));
    return Entry{w};
  };
  // New weapons go last: peers and stored loadouts name weapons by these positions.
  {
    Entry e = add("SledgeHammer");
    e.w.melee = true;
    e.w.HitPointsCount = 6;
    e.w.PlayerDamage = 50.f;
    e.Grain(0.1f, 0.35f).Kick(3.f, 0.f).Sounds("swing_heavy");
  }
  {
    Entry e = add("BuildingHammer");
    e.w.customDamageLogic = true;
    e.w.CustomAmmunitionSpend = true;
    e.Ammo(20, 0).Sounds("hammer_tap");
  }
  {
    Entry e = add("Pistol");
    e.w.PlayerDamage = 20.f;
    e.Grain(0.04f, 0.06f).Ammo(12, 48).Kick(2.f, 0.5f).Sounds("gunshot_pistol", "mag_out", "mag_in", "shell_drop");
  }
  {
    Entry e = add("SMG");
    e.w.PlayerDamage = 9.f;
    e.w.CustomShootInterval = 0.07f;
    auto recoil = std::make_shared<WeaponRecoil>();
    recoil->X = -2.f;
    recoil->Y = 1.f;
    recoil->Z = 2.f;
    recoil->PosZ = 0.02f;
    recoil->Snap = 12.f;
    recoil->ReturnSpeed = 8.f;
    // The SMG is the one entry with procedural recoil, and it is set in addition to the ordinary
    // kick below.
    e.w.ProceduralRecoil = recoil;
    e.Grain(0.03f, 0.05f).Ammo(30, 120).Kick(0.8f, 0.6f).Sounds("gunshot_smg", "mag_out", "mag_in", "shell_drop");
  }
  {
    Entry e = add("Shotgun");
    // A pellet count above zero also shapes the animations: WeaponHandsStates gives the weapon a
    // longer shot state and the shell-by-shell reload.
    e.w.shotgunPellets = 8;
    e.w.PlayerDamage = 12.f;
    e.Grain(0.05f, 0.08f)
        .Ammo(6, 30)
        .Kick(5.f, 1.5f, 1.f)
        .Sounds("gunshot_shotgun", nullptr, "shell_insert", "shell_drop");
  }
  {
    Entry e = add("AssaultRifle");
    e.w.PlayerDamage = 25.f;
    e.w.CustomShootInterval = 0.1f;
    e.Grain(0.05f, 0.08f).Ammo(30, 90).Kick(1.2f, 0.6f).Sounds("gunshot_rifle", "mag_out", "mag_in", "shell_drop");
  }
  {
    Entry e = add("Rifle");
    e.w.PlayerDamage = 45.f;
    e.w.CustomShootInterval = 0.25f;
    e.Grain(0.05f, 0.1f).Ammo(10, 40).Kick(4.f, 1.f).Sounds("gunshot_heavy_rifle", "mag_out", "mag_in", "shell_drop");
  }
  {
    Entry e = add("RPG");
    e.w.Projectile = "Projectiles/Rocket";
    e.Ammo(1, 4).Kick(6.f, 1.f).Sounds("rocket_launch", "mag_in");
  }
  {
    Entry e = add("H5");
    // A name for display only. Model, item template and picker go on using H5, so changing this
    // text breaks no lookup.
    e.w.DisplayName = "Grenade";
    e.w.Throwable = true;
    e.w.Projectile = "Projectiles/Grenade";
    e.Ammo(2, 0).Sounds("throw");
  }
  {
    Entry e = add("C4");
    e.w.Throwable = true;
    e.w.Projectile = "Projectiles/C4";
    e.w.customDamageLogic = true;
    e.w.CustomAmmunitionSpend = true;
    e.Ammo(4, 0).Sounds("remote_beep");
  }
  // Not issued at the start of a Demolition game: found lying on the maps.
  {
    Entry e = add("Crossbow");
    e.w.WeaponDisabled = true;
    e.w.PlayerDamage = 90.f;
    e.Grain(0.03f, 0.05f).Ammo(1, 12).Kick(2.f, 0.3f).Sounds("crossbow_release", "mag_in");
  }
  // The two sprayers differ in their reserve: the flamethrower starts with 200, the extinguisher
  // with none beyond its 100.
  for (const char* sprayer : {"Flamethrower", "FireExtinguisher"}) {
    Entry e = add(sprayer);
    e.w.WeaponDisabled = true;
    e.w.customDamageLogic = true;
    e.w.CustomShootInterval = 0.1f;
    e.Ammo(100, e.w.name == "Flamethrower" ? 200 : 0);
  }
  {
    Entry e = add("MLRS remote");
    e.w.WeaponDisabled = true;
    e.w.customDamageLogic = true;
    e.Ammo(1, 0).Sounds("remote_beep");
  }
  {
    Entry e = add("Empty hands");
    e.w.WeaponDisabled = true;
    e.w.melee = true;
    e.Grain(0.f, 0.02f);
  }
  return out;
}

HandsExtra WeaponHandsStates(const std::vector<WeaponPtr>& weapons) {
  using anim::ConditionMode;
  using anim::ParameterType;
  // Shot and throw states are named after the weapon, such as PistolHit or C4Throw. This list
  // gives them a way back to Idle but none in, so whatever starts them must use exactly these
  // names.
  HandsExtra extra;
  extra.parameters = {{"WeaponId", ParameterType::Int},
                      {"Hit", ParameterType::Trigger},
                      {"Reload", ParameterType::Trigger},
                      {"ResetReload", ParameterType::Trigger},
                      {"FullyReloaded", ParameterType::Bool}};
  // Becomes the id of the first weapon with pellets, here 4; a second one would get the ordinary
  // reload. Ids start at 0, so if there is none, -1 matches no weapon and all of them use Reload.
  int shellByShell = -1;
  for (const WeaponPtr& w : weapons) {
    HandsState shot{w->name + "Hit"};
    if (w->melee) {
      shot.length = 0.6f;
      // The swing lands at its middle.
      if (!w->meleeInstant) shot.events.push_back({0.3f, "OnHit"});
    } else {
      // Weapons that fire neither pellets nor projectiles take their shot interval as the length,
      // but at least 0.15 s: the Rifle gets 0.25, while the SMG with 0.07 gets 0.15 and so may
      // fire again before the state has ended.
      shot.length = w->shotgunPellets > 0 ? 0.7f : w->HasProjectile() ? 0.8f : std::max(0.15f, w->CustomShootInterval);
      // The casing is heard halfway through the shot, at 0.125 s for the Rifle. Without a loaded
      // sound there is no event, and weapons with pellets get none even when they have the sound.
      if (w->shotgunPellets == 0 && w->ShellDropSound) shot.events.push_back({shot.length * 0.5f, "PlayShellSound"});
    }
    extra.states.push_back(shot);
    extra.transitions.push_back({shot.name, "Idle", {}, 1.f, 0.05f});
    if (w->Throwable) {
      extra.states.push_back({w->name + "Throw", "", nullptr, 0.6f});
      extra.transitions.push_back({w->name + "Throw", "Idle", {}, 1.f, 0.05f});
    }
    if (w->shotgunPellets > 0 && shellByShell < 0) shellByShell = w->Weaponid;
  }
  extra.states.push_back({"Reload", "Reload", nullptr, 1.6f, false, {{1.f, "PlayTimedReloadSound"}}});
  extra.states.push_back({"ShotGunReload", "Reload", nullptr, 0.55f, false, {{0.25f, "PlayTimedReloadSound"}}});
  extra.states.push_back({"WeaponSelection", "Take", nullptr, 0.4f});
  // The empty source name means from any state. Both reloads wait for the same trigger and compare
  // WeaponId with the same number, one for unequal and one for equal, so exactly one of them fits.
  extra.transitions.push_back(
      {"", "Reload", {{"Reload"}, {"WeaponId", ConditionMode::NotEqual, float(shellByShell)}}, -1.f, 0.05f});
  extra.transitions.push_back(
      {"", "ShotGunReload", {{"Reload"}, {"WeaponId", ConditionMode::Equals, float(shellByShell)}}, -1.f, 0.05f});
  extra.transitions.push_back({"Reload", "Idle", {}, 1.f, 0.05f});
  // Unlike the ordinary reload, this one returns to Idle only once FullyReloaded is set, so the
  // hands stay in the reload while shells are still missing.
  extra.transitions.push_back({"ShotGunReload", "Idle", {{"FullyReloaded"}}, 1.f, 0.05f});
  extra.transitions.push_back({"WeaponSelection", "Idle", {}, 1.f, 0.f});
  return extra;
}

void AttachViewModels(const std::vector<WeaponPtr>& weapons, SceneObject& hands) {
  // Under the bob, which the hands' scale does not distort once undone here.
  Transform* bob = hands.transform().Find("HandsModel/Bob");
  // Without the bob node the models hang on the hands directly and simply do not sway with it.
  SceneObject& parent = bob ? bob->gameObject() : hands;
  SceneObject* holder = SceneObject::Create("ViewModels", &parent);
  // Dividing the place and the scale by the hands' scale cancels it. With a scale of 2, for
  // example, the x of 0.16 is stored as 0.08 and comes out as 0.16 m again, and the models keep
  // their true size.
  holder->transform().SetLocalPosition(kGrip / kHandsScale);
  holder->transform().SetLocalScale(Vec3(1.f) / kHandsScale);
  for (const WeaponPtr& weapon : weapons) {
    SceneObject* model = SceneObject::Create(weapon->name, holder);
    // Writes into the caller's own weapon data. All models are built at once and start hidden, so
    // switching weapons means showing one and hiding another.
    weapon->Muzzle = weapons::BuildModel(*model, weapons::ModelOf(weapon->name));
    weapon->ViewModel = model;
    model->SetActive(false);
  }
}

std::string ItemTemplatePath(const std::string& weaponName) {
  return "Items/" + weaponName;
}

// Expects the catalogue name, so H5 rather than Grenade, and returns null if no template was
// registered for it.
SceneObject* PlaceWorldItem(const std::string& weaponName, Vec3 position, float yaw) {
  const Template* item = Resources::Load(ItemTemplatePath(weaponName));
  return item ? Instantiate(*item, position, Euler(0.f, yaw, 0.f)) : nullptr;
}

void FillAvatarWeaponTable() {
  AvatarWeaponTable& table = AvatarWeaponTable::Get();
  // The table is shared, so a second call must not add the weapons again. Entries follow the
  // catalogue's order, which makes an entry's index equal to the weapon's id.
  if (!table.entries.empty()) return;
  for (const WeaponPtr& weapon : MakeWeaponCatalogue()) {
    // The name is copied into the builder because this catalogue is temporary and is gone after
    // the loop, while the table keeps the builder.
    const std::string name = weapon->name;
    // With its collider, which a dead player's dropped copy falls on.
    table.entries.push_back({name,
                             [name](SceneObject& model) {
                               weapons::BuildModel(model, weapons::ModelOf(name));
                               AddModelCollider(model, weapons::ModelOf(name));
                             },
                             HoldingTypeOf(*weapon), ShowsMuzzleFlash(name)});
  }
}

void InstallWeapons() {
  Resources::Register(PlayerInventory::kHudEntryTemplate, BuildHudEntry);
  // This catalogue serves only for its names. Each builder keeps its own copy of one, since it
  // runs later, when an item is needed.
  for (const WeaponPtr& weapon : MakeWeaponCatalogue()) {
    const std::string name = weapon->name;
    Resources::Register(ItemTemplatePath(name), [name](SceneObject& root) { BuildWorldItem(root, name); });
  }
  FillAvatarWeaponTable();
}

}  // namespace content
