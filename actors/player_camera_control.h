#pragma once
// PlayerCameraControl: the first-person view of the local player. It sits on
// the eyes' camera, a child of the body: the camera takes the pitch and the
// roll, the body the yaw. The look finger (and the mouse while Left Shift is
// held) turns the view; weapon recoil kicks it and springs back, each shot
// rolls it a little; with the player's aim assist on it is pulled toward the
// bot nearest the screen centre; nearby explosions shake it. While the
// player is dead the same angles turn the death camera instead.
#include <vector>

#include "platform/core/math.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/scene/routine.h"

namespace engine {
class SceneObject;
}
namespace engine::render {
class Camera;
}

class DeathCamLook;

class PlayerCameraControl : public engine::Component {
 public:
  // The first camera control to wake while this reads none.
  static constinit thread_local engine::Ref<PlayerCameraControl> instance;

  // The camera on the same object.
  engine::Ref<engine::render::Camera> cam;
  // Mouse look factor.
  float sensitivity = 10.f;
  // View angles in degrees: x pitch within [-90, 90], y yaw, z (set by the aim assist).
  // Taken from the rig when it wakes.
  engine::Vec3 rot{0.f};
  // Where the recoil spring is pulled to, and the recoil applied now (x pitch, y yaw).
  engine::Vec2 TargetRecoil{0.f};
  engine::Vec2 Recoil{0.f};
  // Per second: how fast TargetRecoil returns to rest, and how fast Recoil follows it.
  float RecoilReturnSpeed = 1.f;
  float RecoilSnap = 1.f;
  // Recoil is divided by this every frame while the aim assist holds a target.
  float MobileAimAssistMultiplier = 4.f;
  // Outer and inner radius of the assist, in pixels of a 1280 x 768 reference screen.
  float AimAssistRadius = 0.5f;
  float AimAssistDeathZoneRadius = 0.5f;
  // Radians per second of the assist's pull.
  float AimAssistSpeed = 0.5f;
  // Metres; bots farther away are not assisted.
  float AimAssistRange = 50.f;
  // The camera's resting local position, taken when it wakes.
  engine::Vec3 camPos{0.f};
  // Per second: how fast the roll returns to 0.
  float ZSnap = 2.f;
  // The roll now, degrees.
  float Z = 0.f;
  // The assist holds a target.
  bool AssistLock = false;
  // The last assist target and its distance from the screen centre in reference pixels.
  engine::Vec3 point{0.f};
  float distance = 0.f;

  // At each shot: recoil x pitch, y yaw, z the largest roll either way.
  static void ApplyRecoil(engine::Vec3 recoil);
  // A routine for the caller to run: the view shakes by up to `force` metres for
  // `duratioin` seconds. It stops with its owner, and the view goes back to rest then.
  engine::Routine ShakeCamera(float duratioin, float force);
  // The aim points of the bots within range that nothing hides from the camera.
  std::vector<engine::Vec3> GetAimAssistPoints() const;
  // The pitch of an engine angle (0 to 360) made signed.
  static engine::Vec3 eulerConvert(engine::Vec3 angles);

  void Awake() override;
  void Update() override;
  void LateUpdate() override;

 private:
  friend class DeathCamLook;
  static engine::Routine Shake(engine::Ref<PlayerCameraControl> control, float duration, float force);

  // Recoil, look and assist, once a frame however many hooks ask.
  void Frame();
  void Look();
  void Assist(bool alive, float dt);
  // The body switches this object off at death; the death camera runs the look meanwhile.
  void DriveDeathCamera();

  // The camera's own local yaw, taken when it wakes: read back from the
  // rotation it would be undefined at a pitch of ±90.
  float ownYaw_ = 0.f;
  int lastFrame_ = -1;
  engine::Ref<DeathCamLook> deathLook_;
  // The offset a live shake set, and the frame it set it in.
  engine::Vec3 shake_{0.f};
  int shakeFrame_ = -1;
};

// On the death camera: runs its camera control's frame while the player is
// dead and the control's own object is off.
class DeathCamLook : public engine::Component {
 public:
  engine::Ref<PlayerCameraControl> control;

  void Update() override;
};
