#pragma once
// The look of the peer's world (ambient light, fog, sky, the sun) and its
// quality controls. One of each per peer; they start at these defaults.
#include <memory>

#include "platform/core/math.h"
#include "platform/scene/object.h"

namespace engine::render {

class Light;
class Material;

enum class FogMode { Linear, Exponential, ExponentialSquared };

struct RenderSettings {
  Color ambientLight{0.212f, 0.227f, 0.259f, 1.f};
  float ambientIntensity = 1.f;
  bool fog = false;
  Color fogColor{0.5f, 0.5f, 0.5f, 1.f};
  FogMode fogMode = FogMode::ExponentialSquared;
  float fogDensity = 0.01f;
  float fogStartDistance = 0.f;
  float fogEndDistance = 300.f;
  // Drawn by cameras that clear to the sky; none: a plain gradient sky.
  std::shared_ptr<Material> skybox;
  // The light that casts the scene's shadows; none: the first directional light.
  Ref<Light> sun;
  float reflectionIntensity = 1.f;

  static RenderSettings& Current();
};

enum class AntiAliasing { None, FXAA, MSAA };

struct QualitySettings {
  // Mip levels dropped from every mipmapped texture (0: full resolution).
  int masterTextureLimit = 0;
  // Multiplies the screen height of level-of-detail groups (higher keeps detail longer).
  float lodBias = 1.f;
  AntiAliasing antiAliasing = AntiAliasing::None;
  int msaaSamples = 4;
  // Post effects (colour adjustments, bloom) are applied at all.
  bool postProcessing = true;
  // How far from the camera shadows are drawn.
  float shadowDistance = 60.f;
  int shadowResolution = 2048;
  // Vertical synchronisation: 0 off, otherwise on. The window follows it.
  int vSyncCount = 0;

  static QualitySettings& Current();
};

}  // namespace engine::render
