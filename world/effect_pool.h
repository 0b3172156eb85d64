#pragma once
// EffectPool: ready, inactive copies of particle effects, handed out in turn
// (the least recently handed out first), so destruction creates no effect
// while it plays. One per game scene.
#include <string_view>
#include <vector>

#include "platform/render/particle_system.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/scene/resources.h"

class EffectPool : public engine::Component {
 public:
  static constinit thread_local engine::Ref<EffectPool> instance;

  // Ready copies per effect ("DebrisHQ" gets twenty times as many).
  int effectBudget = 5;
  // The effect templates, named by their objects' names ("Debris", "DebrisHQ", ...).
  std::vector<const engine::Template*> effects;
  // One pool per entry of `effects`, same order; made when the object wakes.
  std::vector<std::vector<engine::Ref<engine::render::ParticleSystem>>> pools;

  // An active pooled copy of the effect named `fx` (the last entry of that
  // name), or none when there is no such effect or its pool is empty.
  engine::render::ParticleSystem* getEffect(std::string_view fx);

  void Awake() override;
};
