/*
 * Models playback by time alone: Start stores the clip's length, and Advance adds pitch-scaled
 * seconds until a non-looping voice has used it up and is erased.
 */
#include "platform/audio/silent_backend.h"

namespace engine::audio {

VoiceId SilentBackend::Start(const ClipPtr& clip, const VoiceParams& params) {
  if (!clip) return 0;
  VoiceId id = next_++;
  // Zero means no voice was started, so the wrapped counter skips it.
  if (next_ == 0) next_ = 1;
  voices_[id] = Voice{clip->length(), 0.f, params.pitch, params.loop};
  return id;
}

void SilentBackend::Update(VoiceId voice, const VoiceParams& params) {
  auto it = voices_.find(voice);
  if (it == voices_.end()) return;
  it->second.pitch = params.pitch;
  it->second.loop = params.loop;
}

void SilentBackend::Advance(float seconds) {
  for (auto it = voices_.begin(); it != voices_.end();) {
    Voice& v = it->second;
    v.played += seconds * v.pitch;
    if (!v.loop && v.played >= v.length) {
      it = voices_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace engine::audio
