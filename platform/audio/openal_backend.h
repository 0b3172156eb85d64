#pragma once
// OpenAL Soft output. Each peer opens its own device and context and makes the
// context current only on its own thread (ALC_EXT_thread_local_context), so
// peers of one process never share audio state. Low-pass and distortion go
// through EFX: the low-pass as a direct (and send) filter, the distortion as
// an effect slot per voice that mixes in the distorted signal.
#include <AL/al.h>
#include <AL/alc.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/audio/audio_backend.h"

namespace engine::audio {

class OpenAlBackend final : public AudioBackend {
 public:
  // Opens `deviceName` (empty: the default device). None, with `error` set,
  // when no device opens.
  static std::unique_ptr<OpenAlBackend> Open(const std::string& deviceName, std::string* error);
  ~OpenAlBackend() override;
  OpenAlBackend(const OpenAlBackend&) = delete;
  OpenAlBackend& operator=(const OpenAlBackend&) = delete;

  bool silent() const override { return false; }
  std::string Describe() const override;
  VoiceId Start(const ClipPtr& clip, const VoiceParams& params) override;
  void Update(VoiceId voice, const VoiceParams& params) override;
  void Stop(VoiceId voice) override;
  bool IsPlaying(VoiceId voice) override;
  void SetListener(const Vec3& position, const Vec3& forward, const Vec3& up, float gain) override;
  void Advance(float seconds) override;

  // The OpenAL source of a voice (0 when none), for tests that read it back.
  ALuint SourceOf(VoiceId voice) const;
  bool hasEfx() const { return efx_; }
  // Makes this device's context current on the calling thread.
  void Bind() const;

  // OpenAL's axes: right-handed, z toward the listener.
  static Vec3 ToAl(const Vec3& v) { return {v.x, v.y, -v.z}; }
  // EFX low-pass filters take the gain at 5 kHz; a second-order low-pass at
  // `cutoff` Hz has this gain there.
  static float LowPassGainHF(float cutoff);

 private:
  OpenAlBackend() = default;
  struct Voice {
    ALuint source = 0;
    ALuint slot = 0;
    ClipPtr clip;
    VoiceParams params;
    uint64_t order = 0;
  };
  struct Buffer {
    std::weak_ptr<const AudioClip> clip;
    ALuint id = 0;
  };
  ALuint BufferOf(const ClipPtr& clip);
  void Apply(Voice& v, const VoiceParams& p, bool force);
  void ApplyFilters(Voice& v, const VoiceParams& p);
  void Release(Voice& v);
  bool MakeRoom();
  void PurgeBuffers();
  void CheckError(const char* what);

  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  std::string deviceName_;
  bool efx_ = false;
  bool sourceDistanceModel_ = false;
  ALuint filter_ = 0;  // parameter templates, copied into sources and slots
  ALuint effect_ = 0;
  size_t maxVoices_ = 32;
  std::unordered_map<VoiceId, Voice> voices_;
  std::vector<ALuint> freeSources_;
  std::unordered_map<const AudioClip*, Buffer> buffers_;
  VoiceId next_ = 1;
  uint64_t order_ = 0;
  int framesSincePurge_ = 0;
  bool warned_ = false;
};

}  // namespace engine::audio
