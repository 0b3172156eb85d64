/*
 * Runs a player's networked avatar: the host checks what the owner reports, stores it in network
 * variables or passes it on as client calls, and the peers play the result on their own copy. The
 * owner's avatar is hidden and copies the pose of the LocalBody each frame; the others are
 * animated from the replicated velocity, spine pitch and weapon name. Alive ties damage, death and
 * respawn together: a death clears it, a respawn sets it, and damage or a second death report is
 * ignored in between. Awake has to find the animator and name plate first, because OnNetworkSpawn
 * already applies the held weapon to them.
 */
#include "actors/network_player.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "actors/actor_seams.h"
#include "actors/bone_data.h"
#include "actors/local_body.h"
#include "common/game_seams.h"
#include "common/gamemode.h"
#include "common/layers.h"
#include "netgame/networking.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_source.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/time.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/particle_system.h"
#include "platform/render/renderer.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "platform/scene/transform.h"
#include "platform/ui/text.h"
#include "shell/settings_manager.h"
#include "world/damagable.h"

using namespace engine;

// Avatars join in Awake and leave in OnDestroy. An entry can still refer to a destroyed avatar, so
// every reader tests it before use.
constinit thread_local std::vector<Ref<NetworkPlayer>> NetworkPlayer::players;
constinit thread_local Ref<NetworkPlayer> NetworkPlayer::ClientPlayer;

namespace {

constexpr float kGrassRay = 10.f;
// Everything but the two player layers: the ray starts at the avatar itself and would otherwise
// stop at a player's collider instead of the ground.
constexpr int kGrassLayers = ~(Layers::Mask(Layers::LocalPlayer) | Layers::Mask(Layers::NetPlayer));
constexpr float kFootstepVolume = 0.5f;
constexpr float kDamageVolume = 1.f;
// Records with this id are not players (kept out of the leave handling).
constexpr uint64_t kNoPlayerId = 9999;
constexpr const char* kRagdollTemplate = "Ragdoll";

using DamageType = DamageData::DamageType;

// Puts the names in place of the first {0} and the first {1}; 3 is the length of a mark. With
// killer A and victim B, "{0} ran {1} over" becomes "A ran B over". A line without a mark just
// leaves that name out, as "{1} burned to death" does with the killer.
std::string Format(std::string text, const std::string& killer, const std::string& victim) {
  for (auto [mark, name] : {std::pair<const char*, const std::string*>{"{0}", &killer}, {"{1}", &victim}})
    if (size_t at = text.find(mark); at != std::string::npos) text.replace(at, 3, *name);
  return text;
}

// The kill feed's words for a player who died by his own doing.
const char* OwnDeath(DamageType type) {
  switch (type) {
    case DamageType::Fire:
      return "burned to death";
    case DamageType::Explosion:
      return "blew himself up";
    case DamageType::Vehicle:
      return "got smashed";
    case DamageType::Collision:
      return "got hit very hard";
    case DamageType::Fall:
      return "fell to death";
    case DamageType::Default:
      break;
  }
  return "killed himself";
}

// ... and for one killed by another player: {0} the killer, {1} the victim.
const char* KillLine(DamageType type) {
  switch (type) {
    case DamageType::Fire:
      return "{1} burned to death";
    case DamageType::Vehicle:
      return "{0} ran {1} over";
    case DamageType::Explosion:
      return "{0} blew {1} up";
    // Fall and Collision have no wording of their own here, so a player pushed off a roof reads as
    // plainly killed.
    default:
      return "{0} killed {1}";
  }
}

// Setting the layer on an object does not reach its children, so the whole subtree is walked.
void SetLayer(SceneObject& object, int layer) {
  object.layer = layer;
  for (Transform* child : object.transform().children()) SetLayer(child->gameObject(), layer);
}

// The figure is taken to be the avatar's first child. Ragdoll, hiding and showing all rely on that
// order, so another child placed before it would be handled in its stead.
SceneObject* FirstChild(SceneObject& object) {
  const std::vector<Transform*>& children = object.transform().children();
  return children.empty() ? nullptr : &children.front()->gameObject();
}

// Guards values that arrive from other peers. A NaN makes every comparison false, so a limit check
// alone would let it through.
bool Finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void Play(const Ref<render::ParticleSystem>& effect) {
  if (render::ParticleSystem* e = effect.get()) e->Play();
}

}  // namespace

// Null without a network session or as long as this peer has no player object, so callers must
// test the result.
NetworkPlayer* NetworkPlayer::Local() {
  net::NetworkManager* m = net::NetworkManager::current();
  net::NetworkObject* o = m ? m->LocalPlayerObject() : nullptr;
  return o ? o->gameObject().GetComponent<NetworkPlayer>() : nullptr;
}

// The connection is checked before the player object is asked for, so the id of a client that has
// left gives null.
NetworkPlayer* NetworkPlayer::OfClient(uint64_t clientId) {
  net::NetworkManager* m = net::NetworkManager::current();
  if (!m || !m->IsConnectedClientId(clientId)) return nullptr;
  net::NetworkObject* o = m->GetPlayerObject(clientId);
  return o ? o->gameObject().GetComponent<NetworkPlayer>() : nullptr;
}

// The record is found by the owner's client id, not stored in the avatar, so it can be absent
// while the avatar still exists; each caller handles the empty case.
std::optional<PlayerData> NetworkPlayer::GetData() const {
  Networking* networking = Networking::instance.get();
  if (!networking) return std::nullopt;
  return networking->GetPlayer(OwnerClientId());
}

void NetworkPlayer::Awake() {
  Anim = GetComponentInChildren<anim::Animator>(true);
  netObj = GetComponent<net::NetworkObject>();
  auSource = GetComponent<audio::AudioSource>();
  if (SceneObject* plate = NicknamePlate.get()) {
    nickText = plate->GetComponentInChildren<ui::Text>(true);
    if (ui::Text* text = nickText.get()) text->text.clear();
  }
  if (Damagable* receiver = GetComponent<Damagable>()) {
    // The subscription holds a Ref and not a bare this. The first function tells whether the
    // avatar still lives, so damage reported after its destruction does not reach a dead object.
    Ref<NetworkPlayer> self(this);
    receiver->onDamaged.Subscribe([self] { return bool(self); },
                                  [self](const DamageData& data) { self->Damaged(data); });
  }
  players.push_back(Ref<NetworkPlayer>(this));
}

void NetworkPlayer::OnNetworkSpawn() {
  Ref<NetworkPlayer> self(this);
  // Whatever the spawn order, the body listens to its own avatar once: it
  // finds the avatar through the manager when it spawns later, and is
  // told here when it was first.
  if (IsOwner() && IsLocalPlayer())
    if (LocalBody* body = LocalBody::Get()) body->ListenTo(GetComponent<Damagable>());
  if (IsServer()) {
    // Clients still loading get this avatar once their connection completes, not before it.
    if (netObj) HideFromLoadingClients(*netObj);
    // The lamp travels by one-shot calls: a newcomer is told it is on once it sees this avatar.
    joinedHandle_ = Networking::playerJoinedInProgress.Subscribe([self] { return bool(self); },
                                                                 [self](uint64_t id) { self->SendLampTo(id); });
  }
  // Starts the countdown in Update that fills the name plate, which leaves the player's record
  // time to arrive.
  nicknameWait_ = kNicknameDelay;
  holdingWeapon.onValueChanged.Subscribe(
      [self] { return bool(self); },
      [self](const NetworkString& previous, const NetworkString& now) { self->WeaponChanged(previous, now); });
  // The subscription above reports later changes only. A weapon already held when the avatar
  // spawns on this peer has to be applied by hand, or the figure would stand empty-handed until
  // the next switch.
  WeaponChanged(NetworkString(), holdingWeapon.Value());
  if (IsOwner()) HideOwnModel();
}

// Run by the host at spawn. Avatars already hidden from a client are skipped, so none is hidden
// twice.
void NetworkPlayer::HideFromLoadingClients(net::NetworkObject& object) {
  Networking* networking = Networking::instance.get();
  if (!networking) return;
  // Its owner is loading too when the avatar comes with its connection; the owner keeps its own.
  for (uint64_t id : networking->loadingPlayers)
    if (id != OwnerClientId() && object.IsNetworkVisibleTo(id)) object.NetworkHide(id);
}

void NetworkPlayer::Teleport(const Vec3& position, const Quat& rotation) {
  if (auto* sync = GetComponent<net::NetworkTransform>())
    sync->Teleport(position, rotation, transform().localScale());
  else
    transform().SetPositionAndRotation(position, rotation);
}

void NetworkPlayer::HideOwnModel() {
  if (ui::Text* text = nickText.get()) text->gameObject().SetActive(false);
  gameObject().layer = kOwnLayer;
  // The first-person camera is blind to this layer: the own figure, its
  // colliders and its effects (the host's own shots reach its avatar too).
  for (auto* c : GetComponentsInChildren<physics::Collider>(true)) c->gameObject().layer = kOwnLayer;
  for (auto* r : GetComponentsInChildren<render::Renderer>(true)) r->gameObject().layer = kOwnLayer;
  for (auto* p : GetComponentsInChildren<render::ParticleSystem>(true)) p->gameObject().layer = kOwnLayer;
  // Only the active flag is cleared here, the models stay in place: DropWeapon copies them from
  // the owner's avatar too and switches the copy on.
  for (NetPlayerWeapon& weapon : weapons)
    if (SceneObject* model = weapon.WeaponInHands.get()) model->SetActive(false);
  // The figure stands where the body is: its hit boxes must not push the body.
  physics::Physics::IgnoreLayerCollision(Layers::Player, kOwnLayer);
  // Nor may the others' figures, which move with the network (its ground test ignores them too).
  physics::Physics::IgnoreLayerCollision(Layers::Player, Layers::NetPlayer);
}

void NetworkPlayer::OnDestroy() {
  Networking::playerJoinedInProgress.Unsubscribe(joinedHandle_);
  // Drops this avatar and, in the same pass, any entries whose avatar is already gone.
  std::erase_if(players, [this](const Ref<NetworkPlayer>& p) { return !p || p.get() == this; });
  // Compared first, because the destroyed avatar may be another player's, and the local one must
  // then stay set.
  if (ClientPlayer == this) ClientPlayer.Reset();
}

void NetworkPlayer::Update() {
  const float dt = Time::deltaTime();
  // Runs down to just below zero and then rests there, so a negative value means the time is over.
  if (VisibleForAiTimer >= 0.f) VisibleForAiTimer -= dt;
  if (nicknameWait_ >= 0.f) {
    nicknameWait_ -= dt;
    // True in one frame only, the one that crosses zero: with 0.01 s left and a frame of 0.016 s
    // the wait becomes -0.006, the name is written, and the outer test fails from then on. A
    // record that is still absent at that moment shows as "ERROR".
    if (nicknameWait_ < 0.f)
      if (ui::Text* text = nickText.get()) {
        const std::optional<PlayerData> record = GetData();
        text->text = record ? record->GetName() : "ERROR";
      }
  }
  // The owner's avatar has no movement of its own. It takes over the body's pose each frame, so
  // whatever else moves it lasts only until the next frame.
  if (IsSpawned() && IsOwner() && IsLocalPlayer()) {
    ClientPlayer = this;
    if (LocalBody* body = LocalBody::Get()) {
      const Transform& pose = body->BodyTransform();
      transform().SetPositionAndRotation(pose.position(), pose.rotation());
    }
  }
  // Closes its share of the gap either way: a figure that stops slows to a stand.
  accel += (glm::length(Velocity.Value()) - accel) * Clamp(accelLerp, 0.f, 1.f);
  // The animation gets the smoothed speed, not the replicated one, which changes in steps. With a
  // speed of 4 and accelLerp 0.25, accel goes from 0 to 1, then 1.75, then about 2.3. The clamp to
  // 1 keeps it from overshooting.
  if (anim::Animator* animator = Anim.get()) animator->SetFloat("Forward", accel * speedModifier);
  render::Camera* camera = render::Camera::main();
  SceneObject* plateObject = NicknamePlate.get();
  if (camera && plateObject) {
    Transform* plate = &plateObject->transform();
    const Vec3 eye = camera->transform().position();
    plate->LookAt(eye);
    if (ui::Text* text = nickText.get()) {
      // The name fades over the last metre: fully opaque up to 9 m from the camera, half at 9.5 m,
      // invisible from 10 m.
      const float alpha = Clamp(10.f - glm::distance(eye, plate->position()), 0.f, 1.f);
      text->color = Color(1.f, 1.f, 1.f, alpha);
    }
  }
}

// Done after Update so that the pitch has the last word over the animated pose. It replaces the
// bone's whole local rotation, not just the x angle.
void NetworkPlayer::LateUpdate() {
  if (SceneObject* bone = spine.get())
    bone->transform().SetLocalEulerAngles(Vec3(SpineRotation.Value() + RotationOffset, 0.f, 0.f));
}

void NetworkPlayer::WeaponChanged(const NetworkString& /*previousValue*/, const NetworkString& newValue) {
  anim::Animator* animator = Anim.get();
  // Reset before the search, so that a name matching no entry, such as the empty one, leaves the
  // figure in the pose for empty hands.
  if (animator) animator->SetInteger("HoldingType", 0);
  const std::string name = newValue.ToString();
  for (size_t i = 0; i < weapons.size(); ++i) {
    NetPlayerWeapon& weapon = weapons[i];
    SceneObject* model = weapon.WeaponInHands.get();
    if (weapon.WeaponName != name) {
      if (model) model->SetActive(false);
      // The loop runs through all entries even after a match, because the model of the previous
      // weapon may come later in the list and must be switched off.
      continue;
    }
    selectedWeapon = int(i);
    // The owner's model stays off, but the index and the holding pose are still set: shots and the
    // dropped weapon depend on the index on the owner's peer as well.
    if (model) model->SetActive(!IsOwner());
    if (animator) animator->SetInteger("HoldingType", weapon.HoldTypeAnimId);
  }
}

// Casts a ray along the avatar's own down direction and judges the first thing hit. Objects tagged
// "QuadTreeParent" are judged by the material's name in lower case, so "DryGrass" counts; anything
// else needs the tag "Grass". Nothing hit, or no material, means no grass.
bool NetworkPlayer::StandingOnGrass() const {
  physics::RaycastHit hit;
  const Vec3 down = -transform().up();
  if (!physics::Physics::Raycast(transform().position(), down, hit, kGrassRay, kGrassLayers,
                                 physics::QueryTriggerInteraction::UseGlobal))
    return false;
  if (!hit.collider) return false;
  SceneObject& object = hit.collider->gameObject();
  if (object.CompareTag("QuadTreeParent")) {
    const auto* renderer = object.GetComponent<render::MeshRenderer>();
    if (!renderer || !renderer->sharedMaterial()) return false;
    std::string name = renderer->sharedMaterial()->name;
    // The unsigned char matters: tolower is undefined for the negative values a plain char can
    // hold.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return name.find("grass") != std::string::npos;
  }
  return object.CompareTag("Grass");
}

// ---- host: the owner's values, checked before they reach every peer ----

void NetworkPlayer::OnWriteVelocity(const Vec3& velocity) {
  // A broken value is dropped, and the last good velocity stays in force on every peer.
  if (!Finite(velocity)) return;
  const float speed = glm::length(velocity);
  // Scales the whole vector and so keeps its direction: at twice the allowed speed, each component
  // is halved.
  Velocity = speed > kMaxSpeed ? velocity * (kMaxSpeed / speed) : velocity;
}

void NetworkPlayer::OnWriteSpineRotation(const float& pitch) {
  if (!std::isfinite(pitch)) return;
  // Brings any pitch into [0, 360). fmod keeps the sign, so -30 stays -30 and becomes 330 by the
  // addition below, while 750 becomes 30 at once.
  float degrees = std::fmod(pitch, 360.f);
  if (degrees < 0.f) degrees += 360.f;
  // -0.0001 lands on 360 after the addition.
  if (degrees >= 360.f) degrees = 0.f;
  SpineRotation = degrees;
}

void NetworkPlayer::OnSetHoldingWeapon(const std::optional<std::string>& name) {
  // No name is stored as an empty string, which WeaponChanged treats like any other name that it
  // has to look for.
  holdingWeapon = NetworkString(name.value_or(std::string()));
}

void NetworkPlayer::OnMakeVisibleForAi(const float& seconds) {
  // A NaN would fail the >= 0 test in Update, so the timer would never count down.
  if (!std::isfinite(seconds)) return;
  VisibleForAiTimer = Clamp(seconds, 0.f, kMaxVisibleSeconds);
}

// ---- effects, fanned out by the host ----

void NetworkPlayer::OnShootServer(const RpcContext& rpc) {
  net::NetworkManager* m = networkManager();
  if (!m) return;
  // The sender is left out, so the shooter does not get its own shot back from the host.
  std::vector<uint64_t> others;
  for (uint64_t id : m->ConnectedClientsIds())
    if (id != rpc.senderClientId) others.push_back(id);
  OnShoot_ClientRpc.To(others);
}

void NetworkPlayer::OnShoot() {
  if (anim::Animator* animator = Anim.get()) animator->SetTrigger("Shoot");
  // The entry's MuzzleFlash only decides whether this weapon flashes; the effects played below
  // belong to the avatar and serve all weapons. Without a flash there is no tracer either. The
  // index is checked because no weapon may have been selected yet.
  if (selectedWeapon < 0 || selectedWeapon >= int(weapons.size()) || !weapons[size_t(selectedWeapon)].MuzzleFlash)
    return;
  Play(MuzzleFlash);
  if (!IsOwner()) Play(Tracer);
}

void NetworkPlayer::OnFootStepServer() {
  PlayFootStep_ClientRpc();
}

void NetworkPlayer::PlayFootStep() {
  LocalBody* body = LocalBody::Get();
  audio::AudioSource* source = auSource.get();
  // The clips come from the body at this device, so a peer without one plays no footsteps for
  // anybody.
  if (!body || !source) return;
  const std::vector<audio::ClipPtr>& clips = body->FootstepClips(StandingOnGrass());
  if (clips.empty()) return;
  source->pitch = Random::Range(0.6f, 1.2f);
  const int count = int(clips.size());
  int i = Random::Range(0, count);
  // Avoids playing the same clip twice running by moving on to the next: with 4 clips and 3 played
  // last, a drawn 3 becomes 0. With a single clip the sum wraps back to 0 and it simply plays
  // again.
  if (i == previousFootStep) i = (i + 1) % count;
  source->PlayOneShot(clips[size_t(i)], kFootstepVolume);
  previousFootStep = i;
}

void NetworkPlayer::OnFlashlightServer(const bool& on) {
  // Remembered on the host because the call below reaches only those connected now; SendLampTo
  // repeats the state to later arrivals.
  flashlightOn_ = on;
  Flaslight_ClientRpc(on);
}

void NetworkPlayer::SendLampTo(uint64_t clientId) {
  // Only a lit lamp is reported, and the host's own id is skipped since the host has had the
  // original call.
  if (flashlightOn_ && IsSpawned() && clientId != net::kServerClientId) Flaslight_ClientRpc.To({clientId}, true);
}

void NetworkPlayer::OnFlashlight(const bool& on) {
  // The owner's avatar is hidden from its own camera, so its lamp is left untouched here.
  if (IsOwner()) return;
  SceneObject* lamp = flashlight.get();
  if (!lamp) return;
  lamp->SetActive(on);
  // The others see the lamp, but it casts no light.
  if (auto* light = lamp->GetComponentInChildren<render::Light>(true)) light->SetEnabled(false);
}

void NetworkPlayer::OnFlamesServer() {
  FlamethrowerFlames_ClientRpc();
}

void NetworkPlayer::OnFlames() {
  Play(Flames);
}

void NetworkPlayer::OnSprayServer() {
  FireExtinguisher_ClientRpc();
}

void NetworkPlayer::OnSpray() {
  Play(FireExtinguisherEffect);
}

// ---- damage ----

void NetworkPlayer::Damaged(const DamageData& data) {
  // The mode without damage and the dead are filtered out first, so a corpse hit again neither
  // bleeds nor sends calls.
  if (CurrentGamemode == Gamemode::Building || !Alive) return;
  // Client calls go out from the host only; damage applied elsewhere stays there.
  if (!IsServer()) return;
  // The host's own body listens to this receiver itself.
  if (!IsOwner())
    DamagedOnServer_ClientRpc.To({OwnerClientId()}, data.force, std::optional<std::string>(data.ColliderTag));
  // Goes to all peers, unlike the call above, which addresses the owner alone. Fire causes neither
  // the hit sound nor the blood.
  if (data.damageType != DamageType::Fire) DamageEffects_ClientRpc();
}

void NetworkPlayer::OnDamagedOnServer(const float& force, const std::optional<std::string>& colliderTag) {
  if (IsServer()) {
    Log::Error("Called on host!");
    return;
  }
  LocalBody* body = LocalBody::Get();
  if (!IsOwner() || !body) return;
  // Only the force and the collider tag travel over the network. The rest of the record is filled
  // with neutral values, so the body must not read a source or a damage type from it.
  body->Damage(
      DamageData(HitInfo(), 0.f, force, nullptr, nullptr, colliderTag.value_or(std::string()), DamageType::Default));
}

void NetworkPlayer::OnDamageEffects() {
  if (audio::AudioSource* source = auSource.get()) {
    source->pitch = Random::Range(0.6f, 1.6f);
    if (DamageSound) source->PlayOneShot(DamageSound, kDamageVolume);
  }
  Play(Blood);
}

// ---- death ----

void NetworkPlayer::OnPlayerDiedServer(const bool& reportedSilent) {
  // A local death crossing the host's kill reports twice: one death only.
  if (!Alive) return;
  // Only Deathmatch's start, the first death of the match, dies silently;
  // any other silent report would let a player shed his deaths and his
  // killer's kill.
  const bool silent = reportedSilent && CurrentGamemode == Gamemode::Deathmatch && !diedInMatch;
  // Set only after silent has been worked out from it; the other way round no death could ever be
  // silent.
  diedInMatch = true;
  Alive = false;
  PlayerDied_ClientRpc(silent);
  Damagable* receiver = GetComponent<Damagable>();
  // Who hurt him and how is read from the receiver, where it stays until the respawn clears it. A
  // death without a known source leaves killer null.
  net::NetworkObject* by = receiver ? receiver->DamagedBy.get() : nullptr;
  NetworkPlayer* killer = by ? by->gameObject().GetComponent<NetworkPlayer>() : nullptr;
  const std::optional<PlayerData> victim = GetData();
  // Nothing of a silent death counts: no line, no kill, no reward, no death.
  if (!silent) {
    AnnounceDeath(killer, victim);
    const DamageType type = receiver ? receiver->LastDamageData.damageType : DamageType::Default;
    // A player's own doing earns no kill, nor does a death by fire, even when somebody else lit
    // it. The victim's death is counted below in either case.
    if (killer && killer != this && type != DamageType::Fire) {
      if (const std::optional<PlayerData> record = killer->GetData()) record->AddKill();
      if (CurrentGamemode == Gamemode::Deathmatch) killer->KillReward_ClientRpc();
    }
    if (victim) victim->AddDeath();
  }
  // Comes after Alive has been cleared, so a count of the living no longer includes this player.
  if (CurrentGamemode == Gamemode::Siege) Seams().checkAlivePlayers();
}

// Picks among three wordings: no known killer gives "B died" whatever the damage was, the victim
// himself gives for example "B fell to death", and another player gives a line from KillLine.
void NetworkPlayer::AnnounceDeath(NetworkPlayer* killer, const std::optional<PlayerData>& victim) const {
  if (!victim) return;
  const Damagable* receiver = GetComponent<Damagable>();
  const DamageType type = receiver ? receiver->LastDamageData.damageType : DamageType::Default;
  std::string line;
  if (!killer) {
    line = victim->GetName() + " died";
  } else if (killer == this) {
    line = victim->GetName() + " " + OwnDeath(type);
  } else {
    const std::optional<PlayerData> record = killer->GetData();
    // A killer whose record is gone has no name to print, so the line is left out altogether.
    if (!record) return;
    line = Format(KillLine(type), record->GetName(), victim->GetName());
  }
  Seams().sendServerChatMessage(line);
}

// Lets the first death of the coming match be silent again; without this only a player's very
// first match would start that way.
void NetworkPlayer::NewMatch() {
  for (const Ref<NetworkPlayer>& avatar : players)
    if (avatar) avatar->diedInMatch = false;
}

void NetworkPlayer::OnPlayerDied(const bool& silent) {
  Alive = false;
  // The ragdoll and the dropped weapon are copied from the standing figure, so they are made
  // before it is hidden.
  if (!silent) CreateRagdoll();
  if (!IsOwner()) HidePlayerModel();
}

void NetworkPlayer::CreateRagdoll() {
  const float despawn = SettingsManager::BodyDespawnTime;
  // The setting -1 means no bodies at all, and it leaves out the dropped weapon too.
  if (despawn == -1.f) return;
  SceneObject* model = FirstChild(gameObject());
  if (const Template* ragdoll = Seams().getSpawnablePrefab(kRagdollTemplate); ragdoll && model) {
    SceneObject* body = Instantiate(*ragdoll, model->transform().position(), model->transform().rotation());
    // A body of this peer only.
    if (auto* sync = body->GetComponent<net::NetworkTransform>()) Destroy(sync);
    if (auto* object = body->GetComponent<net::NetworkObject>()) Destroy(object);
    const BoneData* pose = model->GetComponentInChildren<BoneData>(true);
    BoneData* bones = body->GetComponentInChildren<BoneData>(true);
    // Takes over the pose at the moment of death so that the fall starts from it. If either side
    // has no BoneData, the ragdoll keeps the pose of its template.
    if (pose && bones) bones->CopyFrom(*pose);
  }
  // Outside the condition above, so the weapon falls even if the ragdoll template or the figure is
  // absent.
  DropWeapon(despawn);
}

void NetworkPlayer::DropWeapon(float despawnTime) {
  if (selectedWeapon < 0 || selectedWeapon >= int(weapons.size())) return;
  SceneObject* model = weapons[size_t(selectedWeapon)].WeaponInHands.get();
  // A weapon without a collider would fall through the ground, so it is not dropped.
  if (!model || !model->GetComponent<physics::Collider>()) return;
  const Transform& held = model->transform();
  SceneObject* copy = Instantiate(*model, held.position(), held.rotation());
  copy->name = "Dropped " + weapons[size_t(selectedWeapon)].WeaponName;
  // The copy does not hang under the hand, so it needs the scale as seen in the world: a model
  // scaled 0.5 under a parent scaled 2 becomes 1.
  copy->transform().SetLocalScale(held.lossyScale());
  // The owner's own models sit hidden on its private layer; the dropped one is
  // a thing of the world that everyone, the dead owner too, sees fall.
  SetLayer(*copy, Layers::Default);
  copy->SetActive(true);
  if (auto* collider = copy->GetComponent<physics::Collider>()) collider->SetEnabled(true);
  copy->AddComponent<physics::Rigidbody>();
  // With a time of 0 the dropped weapon stays lying.
  if (despawnTime > 0.f) Destroy(copy, despawnTime);
}

// Switches off the figure and the colliders on the avatar object itself. The avatar stays active,
// so it can still receive the call that brings the player back.
void NetworkPlayer::HidePlayerModel() {
  if (SceneObject* model = FirstChild(gameObject())) model->SetActive(false);
  for (auto* collider : gameObject().GetComponents<physics::Collider>()) collider->SetEnabled(false);
}

// Undoes HidePlayerModel step by step; a change to one needs the same change in the other.
void NetworkPlayer::ShowPlayerModel() {
  if (SceneObject* model = FirstChild(gameObject())) model->SetActive(true);
  for (auto* collider : gameObject().GetComponents<physics::Collider>()) collider->SetEnabled(true);
}

// ---- respawn ----

void NetworkPlayer::OnPlayerRespawnedServer(const Vec3& position) {
  // The owner chooses its point, but not one outside the world.
  if (!Finite(position)) return;
  // Deathmatch brings back only the dead (by the button); a living player's
  // request would be a teleport that also wipes whoever is hurting him.
  if (Alive && CurrentGamemode == Gamemode::Deathmatch) return;
  // Whoever hurt him before is no longer his killer.
  if (Damagable* receiver = GetComponent<Damagable>()) {
    receiver->DamagedBy.Reset();
    receiver->LastDamageData = DamageData();
  }
  transform().SetPosition(position);
  // Alive is not set here but in OnPlayerRespawned, together with the position and the figure.
  PlayerRespawned_ClientRpc(position);
}

void NetworkPlayer::OnPlayerRespawned(const Vec3& position) {
  Alive = true;
  WhenRespawned = Time::time();
  transform().SetPosition(position);
  if (!IsOwner()) ShowPlayerModel();
}

// ---- the host's orders to one player ----

void NetworkPlayer::OnKill() {
  // The order goes through the body, which carries out the death on the owner's side; the avatar's
  // own state is not changed here.
  if (!IsOwner()) return;
  if (LocalBody* body = LocalBody::Get()) body->OnDeath(false);
}

void NetworkPlayer::OnKillReward() {
  if (IsOwner()) ActorSeams::Get().killReward();
}

void NetworkPlayer::OnRessurect(const Vec3& /*position*/) {
  Seams().showAdAfterSeconds(1.f);
  ActorSeams::Get().hideSiegeRespawnMessage();
  // The two calls above run for a living player as well; only the respawn itself needs a dead
  // owner, so a repeated order does not respawn him twice.
  if (Alive || !IsOwner()) return;
  if (LocalBody* body = LocalBody::Get()) body->Respawn();
}

void NetworkPlayer::OnForceTeleport(const Vec3& position) {
  Log::Info("teleporting");
  if (!IsOwner() || !Finite(position)) return;
  // The body has to be moved and not just the avatar, because Update copies the body's pose onto
  // the avatar and would undo the teleport in the next frame.
  if (LocalBody* body = LocalBody::Get()) body->BodyTransform().SetPosition(position);
  if (auto* sync = GetComponent<net::NetworkTransform>())
    sync->SetState(position, transform().rotation(), std::nullopt, false);
  else
    transform().SetPosition(position);
}

// ---- leaving ----

void NetworkPlayer::PlayerDisconnected(uint64_t id) {
  for (const Ref<NetworkPlayer>& ref : players) {
    NetworkPlayer* avatar = ref.get();
    if (!avatar) continue;
    const std::optional<PlayerData> record = avatar->GetData();
    // An avatar without a record is logged and passed over, so that it does not keep the remaining
    // ones from being checked.
    if (!record) {
      Log::Error("Player has no data " + std::to_string(id));
      continue;
    }
    if (record->Id == kNoPlayerId) continue;
    // Matched by the id in the record. The avatar is only marked as dead, without ragdoll, kill or
    // chat line, and its removal is not done here.
    if (record->Id == id) avatar->Alive = false;
  }
}
