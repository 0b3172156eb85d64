#include "world/destruction_manager.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/core/time.h"
#include "platform/net/network_manager.h"
#include "platform/net/wire.h"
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
#include "world/plate_snapshot.h"
#include "world/pooled_sound_player.h"
#include "world/world_seams.h"

using namespace engine;
using physics::Physics;

constinit thread_local Ref<DestructionManager> DestructionManager::instance;
constinit thread_local bool DestructionManager::DestructionThreadBusy = false;

namespace {
// Refused hits reported one by one to a client in a frame, per `MaxNetHitsPerFrame`.
constexpr int kRefusalReports = 2;

bool SameKind(const NetRayHit& a, const NetRayHit& b) {
  return a.voxelSize == b.voxelSize && a.damageRadius == b.damageRadius && a.onlyflamable == b.onlyflamable;
}

uint64_t Fnv1a64(const void* data, size_t size) {
  uint64_t h = 1469598103934665603ull;
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t k = 0; k < size; ++k) h = (h ^ p[k]) * 1099511628211ull;
  return h;
}

// Host: drops the entries of a map by client whose client has left.
template <class ByClient>
void EraseDeparted(ByClient& byClient, const net::NetworkManager& m) {
  std::erase_if(byClient, [&m](const auto& entry) { return !m.IsConnectedClientId(entry.first); });
}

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
  if (!hitsThisFrame_.empty() && IsServer()) StartHitsFrame();
  if (!backlog_.empty() && IsServer()) DrainBacklogs();
  DrainQueue();
  SendHashes();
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

bool DestructionManager::NetworkedHost() const {
  return IsServer() && IsSpawned() && !RunningSingleplayer();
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
    Relay(points, voxelSize, damageRadius, onlyflamable, false);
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
  if (!NetHit) Relay(points, voxelSize, damageRadius, onlyflamable, !now);
  if (now) {
    ApplyDamage(info, std::move(points), voxelSize, damageRadius, onlyflamable);
  } else {
    for (const Vec3& p : points) netHitsQueue.emplace_back(p, voxelSize, damageRadius, onlyflamable);
  }
}

void DestructionManager::ApplyDamage(const HitInfo& info, std::vector<Vec3> points, float voxelSize, float damageRadius,
                                     bool onlyflamable, uint32_t seqEnd) {
  if (voxelSize == 0.f || !std::isfinite(voxelSize) || !std::isfinite(damageRadius)) return;
  job_ = Job{};
  job_.seqEnd = seqEnd;
  job_.info = info;
  job_.points = std::move(points);
  job_.voxelSize = voxelSize;
  job_.damageRadius = damageRadius;
  job_.onlyflamable = onlyflamable;
  // The host's jobs number the relay: clients start theirs where the host started its own.
  if (NetworkedHost()) {
    const uint32_t job = seqApplied_;
    seqApplied_ += uint32_t(job_.points.size());
    // Joiners get each hit as it is applied, in the order of application.
    if (!joiners_.empty()) {
      const std::vector<uint64_t> held = StreamTargets();
      if (!held.empty())
        for (size_t k = 0; k < job_.points.size(); ++k)
          SendDamageToClients_ClientRpc.To(held, NetRayHit(job_.points[k], voxelSize, damageRadius, onlyflamable),
                                           job + uint32_t(k), job);
    }
    JobStarted_ClientRpc(job);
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
  if (!DestructionThreadBusy) {
    RunCaptures();
    JobEnded(job_.seqEnd);
  }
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
  // Taken before optimizing, which may leave a root gone; only a networked host hashes them.
  std::vector<int32_t> changed;
  if (NetworkedHost())
    for (const Ref<SceneObject>& root : optimizationList)
      if (const structureData* record = structures().Find(root.get())) changed.push_back(record->Id);
  for (const Ref<SceneObject>& root : optimizationList) {
    SceneObject* g = root.get();
    if (!g) continue;
    if (DeepDebug) Log::Info("Starting optimizing " + g->name);
    OptimizeStructureAfterDamage(g);
  }
  if (job_.damageRadius > 0.1f) PlayDestructionSound(optimizationList, job_.info.point);
  DestructionThreadBusy = false;
  job_.plates.clear();
  NoteChanged(changed);
  RunCaptures();
  WorldSeams::Get().updateWallsAtPoints();
  JobEnded(job_.seqEnd);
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

void DestructionManager::Relay(const std::vector<Vec3>& points, float voxelSize, float damageRadius, bool onlyflamable,
                               bool queued) {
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
    // Until the host has taken them, this peer's plates are not where the host's hashes say.
    if (!ownHitsWait_) {
      ownInFlight_ += int(points.size());
      ownUnanswered_ += int(points.size());
    }
    return;
  }
  const std::vector<uint64_t> targets =
      joiners_.empty() ? std::vector<uint64_t>{} : AcceptRelayTargets(net::kServerClientId);
  // The points of one call are one job when applied at once, else they join the queue's last.
  const NetRayHit first(points.front(), voxelSize, damageRadius, onlyflamable);
  const auto [firstSeq, job] = Accept(first, queued);
  for (size_t k = 0; k < points.size(); ++k) {
    const NetRayHit hit(points[k], voxelSize, damageRadius, onlyflamable);
    const uint32_t seq = k == 0 ? firstSeq : seqAccepted_++;
    if (joiners_.empty()) {
      SendDamageToClients_ClientRpc(hit, seq, job);
    } else if (!targets.empty()) {
      SendDamageToClients_ClientRpc.To(targets, hit, seq, job);
    }
  }
}

std::pair<uint32_t, uint32_t> DestructionManager::Accept(const NetRayHit& hit, bool queued) {
  const uint32_t seq = seqAccepted_++;
  uint32_t job = seq;
  // The host's drain takes every hit of a kind that waits together.
  if (queued && !netHitsQueue.empty() && SameKind(netHitsQueue.back(), hit)) job = tailJob_;
  if (queued) tailJob_ = job;
  return {seq, job};
}

void DestructionManager::OnNetworkSpawn() {
  std::vector<NetRayHit> hits = std::move(unsentHits_);
  unsentHits_.clear();
  if (IsServer() || RunningSingleplayer()) return;
  for (const NetRayHit& hit : hits) SendDamageToServer_ServerRpc(hit);
}

float DestructionManager::SplitEstimate(const NetRayHit& hit) {
  // Plates down to the grain over the disc the reach cuts into a wall, a
  // third of them split on the way, and the coarse levels above them.
  const float grain = std::max(hit.voxelSize, 1e-3f);
  const float r = std::max(hit.damageRadius, 0.f) + grain;
  return 3.14159265f * r * r / (grain * grain) / 3.f + 8.f;
}

DestructionManager::Admission DestructionManager::WithinClientBound(const NetRayHit& hit, uint64_t clientId,
                                                                    std::string& why) {
  ClientFrame& frame = ThisFrame(clientId);
  const auto made = [&](const ClientHitSource& s) {
    return s.voxelSize == hit.voxelSize && s.damageRadius == hit.damageRadius;
  };
  const auto lookUp = [&] {
    frame.sources = WorldSeams::Get().clientHitSources(clientId);
    ++frame.lookups;
  };
  if (frame.lookups == 0) lookUp();
  if (frame.sources && frame.lookups < 2 && std::none_of(frame.sources->begin(), frame.sources->end(), made)) lookUp();
  if (frame.sources) {
    const std::vector<ClientHitSource>& sources = *frame.sources;
    if (std::none_of(sources.begin(), sources.end(), made)) {
      why = "nothing in its hands makes it";
      return Admission::Refused;
    }
    // More points than its weapon makes in a frame wait for the next.
    const int taken = frame.hits;
    if (std::none_of(sources.begin(), sources.end(),
                     [&](const ClientHitSource& s) { return made(s) && taken < std::max(1, s.points); }))
      return Admission::Wait;
  }
  const float cost = SplitEstimate(hit);
  if (cost > ClientSplitBudgetPerSecond) {
    why = "more plate splits than it may cost in a second";
    return Admission::Refused;
  }
  Budget& budget = budgets_[clientId];
  const float now = Time::realtimeSinceStartup();
  if (budget.filledAt < 0.f)
    budget.splits = ClientSplitBudgetPerSecond;
  else
    budget.splits = std::min(ClientSplitBudgetPerSecond,
                             budget.splits + ClientSplitBudgetPerSecond * std::max(0.f, now - budget.filledAt));
  budget.filledAt = now;
  if (cost > budget.splits) return Admission::Wait;
  budget.splits -= cost;
  return Admission::Taken;
}

void DestructionManager::ForgetDepartedClients() {
  net::NetworkManager* m = networkManager();
  if (!m) return;
  EraseDeparted(budgets_, *m);
  EraseDeparted(asksFrom_, *m);
}

void DestructionManager::StartHitsFrame() {
  if (Time::frameCount() == hitsFrame_) return;
  // Without them the client would wait for answers that never come.
  net::NetworkManager* m = networkManager();
  for (const auto& [client, sent] : hitsThisFrame_)
    if (sent.refused > kRefusalReports * MaxNetHitsPerFrame && m && m->IsConnectedClientId(client))
      HitsRefused_ClientRpc.To(std::vector<uint64_t>{client},
                               uint32_t(sent.refused - kRefusalReports * MaxNetHitsPerFrame));
  hitsThisFrame_.clear();
  hitsFrame_ = Time::frameCount();
  ForgetDepartedClients();
}

DestructionManager::ClientFrame& DestructionManager::ThisFrame(uint64_t clientId) {
  StartHitsFrame();
  return hitsThisFrame_[clientId];
}

void DestructionManager::Refuse(const NetRayHit& hit, uint64_t sender, std::string_view why) {
  ClientFrame& sent = ThisFrame(sender);
  // One line per client and frame, however many it sends.
  if (!sent.warned)
    Log::Warning(Str("Damage from client ", sender, " refused: voxel size ", hit.voxelSize, ", radius ",
                     hit.damageRadius, ", ", why));
  sent.warned = true;
  ReportRefusal(hit, sender);
}

void DestructionManager::ReportRefusal(const NetRayHit& hit, uint64_t sender) {
  // A flood hears of the first of its refused hits, not of each.
  if (++ThisFrame(sender).refused <= kRefusalReports * MaxNetHitsPerFrame)
    HitRefused_ClientRpc.To(std::vector<uint64_t>{sender}, hit);
}

DestructionManager::Admission DestructionManager::Admit(const NetRayHit& hit, uint64_t sender) {
  if (ThisFrame(sender).hits >= MaxNetHitsPerFrame) return Admission::Wait;
  std::string why;
  const Admission bound = WithinClientBound(hit, sender, why);
  if (bound == Admission::Refused) {
    Refuse(hit, sender, why);
    return bound;
  }
  if (bound == Admission::Wait) return bound;
  if (int(netHitsQueue.size()) >= MaxQueuedHits) {
    // Logged and reported as any refusal: bounded however many come.
    Refuse(hit, sender, "the damage queue is full");
    return Admission::Refused;
  }
  ++ThisFrame(sender).hits;
  const auto [seq, job] = Accept(hit, true);
  netHitsQueue.push_back(hit);
  const std::vector<uint64_t> others = AcceptRelayTargets(sender);
  if (!others.empty()) SendDamageToClients_ClientRpc.To(others, hit, seq, job);
  // The client that made it learns where its hit stands in the relay.
  if (!Contains(others, sender) && !joiners_.contains(sender))
    HitAccepted_ClientRpc.To(std::vector<uint64_t>{sender}, seq);
  return Admission::Taken;
}

void DestructionManager::OnDamageToServer(const NetRayHit& hit, const RpcContext& rpc) {
  if (!IsServer() || RunningSingleplayer()) return;
  const uint64_t sender = rpc.senderClientId;
  if (!hit.WithinLimits(MinNetVoxelSize, MaxNetDamageRadius)) {
    Refuse(hit, sender, "out of the limits");
    return;
  }
  const auto known = backlog_.find(sender);
  if ((known == backlog_.end() || known->second.hits.empty()) && Admit(hit, sender) != Admission::Wait) return;
  Backlog& waiting = backlog_[sender];
  // Past the budget, and behind what waits already: the order stays the sender's.
  if (int(waiting.hits.size()) >= MaxNetBacklog) {
    if (!waiting.warned)
      Log::Warning(Str("Damage from client ", sender, " refused: ", waiting.hits.size(), " points wait already"));
    waiting.warned = true;
    ReportRefusal(hit, sender);
    return;
  }
  waiting.hits.push_back(hit);
}

void DestructionManager::DrainBacklogs() {
  // A client that has left takes its waiting points with it.
  net::NetworkManager* m = networkManager();
  if (!m) {
    backlog_.clear();
    return;
  }
  EraseDeparted(backlog_, *m);
  for (auto it = backlog_.begin(); it != backlog_.end();) {
    Backlog& waiting = it->second;
    while (!waiting.hits.empty() && Admit(waiting.hits.front(), it->first) != Admission::Wait) waiting.hits.pop_front();
    it = waiting.hits.empty() ? backlog_.erase(it) : std::next(it);
  }
}

void DestructionManager::OnDamageToClients(const NetRayHit& hit, uint32_t seq, uint32_t job) {
  if (IsServer()) return;
  // The host bounds the stream: a client keeps every hit, however far behind it is.
  netHitsQueue.push_back(hit);
  tags_.push_back(Tag{hitsTaken_ + netHitsQueue.size() - 1, seq, job});
  const size_t waiting = netHitsQueue.size();
  if (waiting > size_t(std::max(1, MaxQueuedHits)) && waiting >= 2 * queueWarnedAt_) {
    Log::Warning(Str("Damage queue holds ", waiting, " hit points: this peer is behind the host"));
    queueWarnedAt_ = waiting;
  }
  if (waiting <= size_t(std::max(1, MaxQueuedHits))) queueWarnedAt_ = 0;
}

void DestructionManager::OnJobStarted(uint32_t job) {
  if (IsServer()) return;
  lastStartedJob_ = job;
  jobStarted_ = true;
}

void DestructionManager::OnHitAccepted(uint32_t seq) {
  if (IsServer()) return;
  ownUnanswered_ = std::max(0, ownUnanswered_ - 1);
  ownAcceptedEnd_ = std::max(ownAcceptedEnd_, seq + 1);
  // Behind the relayed hits before it: from there this peer stands past its own hit too.
  EnqueueBarrier([self = Ref<DestructionManager>(this), seq] {
    DestructionManager* m = self.get();
    if (!m) return;
    m->ownInFlight_ = std::max(0, m->ownInFlight_ - 1);
    m->takenSeq_ = std::max(m->takenSeq_, seq + 1);
    if (seq + 1 > m->appliedSeq_) m->appliedSeq_ = seq + 1;
    m->CompareHashes();
  });
}

void DestructionManager::OnHitsRefused(uint32_t count) {
  if (IsServer()) return;
  ownInFlight_ = int(std::max<int64_t>(0, int64_t(ownInFlight_) - int64_t(count)));
  ownUnanswered_ = int(std::max<int64_t>(0, int64_t(ownUnanswered_) - int64_t(count)));
}

void DestructionManager::OnHitRefused(const NetRayHit& hit) {
  if (IsServer()) return;
  ownInFlight_ = std::max(0, ownInFlight_ - 1);
  ownUnanswered_ = std::max(0, ownUnanswered_ - 1);
  if (refusedFrame_ != Time::frameCount())
    Log::Warning(Str("The host refused a hit of voxel size ", hit.voxelSize, ", radius ", hit.damageRadius,
                     ": the structures it reached are asked for"));
  refusedFrame_ = Time::frameCount();
  if (!hit.IsFinite()) return;
  // No weapon reaches farther: a wider claim is not worth a look at every plate around.
  constexpr float kWidestReach = 1.f;
  std::vector<int32_t> ids;
  for (SceneObject* plate : PlateSphereOverlap(hit.point, std::clamp(hit.damageRadius, 0.f, kWidestReach), false)) {
    Transform* parent = plate->transform().parent();
    if (const structureData* record = parent ? structures().Find(&parent->gameObject()) : nullptr)
      if (!Contains(ids, record->Id)) ids.push_back(record->Id);
  }
  for (int32_t id : ids) AskFor(id);
}

// ---- healing ----

uint64_t DestructionManager::PlateHash(int32_t id) {
  const structureData* record = structures().FindById(id);
  SceneObject* structure = record ? record->structure.get() : nullptr;
  if (!structure) return 0;
  const TagId plateTag = InternTag(kPlateTag);
  // A sum of the plates' own hashes: child order differs after a snapshot.
  uint64_t sum = 0, count = 0;
  for (Transform* child : structure->transform().children()) {
    // Only live plates count.
    if (!child->gameObject().CompareTag(plateTag) || child->gameObject().destroyed()) continue;
    const Vec3& p = child->localPosition();
    const Quat& r = child->localRotation();
    const Vec3& s = child->localScale();
    const float f[10] = {p.x, p.y, p.z, r.x, r.y, r.z, r.w, s.x, s.y, s.z};
    uint64_t h = Fnv1a64(f, sizeof f);
    h ^= h >> 31;
    h *= 0x9e3779b97f4a7c15ull;
    sum += h ^ (h >> 29);
    ++count;
  }
  return count == 0 ? 0 : sum ^ (count * 0xbf58476d1ce4e5b9ull);
}

void DestructionManager::NoteChanged(const std::vector<int32_t>& ids) {
  if (!NetworkedHost()) return;
  for (int32_t id : ids) hashesOut_[id] = Hash{seqApplied_, PlateHash(id)};
}

void DestructionManager::SendHashes() {
  // Between jobs, every structure in turn as well: a divergence on a
  // structure no later hit changes, or a hash that was lost, is found too.
  const auto& records = structures().records();
  const bool sweepDue = IsServer() && !DestructionThreadBusy && !applying_ && !records.empty() &&
                        HashSweepInterval > 0.f && Time::realtimeSinceStartup() - sweptAt_ >= HashSweepInterval;
  if (!sweepDue && hashesOut_.empty()) return;
  net::NetworkManager* m = networkManager();
  // With no client to send it to, the sweep's turn passes without hashing a structure.
  const bool sending = NetworkedHost() && m && m->ConnectedClientsIds().size() >= 2;
  if (sweepDue) {
    sweptAt_ = Time::realtimeSinceStartup();
    sweep_ = sweep_ % records.size();
    const int32_t id = records[sweep_++]->Id;
    if (sending && !hashesOut_.contains(id)) hashesOut_[id] = Hash{seqApplied_, PlateHash(id)};
  }
  if (!sending) {
    hashesOut_.clear();
    return;
  }
  // Unreliable and batched: a lost one is followed by the next job's.
  std::vector<uint8_t> message;
  net::WireWriter w(message);
  const size_t n = std::min(hashesOut_.size(), size_t(std::max(1, MaxHashesPerFrame)));
  w.WriteVarUInt(n);
  for (size_t k = 0; k < n; ++k) {
    auto it = hashesOut_.begin();
    w.WriteVarInt(it->first);
    w.WriteVarUInt(it->second.seq);
    w.WriteRaw(it->second.hash);
    hashesOut_.erase(it);
  }
  SendComponentData(net::Channel::Unreliable, message);
  hashBytesSent_ += message.size();
}

bool DestructionManager::OnComponentData(net::WireReader& data, uint64_t senderClientId, net::Channel channel) {
  (void)senderClientId;
  (void)channel;
  if (IsServer()) return false;
  uint64_t n = 0;
  if (!data.ReadVarUInt(n) || n > 256) return false;
  for (uint64_t k = 0; k < n; ++k) {
    int64_t id = 0;
    uint64_t seq = 0;
    uint64_t hash = 0;
    if (!data.ReadVarInt(id) || !data.ReadVarUInt(seq) || !data.ReadRaw(hash)) return false;
    hashesIn_[int32_t(id)] = Hash{uint32_t(seq), hash};
  }
  CompareHashes();
  return true;
}

void DestructionManager::CompareHashes() {
  if (IsServer() || hashesIn_.empty()) return;
  // A joiner's structures are the scene's own until their snapshots have come.
  if (ownHitsWait_) {
    hashesIn_.clear();
    return;
  }
  if (DestructionThreadBusy || applying_) return;
  for (auto it = hashesIn_.begin(); it != hashesIn_.end();) {
    const Hash host = it->second;
    if (host.seq > appliedSeq_) {
      ++it;  // the hits before it are still on their way
      continue;
    }
    // Own hits the host has not taken yet make any comparison meaningless.
    if (host.seq == appliedSeq_ && ownInFlight_ == 0 && PlateHash(it->first) != host.hash) AskFor(it->first);
    it = hashesIn_.erase(it);
  }
}

void DestructionManager::AskFor(int32_t id) {
  if (IsServer() || !IsSpawned()) return;
  const float now = Time::realtimeSinceStartup();
  if (auto it = askedAt_.find(id); it != askedAt_.end() && now - it->second < RepairAskInterval) return;
  if (now - askSecond_ >= 1.f) {
    askSecond_ = now;
    asksThisSecond_ = 0;
  }
  if (asksThisSecond_ >= MaxRepairAsksPerSecond) return;
  ++asksThisSecond_;
  askedAt_[id] = now;
  if (DeepDebug) Log::Info(Str("Structure ", id, " differs from the host's: asking for it"));
  AskForStructure_ServerRpc(id);
}

void DestructionManager::OnAskForStructure(int32_t id, const RpcContext& rpc) {
  if (!IsServer() || RunningSingleplayer()) return;
  auto& [second, asks] = asksFrom_[rpc.senderClientId];
  const float now = Time::realtimeSinceStartup();
  if (now - second >= 1.f || asks == 0) {
    second = now;
    asks = 0;
  }
  if (++asks > MaxRepairAsksPerSecond) return;
  const uint64_t client = rpc.senderClientId;
  // Between two jobs, where the sequence says exactly which hits it holds.
  RequestCapture([self = Ref<DestructionManager>(this), id, client] {
    DestructionManager* m = self.get();
    net::NetworkManager* net = m ? m->networkManager() : nullptr;
    if (!m || !net || !net->IsConnectedClientId(client)) return;
    const structureData* record = GetStructure(id);
    SceneObject* structure = record ? record->structure.get() : nullptr;
    const std::vector<uint64_t> to{client};
    if (!structure) {
      m->StructureRepair_ClientRpc.To(to, id, m->seqApplied_, std::nullopt, Vec3(0.f), Vec3(0.f), true);
      return;
    }
    const Bounds space = record->combined.TakenSpace().value_or(Bounds());
    m->StructureRepair_ClientRpc.To(to, id, m->seqApplied_, PlateSnapshot::Capture(*structure), space.center,
                                    space.extents, false);
  });
}

void DestructionManager::OnStructureRepair(int32_t id, uint32_t seq, const std::optional<std::vector<float>>& plates,
                                           const Vec3& spaceCenter, const Vec3& spaceExtents, bool gone) {
  if (IsServer()) return;
  std::vector<float> numbers = plates.value_or(std::vector<float>{});
  std::string fault = PlateSnapshot::Check(numbers);
  if (fault.empty() &&
      (!IsFinite(spaceCenter) || !IsFinite(spaceExtents) || glm::any(glm::lessThan(spaceExtents, Vec3(0.f)))))
    fault = "the space its plates took is not a box";
  if (!fault.empty()) {
    Log::Warning(Str("Repair of structure ", id, " ignored: ", fault));
    return;
  }
  // The snapshot lacks own hits the host took at or after it (and those it
  // has not answered yet), which this peer applied already: rebuilt from it,
  // the structure would lose them for good.
  if (takenSeq_ > seq || ownAcceptedEnd_ > seq || ownUnanswered_ > 0) {
    // This peer has gone on past it: asked again at the next difference.
    askedAt_.erase(id);
    return;
  }
  // Before the first relayed hit the host applied after it.
  uint64_t position = hitsTaken_ + netHitsQueue.size();
  for (const Tag& t : tags_)
    if (t.seq >= seq) {
      position = t.position;
      break;
    }
  InsertBarrier(position, [self = Ref<DestructionManager>(this), id, seq, numbers = std::move(numbers), spaceCenter,
                           spaceExtents, gone] {
    DestructionManager* m = self.get();
    if (!m) return;
    structureData* record = GetStructure(id);
    if (gone) {
      if (record && record->structure) Destroy(record->structure.get());
    } else if (!m->ApplySnapshot(id, numbers, spaceCenter, spaceExtents)) {
      Log::Warning(Str("Repair of structure ", id, " ignored: it is not here"));
      return;
    }
    ++m->RepairsApplied;
    Log::Warning(Str("Structure ", id, " differed from the host's: repaired at hit ", seq));
  });
}

bool DestructionManager::ApplySnapshot(int32_t id, std::span<const float> numbers, const Vec3& spaceCenter,
                                       const Vec3& spaceExtents) {
  structureData* record = GetStructure(id);
  SceneObject* structure = record ? record->structure.get() : nullptr;
  if (!structure) return false;
  PlateSnapshot::Rebuild(*structure, numbers);
  OptimizeStructure(structure, false);
  Bounds taken;
  taken.center = spaceCenter;
  taken.extents = spaceExtents;
  record->combined.SetTakenSpace(taken);
  return true;
}

void DestructionManager::JobEnded(uint32_t seqEnd) {
  if (IsServer()) return;
  if (seqEnd > appliedSeq_) appliedSeq_ = seqEnd;
  CompareHashes();
}

void DestructionManager::InsertBarrier(uint64_t position, std::function<void()> step) {
  auto at = std::upper_bound(barriers_.begin(), barriers_.end(), position,
                             [](uint64_t p, const Barrier& b) { return p < b.position; });
  barriers_.insert(at, Barrier{position, std::move(step)});
  DrainQueue();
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
    uint32_t seqEnd = 0;
    const bool tagged = !tags_.empty() && tags_.front().position == hitsTaken_;
    if (tagged) {
      // A relayed hit goes with the others of its job on the host, and only once
      // that job is whole: the host has started it, or a later hit has come.
      const uint32_t job = tags_.front().job;
      while (n < limit && n < tags_.size() && tags_[n].position == hitsTaken_ + n && tags_[n].job == job) ++n;
      if (n == netHitsQueue.size() && !(jobStarted_ && lastStartedJob_ >= job)) return;
      seqEnd = tags_[n - 1].seq + 1;
      tags_.erase(tags_.begin(), tags_.begin() + long(n));
      takenSeq_ = std::max(takenSeq_, seqEnd);
    } else {
      const uint64_t nextTagged = tags_.empty() ? UINT64_MAX : tags_.front().position;
      while (n < limit && hitsTaken_ + n < nextTagged && SameKind(netHitsQueue[n], first)) ++n;
    }
    std::vector<Vec3> points;
    points.reserve(n);
    for (size_t k = 0; k < n; ++k) points.push_back(netHitsQueue[k].point);
    netHitsQueue.erase(netHitsQueue.begin(), netHitsQueue.begin() + long(n));
    hitsTaken_ += n;
    const HitInfo info = HitInfo::At(points.front());
    ApplyDamage(info, std::move(points), first.voxelSize, first.damageRadius, first.onlyflamable, seqEnd);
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
  uint32_t job = seqApplied_;
  for (size_t k = 0; k < netHitsQueue.size(); ++k) {
    const uint32_t seq = seqApplied_ + uint32_t(k);
    if (k > 0 && !SameKind(netHitsQueue[k], netHitsQueue[k - 1])) job = seq;
    SendDamageToClients_ClientRpc.To({clientId}, netHitsQueue[k], seq, job);
  }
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
  EraseDeparted(joiners_, *m);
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
  if (!m || !NetworkedHost()) return out;
  EraseDeparted(joiners_, *m);
  for (const auto& [id, state] : joiners_)
    if (state == Joiner::Held) out.push_back(id);
  return out;
}
