#pragma once
// The output behind the audio system: OpenAL or the silent stand-in. A voice
// is one sounding clip; it lives until it ends or is stopped. Positions are
// in game axes (x right, y up, z forward); backends convert.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/audio/audio_clip.h"
#include "platform/core/math.h"

namespace engine::audio {

// Logarithmic: gain minDistance / distance, held beyond maxDistance.
// Linear: full gain at minDistance, silent at maxDistance.
enum class AudioRolloffMode { Logarithmic, Linear };

struct VoiceParams {
  Vec3 position{0.f};
  float gain = 1.f;  // above 1 amplifies
  float pitch = 1.f;
  bool spatial = false;  // false: heard the same everywhere
  float minDistance = 1.f;
  float maxDistance = 500.f;
  AudioRolloffMode rolloff = AudioRolloffMode::Logarithmic;
  bool loop = false;
  std::optional<float> lowPassCutoff;  // Hz
  std::optional<float> distortion;     // 0 clean to 1 fully distorted
  bool operator==(const VoiceParams&) const = default;
};

using VoiceId = uint32_t;  // 0 is none

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual bool silent() const = 0;
  // Which output this is, for the log.
  virtual std::string Describe() const = 0;
  // Starts a voice; 0 when it cannot sound.
  virtual VoiceId Start(const ClipPtr& clip, const VoiceParams& params) = 0;
  virtual void Update(VoiceId voice, const VoiceParams& params) = 0;
  // Stops and frees the voice; unknown voices are ignored.
  virtual void Stop(VoiceId voice) = 0;
  // False once the voice has ended, was stopped or taken for another sound.
  virtual bool IsPlaying(VoiceId voice) = 0;
  // `gain` is the master volume.
  virtual void SetListener(const Vec3& position, const Vec3& forward, const Vec3& up, float gain) = 0;
  // Once per frame, with the real time that passed.
  virtual void Advance(float /*seconds*/) {}
};

}  // namespace engine::audio
