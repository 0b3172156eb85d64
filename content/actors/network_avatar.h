#pragma once
// The player template "Network/Player": every connected client's avatar.
#include <string>

#include "platform/core/math.h"

namespace engine {
class SceneObject;
}
namespace engine::render {
class ParticleSystem;
}

namespace content {

inline constexpr const char* kPlayerTemplatePath = "Network/Player";

// On layer "NetPlayer": a network object with an owner-authoritative
// transform sync, NetworkPlayer, a direct-damage-only receiver with the body
// impact sound, the humanoid figure as its first child (its Spine bone takes
// the pitch), one model per entry of the avatar weapon table in the right
// hand, a world-space name plate, the effects, an audio source and the
// third-person flashlight (off), and the chest as bots' target.
void BuildNetworkAvatar(engine::SceneObject& root);

// Registers the template, with the catalogue's weapons in the avatar weapon table.
void InstallNetworkAvatar();

}  // namespace content
