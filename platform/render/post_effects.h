#pragma once
// Post effects, applied to what the screen cameras draw while their
// component is active and enabled and QualitySettings::postProcessing is on
// (the first active one of each kind counts).
#include "platform/scene/component.h"

namespace engine::render {

// Colour adjustment: saturation from -100 (grey) through 0 (unchanged) to 100.
class ColorAdjustments : public CloneableComponent<ColorAdjustments> {
 public:
  float saturation = 0.f;
  void OnEnable() override;
  void OnDisable() override;
};

// Bloom: what is brighter than the threshold glows.
class Bloom : public CloneableComponent<Bloom> {
 public:
  float intensity = 1.f;
  float threshold = 0.9f;
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace engine::render
