/*
 * Keeps the shared list of targets in step with the components' lifetime and supplies the world
 * point to aim at.
 */
#include "modes/ai_target.h"

#include <algorithm>

#include "platform/scene/scene_object.h"

using namespace engine;

constinit thread_local std::vector<Ref<AiTarget>> AiTarget::targets;

Vec3 AiTarget::GetPoint() const {
  if (SceneObject* point = TargetPoint.get()) return point->transform().position();
  return transform().position() + Vec3(0.f, 0.4f, 0.f);
}

void AiTarget::Awake() {
  targets.emplace_back(this);
}

void AiTarget::OnDestroy() {
  // Expired references are dropped along with this one.
  std::erase_if(targets, [this](const Ref<AiTarget>& t) { return !t || t.get() == this; });
}
