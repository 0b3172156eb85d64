#pragma once
// DestructionManager: the scene's single owner of plate structures and their
// destruction. It registers structures under Ids every peer derives alike and
// draws and collides each through one combined mesh; it takes damage at
// points (`DoDamage`), damages receivers and voxel models in reach at once and
// runs a damage job that splits plates into quarters pass by pass, one pass
// per physics step, and removes those no larger than the grain; it relays hits
// between peers so that every peer applies the same hits in the same order;
// and it carries the game's pooled positional one-shots (PooledSoundPlayer).
//
// Hits reach a peer one job at a time. A hit that arrives while a job runs,
// or behind hits still waiting, waits in `netHitsQueue` (arrival order); the
// queue is drained once per frame, consecutive hits with the same grain,
// reach and flammable flag becoming one job. The host relays every hit it
// accepts, in the order it accepts them: its own to every client, a client's
// to every other client (the client that made it has applied it already).
//
// A client joining a running game is held out of that relay until its
// snapshot has ended: the host sends it every hit as it applies it, its own
// included, and takes each structure's snapshot between two jobs, so that
// what a snapshot holds and the hits that follow it cover the damage exactly.
// On the joiner, snapshots are steps of the hit queue, taken in order.
//
// Every hit the host accepts gets a relay sequence number and the number of
// the job it belongs to on the host (the sequence of that job's first hit);
// clients group relayed hits into jobs by it, and start a job only when the
// host has started its own (or a hit of a later job has come), so a cap
// counted per job cuts alike on every peer whatever the frame timing. A
// client never drops a relayed hit: the host bounds the stream at acceptance.
//
// Peers heal: after a job the host sends, unreliably and a few a frame, the
// hash of each structure the job changed with its sequence; a client whose
// own hash differs at that sequence asks for that structure (rate-limited)
// and takes the host's snapshot as a step of its hit queue.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/damage_data.h"
#include "common/net_ray_hit.h"
#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/net/network_component.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/scene/object.h"
#include "platform/scene/resources.h"
#include "platform/scene/routine.h"
#include "world/plate_backup.h"
#include "world/structure_data.h"
#include "world/structure_materials.h"
#include "world/world_seams.h"

namespace engine {
class SceneObject;
class Transform;
}  // namespace engine
class PooledSoundPlayer;

class DestructionManager : public engine::net::NetworkComponent {
 public:
  static constexpr std::string_view kStructureTag = structureData::kStructureTag;
  static constexpr std::string_view kPlateTag = structureData::kPlateTag;

  // The scene's manager, set when it wakes.
  static constinit thread_local engine::Ref<DestructionManager> instance;
  // A damage job is running on this peer.
  static constinit thread_local bool DestructionThreadBusy;

  // The mesh drawn for every plate (the unit cube unless set with the scene).
  std::shared_ptr<engine::render::Mesh> cubeMesh;
  // Extra log lines.
  bool DeepDebug = false;
  std::shared_ptr<StructureMaterials> materials;
  // The registry of structures (this peer's; emptied whenever a manager wakes or goes).
  static StructureRegistry& structures() { return StructureRegistry::Get(); }
  int AudioSourcePoolSize = 10;
  // On the manager's object; its ring of `AudioSourcePoolSize` sources is made when the manager wakes.
  engine::Ref<PooledSoundPlayer> sounds;
  // Screen height below which a structure is culled.
  float Structurelod = 0.1f;
  bool UseLods = true;
  float FireLifeTimeMin = 10.f, FireLifeTimeMax = 20.f;
  float FireTickMin = 5.f, FireTickMax = 10.f;
  int FireDamageRarity = 10;
  int FireSpreadRarity = 3;
  // Every structure a damage job has touched, in the order first touched (records of `structures`).
  std::vector<structureData*> damagedStructures;
  float PhysicsVoxelDamageRadiusMultiplier = 10.f;
  // Hits waiting to be applied on this peer, in arrival order.
  std::vector<NetRayHit> netHitsQueue;

  // Limits that keep damage bounded whoever sends it. The host refuses a
  // client's hit whose numbers are not finite, whose grain is below
  // `MinNetVoxelSize` or whose reach is negative or above
  // `MaxNetDamageRadius`. It takes at most `MaxNetHitsPerFrame` points from
  // one client in a frame; the rest wait in order for the next frames (after
  // a stall, seconds of a client's shots arrive at once and the shooter has
  // applied them already), up to `MaxNetBacklog` points a client.
  float MinNetVoxelSize = 0.01f;
  float MaxNetDamageRadius = 10.f;
  int MaxNetHitsPerFrame = 64;
  int MaxNetBacklog = 1024;
  // The host drops its own hits past this many waiting (the newest, before
  // they are relayed); a client warns past it and keeps every relayed hit.
  int MaxQueuedHits = 4096;
  // Plate hashes the host sends per frame (the rest wait for the next).
  int MaxHashesPerFrame = 8;
  // Seconds between two hashes of structures sent in turn, changed or not.
  float HashSweepInterval = 0.1f;
  // Seconds before a client asks again for the same structure, and the most
  // asks it makes (and the host takes from one client) per second.
  float RepairAskInterval = 0.5f;
  int MaxRepairAsksPerSecond = 8;
  // Plate splits a client's hits may cost the host per second (estimated at
  // acceptance; past it, its hits wait in its backlog): about ten times what
  // the fastest weapon, the SMG, costs on the finest wall.
  float ClientSplitBudgetPerSecond = 3000.f;
  // Structures repaired on this peer since it woke.
  int RepairsApplied = 0;
  // Plates one job may split; larger plates in reach past it stay whole.
  int MaxPlateSplitsPerJob = 50000;

  engine::net::ServerRpc<NetRayHit> SendDamageToServer_ServerRpc{this, "SendDamageToServer_ServerRpc",
                                                                 &DestructionManager::OnDamageToServer, RpcCaller::Any};
  // A hit, its relay sequence and its job (the sequence of the job's first hit).
  engine::net::ClientRpc<NetRayHit, uint32_t, uint32_t> SendDamageToClients_ClientRpc{
      this, "SendDamageToClients_ClientRpc", &DestructionManager::OnDamageToClients};
  // The host has started the job: no later hit joins it.
  engine::net::ClientRpc<uint32_t> JobStarted_ClientRpc{this, "JobStarted_ClientRpc",
                                                        &DestructionManager::OnJobStarted};
  // To the client that made it: its hit was accepted with this sequence.
  engine::net::ClientRpc<uint32_t> HitAccepted_ClientRpc{this, "HitAccepted_ClientRpc",
                                                         &DestructionManager::OnHitAccepted};
  // To the client that made it: its hit was refused.
  engine::net::ClientRpc<NetRayHit> HitRefused_ClientRpc{this, "HitRefused_ClientRpc",
                                                         &DestructionManager::OnHitRefused};
  // To the client that made them: this many more of its hits were refused
  // than one frame's reports told it of.
  engine::net::ClientRpc<uint32_t> HitsRefused_ClientRpc{this, "HitsRefused_ClientRpc",
                                                         &DestructionManager::OnHitsRefused};
  // A client asks for a structure whose plates differ from the host's.
  engine::net::ServerRpc<int32_t> AskForStructure_ServerRpc{this, "AskForStructure_ServerRpc",
                                                            &DestructionManager::OnAskForStructure, RpcCaller::Any};
  // The host's plates of a structure (see PlateSnapshot) at a relay sequence,
  // the space they have taken (centre, half extents); `gone`: it is destroyed.
  engine::net::ClientRpc<int32_t, uint32_t, std::optional<std::vector<float>>, engine::Vec3, engine::Vec3, bool>
      StructureRepair_ClientRpc{this, "StructureRepair_ClientRpc", &DestructionManager::OnStructureRepair};

  // ---- registry and re-meshing ----
  // Registers the active structures of a freshly loaded scene (those without
  // a DynamicStructure of their own; those register themselves).
  static void ReloadAllStructures();
  // Registers one structure (drawn with the first renderer's material found
  // on it or below) and re-meshes it.
  void InitStructure(engine::SceneObject* structure);
  static bool IsStructureInitialized(const engine::SceneObject* structure);
  static structureData* GetStructure(int32_t id);
  // Re-meshes a registered structure from its plates: one combined mesh and
  // compound collider, changed only where plates changed. A structure
  // without plates is destroyed. `FirstTime` first strips the renderers,
  // filters and colliders its plates came with.
  void OptimizeStructure(engine::SceneObject* structure, bool FirstTime);
  // OptimizeStructure at the end of a damage job: follows the plates the job
  // reported splitting and removing (structureData::PlatesAdded and
  // PlateRemoved) instead of looking at every plate, when they account for
  // every change to the structure's children; otherwise looks at all.
  void OptimizeStructureAfterDamage(engine::SceneObject* structure);

  // ---- destruction ----
  // The entry of plate destruction. `info` is the (first) hit; `infos`, when
  // given, every hit point of a multi-point damage (its first record is
  // `info`); only the points are used. `voxelSize` is the grain (0 does
  // nothing), `damageRadius` the reach around each point; `onlyflamable`
  // limits it to flammable structures and to receivers fire reaches;
  // `NetHit` marks a hit that came from another peer (it is not relayed).
  void DoDamage(const HitInfo& info, float voxelSize, float damageRadius, const std::vector<HitInfo>* infos = nullptr,
                bool onlyflamable = false, bool NetHit = false);
  // The plates within reach of a point: children tagged "QuadTreePlate" whose
  // centre is nearer than their size plus `radius`, of the registered
  // structures the sphere touches (the space their plates have taken) and of
  // the other colliders it touches.
  std::vector<engine::SceneObject*> PlateSphereOverlap(const engine::Vec3& point, float radius,
                                                       bool onlyFlamable) const;
  // The plates in reach of any of the points: PlateSphereOverlap's, point by
  // point, each plate once (where it first appears).
  std::vector<engine::Ref<engine::SceneObject>> getHits(const std::vector<engine::Vec3>& points, float radius,
                                                        bool onlyflamable) const;
  // The top-most ancestor tagged "QuadTreeParent", or none.
  static engine::Transform* FindStructureRoot(engine::SceneObject& childObject);
  // A plate's size: the smaller of a scale's y and z.
  static float GetVoxelSize(const engine::Vec3& scale) { return std::min(scale.y, scale.z); }
  // A plate of this scale is larger than the grain and must be split.
  static bool VoxelSizeAllowed(const engine::Vec3& scale, float voxelScale) { return voxelScale < GetVoxelSize(scale); }
  // Makes the four quarters of a plate, "plate0" to "plate3", under the
  // plate's parent (the plate itself stays). The axis kept whole is x, else
  // y or z where the scales rounded to two decimals say so; the quarters move
  // along the plate's forward and up by half their z scale. Offsets are taken
  // in the parent's space, so the quarters tile the plate under any pose and
  // scale of the structure.
  static std::array<engine::SceneObject*, 4> SplitPlate(engine::SceneObject& quadplate);
  // Cuts an opening into a structure (the building converter): its plates
  // overlapping `bounds` are split down to `depth` and removed; with
  // `inverse`, those outside `bounds` go instead (and those inside larger
  // than 0.1). Returns the plates as they were.
  static std::vector<PlateBackup> DoCut(const engine::Bounds& bounds, engine::SceneObject* structure, float depth,
                                        bool inverse);

  // ---- the late-join stream, host side ----
  // From now until ReleaseToRelay, the client is sent every hit as this host
  // applies it (its job starts), its own among them, and none as they are
  // accepted.
  void HoldOutOfRelay(uint64_t clientId);
  // Sends the held client the hits accepted and not applied yet; from then on
  // it is relayed to as every client is, except that its own hits still come
  // back to it until EndEcho: it made them while it waited for them.
  void ReleaseToRelay(uint64_t clientId);
  void EndEcho(uint64_t clientId);
  // Runs `capture` at the next job boundary: at once when no job runs, else
  // when the running job has ended, before the next one starts.
  void RequestCapture(std::function<void()> capture);

  // ---- the late-join stream, joiner side ----
  // While set, this peer's own hits go to the host only and are applied when
  // it sends them back, in its order.
  void SetOwnHitsWaitForHost(bool wait) { ownHitsWait_ = wait; }
  bool OwnHitsWaitForHost() const { return ownHitsWait_; }
  // No job runs, and no hit (nor a client's, on the host) and no step of the stream waits.
  bool Idle() const {
    return !DestructionThreadBusy && !applying_ && netHitsQueue.empty() && barriers_.empty() && backlog_.empty();
  }
  // A step of the stream (a snapshot, a structure destroyed whole), taken when
  // no job runs and every hit queued before it has been applied; hits are
  // never merged across it.
  void EnqueueBarrier(std::function<void()> step);
  // Replaces a structure's plates with a snapshot's (checked by the caller)
  // and the space they have taken; false when no such structure is here.
  bool ApplySnapshot(int32_t id, std::span<const float> numbers, const engine::Vec3& spaceCenter,
                     const engine::Vec3& spaceExtents);

  // ---- healing ----
  // A structure's plates as one number, alike on every peer with the same
  // plates whatever their child order; 0 for a structure that is not here.
  static uint64_t PlateHash(int32_t id);
  // The relay sequence this peer's plates stand at: every relayed hit before it applied.
  uint32_t AppliedSequence() const { return appliedSeq_; }
  // Bytes of plate hashes sent since the manager woke (host).
  uint64_t HashBytesSent() const { return hashBytesSent_; }

  // ---- what a client may ask of the host ----
  // Host: whether a client's hit is one of the sources it holds (the
  // world's `clientHitSources`; any when that is not installed; refused
  // else, `why` says why), and within its weapon's points this frame and its
  // split budget (else it waits). Taken charges the budget.
  enum class Admission { Taken, Wait, Refused };
  Admission WithinClientBound(const NetRayHit& hit, uint64_t clientId, std::string& why);
  // The splits a hit may cost at most, as charged to its client.
  static float SplitEstimate(const NetRayHit& hit);
  // Host: whether it still keeps a budget or ask count for the client.
  bool KeepsStateFor(uint64_t clientId) const { return budgets_.contains(clientId) || asksFrom_.contains(clientId); }

  // ---- pooled sounds ----
  // Plays a one-shot at `position` on the next source of the ring (see PooledSoundPlayer).
  void PlayClipPooled(const engine::audio::ClipPtr& clip, const engine::Vec3& position, float volume, float minPitch,
                      float MaxPitch, float minDistance, float maxDistance);
  // The break sounds of a job: each distinct clip of the structures' materials once, at `point`.
  void PlayDestructionSound(const std::vector<engine::Ref<engine::SceneObject>>& strs, const engine::Vec3& point);

  int InitPriority() const override { return -1000; }
  void Awake() override;
  void Update() override;
  void OnDisable() override;
  void OnDestroy() override;
  void OnNetworkSpawn() override;

 private:
  struct Job {
    HitInfo info;
    std::vector<engine::Vec3> points;
    float voxelSize = 0.f;
    float damageRadius = 0.f;
    bool onlyflamable = false;
    std::vector<engine::Ref<engine::SceneObject>> plates;
    float BiggestPiece = 0.f;
    bool DebrisInstantiated = false;
    int debrisId = 0;
    int splits = 0;
    bool capWarned = false;
    const engine::Template* debrisHQ = nullptr;
    bool debrisHQLooked = false;
    // One past the last relayed hit in the job (0: none).
    uint32_t seqEnd = 0;
  };

  // Applies a hit on this peer now: area damage, then the damage job.
  void ApplyDamage(const HitInfo& info, std::vector<engine::Vec3> points, float voxelSize, float damageRadius,
                   bool onlyflamable, uint32_t seqEnd = 0);
  void Remesh(engine::SceneObject* structure, bool FirstTime, bool fromNotes);
  void AreaDamage(const HitInfo& info, const std::vector<engine::Vec3>& points, float damageRadius, bool onlyflamable);
  engine::Routine IteratePlates();
  // Splits or removes one plate; its structure root (or none). `processed`
  // is false when the job's split cap left the plate whole.
  engine::SceneObject* IterateQuadPlate(engine::SceneObject& plate, bool& processed);
  void ShowDebris(engine::SceneObject& plate, engine::SceneObject* root);
  void Relay(const std::vector<engine::Vec3>& points, float voxelSize, float damageRadius, bool onlyflamable,
             bool queued);
  // Host: the sequence and job of a hit accepted now (queued: it waits in the queue).
  std::pair<uint32_t, uint32_t> Accept(const NetRayHit& hit, bool queued);
  void DrainQueue();
  // Host: the clients a hit accepted from `sender` goes to now.
  std::vector<uint64_t> AcceptRelayTargets(uint64_t sender);
  // Host: the held clients, who get each hit as it is applied.
  std::vector<uint64_t> StreamTargets();
  void RunCaptures();
  bool RunningSingleplayer() const;
  // The host of a networked game: it numbers the relay and sends plate hashes.
  bool NetworkedHost() const;

  void OnDamageToServer(const NetRayHit& hit, const RpcContext& rpc);
  void OnDamageToClients(const NetRayHit& hit, uint32_t seq, uint32_t job);
  void OnJobStarted(uint32_t job);
  void OnHitAccepted(uint32_t seq);
  void OnHitRefused(const NetRayHit& hit);
  void OnHitsRefused(uint32_t count);
  void OnAskForStructure(int32_t id, const RpcContext& rpc);
  void OnStructureRepair(int32_t id, uint32_t seq, const std::optional<std::vector<float>>& plates,
                         const engine::Vec3& spaceCenter, const engine::Vec3& spaceExtents, bool gone);
  bool OnComponentData(engine::net::WireReader& data, uint64_t senderClientId, engine::net::Channel channel) override;
  // Host: each job's changed structures, hashed at its end; a few sent a frame.
  void NoteChanged(const std::vector<int32_t>& ids);
  void SendHashes();
  // Client: compares the host's hashes taken where this peer stands now.
  void CompareHashes();
  void AskFor(int32_t id);
  void JobEnded(uint32_t seqEnd);
  // The host's job started on this peer: where it goes in the queue.
  void StartedJob(uint32_t job);
  void InsertBarrier(uint64_t position, std::function<void()> step);

  Job job_;
  engine::RoutineHandle jobRoutine_;
  // A hit is being applied (receivers hit by it may call DoDamage again).
  bool applying_ = false;
  std::unordered_set<const structureData*> damagedSet_;
  // Hits taken from each client in the current frame.
  struct ClientFrame {
    int hits = 0;     // taken
    int refused = 0;  // reported back to it
    bool warned = false;
    // What it holds, looked up at most twice a frame (a switch may come
    // between its points): the look goes through the scene.
    std::optional<std::vector<ClientHitSource>> sources;
    int lookups = 0;
  };
  std::unordered_map<uint64_t, ClientFrame> hitsThisFrame_;
  int hitsFrame_ = -1;
  // Host: each client's points past its budget, in arrival order.
  struct Backlog {
    std::deque<NetRayHit> hits;
    bool warned = false;  // of a full backlog, once until it empties
  };
  std::unordered_map<uint64_t, Backlog> backlog_;
  ClientFrame& ThisFrame(uint64_t clientId);
  // Host: a new frame of counts; the last one's unreported refusals are told.
  void StartHitsFrame();
  // Host: queues a client's point within its bounds, stamps it and relays it
  // to the others; Wait leaves it for a later frame.
  Admission Admit(const NetRayHit& hit, uint64_t sender);
  // Host: logs a refused hit (a line per client and frame) and reports it.
  void Refuse(const NetRayHit& hit, uint64_t sender, std::string_view why);
  // Host: tells the client of a refused hit, the first few of a frame.
  void ReportRefusal(const NetRayHit& hit, uint64_t sender);
  void DrainBacklogs();
  // A client's own hits made before its copy of the manager was matched to
  // the host's (the frames after its map scene loads): sent once it is.
  std::vector<NetRayHit> unsentHits_;

  // Host: the clients joining a running game.
  enum class Joiner {
    Held,     // sent each hit as it is applied
    Echoing,  // relayed to as every client, its own hits too
  };
  std::map<uint64_t, Joiner> joiners_;
  std::vector<std::function<void()>> pendingCaptures_;
  // Joiner: steps of the stream, each behind the hits queued before it
  // (`position` counts every hit ever taken from the queue).
  struct Barrier {
    uint64_t position = 0;
    std::function<void()> step;
  };
  std::deque<Barrier> barriers_;
  uint64_t hitsTaken_ = 0;
  bool ownHitsWait_ = false;

  // Host: hits accepted and hits whose job has started, counted alike.
  uint32_t seqAccepted_ = 0;
  uint32_t seqApplied_ = 0;
  // Host: the job of the newest hit in the queue.
  uint32_t tailJob_ = 0;
  // Client: the sequence and job of each relayed hit in the queue, by its
  // position (counted as `hitsTaken_`).
  struct Tag {
    uint64_t position = 0;
    uint32_t seq = 0;
    uint32_t job = 0;
  };
  std::deque<Tag> tags_;
  // Client: the newest job the host has started (valid when `jobStarted_`).
  uint32_t lastStartedJob_ = 0;
  bool jobStarted_ = false;
  // Client: one past the last relayed hit applied, and taken from the queue.
  uint32_t appliedSeq_ = 0;
  uint32_t takenSeq_ = 0;
  // Client: own hits sent and not yet accepted (as a step of the queue) or refused.
  int ownInFlight_ = 0;
  // Client: own hits the host has not answered yet, and one past the
  // newest place it gave one (as they arrive).
  int ownUnanswered_ = 0;
  uint32_t ownAcceptedEnd_ = 0;
  // Client: the frame of the last refusal logged (one line a frame).
  int refusedFrame_ = -1;
  size_t queueWarnedAt_ = 0;
  // Host: hashes waiting to be sent, by structure.
  struct Hash {
    uint32_t seq = 0;
    uint64_t hash = 0;
  };
  std::map<int32_t, Hash> hashesOut_;
  uint64_t hashBytesSent_ = 0;
  size_t sweep_ = 0;
  float sweptAt_ = -1.f;
  // Client: the host's hashes not yet compared.
  std::map<int32_t, Hash> hashesIn_;
  // Client: when each structure was last asked for; asks in the current second.
  std::unordered_map<int32_t, float> askedAt_;
  float askSecond_ = -1.f;
  int asksThisSecond_ = 0;
  // Host: asks taken from each client in the current second.
  std::unordered_map<uint64_t, std::pair<float, int>> asksFrom_;
  // Host: each client's split budget left and when it was last filled.
  struct Budget {
    float splits = 0.f;
    float filledAt = -1.f;
  };
  std::unordered_map<uint64_t, Budget> budgets_;
  // Drops the budgets and ask counts of clients that have left (once a frame in which hits come).
  void ForgetDepartedClients();
};
