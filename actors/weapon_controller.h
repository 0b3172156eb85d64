#pragma once
// WeaponController: the local player's first-person weapon, on the local
// player object, and the holder of the weapon catalogue `weapons` that every
// peer builds alike with its game scene. Every frame it turns the panel's
// fire, reload, throw and pick-up presses into shots, reloads and throws of
// the weapon in hands: rays from the main camera damage receivers and start
// plate destruction at the hits, rockets and charges are spawned by the
// host, the shot sound and visuals go to the other peers, and a short ray
// ahead offers the resupply, shop, pick-up and vehicle buttons.
//
// Peers name a weapon by its catalogue index in the projectile and sound
// calls; the host checks everything a client sends before acting on it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "actors/weapon_data.h"
#include "common/damage_data.h"
#include "platform/audio/audio_clip.h"
#include "platform/core/event.h"
#include "platform/core/math.h"
#include "platform/net/network_component.h"
#include "platform/physics/physics.h"
#include "platform/scene/object.h"
#include "platform/scene/routine.h"

struct InventoryItem;
namespace engine::anim {
class Animator;
}
namespace engine::audio {
class AudioSource;
}
namespace engine::physics {
class Collider;
}
namespace engine::render {
class ParticleSystem;
}

class WeaponController : public engine::net::NetworkComponent {
 public:
  // A shot's reach; a melee swing's.
  static constexpr float kRange = 100.f;
  static constexpr float kMeleeRange = 1.75f;
  static constexpr float kPelletRange = 7.f;
  // The interaction ray.
  static constexpr float kLookRange = 3.f;
  // A thrown charge leaves the hand this long after the throw starts.
  static constexpr float kThrowDelay = 0.3f;
  // The host spawns a client's projectile only this near the client's avatar.
  static constexpr float kMaxProjectileDistance = 5.f;
  // The pitches a shot sound may have.
  static constexpr float kMinPitch = 0.9f;
  static constexpr float kMaxPitch = 1.1f;

  static constinit thread_local engine::Ref<WeaponController> instance;

  // The first-person hands.
  engine::Ref<engine::anim::Animator> HandAnim;
  // The catalogue, in its fixed order; set with the scene.
  std::vector<WeaponPtr> weapons;
  engine::Ref<engine::render::ParticleSystem> MuzzleFlash;
  engine::Ref<engine::render::ParticleSystem> Tracer;
  engine::Ref<engine::render::ParticleSystem> Ejection;
  // The fire button is held.
  bool Shooting = false;
  engine::Event<> onShot;
  engine::Event<> onReload;
  engine::Ref<engine::audio::AudioSource> audioSource;
  engine::Ref<engine::audio::AudioSource> flatAudioSource;
  // A press not yet used (the building hammer builds one block per press).
  bool shotSemi = false;
  engine::audio::ClipPtr HitMarkerSound;
  engine::audio::ClipPtr HeadHitMarkerSound;
  // What the interaction ray hits this frame.
  engine::Ref<engine::physics::Collider> LookingAt;

  ServerRpc<int32_t, engine::Vec3, engine::Vec3> SpawnProjectile_ServerRpc{
      this, "SpawnProjectile_ServerRpc", &WeaponController::OnSpawnProjectileRequest, engine::net::RpcCaller::Any};
  ServerRpc<int32_t, engine::Vec3, float> PlayWeaponShotSoundNetworked_ServerRpc{
      this, "PlayWeaponShotSoundNetworked_ServerRpc", &WeaponController::OnShotSoundRequest,
      engine::net::RpcCaller::Any};
  ClientRpc<int32_t, engine::Vec3, float> PlayWeaponShotSoundNetworked_ClientRpc{
      this, "PlayWeaponShotSoundNetworked_ClientRpc", &WeaponController::PlayShotSound};

  // ---- the catalogue ----
  // The first entry of exactly that name (case-sensitive), or none.
  WeaponPtr GetWeaponData(const std::string& name) const;
  // The entry of the weapon in the local player's hands, or none.
  WeaponPtr GetSelectedweaponData() const;
  // The catalogue index of an entry (the weapon id of the remote calls), or -1.
  int IndexOf(const WeaponData* weapon) const;
  // The entry at a catalogue index received from a peer, or none when out of range.
  WeaponPtr AtIndex(int index) const;

  // ---- the panel's presses ----
  void OnShootButtonDown();
  void OnShootButtonUp() { Shooting = false; }
  void Reload();
  void ThrowButtonPressed();
  void PickupButtonPressed();
  void ADS() {}

  // Shows the models of the named weapon and hides every other's.
  void UpdateViewmodel(const std::string& name);
  // One shot of the weapon in hands.
  void OnHit();
  // Ammunition in the magazine, the button held and the hands ready.
  bool CanShoot() const;
  // Along the camera's forward; without a hit, no collider and the point `length` ahead.
  engine::physics::RaycastHit GetCameraHit(float length) const;
  void DoDamageToDamagable(const engine::physics::RaycastHit& hit, const WeaponData& weapon);
  // Host only.
  void SpawnProjectile(const engine::Template& projectile, engine::Vec3 point, engine::Vec3 direction,
                       uint64_t clientId);
  void PlayReloadSound();
  void PlayTimedReloadSound();
  void PlayShellSound();
  void PlayHitMarkerSound(std::string_view colliderTag);

  // The shot gate: the hands' state (its tag, its normalized time, whether it
  // is the weapon's own shot state) and what is in hands.
  static bool ShotAllowed(std::string_view stateTag, float normalizedTime, const WeaponData& weapon, int ammo,
                          bool running);
  // A magazine reload: the new (magazine, reserve).
  static std::pair<int, int> Refill(int ammo, int reserve, int maxAmmo, bool infiniteSupply);

  // Before the inventory, which reads the catalogue when it wakes.
  int InitPriority() const override { return -20; }
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void OnSpawnProjectileRequest(const int32_t& weaponId, const engine::Vec3& point, const engine::Vec3& forward,
                                const engine::net::RpcContext& rpc);
  void OnShotSoundRequest(const int32_t& weaponDataId, const engine::Vec3& position, const float& pitch,
                          const engine::net::RpcContext& rpc);
  void PlayShotSound(const int32_t& weaponDataId, const engine::Vec3& position, const float& pitch);
  void OnReloaded();
  // One of the weapon in hands' clips, once, at a slightly varied pitch.
  void PlayHandsClip(engine::audio::ClipPtr WeaponData::*clip);
  void Shoot(const WeaponData& weapon, InventoryItem& item);
  void Interact();
  void HitScan(const WeaponData& weapon);
  // Plate destruction at the shooter's own hits, unless the host would refuse them.
  void DamagePlates(const std::vector<HitInfo>& hits, const WeaponData& weapon);
  void ApplyCameraRecoil(engine::Vec3 recoil);
  engine::Routine ThrowAfterDelay(WeaponPtr weapon);
  engine::Routine BuildAtEndOfFrame();
  bool Singleplayer() const;
  bool Host() const;

  bool reloaded_ = false;
  float elapsed_ = 0.f;
  bool reloading_ = false;
};
