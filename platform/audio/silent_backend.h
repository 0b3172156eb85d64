#pragma once
// The output when no device is open (headless runs, CI, servers): nothing is
// heard, but voices last as long as their clips would, so game code that asks
// whether a sound still plays behaves as with a device.
#include <unordered_map>

#include "platform/audio/audio_backend.h"

namespace engine::audio {

class SilentBackend final : public AudioBackend {
 public:
  bool silent() const override { return true; }
  std::string Describe() const override { return "silent"; }
  VoiceId Start(const ClipPtr& clip, const VoiceParams& params) override;
  void Update(VoiceId voice, const VoiceParams& params) override;
  void Stop(VoiceId voice) override { voices_.erase(voice); }
  bool IsPlaying(VoiceId voice) override { return voices_.count(voice) > 0; }
  void SetListener(const Vec3&, const Vec3&, const Vec3&, float) override {}
  void Advance(float seconds) override;
  // Voices still sounding.
  size_t sounding() const { return voices_.size(); }

 private:
  struct Voice {
    float length = 0;  // seconds at pitch 1
    float played = 0;
    float pitch = 1;
    bool loop = false;
  };
  std::unordered_map<VoiceId, Voice> voices_;
  VoiceId next_ = 1;
};

}  // namespace engine::audio
