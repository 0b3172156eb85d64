#pragma once
// NavLink: a way across between two points of the mesh that the surfaces do
// not join (a hole in a wall). Its ends are in the object's space (position
// and rotation; never its scale) and snap to the mesh within
// max(width / 2, agent radius). It is part of the mesh while enabled, from
// the end of the frame it was enabled in (so fields set right after adding it
// count); UpdateLink() takes a moved object or changed fields in.
#include "platform/core/math.h"
#include "platform/scene/component.h"

namespace engine::nav {

class NavLink final : public Component {
 public:
  float width = 0.f;
  Vec3 startPoint{0.f, 0.f, -2.5f};
  Vec3 endPoint{0.f, 0.f, 2.5f};
  bool bidirectional = true;

  void UpdateLink();

  void OnEnable() override;
  void OnDisable() override;
  void OnRemoved() override;

  // Engine side: the ends and snap radius the mesh holds.
  const Vec3& worldStart() const { return start_; }
  const Vec3& worldEnd() const { return end_; }
  float snapRadius() const;
  bool placed() const { return placed_; }
  bool pending() const { return pending_; }
  // Takes the object's pose and the fields in.
  void Place();

 private:
  bool registered_ = false;
  bool placed_ = false;
  bool pending_ = false;
  Vec3 start_{0.f}, end_{0.f};
};

}  // namespace engine::nav
