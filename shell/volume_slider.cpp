/*
 * Keeps the stored volume, the slider and the audio listener in agreement. Reading and writing
 * both limit the value to 0 to 1, so a damaged preference or an odd slider value does not reach
 * the listener.
 */
#include "shell/volume_slider.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/audio_listener.h"
#include "platform/scene/scene_object.h"
#include "platform/storage/prefs.h"
#include "platform/ui/slider.h"

float VolumeSlider::StoredVolume() {
  const float volume = engine::storage::Prefs::GetFloat("Volume", 1.f);
  // Clamping lets a NaN through, since its comparisons are false, so finiteness is tested first.
  return std::isfinite(volume) ? std::clamp(volume, 0.f, 1.f) : 1.f;
}

void VolumeSlider::UpdateVolume(float volume) {
  volume = std::isfinite(volume) ? std::clamp(volume, 0.f, 1.f) : 1.f;
  engine::storage::Prefs::SetFloat("Volume", volume);
  engine::audio::AudioListener::SetVolume(volume);
}

void VolumeSlider::Awake() {
  auto* slider = GetComponentInChildren<engine::ui::Slider>(true);
  if (!slider) return;
  // Only the player's moves store: the settings screen has applied the stored volume already.
  slider->SetValue(StoredVolume(), false);
  engine::Ref<VolumeSlider> self(this);
  slider->onValueChanged.Subscribe([self] { return bool(self); }, [self](float volume) { self->UpdateVolume(volume); });
}
