/*
 * Turns one part of the gizmo to a fixed local rotation picked by axis index; the angles are set
 * outright, so repeated calls do not add up.
 */
#include "world/building_handle.h"

#include "platform/core/log.h"

using namespace engine;

void BuildingHandle::ChangeRotateAxis(int32_t axis) {
  Vec3 euler;
  switch (axis) {
    case 0:
      euler = Vec3(-90.f, 0.f, 0.f);
      break;
    case 1:
      euler = Vec3(0.f, 90.f, 180.f);
      break;
    case 2:
      euler = Vec3(0.f);
      break;
    default:
      Log::Error(Str("No rotation axis ", axis));
      return;
  }
  if (SceneObject* ring = RotateAround.get()) ring->transform().SetLocalEulerAngles(euler);
}
