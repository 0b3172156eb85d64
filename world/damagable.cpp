/*
 * Applies damage on the peer that calls Damage, or on the host when the request comes through
 * NetDamage. The network path checks the sender's numbers and the PvP rule, builds a record with
 * that sender's player as attacker, and ends in the same Damage. Only a spawned receiver on the
 * server then sends out a sound index, which each peer looks up in its own damageSound list.
 */
#include "world/damagable.h"

#include <cmath>

#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/scene/scene_object.h"
#include "world/pooled_sound_player.h"
#include "world/world_seams.h"

using namespace engine;
using namespace engine::net;

namespace {
// An installed seam decides alone; otherwise a missing manager or an unconnected client gives
// null.
NetworkObject* NetworkPlayerOf(NetworkManager* manager, uint64_t clientId) {
  WorldSeams& seams = WorldSeams::Get();
  if (seams.getNetworkPlayer.installed()) return seams.getNetworkPlayer(clientId);
  return manager && manager->IsConnectedClientId(clientId) ? manager->GetPlayerObject(clientId) : nullptr;
}
}  // namespace

void Damagable::Damage(const DamageData& data) {
  // Both fields are written before the event, so subscribers can already read the attacker and
  // record from the receiver.
  DamagedBy = data.damagedBy;
  LastDamageData = data;
  onDamaged(data);
  // A subscriber may have despawned the object (a prop that broke): then there is nobody to tell.
  if (!IsServer() || damageSound.empty() || !IsSpawned()) return;
  PlayDamageSound_ClientRpc(int32_t(Random::Range(0, int(damageSound.size()))), data.hit.point);
}

void Damagable::NetDamage(float radius, float force, const std::string& colliderTag, int32_t dType) {
  if (!networkObject() || !IsSpawned()) return;
  NetDamage_ServerRpc(radius, force, colliderTag, dType);
}

void Damagable::OnNetDamage(float radius, float force, const std::string& colliderTag, int32_t dType,
                            const RpcContext& rpc) {
  // Any client may call: its numbers are checked before they hurt anything.
  if (!std::isfinite(radius) || radius < 0.f || !std::isfinite(force) || force < 0.f ||
      !DamageData::IsDamageType(dType)) {
    Log::Warning(Str("NetDamage from client ", rpc.senderClientId, " refused: radius ", radius, ", force ", force,
                     ", type ", dType));
    return;
  }
  Ref<NetworkObject> attacker;
  if (IsSpawned()) {
    // Players may hurt themselves with PvP off: attacker and receiver are then the same network
    // object, and the check below lets them through.
    attacker = NetworkPlayerOf(networkManager(), rpc.senderClientId);
    // The shooter's own check is not enough: a modified client would hurt players where the mode forbids it.
    if (IsPlayer() && attacker != networkObject() && !WorldSeams::Get().pvpAllowed()) {
      Log::Warning(Str("NetDamage from client ", rpc.senderClientId, " on another player refused: no PvP"));
      return;
    }
    DamagedBy = attacker;
  } else {
    Log::Error("object is not spawned");
  }
  // The RPC carries no hit point, so the receiver's own position stands in for it.
  Damage(DamageData(HitInfo::At(transform().position()), radius, force, nullptr, attacker, colliderTag,
                    DamageData::DamageType(dType)));
}

void Damagable::OnPlayDamageSound(int32_t v, const Vec3& pos) {
  // With three clips, 0 to 2 are accepted; -1 and 3 are logged and dropped before indexing.
  if (v < 0 || size_t(v) >= damageSound.size()) {
    Log::Warning(Str("damage sound ", v, " of ", gameObject().name, " does not exist; ignored"));
    return;
  }
  if (PooledSoundPlayer* player = PooledSoundPlayer::instance.get())
    player->PlayClipPooled(damageSound[size_t(v)], pos, 1.f, 0.8f, 1.2f, 2.f, 10.f);
}

bool Damagable::IsPlayer() const {
  return WorldSeams::Get().isPlayer(gameObject());
}

bool Damagable::IsAi() const {
  return WorldSeams::Get().isAi(gameObject());
}
