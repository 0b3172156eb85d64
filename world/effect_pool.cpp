/*
 * At wake-up, a queue of inactive copies is filled for each effect template; a request then takes
 * the front copy, moves it to the back and activates it. Templates and queues share their index,
 * so a name found among the templates picks the queue.
 */
#include "world/effect_pool.h"

#include "platform/core/log.h"
#include "platform/scene/scene_object.h"

using namespace engine;

constinit thread_local Ref<EffectPool> EffectPool::instance;

namespace {
std::string_view EffectName(const Template& t) {
  std::string_view path = t.path;
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
}  // namespace

void EffectPool::Awake() {
  instance = this;
  pools.clear();
  for (const Template* effect : effects) {
    // Added even for a null template, so later pools keep their effect's index.
    pools.emplace_back();
    if (!effect) continue;
    // A budget of 5 gives 100 copies of DebrisHQ.
    const int copies = EffectName(*effect) == "DebrisHQ" ? effectBudget * 20 : effectBudget;
    for (int i = 0; i < copies; ++i) {
      SceneObject* copy = Instantiate(*effect);
      auto* system = copy->GetComponentInChildren<render::ParticleSystem>(true);
      copy->SetActive(false);
      if (system) pools.back().push_back(system);
    }
  }
}

render::ParticleSystem* EffectPool::getEffect(std::string_view fx) {
  if (effects.empty()) return nullptr;
  int index = -1;
  for (size_t i = 0; i < effects.size(); ++i)
    if (effects[i] && EffectName(*effects[i]) == fx) index = int(i);
  if (index < 0) {
    Log::Warning(Str("Effect ", fx, " was not found"));
    return nullptr;
  }
  if (size_t(index) >= pools.size()) return nullptr;
  auto& pool = pools[size_t(index)];
  // Copies destroyed from outside leave the pool.
  while (!pool.empty()) {
    Ref<render::ParticleSystem> next = pool.front();
    pool.erase(pool.begin());
    if (!next) continue;
    // With copies A, B, C, the fourth request returns A again, even if it still plays.
    pool.push_back(next);
    // The copy was deactivated whole; its effect may sit on a child of it.
    next->transform().root()->gameObject().SetActive(true);
    return next.get();
  }
  return nullptr;
}
