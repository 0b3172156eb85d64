/*
 * Waits out a delay, then fades the image and destroys its object.
 */
#include "shell/ui_fade_out.h"

#include "platform/core/time.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/image.h"

using namespace engine;

void UiFadeOut::Awake() {
  if (auto* image = GetComponent<ui::Image>()) c = image->color;
}

void UiFadeOut::Update() {
  if (elapsed <= TimeUntilFadeout) {
    elapsed += Time::deltaTime();
    return;
  }
  auto* image = GetComponent<ui::Image>();
  if (!image) return;
  const Color target(c.r, c.g, c.b, 0.f);
  image->color = Color::Lerp(image->color, target, Clamp01(LerpTime));
  // At the default share alpha shrinks to 0.95 of itself a frame, nearing 0 without reaching it;
  // from 1 it takes about 135 frames to pass this limit.
  if (image->color.a <= 0.001f) Destroy(&gameObject());
}
