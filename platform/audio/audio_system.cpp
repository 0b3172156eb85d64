/*
 * Owns the peer's output and drives it once per frame: it places the listener, syncs the sounding
 * sources, destroys finished temporary objects and then advances the backend. Sources enter the
 * list through Track when a voice starts and leave it once Sync reports silence. Sources and
 * listeners are held as Refs that can turn null, so every walk checks or prunes them.
 */
#include "platform/audio/audio_system.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/audio_listener.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/openal_backend.h"
#include "platform/audio/silent_backend.h"
#include "platform/core/confined_path.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/storage/data_folder.h"

namespace engine::audio {

AudioSystem& AudioSystem::Get() {
  return Runtime::Get().System<AudioSystem>();
}

bool AudioSystem::Open(AudioOutput output, const std::string& deviceName) {
  // Voice ids mean something only to the backend that issued them, so sources drop theirs while
  // the old one still exists; a kept id could match an unrelated voice in the new backend.
  for (auto& ref : sounding_) {
    if (AudioSource* s = ref.get()) {
      s->Stop();
      s->playback_.tracked = false;
    }
  }
  sounding_.clear();
  backend_.reset();

  // Auto is resolved first, so a device that fails to open returns false for Auto as well.
  if (output == AudioOutput::Auto) output = Runtime::Get().headless() ? AudioOutput::Silent : AudioOutput::Device;
  bool ok = true;
  if (output == AudioOutput::Device) {
    std::string error;
    backend_ = OpenAlBackend::Open(deviceName, &error);
    if (backend_) {
      Log::Info("audio: " + backend_->Describe());
    } else {
      Log::Warning("audio: " + error + "; sounds are silent");
      ok = false;
    }
  }
  if (!backend_) backend_ = std::make_unique<SilentBackend>();
  // Follows the backend actually opened, so the silent fallback records too.
  recording_ = backend_->silent();
  if (AudioListener* l = CurrentListener()) {
    Transform& t = l->transform();
    backend_->SetListener(t.position(), t.forward(), t.up(), masterVolume_);
  } else {
    backend_->SetListener(Vec3(0.f), kVecForward, kVecUp, masterVolume_);
  }
  return ok;
}

AudioBackend& AudioSystem::backend() {
  if (!backend_) Open(AudioOutput::Auto);
  return *backend_;
}

void AudioSystem::SetMasterVolume(float volume) {
  if (!std::isfinite(volume)) {
    Log::Warning("audio: master volume is not a number; kept at " + std::to_string(masterVolume_));
    return;
  }
  // Reaches the backend with the next SetListener call, normally at the end of the frame.
  masterVolume_ = std::clamp(volume, 0.f, 1.f);
}

ClipPtr AudioSystem::LoadClip(const std::string& assetPath) {
  if (auto it = clips_.find(assetPath); it != clips_.end()) return it->second;
  std::string error;
  ClipPtr clip;
  if (auto path = ConfinedPath::Relative(storage::Assets::Root(), assetPath, &error)) {
    clip = AudioClip::LoadFile(*path, &error);
  } else {
    error = "sound \"" + assetPath + "\": " + error;
  }
  if (!clip) Log::Error("audio: " + error);
  // A failed load is cached as a null clip, so later calls neither touch the disk nor log again.
  clips_.emplace(assetPath, clip);
  return clip;
}

void AudioSystem::Track(AudioSource& source) {
  // The flag keeps a source with several voices from being listed, and synced, more than once.
  if (source.playback_.tracked) return;
  source.playback_.tracked = true;
  sounding_.emplace_back(&source);
}

void AudioSystem::AddListener(AudioListener& listener) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [](auto& l) { return !l; }), listeners_.end());
  for (auto& l : listeners_)
    if (l.get() == &listener) return;
  listeners_.emplace_back(&listener);
}

AudioListener* AudioSystem::CurrentListener() {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [](auto& l) { return !l; }), listeners_.end());
  AudioListener* first = nullptr;
  int enabled = 0;
  for (auto& ref : listeners_) {
    AudioListener* l = ref.get();
    if (!l->isActiveAndEnabled()) continue;
    ++enabled;
    // Comparing creation order makes the choice independent of the order in which listeners were
    // enabled.
    if (!first || l->creationSequence() < first->creationSequence()) first = l;
  }
  if (enabled > 1 && !warnedListeners_)
    Log::Warning(Str("audio: ", enabled, " audio listeners are enabled; \"", first->name(), "\" is heard through"));
  // Warns once per overlap instead of every frame; dropping to one listener or none arms the
  // warning again.
  warnedListeners_ = enabled > 1;
  return first;
}

void AudioSystem::Record(const AudioSource& source, const AudioClip& clip, const VoiceParams& p, bool oneShot) {
  if (!recording_) return;
  if (played_.size() >= kMaxRecorded) played_.pop_front();
  played_.push_back(PlayedSound{clip.name(), source.name(), p.position, p.gain, p.pitch, p.minDistance, p.maxDistance,
                                p.spatial, p.loop, oneShot, Time::frameCount()});
}

void AudioSystem::OnEndOfFrame() {
  if (!backend_) return;  // nothing has sounded yet
  if (AudioListener* l = CurrentListener()) {
    Transform& t = l->transform();
    backend_->SetListener(t.position(), t.forward(), t.up(), masterVolume_);
  } else {
    backend_->SetListener(Vec3(0.f), kVecForward, kVecUp, masterVolume_);
  }
  // Destroyed only after the walk, so nothing that destruction triggers can change sounding_
  // during it.
  std::vector<Ref<SceneObject>> finished;
  // Compacts the list in place: from A, null, B and an ended C, A and B move to the front and the
  // rest is erased.
  auto keep = sounding_.begin();
  for (auto it = sounding_.begin(); it != sounding_.end(); ++it) {
    AudioSource* s = it->get();
    if (!s) continue;
    if (s->Sync(*this)) {
      *keep++ = *it;
      continue;
    }
    // Lets Track list the source again when it next plays.
    s->playback_.tracked = false;
    if (s->playback_.destroyWhenDone) finished.emplace_back(&s->gameObject());
  }
  sounding_.erase(keep, sounding_.end());
  for (auto& o : finished)
    if (o) Destroy(o.get());
  backend_->Advance(Time::unscaledDeltaTime());
}

}  // namespace engine::audio
