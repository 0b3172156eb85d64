#pragma once
// Light: the directional sun (one casts shadows: RenderSettings::sun, or the
// first directional light) and point lights (up to eight nearest the camera
// light a draw; they cast no shadows).
#include "platform/core/math.h"
#include "platform/scene/component.h"

namespace engine::render {

enum class LightType { Directional, Point };
enum class LightShadows { None, Hard, Soft };

class Light : public CloneableComponent<Light> {
 public:
  LightType type = LightType::Directional;
  Color color = Color::White();
  float intensity = 1.f;
  float range = 10.f;  // point lights
  LightShadows shadows = LightShadows::None;
  float shadowStrength = 1.f;

  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace engine::render
