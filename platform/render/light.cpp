/*
 * Enters the light in the render world while enabled and removes it when disabled.
 */
#include "platform/render/light.h"

#include "platform/render/render_world.h"

namespace engine::render {

void Light::OnEnable() {
  RenderWorld::Get().Add(this);
}
void Light::OnDisable() {
  if (RenderWorld* w = RenderWorld::Find()) w->Remove(this);
}

}  // namespace engine::render
