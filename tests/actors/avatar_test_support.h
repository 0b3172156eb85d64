#pragma once
// Finding players' avatars in tests.
#include <cstdint>

#include "actors/network_player.h"

namespace avatar_test {

// The avatar of `owner` on this peer, once spawned.
inline NetworkPlayer* AvatarOf(uint64_t owner) {
  for (const engine::Ref<NetworkPlayer>& p : NetworkPlayer::players)
    if (p && p->IsSpawned() && p->OwnerClientId() == owner) return p.get();
  return nullptr;
}

}  // namespace avatar_test
