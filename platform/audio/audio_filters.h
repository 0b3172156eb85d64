#pragma once
// Filters shaping every sound of the AudioSource on the same object.
#include "platform/scene/component.h"

namespace engine::audio {

// Muffles: frequencies above the cutoff fade out (22000 Hz lets all through).
class AudioLowPassFilter : public CloneableComponent<AudioLowPassFilter> {
 public:
  float cutoffFrequency = 5000.f;  // Hz
};

// Overdrives: 0 is clean, 1 fully distorted.
class AudioDistortionFilter : public CloneableComponent<AudioDistortionFilter> {
 public:
  float distortionLevel = 0.5f;
};

}  // namespace engine::audio
