#pragma once
// AiTarget: marks what bots may see and aim at: every player's avatar, every
// bot and the defended Siege supply.
#include <vector>

#include "platform/core/math.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"

namespace engine {
class SceneObject;
}

class AiTarget : public engine::Component {
 public:
  // Every target on this peer, in creation order (a destroyed one reads as none until it is dropped).
  static constinit thread_local std::vector<engine::Ref<AiTarget>> targets;

  // Set with the template: true on a player's avatar.
  bool IsPlayer = false;
  // Where bots aim; none: the target's own position raised by 0.4.
  engine::Ref<engine::SceneObject> TargetPoint;

  engine::Vec3 GetPoint() const;

  void Awake() override;
  void OnDestroy() override;
};
