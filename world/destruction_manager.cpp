#include "world/destruction_manager.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/core/time.h"
#include "platform/net/network_manager.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/lod_group.h"
#include "platform/render/particle_system.h"
#include "platform/render/renderer.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "shell/settings_manager.h"
#include "world/damagable.h"
#include "world/dynamic_structure.h"
#include "world/effect_pool.h"
#include "world/pooled_sound_player.h"
#include "world/world_seams.h"

using namespace engine;
using physics::Physics;

constinit thread_local Ref<DestructionManager> DestructionManager::instance;
constinit thread_local bool DestructionManager::DestructionThreadBusy = false;

namespace {
template <class T>
bool Contains(const std::vector<T>& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// ---- lifecycle ----

void DestructionManager::Awake() {
  structures().Clear();
  instance = this;
  // Structures that wake after the scene register through the registry; this manager meshes them.
  structures().initStructure = [self = Ref<DestructionManager>(this)](SceneObject& structure) {
    if (DestructionManager* m = self.get()) m->InitStructure(&structure);
  };
  if (!cubeMesh) cubeMesh = render::Mesh::Cube();
  ReloadAllStructures();

  PooledSoundPlayer* player = GetComponent<PooledSoundPlayer>();
  if (!player) player = gameObject().AddComponent<PooledSoundPlayer>();
  player->MakeRing(AudioSourcePoolSize);
  sounds = player;
}

void DestructionManager::Update() {
  if (!backlog_.empty() && IsServer()) DrainBacklogs();
  DrainQueue();
}

void DestructionManager::OnDisable() {
  // A disabled manager's routines stop; the job they ran is over.
  if (jobRoutine_) jobRoutine_.Stop();
  if (DestructionThreadBusy) {
    Log::Warning("A damage job was cut short: its manager went away");
    DestructionThreadBusy = false;
  }
  job_ = Job{};
  // Whoever waits for a capture sees the manager gone.
  pendingCaptures_.clear();
}

void DestructionManager::OnDestroy() {
  // Records live as long as the scene; a manager that woke meanwhile keeps its own.
  if (instance) return;
  structures().Clear();
  structures().initStructure = nullptr;
  DestructionThreadBusy = false;
}

// ---- registry and re-meshing ----

void DestructionManager::ReloadAllStructures() {
  DestructionManager* m = instance.get();
  if (!m) return;
  for (SceneObject* o : SceneObject::FindGameObjectsWithTag(kStructureTag))
    if (!o->GetComponent<::DynamicStructure>()) m->InitStructure(o);
  WorldSeams::Get().bakeLods();
}

bool DestructionManager::IsStructureInitialized(const SceneObject* structure) {
  return structures().Find(structure) != nullptr;
}

structureData* DestructionManager::GetStructure(int32_t id) {
  return structures().FindById(id);
}

void DestructionManager::InitStructure(SceneObject* structure) {
  if (!structure) return;
  auto* renderer = structure->GetComponentInChildren<render::Renderer>(true);
  if (!renderer) return;
  if (IsStructureInitialized(structure)) {
    Log::Error(Str("Structure is already initialized (", structure->name, ")"));
    return;
  }
  structures().Register(*structure, renderer->sharedMaterial(), structure->GetComponentInParent<::DynamicStructure>());
  OptimizeStructure(structure, true);
}

void DestructionManager::OptimizeStructure(SceneObject* g, bool FirstTime) {
  Remesh(g, FirstTime, false);
}

void DestructionManager::OptimizeStructureAfterDamage(SceneObject* g) {
  Remesh(g, false, true);
}

void DestructionManager::Remesh(SceneObject* g, bool FirstTime, bool fromNotes) {
  if (!g) return;
  structureData* record = structures().Find(g);
  if (!record) {
    Log::Warning(Str("Optimizing ", g->name, ": it is not a registered structure"));
    return;
  }
  if (FirstTime) {
    // The plates keep only their transforms.
    for (auto* r : g->GetComponentsInChildren<render::MeshRenderer>(true)) {
      SceneObject& o = r->gameObject();
      if (&o == g) continue;
      Destroy(r);
      if (auto* f = o.GetComponent<render::MeshFilter>()) Destroy(f);
      for (auto* c : o.GetComponents<physics::Collider>()) Destroy(c);
    }
  }
  if (DeepDebug) Log::Info("Optimizing " + g->name);

  // After a job, the plates it split and removed are all that changed, when
  // nothing else changed the structure's children meanwhile.
  const bool noted =
      fromNotes && !FirstTime && record->meshRenderer && record->meshFilter && record->meshFilter->mesh &&
      record->meshCollider &&
      record->combined.SyncNoted(g->transform(), *cubeMesh, *record->meshFilter->mesh, *record->meshCollider);
  if (noted && record->combined.plateCount() == 0) {
    Destroy(g);
    // A structure gone whole leaves its carrier's navigation too (a floor under "AiFloors").
    if (record->DynamicStructure && &record->DynamicStructure->gameObject() != g)
      record->DynamicStructure->OnMeshChange();
    return;
  }
  if (!noted) {
    const TagId plateTag = InternTag(kPlateTag);
    std::vector<SceneObject*> plates;
    for (Transform* child : g->transform().children())
      if (child->gameObject().CompareTag(plateTag)) plates.push_back(&child->gameObject());
    if (plates.empty()) {
      Destroy(g);
      if (record->DynamicStructure && &record->DynamicStructure->gameObject() != g)
        record->DynamicStructure->OnMeshChange();
      return;
    }
    // Parts removed from outside come back.
    if (!record->meshRenderer) record->meshRenderer = g->AddComponent<render::MeshRenderer>();
    if (!record->meshFilter) record->meshFilter = g->AddComponent<render::MeshFilter>();
    if (!record->meshCollider) record->meshCollider = g->AddComponent<physics::CompoundCollider>();
    render::MeshFilter& filter = *record->meshFilter;
    if (!filter.mesh) {
      filter.mesh = std::make_shared<render::Mesh>();
      filter.mesh->name = g->name;
    }
    const StructureMesh::Change change = record->combined.Sync(plates, *cubeMesh, *filter.mesh, *record->meshCollider);
    // Plates that moved are found anew by the grid.
    if (change.moved > 0) record->grid.Invalidate();
  }
  record->meshRenderer->SetSharedMaterial(record->mat);

  if (UseLods && (!record->DynamicStructure || !record->DynamicStructure->IgnoreLod)) {
    auto* lod = g->GetComponent<render::LODGroup>();
    const bool added = !lod;
    if (added) lod = g->AddComponent<render::LODGroup>();
    render::LOD level;
    level.screenRelativeTransitionHeight = Structurelod;
    level.renderers.push_back(Ref<render::Renderer>(record->meshRenderer.get()));
    lod->SetLODs({level});
    if (added) lod->RecalculateBounds();
  }

  WorldSeams& seams = WorldSeams::Get();
  if (ToLower(g->name).find("wheel") != std::string::npos && seams.vehicleAbove(*g)) {
    record->meshCollider->SetEnabled(false);
    record->convex = false;
  } else {
    auto* body = g->GetComponentInParent<physics::Rigidbody>();
    record->convex = body && !body->isKinematic();
  }
  if (record->DynamicStructure) record->DynamicStructure->OnMeshChange();
}

// ---- pooled sounds ----

void DestructionManager::PlayClipPooled(const audio::ClipPtr& clip, const Vec3& position, float volume, float minPitch,
                                        float MaxPitch, float minDistance, float maxDistance) {
  if (PooledSoundPlayer* player = sounds.get())
    player->PlayClipPooled(clip, position, volume, minPitch, MaxPitch, minDistance, maxDistance);
}

void DestructionManager::PlayDestructionSound(const std::vector<Ref<SceneObject>>& strs, const Vec3& point) {
  std::vector<const audio::AudioClip*> played;
  for (const Ref<SceneObject>& s : strs) {
    const structureData* record = structures().Find(s.get());
    const StructureMaterial* row = record ? record->GetStructureMaterial(materials.get()) : nullptr;
    if (!row) continue;
    // A material without break sounds plays nothing, and the structures after it still do.
    audio::ClipPtr clip = row->GetRandomSound();
    if (!clip || Contains(played, clip.get())) continue;
    played.push_back(clip.get());
    PlayClipPooled(clip, point, 0.4f, 0.6f, 1.4f, 2.f, 10.f);
  }
}

// ---- destruction ----

Transform* DestructionManager::FindStructureRoot(SceneObject& childObject) {
  const TagId structureTag = InternTag(kStructureTag);
  Transform* found = nullptr;
  for (Transform* t = childObject.transform().parent(); t; t = t->parent())
    if (t->gameObject().CompareTag(structureTag)) found = t;
  return found;
}

std::array<SceneObject*, 4> DestructionManager::SplitPlate(SceneObject& quadplate) {
  const Transform& t = quadplate.transform();
  const Vec3 s = t.localScale();
  auto round2 = [](float v) { return std::nearbyint(v * 100.f) / 100.f; };
  const float rx = round2(s.x), ry = round2(s.y), rz = round2(s.z);
  int kept = 0;
  if (ry != rx && ry != rz) kept = 1;
  if (rz != rx && rz != ry) kept = 2;
  const Vec3 scale = kept == 0   ? Vec3(s.x, s.y / 2.f, s.z / 2.f)
                     : kept == 1 ? Vec3(s.x / 2.f, s.y, s.z / 2.f)
                                 : Vec3(s.x / 2.f, s.y / 2.f, s.z);
  // Forward and up of the plate in its parent's space, where its scale is measured.
  const float h = scale.z * 0.5f;
  const Quat rotation = t.localRotation();
  const Vec3 F = rotation * kVecForward;
  const Vec3 U = rotation * kVecUp;
  const Vec3 offsets[4] = {h * (F + U), h * (F - U), h * (-F - U), h * (U - F)};
  static constexpr const char* kNames[4] = {"plate0", "plate1", "plate2", "plate3"};
  const TagId plateTag = InternTag(kPlateTag);
  Transform* parent = t.parent();
  std::array<SceneObject*, 4> quarters{};
  for (int k = 0; k < 4; ++k) {
    SceneObject* q = SceneObject::Create(kNames[k], parent);
    q->SetTagId(plateTag);
    q->transform().SetLocalPositionAndRotation(t.localPosition() + offsets[k], rotation);
    q->transform().SetLocalScale(scale);
    quarters[size_t(k)] = q;
  }
  if (structureData* record = parent ? structures().Find(&parent->gameObject()) : nullptr)
    record->PlatesAdded(quarters.data(), quarters.size());
  return quarters;
}

std::vector<SceneObject*> DestructionManager::PlateSphereOverlap(const Vec3& point, float radius,
                                                                 bool onlyFlamable) const {
  const TagId structureTag = InternTag(kStructureTag);
  const TagId plateTag = InternTag(kPlateTag);
  std::vector<SceneObject*> out;
  auto collect = [&](SceneObject& o) {
    for (Transform* child : o.transform().children())
      if (child->gameObject().CompareTag(plateTag) && PlateInReach(*child, point, radius))
        out.push_back(&child->gameObject());
  };
  // Registered structures, by the space their plates have taken: unlike their
  // colliders (re-meshed at the end of each job), it does not change with how
  // hits were batched, so every peer finds the same plates.
  for (const auto& record : structures().records()) {
    SceneObject* s = record->structure.get();
    const physics::CompoundCollider* collider = record->meshCollider.get();
    if (!s || !collider || !collider->isActiveAndEnabled()) continue;
    if (onlyFlamable && !record->Flamable(materials.get())) continue;
    // Through its grid of plates: the same plates in the same order as a look at all of them.
    if (record->combined.Reaches(s->transform(), point, radius))
      record->grid.Collect(s->transform(), plateTag, point, radius, out);
  }
  // Other colliders with plates below them (the registered structures' compounds are not even tested).
  const physics::ColliderFilter registered = [](const physics::Collider& c) {
    return structures().Find(&c.gameObject()) != nullptr;
  };
  for (physics::Collider* c : Physics::OverlapSphere(point, radius, Physics::kAllLayers,
                                                     physics::QueryTriggerInteraction::UseGlobal, registered)) {
    SceneObject& o = c->gameObject();
    // A structure that is not registered has no material, so it does not burn.
    if (onlyFlamable && o.CompareTag(structureTag)) continue;
    collect(o);
  }
  return out;
}

std::vector<Ref<SceneObject>> DestructionManager::getHits(const std::vector<Vec3>& points, float radius,
                                                          bool onlyflamable) const {
  std::vector<Ref<SceneObject>> out;
  std::unordered_set<uint64_t> seen;
  for (const Vec3& p : points)
    for (SceneObject* plate : PlateSphereOverlap(p, radius, onlyflamable))
      if (seen.insert(plate->handleKey()).second) out.emplace_back(plate);
  return out;
}

bool DestructionManager::RunningSingleplayer() const {
  return WorldSeams::Get().runningSingleplayer();
}

void DestructionManager::DoDamage(const HitInfo& info, float voxelSize, float damageRadius,
                                  const std::vector<HitInfo>* infos, bool onlyflamable, bool NetHit) {
  if (voxelSize == 0.f) return;
  if (DeepDebug) Log::Info("DoingDamage");
  std::vector<Vec3> points;
  if (infos) {
    for (const HitInfo& h : *infos) points.push_back(h.point);
  } else {
    points.push_back(info.point);
  }
  const bool finite = std::isfinite(voxelSize) && std::isfinite(damageRadius) &&
                      std::all_of(points.begin(), points.end(), [](const Vec3& p) { return IsFinite(p); });
  if (!finite) {
    Log::Warning("Damage ignored: its numbers are not finite");
    return;
  }
  if (points.empty()) return;
  // A joiner's own hit takes its place among the others in the host's stream.
  if (ownHitsWait_ && !NetHit && !IsServer()) {
    Relay(points, voxelSize, damageRadius, onlyflamable);
    return;
  }

  // While a job runs, or hits or steps of the stream wait before this one, it
  // waits its turn; hits past the queue's bound are dropped before they are relayed.
  const bool now = !DestructionThreadBusy && !applying_ && netHitsQueue.empty() && barriers_.empty();
  if (!now) {
    const size_t room = size_t(std::max(0, MaxQueuedHits - int(netHitsQueue.size())));
    if (points.size() > room) {
      Log::Warning(Str("Damage queue full: ", points.size() - room, " hit points dropped"));
      points.resize(room);
    }
    if (points.empty()) return;
  }
  if (!NetHit) Relay(points, voxelSize, damageRadius, onlyflamable);
  if (now) {
    ApplyDamage(info, std::move(points), voxelSize, damageRadius, onlyflamable);
  } else {
    for (const Vec3& p : points) netHitsQueue.emplace_back(p, voxelSize, damageRadius, onlyflamable);
  }
}

void DestructionManager::ApplyDamage(const HitInfo& info, std::vector<Vec3> points, float voxelSize, float damageRadius,
                                     bool onlyflamable) {
  if (voxelSize == 0.f || !std::isfinite(voxelSize) || !std::isfinite(damageRadius)) return;
  job_ = Job{};
  job_.info = info;
  job_.points = std::move(points);
  job_.voxelSize = voxelSize;
  job_.damageRadius = damageRadius;
  job_.onlyflamable = onlyflamable;
  // Joiners get each hit as it is applied, in the order of application.
  if (!joiners_.empty()) {
    const std::vector<uint64_t> held = StreamTargets();
    if (!held.empty())
      for (const Vec3& p : job_.points)
        SendDamageToClients_ClientRpc.To(held, NetRayHit(p, voxelSize, damageRadius, onlyflamable));
  }

  applying_ = true;
  AreaDamage(info, job_.points, damageRadius, onlyflamable);
  applying_ = false;

  job_.plates = getHits(job_.points, job_.damageRadius, job_.onlyflamable);
  job_.BiggestPiece = 0.f;
  for (const Ref<SceneObject>& p : job_.plates)
    job_.BiggestPiece = std::max(job_.BiggestPiece, GetVoxelSize(p->transform().lossyScale()));
  if (job_.BiggestPiece > 0.f) {
    DestructionThreadBusy = true;
    if (DeepDebug) Log::Info("StartingPlatIteration");
    jobRoutine_ = StartRoutine(IteratePlates());
    if (!jobRoutine_) DestructionThreadBusy = false;  // refused: the manager is inactive
  }
  // A capture asked for while receivers took the hit comes now, when no job followed.
  if (!DestructionThreadBusy) RunCaptures();
}

void DestructionManager::AreaDamage(const HitInfo& info, const std::vector<Vec3>& points, float damageRadius,
                                    bool onlyflamable) {
  // Colliders of every point, each once (its first occurrence), held by reference:
  // what a receiver does when hurt may destroy the next ones.
  std::vector<Ref<physics::Collider>> colliders;
  std::unordered_set<const physics::Collider*> seen;
  for (const Vec3& p : points)
    for (physics::Collider* c : Physics::OverlapSphere(p, damageRadius, Physics::kAllLayers))
      if (seen.insert(c).second) colliders.emplace_back(c);

  WorldSeams& seams = WorldSeams::Get();
  for (const Ref<physics::Collider>& ref : colliders) {
    physics::Collider* c = ref.get();
    if (!c) continue;
    SceneObject& root = c->transform().root()->gameObject();
    if (seams.addVoxelDestruction.installed()) {
      render::Camera* camera = render::Camera::main();
      const Vec3 normal = camera ? -camera->transform().forward() : -kVecForward;
      seams.addVoxelDestruction(root, damageRadius * PhysicsVoxelDamageRadiusMultiplier, info.point, normal);
    }
    if (ref && seams.isVoxelFragment(root)) {
      seams.playDebrisCollisionSound(c->transform().position());
      root.SetActive(false);
    }
    if (!ref) continue;
    auto* receiver = c->gameObject().GetComponentInParent<Damagable>();
    if (!receiver || receiver->IgnoreDestructionDamage || receiver->OnlyDirectDamage) continue;
    if (onlyflamable && !receiver->DamagedByFire) continue;
    receiver->Damage(DamageData(info, damageRadius, 1.f, ref, nullptr, "", DamageData::DamageType::Default));
  }
}

Routine DestructionManager::IteratePlates() {
  std::vector<Ref<SceneObject>> optimizationList;
  bool skip = false;
  co_await WaitForFixedUpdate{};
  int i = 0;
  bool byLimit = true;
  while (job_.BiggestPiece / job_.voxelSize + 1.f > float(i)) {
    if (DeepDebug) Log::Info(Str("PlateIteration:", i));
    for (const Ref<SceneObject>& entry : job_.plates) {
      SceneObject* plate = entry.get();
      if (!plate) continue;
      bool processed = true;
      SceneObject* root = IterateQuadPlate(*plate, processed);
      if (processed) skip = false;
      if (!root || Contains(optimizationList, Ref<SceneObject>(root))) continue;
      optimizationList.emplace_back(root);
      if (structureData* record = structures().Find(root); record && damagedSet_.insert(record).second)
        damagedStructures.push_back(record);
    }
    if (skip) {
      byLimit = false;
      break;
    }
    skip = true;
    co_await WaitForFixedUpdate{};
    job_.plates = getHits(job_.points, job_.damageRadius, job_.onlyflamable);
    ++i;
  }

  if (DeepDebug) {
    Log::Info(byLimit ? "Plate Iteration ended without skipping" : "Plate Iteration skipped");
    Log::Info(Str("Optimization list length - ", optimizationList.size()));
  }
  for (const Ref<SceneObject>& root : optimizationList) {
    SceneObject* g = root.get();
    if (!g) continue;
    if (DeepDebug) Log::Info("Starting optimizing " + g->name);
    OptimizeStructureAfterDamage(g);
  }
  if (job_.damageRadius > 0.1f) PlayDestructionSound(optimizationList, job_.info.point);
  DestructionThreadBusy = false;
  job_.plates.clear();
  RunCaptures();
  WorldSeams::Get().updateWallsAtPoints();
  if (byLimit && DeepDebug) Log::Info("Plate Iteration end");
}

SceneObject* DestructionManager::IterateQuadPlate(SceneObject& plate, bool& processed) {
  Transform* rootTransform = FindStructureRoot(plate);
  SceneObject* root = rootTransform ? &rootTransform->gameObject() : nullptr;
  if (VoxelSizeAllowed(plate.transform().lossyScale(), job_.voxelSize)) {
    if (job_.splits >= MaxPlateSplitsPerJob) {
      if (!job_.capWarned) Log::Warning(Str("A damage job reached its ", MaxPlateSplitsPerJob, " plate splits"));
      job_.capWarned = true;
      processed = false;
      return nullptr;
    }
    SplitPlate(plate);
    ++job_.splits;
  } else {
    ShowDebris(plate, root);
  }
  Transform* parent = plate.transform().parent();
  const Vec3 localPosition = plate.transform().localPosition();
  Destroy(&plate);
  if (structureData* record = parent ? structures().Find(&parent->gameObject()) : nullptr)
    record->PlateRemoved(plate, localPosition);
  return root;
}

void DestructionManager::ShowDebris(SceneObject& plate, SceneObject* root) {
  const int quality = SettingsManager::DebrisQuality;
  if (quality != 1 && quality != 2) return;
  const structureData* record = root ? structures().Find(root) : nullptr;
  const Vec3 position = plate.transform().position();
  const Vec3 scale(job_.voxelSize * 10.f);
  auto dress = [&](SceneObject& effect) {
    if (!record) return;
    if (auto* r = effect.GetComponentInChildren<render::ParticleSystemRenderer>(true)) r->material = record->mat;
  };
  if (quality == 1) {
    if (job_.DebrisInstantiated) return;
    job_.DebrisInstantiated = true;
    EffectPool* pool = EffectPool::instance.get();
    render::ParticleSystem* fx = pool ? pool->getEffect("Debris") : nullptr;
    if (!fx) return;
    fx->transform().SetPositionAndRotation(position, kQuatIdentity);
    fx->transform().SetLocalScale(scale);
    dress(fx->gameObject());
    fx->Play();
    return;
  }
  if (++job_.debrisId % 2 != 0) return;
  if (!job_.debrisHQLooked) {
    job_.debrisHQ = Resources::Load("DebrisHQ");
    job_.debrisHQLooked = true;
  }
  if (!job_.debrisHQ) return;
  SceneObject* effect = Instantiate(*job_.debrisHQ, position, kQuatIdentity);
  effect->transform().SetLocalScale(scale);
  dress(*effect);
  if (auto* system = effect->GetComponentInChildren<render::ParticleSystem>(true)) {
    system->Play();
    // Made for this plate alone: it goes when its particles are done.
    Destroy(effect, system->duration + system->startLifetime);
  }
}

// ---- relay ----

void DestructionManager::Relay(const std::vector<Vec3>& points, float voxelSize, float damageRadius,
                               bool onlyflamable) {
  if (RunningSingleplayer()) return;
  if (!IsSpawned()) {
    // A client applies its hit at once, so the host must hear of it even when
    // the scene's manager is not matched yet.
    net::NetworkManager* m = net::NetworkManager::current();
    if (!m || !m->IsClient() || m->IsServer()) return;
    for (const Vec3& p : points) {
      if (int(unsentHits_.size()) >= MaxQueuedHits) {
        Log::Warning("Damage made before the network was ready: a hit point was dropped");
        break;
      }
      unsentHits_.emplace_back(p, voxelSize, damageRadius, onlyflamable);
    }
    return;
  }
  if (!IsServer()) {
    for (const Vec3& p : points) SendDamageToServer_ServerRpc(NetRayHit(p, voxelSize, damageRadius, onlyflamable));
    return;
  }
  const std::vector<uint64_t> targets =
      joiners_.empty() ? std::vector<uint64_t>{} : AcceptRelayTargets(net::kServerClientId);
  for (const Vec3& p : points) {
    const NetRayHit hit(p, voxelSize, damageRadius, onlyflamable);
    if (joiners_.empty()) {
      SendDamageToClients_ClientRpc(hit);
    } else if (!targets.empty()) {
      SendDamageToClients_ClientRpc.To(targets, hit);
    }
  }
}

void DestructionManager::OnNetworkSpawn() {
  std::vector<NetRayHit> hits = std::move(unsentHits_);
  unsentHits_.clear();
  if (IsServer() || RunningSingleplayer()) return;
  for (const NetRayHit& hit : hits) SendDamageToServer_ServerRpc(hit);
}

bool DestructionManager::Enqueue(const NetRayHit& hit) {
  if (int(netHitsQueue.size()) >= MaxQueuedHits) {
    Log::Warning("Damage queue full: a hit point was dropped");
    return false;
  }
  netHitsQueue.push_back(hit);
  return true;
}

DestructionManager::ClientFrame& DestructionManager::ThisFrame(uint64_t clientId) {
  if (Time::frameCount() != hitsFrame_) {
    hitsThisFrame_.clear();
    hitsFrame_ = Time::frameCount();
  }
  return hitsThisFrame_[clientId];
}

void DestructionManager::Accept(const NetRayHit& hit, uint64_t sender) {
  ++ThisFrame(sender).hits;
  if (!Enqueue(hit)) return;
  const std::vector<uint64_t> others = AcceptRelayTargets(sender);
  if (!others.empty()) SendDamageToClients_ClientRpc.To(others, hit);
}

void DestructionManager::OnDamageToServer(const NetRayHit& hit, const RpcContext& rpc) {
  if (!IsServer() || RunningSingleplayer()) return;
  const uint64_t sender = rpc.senderClientId;
  ClientFrame& sent = ThisFrame(sender);
  if (!hit.WithinLimits(MinNetVoxelSize, MaxNetDamageRadius)) {
    // One line per client and frame, however many it sends.
    if (!sent.warned)
      Log::Warning(
          Str("Damage from client ", sender, " refused: voxel size ", hit.voxelSize, ", radius ", hit.damageRadius));
    sent.warned = true;
    return;
  }
  Backlog& waiting = backlog_[sender];
  if (waiting.hits.empty() && sent.hits < MaxNetHitsPerFrame) {
    Accept(hit, sender);
    return;
  }
  // Past the budget, and behind what waits already: the order stays the sender's.
  if (int(waiting.hits.size()) >= MaxNetBacklog) {
    if (!waiting.warned)
      Log::Warning(Str("Damage from client ", sender, " refused: ", waiting.hits.size(), " points wait already"));
    waiting.warned = true;
    return;
  }
  waiting.hits.push_back(hit);
}

void DestructionManager::DrainBacklogs() {
  for (auto it = backlog_.begin(); it != backlog_.end();) {
    Backlog& waiting = it->second;
    const uint64_t sender = it->first;
    while (!waiting.hits.empty() && ThisFrame(sender).hits < MaxNetHitsPerFrame) {
      const NetRayHit hit = waiting.hits.front();
      waiting.hits.pop_front();
      Accept(hit, sender);
    }
    it = waiting.hits.empty() ? backlog_.erase(it) : std::next(it);
  }
}

void DestructionManager::OnDamageToClients(const NetRayHit& hit) {
  if (IsServer()) return;
  Enqueue(hit);
}

void DestructionManager::DrainQueue() {
  while (!DestructionThreadBusy && !applying_) {
    // A step of the stream goes once every hit before it has been applied.
    if (!barriers_.empty() && barriers_.front().position <= hitsTaken_) {
      std::function<void()> step = std::move(barriers_.front().step);
      barriers_.pop_front();
      step();
      continue;
    }
    if (netHitsQueue.empty()) return;
    const size_t limit = barriers_.empty() ? netHitsQueue.size() : size_t(barriers_.front().position - hitsTaken_);
    const NetRayHit first = netHitsQueue.front();
    size_t n = 1;
    while (n < limit && netHitsQueue[n].voxelSize == first.voxelSize &&
           netHitsQueue[n].damageRadius == first.damageRadius && netHitsQueue[n].onlyflamable == first.onlyflamable)
      ++n;
    std::vector<Vec3> points;
    points.reserve(n);
    for (size_t k = 0; k < n; ++k) points.push_back(netHitsQueue[k].point);
    netHitsQueue.erase(netHitsQueue.begin(), netHitsQueue.begin() + long(n));
    hitsTaken_ += n;
    const HitInfo info = HitInfo::At(points.front());
    ApplyDamage(info, std::move(points), first.voxelSize, first.damageRadius, first.onlyflamable);
  }
}

// ---- the late-join stream ----

void DestructionManager::HoldOutOfRelay(uint64_t clientId) {
  if (clientId == net::kServerClientId) return;
  joiners_[clientId] = Joiner::Held;
}

void DestructionManager::ReleaseToRelay(uint64_t clientId) {
  auto it = joiners_.find(clientId);
  if (it == joiners_.end() || it->second != Joiner::Held) return;
  it->second = Joiner::Echoing;
  // These would have reached it when applied; from now on hits reach it when accepted.
  net::NetworkManager* m = networkManager();
  if (!IsServer() || !m || !m->IsConnectedClientId(clientId)) return;
  for (const NetRayHit& hit : netHitsQueue) SendDamageToClients_ClientRpc.To({clientId}, hit);
}

void DestructionManager::EndEcho(uint64_t clientId) {
  auto it = joiners_.find(clientId);
  if (it != joiners_.end() && it->second == Joiner::Echoing) joiners_.erase(it);
}

void DestructionManager::RequestCapture(std::function<void()> capture) {
  if (!capture) return;
  if (!DestructionThreadBusy && !applying_) {
    capture();
  } else {
    pendingCaptures_.push_back(std::move(capture));
  }
}

void DestructionManager::RunCaptures() {
  std::vector<std::function<void()>> captures = std::move(pendingCaptures_);
  pendingCaptures_.clear();
  for (const auto& capture : captures) capture();
}

void DestructionManager::EnqueueBarrier(std::function<void()> step) {
  if (!step) return;
  if (!DestructionThreadBusy && !applying_ && netHitsQueue.empty() && barriers_.empty()) {
    step();
    return;
  }
  barriers_.push_back(Barrier{hitsTaken_ + netHitsQueue.size(), std::move(step)});
}

std::vector<uint64_t> DestructionManager::AcceptRelayTargets(uint64_t sender) {
  std::vector<uint64_t> out;
  net::NetworkManager* m = networkManager();
  if (!m) return out;
  std::erase_if(joiners_, [m](const auto& joiner) { return !m->IsConnectedClientId(joiner.first); });
  for (uint64_t id : m->ConnectedClientsIds()) {
    if (id == net::kServerClientId) continue;
    auto joiner = joiners_.find(id);
    if (joiner != joiners_.end() && joiner->second == Joiner::Held) continue;
    // The client that made the hit has applied it, unless it made it while it waited for it.
    if (id == sender && joiner == joiners_.end()) continue;
    out.push_back(id);
  }
  return out;
}

std::vector<uint64_t> DestructionManager::StreamTargets() {
  std::vector<uint64_t> out;
  net::NetworkManager* m = networkManager();
  if (!m || !IsServer() || !IsSpawned() || RunningSingleplayer()) return out;
  std::erase_if(joiners_, [m](const auto& joiner) { return !m->IsConnectedClientId(joiner.first); });
  for (const auto& [id, state] : joiners_)
    if (state == Joiner::Held) out.push_back(id);
  return out;
}
