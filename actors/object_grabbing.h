#pragma once
// ObjectGrabbing: the holder of an object the player has grabbed, on the
// player; the body lets go of it at death. Nothing grabs yet.
#include "platform/core/math.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"

namespace engine {
class SceneObject;
}

class ObjectGrabbing : public engine::Component {
 public:
  engine::Ref<engine::SceneObject> GrabbedObject;
  // "GrabJoint", made under the main camera when the object wakes (its object).
  engine::Ref<engine::SceneObject> grabJoint;
  engine::Vec3 grabOffset{0.f};  // not read

  void ReleaseHeldObject() { GrabbedObject.Reset(); }

  void Awake() override;
};
