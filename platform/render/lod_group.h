#pragma once
// LODGroup: levels of detail chosen by how tall the group looks on screen.
// Level i shows while the group's screen-relative height (its size over the
// view's height at its distance, times QualitySettings::lodBias) is at least
// its transition height and below the level before; below the last level
// nothing of the group is drawn. Renderers of the levels not shown are not
// drawn by that camera.
#include <vector>

#include "platform/core/math.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"

namespace engine::render {

class Camera;
class Renderer;

struct LOD {
  float screenRelativeTransitionHeight = 0.f;
  std::vector<Ref<Renderer>> renderers;
};

class LODGroup : public Component {
 public:
  // Centre (in the object's local space) and size (local units) used to judge the screen height.
  Vec3 localReferencePoint{0.f};
  float size = 1.f;

  void SetLODs(std::vector<LOD> lods) { lods_ = std::move(lods); }
  const std::vector<LOD>& GetLODs() const { return lods_; }
  int lodCount() const { return int(lods_.size()); }
  // Reference point and size from the bounds of every renderer of the levels.
  void RecalculateBounds();

  float ScreenRelativeHeight(const Camera& camera) const;
  // The level `camera` shows: 0 the most detailed, -1 none.
  int LevelFor(const Camera& camera) const;

  void OnEnable() override;
  void OnDisable() override;

 private:
  std::vector<LOD> lods_;
};

}  // namespace engine::render
