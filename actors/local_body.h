#pragma once
// The local player's body as its networked avatar reaches it. The body
// (PlayerController) calls its avatar directly, so the avatar knows the body
// only by this face: the two classes would otherwise include each other.
#include <vector>

#include "common/damage_data.h"
#include "platform/audio/audio_clip.h"
#include "platform/scene/component.h"

class Damagable;
namespace engine {
class Transform;
}

class LocalBody {
 public:
  // The body at this device, or none.
  static LocalBody* Get() { return dynamic_cast<LocalBody*>(current_.get()); }

  // Where the body stands; the owned avatar follows it every frame.
  virtual engine::Transform& BodyTransform() = 0;
  // The clips every avatar's footsteps draw from on this peer.
  virtual const std::vector<engine::audio::ClipPtr>& FootstepClips(bool grass) const = 0;
  // Takes damage from this receiver only (the owned avatar's), once however often told.
  virtual void ListenTo(Damagable* receiver) = 0;
  virtual void Damage(const DamageData& data) = 0;
  virtual void OnDeath(bool silent) = 0;
  virtual void Respawn() = 0;

 protected:
  LocalBody() = default;
  ~LocalBody() = default;
  static void SetCurrent(engine::Component* body) { current_ = body; }
  static bool IsCurrent(const engine::Component* body) { return current_.get() == body; }

 private:
  static inline constinit thread_local engine::Ref<engine::Component> current_;
};
