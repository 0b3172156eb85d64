/*
 * Measures how tall a group looks to a camera and picks the level from that. RecalculateBounds
 * stores the centre and size in local units, and ScreenRelativeHeight applies the object's present
 * transform to them, so a moved or scaled group needs no new bounds.
 */
#include "platform/render/lod_group.h"

#include <cmath>

#include "platform/render/camera.h"
#include "platform/render/render_settings.h"
#include "platform/render/render_world.h"
#include "platform/render/renderer.h"
#include "platform/scene/scene_object.h"

namespace engine::render {
namespace {
float MaxAbs(const Vec3& v) {
  return std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
}
}  // namespace

void LODGroup::RecalculateBounds() {
  bool any = false;
  Bounds all;
  for (const LOD& l : lods_) {
    for (const Ref<Renderer>& r : l.renderers) {
      const Renderer* p = r.get();
      if (!p) continue;
      const Bounds b = p->bounds();
      if (!any) {
        all = b;
        any = true;
      } else {
        all.Encapsulate(b);
      }
    }
  }
  // With no live renderer the earlier reference point and size stay.
  if (!any) return;
  localReferencePoint = transform().InverseTransformPoint(all.center);
  const float scale = MaxAbs(transform().lossyScale());
  size = 2.f * MaxAbs(all.extents) / (scale > 0.f ? scale : 1.f);
}

float LODGroup::ScreenRelativeHeight(const Camera& camera) const {
  const Vec3 center = transform().TransformPoint(localReferencePoint);
  const float worldSize = size * MaxAbs(transform().lossyScale());
  const float distance = glm::length(center - camera.transform().position());
  // Size 2 at distance 10 with a 60 degree view: half the view is 5.77, so the height is 2 / 11.55
  // = 0.17 before the bias.
  const float halfView = std::tan(camera.fieldOfView * kDeg2Rad * 0.5f) * std::fmax(distance, 1e-4f);
  return worldSize / (2.f * halfView) * QualitySettings::Current().lodBias;
}

int LODGroup::LevelFor(const Camera& camera) const {
  const float h = ScreenRelativeHeight(camera);
  // The first match wins, so levels must be listed from the largest transition height down.
  for (size_t i = 0; i < lods_.size(); ++i)
    if (h >= lods_[i].screenRelativeTransitionHeight) return int(i);
  return -1;
}

void LODGroup::OnEnable() {
  RenderWorld::Get().Add(this);
}
void LODGroup::OnDisable() {
  if (RenderWorld* w = RenderWorld::Find()) w->Remove(this);
}

}  // namespace engine::render
