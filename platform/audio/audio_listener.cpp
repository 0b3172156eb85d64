/*
 * Forwards the listener's static volume calls and its enabling to the current peer's audio system,
 * which holds the state.
 */
#include "platform/audio/audio_listener.h"

#include "platform/audio/audio_system.h"

namespace engine::audio {

float AudioListener::volume() {
  return AudioSystem::Get().masterVolume();
}
void AudioListener::SetVolume(float volume) {
  AudioSystem::Get().SetMasterVolume(volume);
}
void AudioListener::OnEnable() {
  AudioSystem::Get().AddListener(*this);
}

}  // namespace engine::audio
