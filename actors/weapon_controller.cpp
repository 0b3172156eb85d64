/*
 * Runs the local player's item in hands: firing, reloading, throwing, building and the ray that
 * finds what the player looks at. Button handlers only set flags or start animations; Update then
 * does the work each frame, sending a held trigger through Shoot to OnHit and from there to a hit
 * scan or a projectile. The hand animator's state tag and progress decide when a shot or reload
 * may happen, and elapsed_ spaces the shots. In a network game the host acts directly while a
 * client asks it by RPC, naming weapons by their index in the catalogue.
 */
#include "actors/weapon_controller.h"

#include <cmath>

#include "actors/actor_seams.h"
#include "actors/inventory_world_item.h"
#include "actors/network_player.h"
#include "actors/player_camera_control.h"
#include "actors/player_controller.h"
#include "actors/player_inventory.h"
#include "common/game_seams.h"
#include "common/gamemode.h"
#include "common/layers.h"
#include "common/net_ray_hit.h"
#include "netgame/lobby_settings.h"
#include "netgame/networking.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_source.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/time.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/physics/collider.h"
#include "platform/render/camera.h"
#include "platform/render/particle_system.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "platform/scene/transform.h"
#include "shell/language_manager.h"
#include "world/damagable.h"
#include "world/destruction_manager.h"

using namespace engine;

constinit thread_local Ref<WeaponController> WeaponController::instance;

namespace {

// Shots and the interaction ray pass through the player's own avatar.
constexpr int kLookLayers = ~Layers::Mask(Layers::LocalPlayer);
// Unlike the look ray, shots also pass through the IgnoreRaycast layer, so something on it can be
// looked at but not hit.
constexpr int kShotLayers = ~(Layers::Mask(Layers::LocalPlayer) | Layers::Mask(Layers::IgnoreRaycast));
constexpr float kShotSoundNear = 2.f;
constexpr float kShotSoundFar = 10.f;
// Bots see a shooter for this long.
constexpr float kVisibleAfterShot = 2.f;

void Show(const Ref<SceneObject>& object, bool shown) {
  if (SceneObject* o = object.get()) o->SetActive(shown);
}

void Play(const Ref<render::ParticleSystem>& effect) {
  if (render::ParticleSystem* e = effect.get()) e->Play();
}

bool Raycast(const Vec3& origin, const Vec3& direction, float length, int layers, physics::RaycastHit& hit) {
  return physics::Physics::Raycast(origin, direction, hit, length, layers, physics::QueryTriggerInteraction::Ignore);
}

anim::AnimatorStateInfo StateOf(anim::Animator* hands) {
  if (hands) return hands->CurrentState(0);
  // Without hands nothing animates: always ready.
  anim::AnimatorStateInfo ready;
  ready.tag = "Take";
  ready.normalizedTime = 1.f;
  ready.valid = true;
  return ready;
}

// The last tenth of the "Take" state counts as ready, so at 0.85 the hands are still busy and at
// 0.9 they may act. ShotAllowed repeats the same threshold and should change with it.
bool Ready(const anim::AnimatorStateInfo& state) {
  return state.IsTag("Take") && state.normalizedTime >= 0.9f;
}

// A state the animator lacks is skipped, so a weapon without its own "Hit" or "Throw" animation
// keeps the current state and the rest of the action still runs.
void PlayState(anim::Animator* hands, const std::string& state, float normalizedTime = 0.f) {
  if (hands && hands->HasState(0, state)) hands->Play(state, 0, normalizedTime);
}

InventoryItem* ItemInHands() {
  PlayerInventory* inventory = PlayerInventory::instance.get();
  return inventory && inventory->WeaponInHands ? inventory->WeaponInHands.get() : nullptr;
}

void RefreshAmmoText() {
  if (PlayerInventory* inventory = PlayerInventory::instance.get()) inventory->UpdateAmmoText();
}

bool InfiniteSupply() {
  PlayerInventory* inventory = PlayerInventory::instance.get();
  return inventory && inventory->InfiniteSupply;
}

}  // namespace

// ---- the catalogue ----

WeaponPtr WeaponController::GetWeaponData(const std::string& name) const {
  // The first entry with the name wins, so names need to be unique in the catalogue.
  for (const WeaponPtr& weapon : weapons)
    if (weapon && weapon->name == name) return weapon;
  return nullptr;
}

WeaponPtr WeaponController::GetSelectedweaponData() const {
  const InventoryItem* item = ItemInHands();
  return item ? GetWeaponData(item->Name()) : nullptr;
}

// The index identifies the weapon in the RPCs, so every peer must hold the catalogue in the same
// order. A weapon that is not found gives -1, which AtIndex turns into null on the receiving side.
int WeaponController::IndexOf(const WeaponData* weapon) const {
  for (size_t i = 0; i < weapons.size(); ++i)
    if (weapons[i].get() == weapon) return int(i);
  return -1;
}

WeaponPtr WeaponController::AtIndex(int index) const {
  // Indices also arrive from other peers, so both ends of the range are checked before the cast to
  // an unsigned type.
  if (index < 0 || index >= int(weapons.size())) return nullptr;
  return weapons[size_t(index)];
}

// ---- lifetime ----

void WeaponController::Awake() {
  instance = this;
}

void WeaponController::Start() {
  PlayerInventory* inventory = PlayerInventory::instance.get();
  UpdateViewmodel(inventory ? inventory->GetWeaponInHands() : std::string());
}

void WeaponController::OnDestroy() {
  // A newer controller may already have taken the slot in its Awake; destroying the older one must
  // not clear it.
  if (instance == this) instance.Reset();
}

// This is also true without a network manager or when this peer is not a client, in which case
// everything is applied locally and nothing is sent.
bool WeaponController::Singleplayer() const {
  net::NetworkManager* manager = net::NetworkManager::current();
  return Networking::RunningSingleplayer() || !manager || !manager->IsClient();
}

// Without a manager this is true together with Singleplayer, so code that would send something
// tests Singleplayer first.
bool WeaponController::Host() const {
  net::NetworkManager* manager = net::NetworkManager::current();
  return !manager || manager->IsHost();
}

// ---- the frame ----

bool WeaponController::ShotAllowed(std::string_view stateTag, float normalizedTime, const WeaponData& weapon, int ammo,
                                   bool running) {
  // Running blocks every weapon. Otherwise the hands must be ready, and a weapon that is neither
  // melee nor spends its ammunition in its own way needs a round left: ammo 0 refuses a rifle but
  // not a melee weapon.
  if (running) return false;
  const bool handsReady = (stateTag == "Take" && normalizedTime >= 0.9f) ||
                          // A pellet weapon may cut its shell-by-shell reload short.
                          (stateTag == "Reload" && weapon.shotgunPellets > 0);
  return handsReady && (weapon.melee || ammo > 0 || weapon.CustomAmmunitionSpend);
}

void WeaponController::Update() {
  // The countdown stops once it is below zero; code that reads it treats anything at or below zero
  // as ready to fire.
  if (elapsed_ >= 0.f) elapsed_ -= Time::deltaTime();
  anim::Animator* hands = HandAnim.get();
  InventoryItem* item = ItemInHands();
  // Without a catalogue entry for the item in hands there is nothing to fire.
  const WeaponPtr weapon = GetSelectedweaponData();
  render::Camera* camera = render::Camera::main();

  // The effects are moved before Shoot may play them further down, so a flash starts at this
  // frame's muzzle position. The tracer begins one unit further along the view.
  if (weapon && camera)
    if (SceneObject* muzzle = weapon->Muzzle.get()) {
      const Vec3 forward = camera->transform().forward();
      const Quat along = LookRotation(forward);
      if (auto* flash = MuzzleFlash.get())
        flash->transform().SetPositionAndRotation(muzzle->transform().position(), along);
      if (auto* tracer = Tracer.get())
        tracer->transform().SetPositionAndRotation(muzzle->transform().position() + forward, along);
    }

  // One press gives one attempt: shotSemi is cleared even when building is not possible, so
  // holding the button does not build on every frame.
  if (weapon && item && shotSemi && weapon->name == "BuildingHammer") {
    shotSemi = false;
    if (ActorSeams::Get().canBuild() && item->Ammo > 0) {
      StartRoutine(BuildAtEndOfFrame());
      if (!InfiniteSupply()) {
        --item->Ammo;
        RefreshAmmoText();
      }
    }
  }

  if (weapon && item && Shooting) Shoot(*weapon, *item);

  if (hands) {
    const anim::AnimatorStateInfo state = hands->CurrentState(0);
    if (state.IsTag("Reload") && state.normalizedTime >= 0.8f) {
      hands->ResetTrigger("Reload");
      if (!reloaded_) {
        // The flag must be set before the call, because OnReloaded clears it again for a pellet
        // weapon that needs another shell. Set afterwards, it would end that reload after one
        // shell. It also keeps the frames between 0.8 and the end of the state from crediting the
        // reload twice.
        reloaded_ = true;
        OnReloaded();
      }
    }
  }
  Interact();
}

// Runs on every frame the trigger is held. Everything that tests elapsed_ comes before OnHit,
// since the countdown is rearmed right after it and would otherwise suppress the effects of the
// same shot.
void WeaponController::Shoot(const WeaponData& weapon, InventoryItem& item) {
  anim::Animator* hands = HandAnim.get();
  const anim::AnimatorStateInfo state = StateOf(hands);
  if (!ShotAllowed(state.tag, state.normalizedTime, weapon, item.Ammo, PlayerController::IsRunning())) return;
  const std::string shotState = weapon.name + "Hit";
  // While this weapon's shot animation is playing no new shot starts, which paces weapons that
  // have no interval of their own.
  if (state.IsName(shotState)) return;
  shotSemi = false;
  if (!weapon.ProceduralRecoil) {
    PlayState(hands, shotState);
  } else if (elapsed_ <= 0.f) {
    // A shot may interrupt a pellet weapon's reload, and these weapons play no shot state that
    // would lead the hands out of it, so the animator is told by trigger.
    if (hands) hands->SetTrigger("ResetReload");
    ActorSeams::Get().applyHandRecoil(*weapon.ProceduralRecoil);
  }
  // The host broadcasts the shot to the avatars directly; a client has to go through the host.
  if (elapsed_ <= 0.f && !Singleplayer())
    if (NetworkPlayer* avatar = NetworkPlayer::Local(); avatar && avatar->IsSpawned()) {
      if (Host())
        avatar->OnShoot_ClientRpc();
      else
        avatar->OnShoot_ServerRpc();
    }
  if (elapsed_ <= 0.f && weapon.Muzzle && weapon.name != "Flamethrower" && weapon.name != "FireExtinguisher") {
    Play(MuzzleFlash);
    if (weapon.shotgunPellets == 0) {
      Play(Tracer);
      Play(Ejection);
    }
  }
  // A melee weapon without meleeInstant gets its animation here but no hit. The countdown is
  // shared by all weapons, so one with interval 0 fires even while a previous weapon's interval is
  // still running.
  if ((!weapon.melee || weapon.meleeInstant) && (weapon.CustomShootInterval == 0.f || elapsed_ <= 0.f)) {
    OnHit();
    // With an interval of 0.1 s and frames of 0.04 s the countdown reads 0.06, 0.02 and -0.02, so
    // the next shot comes on the third frame. The overshoot is not carried into the next interval.
    elapsed_ = weapon.CustomShootInterval;
    // The x and angular kick are fixed, while y is drawn evenly to either side: Recoil.y of 2
    // gives anything from -2 to 2.
    ApplyCameraRecoil(Vec3(weapon.Recoil.x, Random::Range(-weapon.Recoil.y, weapon.Recoil.y), weapon.AngularRecoil));
  }
}

// Shooting stands for the held trigger, while shotSemi marks a single press that is used up by the
// first action it causes.
void WeaponController::OnShootButtonDown() {
  Shooting = true;
  shotSemi = true;
}

// ---- one shot ----

void WeaponController::OnHit() {
  anim::Animator* hands = HandAnim.get();
  if (hands) hands->ResetTrigger("Hit");
  const WeaponPtr weapon = GetSelectedweaponData();
  InventoryItem* item = ItemInHands();
  if (!weapon || !item) return;
  // One pitch is drawn and sent along, so every peer hears the same shot. The host refuses values
  // outside this same range, so the draw must stay within it.
  const float pitch = Random::Range(kMinPitch, kMaxPitch);
  audio::AudioSource* source = audioSource.get();
  if (source) source->pitch = pitch;
  NetworkPlayer* avatar = NetworkPlayer::Local();
  if (avatar && avatar->IsSpawned()) avatar->MakeVisibleForAi_ServerRpc(kVisibleAfterShot);

  const int index = IndexOf(weapon.get());
  const Vec3 at = source ? source->transform().position() : transform().position();
  if (Singleplayer()) {
    if (source && weapon->HitSound) source->PlayOneShot(weapon->HitSound);
  } else if (Host()) {
    PlayWeaponShotSoundNetworked_ClientRpc(index, at, pitch);
  } else {
    PlayWeaponShotSoundNetworked_ServerRpc(index, at, pitch);
    // A client plays its own shot at once instead of waiting for the host, which leaves the sender
    // out when it relays the sound.
    if (source && weapon->HitSound) source->PlayOneShot(weapon->HitSound);
  }

  if (!weapon->melee && !weapon->CustomAmmunitionSpend) {
    --item->Ammo;
    RefreshAmmoText();
  }
  // Listeners are called before the early return below, so weapons with custom damage logic still
  // report their shots.
  onShot();
  if (weapon->customDamageLogic) return;
  // A throwable's primary shot is an ordinary hit scan; its projectile comes from
  // ThrowButtonPressed.
  if (!weapon->HasProjectile() || weapon->Throwable) {
    HitScan(*weapon);
    return;
  }
  render::Camera* camera = render::Camera::main();
  if (!camera) return;
  const Vec3 point = camera->transform().position() + camera->transform().up() * 0.25f;
  const Vec3 direction = -camera->transform().forward();
  // Only the host or a single player creates the object; a client sends the weapon's index and the
  // pose, which the host checks first.
  if (Singleplayer() || Host()) {
    if (const Template* projectile = weapon->ProjectileTemplate()) SpawnProjectile(*projectile, point, direction, 0);
  } else {
    SpawnProjectile_ServerRpc(index, point, direction);
  }
}

void WeaponController::HitScan(const WeaponData& weapon) {
  render::Camera* camera = render::Camera::main();
  if (!camera) return;
  const Vec3 eye = camera->transform().position();
  const Vec3 forward = camera->transform().forward();
  physics::RaycastHit hit;
  if (weapon.shotgunPellets > 0) {
    if (audio::AudioSource* source = audioSource.get(); source && weapon.ShellDropSound)
      source->PlayOneShot(weapon.ShellDropSound);
    std::vector<HitInfo> hits;
    for (int i = 0; i < weapon.shotgunPellets; ++i) {
      const float x = float(Random::Range(-7, 7));
      const float y = float(Random::Range(-7, 7));
      const float z = float(Random::Range(-7, 7));
      const Vec3 direction = Euler(x, y, z) * forward;
      if (!Raycast(eye, direction, kPelletRange, kShotLayers, hit)) continue;
      // Each pellet deals the full PlayerDamage: with 8 pellets of 10, a target struck by 5 takes
      // 50. The plates are damaged once after the loop with all the points together.
      if (weapon.PlayerDamage != 0.f) DoDamageToDamagable(hit, weapon);
      hits.emplace_back(hit);
    }
    if (!hits.empty()) DamagePlates(hits, weapon);
    return;
  }
  if (!Raycast(eye, forward, weapon.melee ? kMeleeRange : kRange, kShotLayers, hit)) return;
  if (weapon.PlayerDamage != 0.f) DoDamageToDamagable(hit, weapon);
  // A broad melee blow replaces its single point by HitPointsCount random ones within
  // DestructionRadius of it. The target's own damage was already dealt once above and is not
  // multiplied.
  if (weapon.melee && weapon.HitPointsCount > 1) {
    std::vector<HitInfo> scattered;
    for (int i = 0; i < weapon.HitPointsCount; ++i)
      scattered.push_back(HitInfo::At(hit.point + Random::InsideUnitSphere() * weapon.DestructionRadius));
    ApplyCameraRecoil(Vec3(weapon.Recoil.x, weapon.Recoil.y, weapon.AngularRecoil));
    DamagePlates(scattered, weapon);
    return;
  }
  DamagePlates({HitInfo(hit)}, weapon);
}

void WeaponController::DamagePlates(const std::vector<HitInfo>& hits, const WeaponData& weapon) {
  DestructionManager* manager = DestructionManager::instance.get();
  // A grain of 0 (bare hands) breaks nothing.
  if (!manager || hits.empty() || weapon.DestructionVoxelSize <= 0.f) return;
  // A client's own hit counts only if the host would take it, else its plates
  // would differ from everybody else's for good.
  if (!Singleplayer() && !Host())
    for (const HitInfo& h : hits)
      if (!NetRayHit(h.point, weapon.DestructionVoxelSize, weapon.DestructionRadius, false)
               .WithinLimits(manager->MinNetVoxelSize, manager->MaxNetDamageRadius)) {
        Log::Warning(Str("weapon \"", weapon.name, "\": a hit outside the relay's limits is not applied"));
        return;
      }
  // The list is passed only when it holds more than one point; a single hit is fully described by
  // the first argument.
  manager->DoDamage(hits.front(), weapon.DestructionVoxelSize, weapon.DestructionRadius,
                    hits.size() > 1 ? &hits : nullptr);
}

void WeaponController::DoDamageToDamagable(const physics::RaycastHit& hit, const WeaponData& weapon) {
  physics::Collider* collider = hit.collider;
  if (!collider) return;
  // The collider's own Damagable takes precedence over one on an ancestor, so a part can take
  // damage separately from its whole.
  Damagable* receiver = collider->GetComponent<Damagable>();
  if (!receiver) receiver = collider->gameObject().GetComponentInParent<Damagable>();
  if (!receiver) return;
  const bool player = receiver->IsPlayer();
  if (player && !Seams().pvpAllowed()) return;
  const std::string tag = collider->gameObject().tag();
  if (player || receiver->IsAi()) PlayHitMarkerSound(tag);
  // A client only reports the damage and does not apply it here; the hit marker above has already
  // been shown by then, without waiting for the host.
  if (!Singleplayer() && !Host()) {
    receiver->NetDamage(0.f, weapon.PlayerDamage, tag, int32_t(DamageData::DamageType::Default));
    return;
  }
  // The shooter may be null, for example when there is no avatar, and the damage is still dealt
  // without a source.
  NetworkPlayer* shooter = NetworkPlayer::ClientPlayer.get();
  receiver->Damage(DamageData(HitInfo(hit), 0.f, weapon.PlayerDamage, collider,
                              shooter ? shooter->networkObject() : nullptr, tag, DamageData::DamageType::Default));
}

void WeaponController::ApplyCameraRecoil(Vec3 recoil) {
  PlayerCameraControl::ApplyRecoil(recoil);
}

bool WeaponController::CanShoot() const {
  const InventoryItem* item = ItemInHands();
  return item && item->Ammo > 0 && Shooting && Ready(StateOf(HandAnim.get()));
}

physics::RaycastHit WeaponController::GetCameraHit(float length) const {
  physics::RaycastHit hit;
  render::Camera* camera = render::Camera::main();
  if (!camera) return hit;
  const Vec3 eye = camera->transform().position();
  const Vec3 forward = camera->transform().forward();
  if (!Raycast(eye, forward, length, kLookLayers, hit)) {
    // A miss returns a clean hit with no collider and the point at full range, so callers always
    // have a point to aim at: with length 50 it lies 50 units ahead. Without a camera the hit
    // stays at its defaults.
    hit = physics::RaycastHit();
    hit.point = eye + forward * length;
  }
  return hit;
}

// ---- projectiles ----

void WeaponController::SpawnProjectile(const Template& projectile, Vec3 point, Vec3 direction, uint64_t clientId) {
  SceneObject* copy = Instantiate(projectile, point, LookRotation(direction));
  if (!copy) return;
  // The copy goes onto the network only if this controller is itself spawned; otherwise it stays a
  // local object. Players still loading are brought up to date separately.
  if (auto* object = copy->GetComponent<net::NetworkObject>(); object && !object->IsSpawned() && IsSpawned()) {
    object->SpawnWithOwnership(clientId);
    Networking::SyncSpawnForLoadingPlayers(*object);
  }
  ActorSeams::Get().setProjectileOwner(*copy, clientId);
  // It leaves the thrower's own figure without touching it.
  NetworkPlayer* thrower = NetworkPlayer::OfClient(clientId);
  if (!thrower) return;
  // Every pair has to be excluded, since both the projectile and the avatar may have several
  // colliders, inactive ones included.
  for (physics::Collider* own : copy->GetComponentsInChildren<physics::Collider>(true))
    for (physics::Collider* theirs : thrower->GetComponentsInChildren<physics::Collider>(true))
      physics::Physics::IgnoreCollision(*own, *theirs);
}

// Runs on the host for a client's request and trusts none of its values: the index, the numbers
// and the distance to the sender's avatar are checked in turn, and the first failure logs a reason
// and spawns nothing.
void WeaponController::OnSpawnProjectileRequest(const int32_t& weaponId, const Vec3& point, const Vec3& forward,
                                                const net::RpcContext& rpc) {
  auto refuse = [&](const char* why) {
    Log::Warning(Str("projectile of client ", rpc.senderClientId, " refused: ", why));
  };
  const WeaponPtr weapon = AtIndex(weaponId);
  if (!weapon) return refuse("no such weapon");
  if (!weapon->HasProjectile()) return refuse("the weapon fires none");
  // The comparison is negated so that a NaN length fails as well, and the lower bound keeps the
  // later normalize from dividing by zero.
  if (!IsFinite(point) || !IsFinite(forward) || !(glm::length(forward) > 1e-4f)) return refuse("bad numbers");
  NetworkPlayer* avatar = NetworkPlayer::OfClient(rpc.senderClientId);
  if (!avatar) return refuse("no avatar");
  if (!(glm::distance(avatar->transform().position(), point) <= kMaxProjectileDistance))
    return refuse("too far from the thrower");
  // Explosives are off in this match: the picker leaves them out, and so does the host.
  if (CurrentGamemode == Gamemode::Deathmatch && LobbySettings::GetSetting("Explosive") == 1)
    return refuse("explosives are off");
  if (const Template* projectile = weapon->ProjectileTemplate())
    SpawnProjectile(*projectile, point, glm::normalize(forward), rpc.senderClientId);
}

void WeaponController::OnShotSoundRequest(const int32_t& weaponDataId, const Vec3& position, const float& pitch,
                                          const net::RpcContext& rpc) {
  // Checked before relaying, so one client's bad values do not reach the others.
  if (!AtIndex(weaponDataId) || !IsFinite(position) || !std::isfinite(pitch) || pitch < kMinPitch ||
      pitch > kMaxPitch) {
    Log::Warning(
        Str("shot sound of client ", rpc.senderClientId, " refused: weapon ", weaponDataId, ", pitch ", pitch));
    return;
  }
  net::NetworkManager* manager = networkManager();
  if (!manager) return;
  std::vector<uint64_t> others;
  for (uint64_t id : manager->ConnectedClientsIds())
    if (id != rpc.senderClientId) others.push_back(id);
  PlayWeaponShotSoundNetworked_ClientRpc.To(others, weaponDataId, position, pitch);
}

// The pitch is passed as both the lower and upper bound, which leaves no variation and keeps the
// sender's pitch.
void WeaponController::PlayShotSound(const int32_t& weaponDataId, const Vec3& position, const float& pitch) {
  const WeaponPtr weapon = AtIndex(weaponDataId);
  if (!weapon || !IsFinite(position) || !std::isfinite(pitch)) return;
  if (DestructionManager* manager = DestructionManager::instance.get(); manager && weapon->HitSound)
    manager->PlayClipPooled(weapon->HitSound, position, 1.f, pitch, pitch, kShotSoundNear, kShotSoundFar);
}

// ---- reloads and throws ----

std::pair<int, int> WeaponController::Refill(int ammo, int reserve, int maxAmmo, bool infiniteSupply) {
  // With 5 rounds loaded, 40 in reserve and room for 30, spare is 15, giving 30 and 15. With 10 in
  // reserve it is -15, so all 15 rounds are loaded and the reserve is 0. Infinite supply fills the
  // magazine the same way but returns the reserve unchanged.
  const int spare = ammo + reserve - maxAmmo;
  const int newAmmo = spare < 0 ? ammo + reserve : maxAmmo;
  const int newReserve = spare < 0 ? 0 : spare;
  return {newAmmo, infiniteSupply ? reserve : newReserve};
}

void WeaponController::Reload() {
  InventoryItem* item = ItemInHands();
  // A reserve is required even with infinite supply, which keeps the reserve from shrinking but
  // does not replace it.
  if (!item || item->ReserveAmmo <= 0) return;
  if (!Ready(StateOf(HandAnim.get())) || item->Ammo == item->WeaponData->MaxAmmo) return;
  onReload();
  // Clearing the flag arms Update, which credits the rounds once the reload animation reaches 0.8;
  // nothing is added to the magazine here.
  reloaded_ = false;
  if (anim::Animator* hands = HandAnim.get()) {
    hands->ResetTrigger("ResetReload");
    hands->SetTrigger("Reload");
  }
  // The hands can still count as ready just after the trigger is set, so a second press may get
  // this far; reloading_ keeps it from repeating the sound.
  if (!reloading_) PlayReloadSound();
  reloading_ = true;
}

void WeaponController::OnReloaded() {
  reloading_ = false;
  InventoryItem* item = ItemInHands();
  if (!item) return;
  const WeaponData& weapon = *item->WeaponData;
  const bool infinite = InfiniteSupply();
  if (weapon.shotgunPellets == 0) {
    std::tie(item->Ammo, item->ReserveAmmo) = Refill(item->Ammo, item->ReserveAmmo, weapon.MaxAmmo, infinite);
    RefreshAmmoText();
    return;
  }
  // Shell by shell: each one is credited as the shell state passes 0.8 again.
  ++item->Ammo;
  if (!infinite) --item->ReserveAmmo;
  RefreshAmmoText();
  // With room for 8, 6 loaded and 5 in reserve, the first pass gives 7 and 4 and leaves the flag
  // false, and the second gives 8 and 3 and ends the reload. An empty reserve ends it early.
  reloaded_ = item->Ammo >= weapon.MaxAmmo || item->ReserveAmmo <= 0;
  anim::Animator* hands = HandAnim.get();
  if (!hands) return;
  hands->SetBool("FullyReloaded", reloaded_);
  // Restarting at 0.1 puts the state back below the 0.8 mark, so the next shell is credited only
  // after the animation has played up to it again.
  if (!reloaded_) PlayState(hands, "ShotGunReload", 0.1f);
}

void WeaponController::ThrowButtonPressed() {
  InventoryItem* item = ItemInHands();
  const WeaponPtr weapon = GetSelectedweaponData();
  if (!item || !weapon || item->Ammo <= 0 || !Ready(StateOf(HandAnim.get()))) return;
  PlayState(HandAnim.get(), weapon->name + "Throw");
  // The round is spent on the press, before the projectile exists, so it is gone even if the
  // delayed throw finds no camera.
  --item->Ammo;
  RefreshAmmoText();
  StartRoutine(ThrowAfterDelay(weapon));
}

// The weapon is handed over at the press, so changing items during the delay does not change what
// is thrown. The camera is read only after the wait, so the throw follows the view at the moment
// of release.
Routine WeaponController::ThrowAfterDelay(WeaponPtr weapon) {
  co_await WaitForSeconds{kThrowDelay};
  render::Camera* camera = render::Camera::main();
  if (!weapon->HasProjectile() || !camera) co_return;
  const Vec3 eye = camera->transform().position();
  const Vec3 forward = camera->transform().forward();
  if (Singleplayer() || Host()) {
    net::NetworkManager* manager = net::NetworkManager::current();
    if (const Template* projectile = weapon->ProjectileTemplate())
      SpawnProjectile(*projectile, eye, forward, manager ? manager->LocalClientId() : net::kServerClientId);
  } else {
    SpawnProjectile_ServerRpc(IndexOf(weapon.get()), eye, forward);
  }
}

Routine WeaponController::BuildAtEndOfFrame() {
  co_await WaitForEndOfFrame{};
  ActorSeams::Get().build(Vec3(0.f), kQuatIdentity);
}

// ---- sounds ----

void WeaponController::PlayHandsClip(audio::ClipPtr WeaponData::*clip) {
  const WeaponPtr weapon = GetSelectedweaponData();
  audio::AudioSource* source = audioSource.get();
  if (!weapon || !source || !((*weapon).*clip)) return;
  source->pitch = Random::Range(kMinPitch, kMaxPitch);
  source->PlayOneShot((*weapon).*clip, 1.f);
}

void WeaponController::PlayReloadSound() {
  Log::Info("reloadSound");
  PlayHandsClip(&WeaponData::ReloadSound);
}

void WeaponController::PlayTimedReloadSound() {
  PlayHandsClip(&WeaponData::TimedReloadSound);
}

void WeaponController::PlayShellSound() {
  PlayHandsClip(&WeaponData::ShellDropSound);
}

void WeaponController::PlayHitMarkerSound(std::string_view colliderTag) {
  const bool head = colliderTag == "Head";
  if (audio::AudioSource* flat = flatAudioSource.get()) {
    const audio::ClipPtr& clip = head ? HeadHitMarkerSound : HitMarkerSound;
    if (clip) flat->PlayOneShot(clip, head ? 4.f : 10.f);
  }
  ActorSeams::Get().showHitMarker(head ? Color(1.f, 0.f, 0.f, 1.f) : Color(1.f, 1.f, 1.f, 1.f));
}

// ---- the models and the interaction ray ----

void WeaponController::UpdateViewmodel(const std::string& name) {
  // Drops a press made with the previous item, which would otherwise make a newly drawn building
  // hammer build at once.
  shotSemi = false;
  anim::Animator* hands = HandAnim.get();
  if (hands) {
    hands->ResetTrigger("Hit");
    hands->ResetTrigger("Reload");
  }
  for (const WeaponPtr& weapon : weapons) {
    if (!weapon) continue;
    if (weapon->name != name) {
      Show(weapon->ViewModel, false);
      for (const Ref<SceneObject>& extra : weapon->AdditionalObjects) Show(extra, false);
      continue;
    }
    for (const Ref<SceneObject>& extra : weapon->AdditionalObjects) Show(extra, true);
    Show(weapon->ViewModel, true);
    // The comparison keeps a refresh with the same weapon from replaying the draw animation,
    // during which the hands would not be ready to shoot.
    if (hands && hands->HasParameter("WeaponId") && hands->GetInteger("WeaponId") != weapon->Weaponid) {
      PlayState(hands, "WeaponSelection");
      hands->SetInteger("WeaponId", weapon->Weaponid);
    }
  }
}

void WeaponController::Interact() {
  ActorSeams& panel = ActorSeams::Get();
  render::Camera* camera = render::Camera::main();
  physics::RaycastHit hit;
  const bool looking =
      camera && Raycast(camera->transform().position(), camera->transform().forward(), kLookRange, kLookLayers, hit);
  // Refreshed every frame and cleared when nothing is in range, because PickupButtonPressed acts
  // on whatever is stored here.
  LookingAt = looking ? hit.collider : nullptr;
  SceneObject* seen = LookingAt ? &LookingAt->gameObject() : nullptr;

  const Gamemode mode = CurrentGamemode;
  if (seen && seen->CompareTag("SupplyCrate")) {
    if (mode == Gamemode::Demolition || mode == Gamemode::Deathmatch) panel.showPanelButton("ResupplyButton", true);
    if (mode == Gamemode::Siege) panel.showPanelButton("ShopButton", true);
  } else {
    // Both are hidden whatever the mode, so neither stays on screen after the player looks away
    // from a crate.
    panel.showPanelButton("ResupplyButton", false);
    panel.showPanelButton("ShopButton", false);
  }
  panel.showPanelButton("PickupButton", seen && seen->CompareTag("Item"));
  if (seen && seen->CompareTag("Vehicle")) {
    panel.setInteractLabel(LanguageManager::GetLocalizedString("enter vehicle"));
    panel.showPanelButton("InteractButton", true);
    if (panel.interacted()) panel.enterVehicle(*seen);
    // Returning here keeps the interact button visible; the line at the end hides it for anything
    // that is not a vehicle.
    return;
  }
  // The missile launcher's branch comes with the launcher.
  panel.showPanelButton("InteractButton", false);
}

void WeaponController::PickupButtonPressed() {
  physics::Collider* seen = LookingAt.get();
  if (!seen) return;
  // The collider may sit on a child of the item, so its ancestors are searched too.
  if (auto* item = seen->gameObject().GetComponentInParent<InventoryWorldItem>()) item->PickUp();
}
