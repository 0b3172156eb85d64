/*
 * Registers each effect with the RenderWorld when its component is enabled and removes it on
 * disable, if Find still returns a world.
 */
#include "platform/render/post_effects.h"

#include "platform/render/render_world.h"

namespace engine::render {

void ColorAdjustments::OnEnable() {
  RenderWorld::Get().Add(this);
}
void ColorAdjustments::OnDisable() {
  if (RenderWorld* w = RenderWorld::Find()) w->Remove(this);
}
void Bloom::OnEnable() {
  RenderWorld::Get().Add(this);
}
void Bloom::OnDisable() {
  if (RenderWorld* w = RenderWorld::Find()) w->Remove(this);
}

}  // namespace engine::render
