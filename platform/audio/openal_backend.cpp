/*
 * Plays clips through an OpenAL device with one source per voice. Start finds or uploads the
 * clip's buffer, takes a source from the pool or generates one, and applies the parameters; Update
 * writes them again when they change, and Stop or MakeRoom hands the source back to the pool.
 * OpenAL calls act on the context current on the thread, so the entry points call Bind first and
 * the private helpers rely on that.
 */
#define AL_ALEXT_PROTOTYPES
#include "platform/audio/openal_backend.h"

#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"

namespace engine::audio {
namespace {
constexpr float kMaxGain = 16.f;  // OpenAL Soft's mixing limit (+24 dB)
// Counted in Advance calls, which come once per frame: about 10 seconds at 60 frames per second.
constexpr int kPurgeInterval = 600;
}  // namespace

std::unique_ptr<OpenAlBackend> OpenAlBackend::Open(const std::string& deviceName, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return nullptr;
  };
  ALCdevice* device = alcOpenDevice(deviceName.empty() ? nullptr : deviceName.c_str());
  if (!device)
    return fail(deviceName.empty() ? std::string("no default output device")
                                   : "output device \"" + deviceName + "\" did not open");
  // The ordinary current context is shared by the whole process, so backends on different threads
  // would replace each other's.
  if (!alcIsExtensionPresent(device, "ALC_EXT_thread_local_context")) {
    alcCloseDevice(device);
    return fail("OpenAL lacks per-thread contexts (ALC_EXT_thread_local_context)");
  }
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context) {
    alcCloseDevice(device);
    return fail("OpenAL context could not be created");
  }
  // From here on b owns the device and context, and its destructor closes them.
  std::unique_ptr<OpenAlBackend> b(new OpenAlBackend());
  b->device_ = device;
  b->context_ = context;
  b->Bind();
  const ALCchar* name = alcGetString(device, ALC_DEVICE_SPECIFIER);
  b->deviceName_ = name ? name : "?";
  ALCint mono = 0, stereo = 0;
  alcGetIntegerv(device, ALC_MONO_SOURCES, 1, &mono);
  alcGetIntegerv(device, ALC_STEREO_SOURCES, 1, &stereo);
  // For example, 255 mono and 1 stereo sources allow 256 voices; when the device reports none, the
  // default limit stays.
  if (mono + stereo > 0) b->maxVoices_ = size_t(mono + stereo);
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  alDopplerFactor(0.f);
  // Without this extension every source uses the inverse model set above, whatever its rolloff
  // mode.
  b->sourceDistanceModel_ = alIsExtensionPresent("AL_EXT_source_distance_model");
  if (b->sourceDistanceModel_) alEnable(AL_SOURCE_DISTANCE_MODEL);
  if (alcIsExtensionPresent(device, "ALC_EXT_EFX")) {
    // Clears any earlier error, so the check below judges only the filter and effect calls.
    alGetError();
    alGenFilters(1, &b->filter_);
    alFilteri(b->filter_, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    alGenEffects(1, &b->effect_);
    alEffecti(b->effect_, AL_EFFECT_TYPE, AL_EFFECT_DISTORTION);
    b->efx_ = alGetError() == AL_NO_ERROR;
  }
  if (!b->efx_) Log::Warning("audio: OpenAL has no EFX; low-pass and distortion filters are ignored");
  return b;
}

OpenAlBackend::~OpenAlBackend() {
  Bind();
  // Release puts each source into freeSources_, so one delete covers them all. Sources go before
  // buffers, because OpenAL refuses to delete a buffer that is still attached.
  for (auto& [id, v] : voices_) Release(v);
  voices_.clear();
  if (!freeSources_.empty()) alDeleteSources(ALsizei(freeSources_.size()), freeSources_.data());
  for (auto& [clip, b] : buffers_) alDeleteBuffers(1, &b.id);
  if (filter_) alDeleteFilters(1, &filter_);
  if (effect_) alDeleteEffects(1, &effect_);
  // A context must not be current when it is destroyed.
  alcSetThreadContext(nullptr);
  alcDestroyContext(context_);
  alcCloseDevice(device_);
}

std::string OpenAlBackend::Describe() const {
  return "OpenAL device \"" + deviceName_ + "\"";
}

void OpenAlBackend::Bind() const {
  if (alcGetThreadContext() != context_) alcSetThreadContext(context_);
}

// Gives the gain of a second-order low-pass at 5000 Hz, the frequency to which EFX applies its
// high-frequency gain. A cutoff of 5000 gives r = 1 and 1/sqrt(2), about 0.71; a cutoff of 22000
// gives about 0.999.
float OpenAlBackend::LowPassGainHF(float cutoff) {
  // Written as a negation so that NaN also lands here.
  if (!(cutoff > 0.f)) return 0.f;
  const float r = 5000.f / cutoff;
  return std::clamp(1.f / std::sqrt(1.f + r * r * r * r), 0.f, 1.f);
}

void OpenAlBackend::CheckError(const char* what) {
  // Reading the error also clears it, so this happens even after a warning was logged. warned_ is
  // shared with Start, so one warning silences the others.
  ALenum e = alGetError();
  if (e == AL_NO_ERROR || warned_) return;
  warned_ = true;
  Log::Warning(Str("audio: OpenAL error 0x", std::hex, e, std::dec, " in ", what));
}

ALuint OpenAlBackend::BufferOf(const ClipPtr& clip) {
  // Buffers are keyed by clip address, with a weak reference that tells whether the clip at that
  // address is still the one uploaded.
  auto it = buffers_.find(clip.get());
  if (it != buffers_.end()) {
    if (!it->second.clip.expired()) return it->second.id;
    // Another clip now lives at a freed clip's address.
    alDeleteBuffers(1, &it->second.id);
    buffers_.erase(it);
  }
  alGetError();
  ALuint id = 0;
  alGenBuffers(1, &id);
  const ALenum format = clip->channels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
  alBufferData(id, format, clip->data().data(), ALsizei(clip->data().size() * sizeof(int16_t)), clip->frequency());
  // A failed upload is not cached, so the next Start of this clip tries again.
  if (alGetError() != AL_NO_ERROR) {
    if (id) alDeleteBuffers(1, &id);
    Log::Warning(Str("audio: OpenAL refused the samples of \"", clip->name(), "\""));
    return 0;
  }
  buffers_[clip.get()] = Buffer{clip, id};
  return id;
}

void OpenAlBackend::PurgeBuffers() {
  for (auto it = buffers_.begin(); it != buffers_.end();) {
    if (it->second.clip.expired()) {
      alDeleteBuffers(1, &it->second.id);
      it = buffers_.erase(it);
    } else {
      ++it;
    }
  }
}

bool OpenAlBackend::MakeRoom() {
  // Ended voices first, then the oldest voice that does not loop.
  for (auto it = voices_.begin(); it != voices_.end();) {
    ALint state = 0;
    alGetSourcei(it->second.source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
      Release(it->second);
      it = voices_.erase(it);
    } else {
      ++it;
    }
  }
  // One ended voice is enough, and then no sounding voice is cut off.
  if (voices_.size() < maxVoices_) return true;
  auto oldest = voices_.end();
  // order grows with every Start, so the smallest is the oldest: among a looping 3 and plain 5 and
  // 8, voice 5 goes.
  for (auto it = voices_.begin(); it != voices_.end(); ++it)
    if (!it->second.params.loop && (oldest == voices_.end() || it->second.order < oldest->second.order)) oldest = it;
  if (oldest == voices_.end()) return false;
  // The owner is not told; its next Sync sees IsPlaying return false for the id and forgets it.
  Release(oldest->second);
  voices_.erase(oldest);
  return true;
}

VoiceId OpenAlBackend::Start(const ClipPtr& clip, const VoiceParams& params) {
  if (!clip) return 0;
  Bind();
  if (voices_.size() >= maxVoices_ && !MakeRoom()) {
    if (!warned_) Log::Warning("audio: every voice is taken by a looping sound; a sound was dropped");
    warned_ = true;
    return 0;
  }
  // Fetched before a source is taken, so a refused clip does not cost one.
  ALuint buffer = BufferOf(clip);
  if (!buffer) return 0;
  Voice v;
  alGetError();
  if (!freeSources_.empty()) {
    v.source = freeSources_.back();
    freeSources_.pop_back();
  } else {
    alGenSources(1, &v.source);
    if (alGetError() != AL_NO_ERROR) {
      if (!warned_) Log::Warning("audio: OpenAL has no more sources; a sound was dropped");
      warned_ = true;
      return 0;
    }
    // The default maximum gain is 1, which would flatten louder volumes. Pooled sources keep this
    // setting, so it is made only once.
    alSourcef(v.source, AL_MAX_GAIN, kMaxGain);
  }
  v.clip = clip;
  v.order = ++order_;
  alSourcei(v.source, AL_BUFFER, ALint(buffer));
  // Forced because a pooled source still carries its last voice's settings, even where params
  // equals the defaults in v.
  Apply(v, params, true);
  alSourcePlay(v.source);
  CheckError("starting a voice");
  VoiceId id = next_++;
  // 0 means no voice, so the counter skips it on wrapping.
  if (next_ == 0) next_ = 1;
  voices_.emplace(id, std::move(v));
  return id;
}

void OpenAlBackend::Apply(Voice& v, const VoiceParams& p, bool force) {
  if (!force && p == v.params) return;
  const ALuint s = v.source;
  if (p.spatial) {
    const Vec3 at = ToAl(p.position);
    alSourcei(s, AL_SOURCE_RELATIVE, AL_FALSE);
    alSource3f(s, AL_POSITION, at.x, at.y, at.z);
    // With a minimum of 1, the inverse model gives a gain of 1/4 at distance 4 and stops falling
    // at the maximum distance; the linear one reaches zero there.
    alSourcef(s, AL_REFERENCE_DISTANCE, p.minDistance);
    alSourcef(s, AL_MAX_DISTANCE, p.maxDistance);
    alSourcef(s, AL_ROLLOFF_FACTOR, 1.f);
    if (sourceDistanceModel_)
      alSourcei(s, AL_DISTANCE_MODEL,
                p.rolloff == AudioRolloffMode::Linear ? AL_LINEAR_DISTANCE_CLAMPED : AL_INVERSE_DISTANCE_CLAMPED);
  } else {
    // At the listener and without distance attenuation.
    alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(s, AL_POSITION, 0.f, 0.f, 0.f);
    alSourcef(s, AL_ROLLOFF_FACTOR, 0.f);
  }
  alSourcef(s, AL_GAIN, p.gain);
  alSourcef(s, AL_PITCH, p.pitch);
  alSourcei(s, AL_LOOPING, p.loop ? AL_TRUE : AL_FALSE);
  if (efx_ && (force || p.lowPassCutoff != v.params.lowPassCutoff || p.distortion != v.params.distortion))
    ApplyFilters(v, p);
  // Stored last, since the filter check above compares against the previous values.
  v.params = p;
}

// Splits the voice into a dry direct path and a distorted send through its own effect slot.
// Distortion 0.25 plays 0.75 dry and 0.25 distorted.
void OpenAlBackend::ApplyFilters(Voice& v, const VoiceParams& p) {
  const float hf = p.lowPassCutoff ? LowPassGainHF(*p.lowPassCutoff) : 1.f;
  const float wet = p.distortion ? std::clamp(*p.distortion, 0.f, 1.f) : 0.f;
  const float dry = 1.f - wet;
  if (hf < 1.f || dry < 1.f) {
    alFilterf(filter_, AL_LOWPASS_GAIN, dry);
    alFilterf(filter_, AL_LOWPASS_GAINHF, hf);
    // Attaching copies the filter's current settings, so the single filter_ object can be
    // rewritten for the send below and for other voices.
    alSourcei(v.source, AL_DIRECT_FILTER, ALint(filter_));
  } else {
    alSourcei(v.source, AL_DIRECT_FILTER, AL_FILTER_NULL);
  }
  if (p.distortion) {
    if (!v.slot) {
      alGetError();
      alGenAuxiliaryEffectSlots(1, &v.slot);
      if (alGetError() != AL_NO_ERROR) {
        // Kept at 0 so that a later filter change tries again and Release has no slot to delete.
        v.slot = 0;
        CheckError("allocating a distortion slot");
        return;
      }
    }
    alEffectf(effect_, AL_DISTORTION_EDGE, wet);
    alEffectf(effect_, AL_DISTORTION_GAIN, 1.f);
    alAuxiliaryEffectSloti(v.slot, AL_EFFECTSLOT_EFFECT, ALint(effect_));
    alAuxiliaryEffectSlotf(v.slot, AL_EFFECTSLOT_GAIN, wet);
    ALint send = AL_FILTER_NULL;
    // filter_ still holds the dry gain, which must go back to 1 here because the slot's gain
    // already sets the distorted level.
    if (hf < 1.f) {
      // The distorted part is muffled like the rest.
      alFilterf(filter_, AL_LOWPASS_GAIN, 1.f);
      alFilterf(filter_, AL_LOWPASS_GAINHF, hf);
      send = ALint(filter_);
    }
    alSource3i(v.source, AL_AUXILIARY_SEND_FILTER, ALint(v.slot), 0, send);
  } else if (v.slot) {
    // The send is disconnected first, because OpenAL refuses to delete a slot in use.
    alSource3i(v.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    alDeleteAuxiliaryEffectSlots(1, &v.slot);
    v.slot = 0;
  }
}

void OpenAlBackend::Update(VoiceId voice, const VoiceParams& params) {
  auto it = voices_.find(voice);
  // The voice may already be gone if MakeRoom gave its place away.
  if (it == voices_.end()) return;
  Bind();
  Apply(it->second, params, false);
}

void OpenAlBackend::Release(Voice& v) {
  // A playing source rejects a buffer change, so it stops first; detaching then lets the buffer be
  // deleted.
  alSourceStop(v.source);
  alSourcei(v.source, AL_BUFFER, 0);
  if (v.slot) {
    alSource3i(v.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    alDeleteAuxiliaryEffectSlots(1, &v.slot);
    v.slot = 0;
  }
  if (efx_) alSourcei(v.source, AL_DIRECT_FILTER, AL_FILTER_NULL);
  // With its source back in the pool the voice is unusable, so callers must erase it.
  freeSources_.push_back(v.source);
  v.source = 0;
  v.clip.reset();
}

void OpenAlBackend::Stop(VoiceId voice) {
  auto it = voices_.find(voice);
  if (it == voices_.end()) return;
  Bind();
  Release(it->second);
  voices_.erase(it);
}

bool OpenAlBackend::IsPlaying(VoiceId voice) {
  auto it = voices_.find(voice);
  if (it == voices_.end()) return false;
  Bind();
  ALint state = 0;
  alGetSourcei(it->second.source, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

void OpenAlBackend::SetListener(const Vec3& position, const Vec3& forward, const Vec3& up, float gain) {
  Bind();
  const Vec3 p = ToAl(position), f = ToAl(forward), u = ToAl(up);
  // OpenAL expects the forward vector first, then up, in one array.
  const ALfloat orientation[6] = {f.x, f.y, f.z, u.x, u.y, u.z};
  alListener3f(AL_POSITION, p.x, p.y, p.z);
  alListenerfv(AL_ORIENTATION, orientation);
  alListenerf(AL_GAIN, gain);
}

void OpenAlBackend::Advance(float /*seconds*/) {
  Bind();
  // Frees the buffers of clips that no longer exist; in between, BufferOf handles a reused address
  // itself.
  if (++framesSincePurge_ >= kPurgeInterval) {
    framesSincePurge_ = 0;
    PurgeBuffers();
  }
  // Picks up errors left by Update, Stop and SetListener, which do not check for themselves.
  CheckError("updating voices");
}

ALuint OpenAlBackend::SourceOf(VoiceId voice) const {
  auto it = voices_.find(voice);
  return it == voices_.end() ? 0 : it->second.source;
}

}  // namespace engine::audio
