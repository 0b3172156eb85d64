#pragma once
// AudioSource: plays clips from its scene object's position. `Play` sounds
// `clip` (restarting it); `PlayOneShot` adds a sound on top that follows the
// source's later volume, pitch and position changes until it ends. A
// low-pass or distortion filter on the same object shapes every sound of the
// source. Disabling or destroying the source stops its sounds.
#include <vector>

#include "platform/audio/audio_backend.h"
#include "platform/scene/component.h"

namespace engine::audio {

class AudioSystem;

class AudioSource : public CloneableComponent<AudioSource> {
 public:
  ClipPtr clip;
  float volume = 1.f;  // above 1 amplifies
  float pitch = 1.f;
  bool loop = false;
  // Plays `clip` whenever the source becomes enabled.
  bool playOnAwake = true;
  bool mute = false;
  // False: heard the same wherever it is (interface sounds, one's own
  // weapon); true: positional, fading with distance.
  bool spatial = false;
  float minDistance = 1.f;
  float maxDistance = 500.f;
  AudioRolloffMode rolloffMode = AudioRolloffMode::Logarithmic;

  void Play();
  void Stop();
  void PlayOneShot(const ClipPtr& oneShot, float volumeScale = 1.f);
  // Whether `clip` or any one-shot still sounds.
  bool isPlaying() const;

  // Plays `clip` once at `position` from a temporary positional source that
  // goes away when the sound ends.
  static void PlayClipAtPoint(const ClipPtr& clip, const Vec3& position, float volume = 1.f);

  void OnEnable() override;
  void OnDisable() override { Stop(); }
  void OnRemoved() override { Stop(); }

 private:
  friend class AudioSystem;
  VoiceParams Params(float volumeScale) const;
  bool Start(AudioSystem& system, const ClipPtr& c, float volumeScale, bool oneShot);
  // Applies the fields to every voice and forgets ended ones; false once
  // nothing sounds.
  bool Sync(AudioSystem& system);

  // What sounds belongs to this source only: a copy starts silent.
  struct Playback {
    struct OneShot {
      VoiceId id;
      float scale;
    };
    VoiceId main = 0;
    std::vector<OneShot> oneShots;
    bool tracked = false;  // in the audio system's list of sounding sources
    bool destroyWhenDone = false;
    Playback() = default;
    Playback(const Playback&) {}
    Playback& operator=(const Playback&) { return *this; }
    bool idle() const { return main == 0 && oneShots.empty(); }
  };
  Playback playback_;
};

}  // namespace engine::audio
