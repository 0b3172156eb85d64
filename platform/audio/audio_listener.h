#pragma once
// AudioListener: the ears, usually on the camera. One is heard through; with
// several enabled the first created wins. The master volume is the peer's.
#include "platform/scene/component.h"

namespace engine::audio {

class AudioListener : public CloneableComponent<AudioListener> {
 public:
  // Master volume of the current peer, 0 to 1.
  static float volume();
  static void SetVolume(float volume);

  void OnEnable() override;
};

}  // namespace engine::audio
