#pragma once
// DestroyTimer: removes its object `seconds` after it was added, or, with
// `Disable`, hides it and counts again once it is shown. A paused timer
// keeps counting but does not act, so an expired one acts on the first frame
// after Resume. On a networked object it counts on the host only: the host's
// destruction removes the object everywhere.
#include "platform/net/network_object.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"

class DestroyTimer : public engine::CloneableComponent<DestroyTimer> {
 public:
  // -1: the timer removes itself and the object stays.
  float seconds = 5.f;
  float elapsed = 0.f;
  bool Disable = false;
  // The object's network part, taken when it wakes.
  engine::Ref<engine::net::NetworkObject> no;
  bool paused = false;

  void Pause() { paused = true; }
  void Resume() { paused = false; }
  void ResetTimer() { elapsed = 0.f; }

  void Awake() override;
  void Update() override;

 private:
  bool hadNetworkObject_ = false;
};
