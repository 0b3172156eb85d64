#pragma once
// Building blocks of the blocky figures: bare bone transforms and the
// coloured boxes hung on them (boxes are children, so their sizes never
// scale the bones below).
#include <memory>
#include <string>

#include "platform/core/math.h"

namespace engine {
class SceneObject;
namespace render {
class Material;
class ParticleSystem;
}  // namespace render
}  // namespace engine

namespace content::figure_parts {

using Paint = std::shared_ptr<engine::render::Material>;

Paint Material(const std::string& name, const engine::Color& color);
// A plain transform under `parent`.
engine::SceneObject* Bone(engine::SceneObject& parent, const std::string& name, const engine::Vec3& position,
                          const engine::Quat& rotation = engine::kQuatIdentity);
// A unit cube scaled to `size`, centred at `center` in the bone's space.
engine::SceneObject* Box(engine::SceneObject& bone, const engine::Vec3& center, const engine::Vec3& size,
                         const Paint& paint, const engine::Quat& rotation = engine::kQuatIdentity);

// A one-off burst of `count` particles (muzzle flashes, tracers, sprays),
// played when told, at `at` under `parent`.
engine::render::ParticleSystem* Burst(engine::SceneObject& parent, const std::string& name, const engine::Vec3& at,
                                      const engine::Color& color, int count, float speed, float lifetime, float size,
                                      float spread = 0.02f);

}  // namespace content::figure_parts
