#pragma once
// Damagable: the damage receiver of everything that can be hurt (avatars,
// bots, vehicles, props, supplies, ragdolls, charges). It keeps no health:
// its owner subscribes to `onDamaged` and does its own accounting. On the
// host, damage also has every peer play one of the receiver's damage sounds.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/damage_data.h"
#include "platform/audio/audio_clip.h"
#include "platform/core/event.h"
#include "platform/net/network_component.h"

class Damagable : public engine::net::NetworkComponent {
 public:
  using OnDamaged = std::function<void(const DamageData&)>;

  engine::Event<const DamageData&> onDamaged;
  // Fire reaches this receiver (fire's player damage, flammable-only destruction).
  bool DamagedByFire = false;
  // The area damage of plate destruction skips this receiver.
  bool OnlyDirectDamage = true;
  bool IgnoreDestructionDamage = false;
  // The attacker of the last damage applied, and its record.
  engine::Ref<engine::net::NetworkObject> DamagedBy;
  DamageData LastDamageData;
  std::vector<engine::audio::ClipPtr> damageSound;

  // radius, force, colliderTag, dType
  ServerRpc<float, float, std::string, int32_t> NetDamage_ServerRpc{this, "NetDamage_ServerRpc",
                                                                    &Damagable::OnNetDamage, RpcCaller::Any};
  // index into damageSound, position
  ClientRpc<int32_t, engine::Vec3> PlayDamageSound_ClientRpc{this, "PlayDamageSound_ClientRpc",
                                                             &Damagable::OnPlayDamageSound};

  // Applies the record on this peer.
  void Damage(const DamageData& data);
  // Has the host apply damage to this object; nothing unless it is spawned.
  void NetDamage(float radius, float force, const std::string& colliderTag, int32_t dType);

  // The receiver's own object carries a player's avatar / a bot.
  bool IsPlayer() const;
  bool IsAi() const;

 private:
  void OnNetDamage(float radius, float force, const std::string& colliderTag, int32_t dType, const RpcContext& rpc);
  void OnPlayDamageSound(int32_t v, const engine::Vec3& pos);
};
