/*
 * Plays positional one-shots on a fixed set of audio sources used in rotation. MakeRing has to run
 * first: until then the ring is empty and PlayClipPooled returns without a sound.
 */
#include "world/pooled_sound_player.h"

#include "platform/core/random.h"
#include "platform/scene/scene_object.h"

using namespace engine;

constinit thread_local Ref<PooledSoundPlayer> PooledSoundPlayer::instance;

void PooledSoundPlayer::MakeRing(int size) {
  instance = this;
  SceneObject* ring = SceneObject::Create("Audio Sources");
  audioSourcePool.clear();
  for (int i = 0; i < size; ++i) {
    SceneObject* o = SceneObject::Create("AudioSource", ring);
    auto* source = o->AddComponent<audio::AudioSource>();
    source->playOnAwake = false;
    source->spatial = true;
    source->maxDistance = 10.f;
    audioSourcePool.push_back(source);
  }
}

void PooledSoundPlayer::PlayClipPooled(const audio::ClipPtr& clip, const Vec3& position, float volume, float minPitch,
                                       float MaxPitch, float minDistance, float maxDistance) {
  if (!clip) return;
  // Sources destroyed from outside leave the ring.
  while (!audioSourcePool.empty() && !audioSourcePool.front()) audioSourcePool.erase(audioSourcePool.begin());
  if (audioSourcePool.empty()) return;
  // Copied out before the erase, which would leave a reference to the front entry dangling. Moving
  // it to the back makes the longest unused source the next one.
  Ref<audio::AudioSource> source = audioSourcePool.front();
  audioSourcePool.erase(audioSourcePool.begin());
  audioSourcePool.push_back(source);
  source->transform().SetPosition(position);
  source->minDistance = minDistance;
  source->maxDistance = maxDistance;
  // Drawn anew for each call, so repeats of one clip can differ in pitch.
  source->pitch = Random::Range(minPitch, MaxPitch);
  source->PlayOneShot(clip, volume);
}
