#pragma once
// UiFadeOut: after a while, fades the image of its object away and then
// destroys the object (the weapon strip's entries beside the one in hands).
#include "platform/core/math.h"
#include "platform/scene/component.h"

class UiFadeOut : public engine::Component {
 public:
  float TimeUntilFadeout = 1.f;
  // The share of the way to transparent covered each frame.
  float LerpTime = 0.05f;
  float elapsed = 0.f;
  // The image's colour when the object woke.
  engine::Color c{1.f, 1.f, 1.f, 1.f};

  void Awake() override;
  void Update() override;
};
