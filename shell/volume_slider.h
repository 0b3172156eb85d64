#pragma once
// VolumeSlider: the master volume, on a slider among the object's children.
// The slider shows the stored volume; moving it stores and applies the new one.
#include "platform/scene/component.h"

class VolumeSlider : public engine::Component {
 public:
  // The stored "Volume" (1 when none) kept to 0 to 1; a value that is not a number plays at 1.
  static float StoredVolume();

  // Bound to the slider's change event.
  void UpdateVolume(float volume);

  void Awake() override;
};
