#pragma once
// BuildingHandle: the small gizmo that follows the building tool's ghost and
// shows about which axis the build menu's rotate buttons turn it.
#include <cstdint>

#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/scene/scene_object.h"

class BuildingHandle : public engine::Component {
 public:
  // The part of the gizmo turned to show the axis.
  engine::Ref<engine::SceneObject> RotateAround;

  // 0, 1 and 2 (the menu's y, x and z); any other value is logged and changes nothing.
  void ChangeRotateAxis(int32_t axis);
};
