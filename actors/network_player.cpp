#include "actors/network_player.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "actors/local_body.h"
#include "common/layers.h"
#include "netgame/networking.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_source.h"
#include "platform/core/random.h"
#include "platform/core/time.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/network_transform.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/particle_system.h"
#include "platform/render/renderer.h"
#include "platform/scene/scene_object.h"
#include "platform/scene/transform.h"
#include "platform/ui/text.h"
#include "world/damagable.h"

using namespace engine;

constinit thread_local std::vector<Ref<NetworkPlayer>> NetworkPlayer::players;
constinit thread_local Ref<NetworkPlayer> NetworkPlayer::ClientPlayer;

namespace {

constexpr float kGrassRay = 10.f;
constexpr int kGrassLayers = ~(Layers::Mask(Layers::LocalPlayer) | Layers::Mask(Layers::NetPlayer));
constexpr float kFootstepVolume = 0.5f;

bool Finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void Play(const Ref<render::ParticleSystem>& effect) {
  if (render::ParticleSystem* e = effect.get()) e->Play();
}

}  // namespace

NetworkPlayer* NetworkPlayer::Local() {
  net::NetworkManager* m = net::NetworkManager::current();
  net::NetworkObject* o = m ? m->LocalPlayerObject() : nullptr;
  return o ? o->gameObject().GetComponent<NetworkPlayer>() : nullptr;
}

NetworkPlayer* NetworkPlayer::OfClient(uint64_t clientId) {
  net::NetworkManager* m = net::NetworkManager::current();
  if (!m || !m->IsConnectedClientId(clientId)) return nullptr;
  net::NetworkObject* o = m->GetPlayerObject(clientId);
  return o ? o->gameObject().GetComponent<NetworkPlayer>() : nullptr;
}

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
  // Damage, death and respawn subscribe to the receiver with their own handling.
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
  nicknameWait_ = kNicknameDelay;
  holdingWeapon.onValueChanged.Subscribe(
      [self] { return bool(self); },
      [self](const NetworkString& previous, const NetworkString& now) { self->WeaponChanged(previous, now); });
  WeaponChanged(NetworkString(), holdingWeapon.Value());
  if (IsOwner()) HideOwnModel();
}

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
  for (NetPlayerWeapon& weapon : weapons)
    if (SceneObject* model = weapon.WeaponInHands.get()) model->SetActive(false);
  // The figure stands where the body is: its hit boxes must not push the body.
  physics::Physics::IgnoreLayerCollision(Layers::Player, kOwnLayer);
  // Nor may the others' figures, which move with the network (its ground test ignores them too).
  physics::Physics::IgnoreLayerCollision(Layers::Player, Layers::NetPlayer);
}

void NetworkPlayer::OnDestroy() {
  Networking::playerJoinedInProgress.Unsubscribe(joinedHandle_);
  std::erase_if(players, [this](const Ref<NetworkPlayer>& p) { return !p || p.get() == this; });
  if (ClientPlayer == this) ClientPlayer.Reset();
}

void NetworkPlayer::Update() {
  const float dt = Time::deltaTime();
  if (VisibleForAiTimer >= 0.f) VisibleForAiTimer -= dt;
  if (nicknameWait_ >= 0.f) {
    nicknameWait_ -= dt;
    if (nicknameWait_ < 0.f)
      if (ui::Text* text = nickText.get()) {
        const std::optional<PlayerData> record = GetData();
        text->text = record ? record->GetName() : "ERROR";
      }
  }
  if (IsSpawned() && IsOwner() && IsLocalPlayer()) {
    ClientPlayer = this;
    if (LocalBody* body = LocalBody::Get()) {
      const Transform& pose = body->BodyTransform();
      transform().SetPositionAndRotation(pose.position(), pose.rotation());
    }
  }
  accel += Clamp((glm::length(Velocity.Value()) - accel) * accelLerp, 0.f, 1.f);
  if (anim::Animator* animator = Anim.get()) animator->SetFloat("Forward", accel * speedModifier);
  render::Camera* camera = render::Camera::main();
  SceneObject* plateObject = NicknamePlate.get();
  if (camera && plateObject) {
    Transform* plate = &plateObject->transform();
    const Vec3 eye = camera->transform().position();
    plate->LookAt(eye);
    if (ui::Text* text = nickText.get()) {
      const float alpha = Clamp(10.f - glm::distance(eye, plate->position()), 0.f, 1.f);
      text->color = Color(1.f, 1.f, 1.f, alpha);
    }
  }
}

void NetworkPlayer::LateUpdate() {
  if (SceneObject* bone = spine.get())
    bone->transform().SetLocalEulerAngles(Vec3(SpineRotation.Value() + RotationOffset, 0.f, 0.f));
}

void NetworkPlayer::WeaponChanged(const NetworkString& /*previousValue*/, const NetworkString& newValue) {
  anim::Animator* animator = Anim.get();
  if (animator) animator->SetInteger("HoldingType", 0);
  const std::string name = newValue.ToString();
  for (size_t i = 0; i < weapons.size(); ++i) {
    NetPlayerWeapon& weapon = weapons[i];
    SceneObject* model = weapon.WeaponInHands.get();
    if (weapon.WeaponName != name) {
      if (model) model->SetActive(false);
      continue;
    }
    selectedWeapon = int(i);
    if (model) model->SetActive(!IsOwner());
    if (animator) animator->SetInteger("HoldingType", weapon.HoldTypeAnimId);
  }
}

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
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return name.find("grass") != std::string::npos;
  }
  return object.CompareTag("Grass");
}

// ---- host: the owner's values, checked before they reach every peer ----

void NetworkPlayer::OnWriteVelocity(const Vec3& velocity) {
  if (!Finite(velocity)) return;
  const float speed = glm::length(velocity);
  Velocity = speed > kMaxSpeed ? velocity * (kMaxSpeed / speed) : velocity;
}

void NetworkPlayer::OnWriteSpineRotation(const float& pitch) {
  if (!std::isfinite(pitch)) return;
  float degrees = std::fmod(pitch, 360.f);
  if (degrees < 0.f) degrees += 360.f;
  // -0.0001 lands on 360 after the addition.
  if (degrees >= 360.f) degrees = 0.f;
  SpineRotation = degrees;
}

void NetworkPlayer::OnSetHoldingWeapon(const std::optional<std::string>& name) {
  holdingWeapon = NetworkString(name.value_or(std::string()));
}

void NetworkPlayer::OnMakeVisibleForAi(const float& seconds) {
  if (!std::isfinite(seconds)) return;
  VisibleForAiTimer = Clamp(seconds, 0.f, kMaxVisibleSeconds);
}

// ---- effects, fanned out by the host ----

void NetworkPlayer::OnShootServer(const RpcContext& rpc) {
  net::NetworkManager* m = networkManager();
  if (!m) return;
  std::vector<uint64_t> others;
  for (uint64_t id : m->ConnectedClientsIds())
    if (id != rpc.senderClientId) others.push_back(id);
  OnShoot_ClientRpc.To(others);
}

void NetworkPlayer::OnShoot() {
  if (anim::Animator* animator = Anim.get()) animator->SetTrigger("Shoot");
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
  if (!body || !source) return;
  const std::vector<audio::ClipPtr>& clips = body->FootstepClips(StandingOnGrass());
  if (clips.empty()) return;
  source->pitch = Random::Range(0.6f, 1.2f);
  const int count = int(clips.size());
  int i = Random::Range(0, count);
  if (i == previousFootStep) i = (i + 1) % count;
  source->PlayOneShot(clips[size_t(i)], kFootstepVolume);
  previousFootStep = i;
}

void NetworkPlayer::OnFlashlightServer(const bool& on) {
  flashlightOn_ = on;
  Flaslight_ClientRpc(on);
}

void NetworkPlayer::SendLampTo(uint64_t clientId) {
  if (flashlightOn_ && IsSpawned() && clientId != net::kServerClientId) Flaslight_ClientRpc.To({clientId}, true);
}

void NetworkPlayer::OnFlashlight(const bool& on) {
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
