#pragma once
// PooledSoundPlayer: positional one-shots for the whole game (break sounds,
// damage sounds), played in turn on a ring of ready sources so that a burst
// of hits creates no objects. It sits on the scene's destruction manager,
// which makes its ring when it wakes.
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/core/math.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"

class PooledSoundPlayer : public engine::Component {
 public:
  // The player whose ring was made last on this peer.
  static constinit thread_local engine::Ref<PooledSoundPlayer> instance;

  // The ring of pooled positional sources; its first entry plays next.
  std::vector<engine::Ref<engine::audio::AudioSource>> audioSourcePool;

  // Makes a new ring of `size` sources under a new root object "Audio Sources".
  void MakeRing(int size);
  // Plays a one-shot at `position` on the next source of the ring.
  void PlayClipPooled(const engine::audio::ClipPtr& clip, const engine::Vec3& position, float volume, float minPitch,
                      float MaxPitch, float minDistance, float maxDistance);
};
