#pragma once
// AudioSystem: one peer's audio output, its clip cache, master volume and
// listener choice. At the end of every frame it moves the listener and the
// sounding sources to their transforms and drops voices that ended.
//
// The output opens on first use: OpenAL's default device, or the silent
// backend when the peer is headless or no device opens. The silent backend
// records every sound that starts (what, where, how loud), so tests can
// assert on sound:
//   auto& played = audio::AudioSystem::Get().played();
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/audio/audio_backend.h"
#include "platform/scene/object.h"
#include "platform/scene/runtime.h"

namespace engine::audio {

class AudioSource;
class AudioListener;

// One sound that started on the silent backend.
struct PlayedSound {
  std::string clip;    // the clip's name
  std::string source;  // the name of the source's scene object
  Vec3 position{0.f};  // world position, game axes
  float volume = 1.f;  // source volume x one-shot scale (0 when muted); may exceed 1
  float pitch = 1.f;
  float minDistance = 1.f;
  float maxDistance = 500.f;
  bool spatial = false;
  bool loop = false;
  bool oneShot = false;
  int frame = 0;
};

enum class AudioOutput {
  Auto,    // a device unless the peer is headless
  Device,  // OpenAL; the silent backend when no device opens
  Silent,
};

class AudioSystem final : public Subsystem {
 public:
  // The oldest records go beyond this many.
  static constexpr size_t kMaxRecorded = 4096;

  // The current peer's audio system.
  static AudioSystem& Get();

  // Chooses the output now (stopping whatever sounds). `deviceName` picks an
  // OpenAL device; empty is the default one. Returns whether the requested
  // output is the one in use.
  bool Open(AudioOutput output, const std::string& deviceName = {});
  // The output in use, opened on first call.
  AudioBackend& backend();
  bool silent() { return backend().silent(); }

  // Sounds started on the silent backend, oldest first.
  const std::deque<PlayedSound>& played() const { return played_; }
  void ClearPlayed() { played_.clear(); }

  // Master volume in [0, 1].
  float masterVolume() const { return masterVolume_; }
  void SetMasterVolume(float volume);

  // A packed asset ("sounds/gunshot_pistol.wav"), loaded once per peer.
  // Logs an error (once) and returns none when it cannot be loaded.
  ClipPtr LoadClip(const std::string& assetPath);

  // Used by the components.
  void Track(AudioSource& source);
  void AddListener(AudioListener& listener);
  void Record(const AudioSource& source, const AudioClip& clip, const VoiceParams& params, bool oneShot);

  void OnEndOfFrame() override;

 private:
  AudioListener* CurrentListener();

  std::unique_ptr<AudioBackend> backend_;
  bool recording_ = false;
  std::deque<PlayedSound> played_;
  float masterVolume_ = 1.f;
  std::unordered_map<std::string, ClipPtr> clips_;
  std::vector<Ref<AudioSource>> sounding_;
  std::vector<Ref<AudioListener>> listeners_;
  bool warnedListeners_ = false;
};

}  // namespace engine::audio
