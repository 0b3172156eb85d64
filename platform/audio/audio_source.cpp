/*
 * Turns a source's fields into voice parameters and keeps its backend voices in step with them.
 * Play and PlayOneShot both go through Start, which stores the voice id, records the sound and has
 * the audio system track the source. From then on the system calls Sync at the end of each frame
 * until nothing sounds. Id 0 stands for no voice, so idle() can tell without asking the backend.
 */
#include "platform/audio/audio_source.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/audio_filters.h"
#include "platform/audio/audio_system.h"
#include "platform/core/log.h"
#include "platform/scene/scene_object.h"

namespace engine::audio {
namespace {
// Game code computes these; a NaN must not reach the output.
float Finite(float v, float fallback) {
  // Infinity takes the fallback too: an infinite maxDistance becomes 500, not unlimited.
  return std::isfinite(v) ? v : fallback;
}
constexpr float kMaxPitch = 16.f;
}  // namespace

VoiceParams AudioSource::Params(float volumeScale) const {
  VoiceParams p;
  p.position = transform().position();
  // Bounded only from below, since gain above 1 amplifies: volume 2 with scale 0.5 gives 1.
  p.gain = mute ? 0.f : std::max(Finite(volume, 1.f), 0.f) * std::max(Finite(volumeScale, 1.f), 0.f);
  p.pitch = std::clamp(Finite(pitch, 1.f), 0.f, kMaxPitch);
  p.spatial = spatial;
  p.minDistance = std::max(Finite(minDistance, 1.f), 0.f);
  // Keeps the range from inverting: a minimum of 10 with a maximum of 5 gives 10 and 10.
  p.maxDistance = std::max(Finite(maxDistance, 500.f), p.minDistance);
  p.rolloff = rolloffMode;
  p.loop = loop;
  if (auto* f = GetComponent<AudioLowPassFilter>(); f && f->isActiveAndEnabled())
    p.lowPassCutoff = std::clamp(Finite(f->cutoffFrequency, 22000.f), 10.f, 22000.f);
  if (auto* f = GetComponent<AudioDistortionFilter>(); f && f->isActiveAndEnabled())
    p.distortion = std::clamp(Finite(f->distortionLevel, 0.f), 0.f, 1.f);
  return p;
}

bool AudioSource::Start(AudioSystem& system, const ClipPtr& c, float volumeScale, bool oneShot) {
  VoiceParams p = Params(volumeScale);
  if (oneShot) p.loop = false;
  VoiceId id = system.backend().Start(c, p);
  // A refused voice leaves nothing stored, recorded or tracked; PlayClipAtPoint detects this
  // through idle().
  if (!id) return false;
  if (oneShot) {
    playback_.oneShots.push_back({id, volumeScale});
  } else {
    playback_.main = id;
  }
  system.Record(*this, *c, p, oneShot);
  system.Track(*this);
  return true;
}

void AudioSource::Play() {
  if (!isActiveAndEnabled()) {
    Log::Warning("audio: \"" + name() + "\" cannot play: its audio source is disabled");
    return;
  }
  if (!clip) return;
  AudioSystem& system = AudioSystem::Get();
  // Only the main voice restarts; one-shots play on.
  if (playback_.main) system.backend().Stop(playback_.main);
  playback_.main = 0;
  Start(system, clip, 1.f, false);
}

void AudioSource::PlayOneShot(const ClipPtr& oneShot, float volumeScale) {
  if (!oneShot) {
    Log::Warning("audio: \"" + name() + "\" was asked to play a one-shot without a clip");
    return;
  }
  if (!isActiveAndEnabled()) {
    Log::Warning("audio: \"" + name() + "\" cannot play: its audio source is disabled");
    return;
  }
  Start(AudioSystem::Get(), oneShot, volumeScale, true);
}

void AudioSource::Stop() {
  if (playback_.idle()) return;
  if (auto* system = Runtime::Get().FindSystem<AudioSystem>()) {
    AudioBackend& b = system->backend();
    if (playback_.main) b.Stop(playback_.main);
    for (auto& v : playback_.oneShots) b.Stop(v.id);
  }
  // tracked stays set because the system's list still holds this source; the next end of frame
  // drops the entry and clears the flag.
  playback_.main = 0;
  playback_.oneShots.clear();
}

bool AudioSource::isPlaying() const {
  if (playback_.idle()) return false;
  auto* system = Runtime::Get().FindSystem<AudioSystem>();
  if (!system) return false;
  AudioBackend& b = system->backend();
  if (playback_.main && b.IsPlaying(playback_.main)) return true;
  return std::any_of(playback_.oneShots.begin(), playback_.oneShots.end(),
                     [&](const Playback::OneShot& v) { return b.IsPlaying(v.id); });
}

bool AudioSource::Sync(AudioSystem& system) {
  AudioBackend& b = system.backend();
  if (playback_.main && !b.IsPlaying(playback_.main)) {
    // An ended voice keeps its place in the backend until it is stopped.
    b.Stop(playback_.main);
    playback_.main = 0;
  }
  auto& shots = playback_.oneShots;
  shots.erase(std::remove_if(shots.begin(), shots.end(),
                             [&](const Playback::OneShot& v) {
                               if (b.IsPlaying(v.id)) return false;
                               b.Stop(v.id);
                               return true;
                             }),
              shots.end());
  if (playback_.idle()) return false;
  const VoiceParams p = Params(1.f);
  if (playback_.main) b.Update(playback_.main, p);
  for (auto& v : shots) {
    VoiceParams shot = p;
    // p was built with scale 1, so each one-shot multiplies in its own: volume 0.5 with scale 2
    // gives 1.
    shot.gain = p.gain * std::max(Finite(v.scale, 1.f), 0.f);
    shot.loop = false;
    b.Update(v.id, shot);
  }
  return true;
}

void AudioSource::OnEnable() {
  if (playOnAwake && clip) Play();
}

void AudioSource::PlayClipAtPoint(const ClipPtr& clip, const Vec3& position, float volume) {
  if (!clip) return;
  SceneObject* o = SceneObject::Create("One shot audio");
  o->transform().SetPosition(position);
  auto* s = o->AddComponent<AudioSource>();
  // Cleared before clip is set, so OnEnable never finds both and the Play call below is the only
  // start.
  s->playOnAwake = false;
  s->spatial = true;
  s->clip = clip;
  s->volume = volume;
  s->playback_.destroyWhenDone = true;
  s->Play();
  // Without a voice the source was never tracked, so OnEndOfFrame would not destroy the object.
  if (s->playback_.idle()) Destroy(o);
}

}  // namespace engine::audio
