#pragma once
// The local player's first-person object of the game scenes, and the ladder
// it climbs.
#include "platform/core/math.h"

namespace engine {
class SceneObject;
}

namespace content {

// The body's capsule: the object's origin is its centre, so a spawn point
// holds the body this far above the floor it stands on (half the capsule,
// and a little room).
constexpr float kBodyHeight = 1.8f;
constexpr float kBodyRadius = 0.35f;
constexpr float kSpawnHeight = kBodyHeight * 0.5f + 0.1f;

// "Player" at the scene's first "Spawnpoint" (the origin when there is
// none): a network object with PlayerController, a rigid body that never
// turns or sleeps, the capsule on layer "Player", the first-person camera
// ("MainCamera", with the player's ears and its PlayerCameraControl) and hands, a flashlight and, beside
// it, the death camera "DeathCam" (both off), with the footstep and head-hit
// sounds from the packed assets; the weapon controller holding a fresh
// weapon catalogue with its view models under the hands, the inventory and
// the object grabbing.
engine::SceneObject* BuildLocalPlayer();

// A ladder on layer "Ladder": a box `size` wide (x), deep (z) and high (y),
// standing on `foot` and turned by `yaw` degrees, with rails and rungs on its
// front (-z) face.
engine::SceneObject* BuildLadder(engine::Vec3 foot, float yaw, engine::Vec3 size);

}  // namespace content
