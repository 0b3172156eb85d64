#pragma once
// Camera: a perspective view from its object along its forward axis. It
// draws the layers in its culling mask, clears to the sky, a colour or only
// depth, and draws into its target texture when it has one (else the
// screen). Cameras draw in ascending `depth`; those with targets first.
#include <cstdint>
#include <memory>

#include "platform/core/math.h"
#include "platform/scene/component.h"

namespace engine::render {

class RenderTexture;

enum class CameraClearFlags { Skybox, SolidColor, Depth, Nothing };

struct Ray {
  Vec3 origin{0.f};
  Vec3 direction{0.f, 0.f, 1.f};
};

class Camera : public CloneableComponent<Camera> {
 public:
  float fieldOfView = 60.f;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000.f;
  uint32_t cullingMask = 0xFFFFFFFFu;
  CameraClearFlags clearFlags = CameraClearFlags::Skybox;
  Color backgroundColor{0.192f, 0.302f, 0.475f, 1.f};
  float depth = 0.f;
  std::shared_ptr<RenderTexture> targetTexture;

  // The first active camera tagged "MainCamera"; none when there is none.
  static Camera* main();

  bool Draws(int layer) const { return layer >= 0 && layer < 32 && (cullingMask >> layer) & 1u; }
  int pixelWidth() const;
  int pixelHeight() const;
  float aspect() const;
  // View (world to eye, GL's right-handed eye space) and projection matrices.
  Mat4 viewMatrix() const;
  Mat4 projectionMatrix() const;
  Mat4 viewProjectionMatrix() const { return projectionMatrix() * viewMatrix(); }

  // Screen pixels (y up) and the distance in front of the camera (negative behind it).
  Vec3 WorldToScreenPoint(const Vec3& world) const;
  Ray ScreenPointToRay(Vec2 screen) const;

  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace engine::render
