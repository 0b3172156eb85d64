/*
 * Small factories from which figures are put together: materials, bare bones, coloured boxes and
 * particle bursts. Each creates its object under the given parent and returns it, so that the
 * caller can hang more on it or adjust it.
 */
#include "content/figures/figure_parts.h"

#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/particle_system.h"
#include "platform/render/renderer.h"
#include "platform/scene/scene_object.h"

using namespace engine;

namespace content::figure_parts {

// Every call makes a new material, even for a name used before. To share one, keep the returned
// Paint and pass it to several boxes.
Paint Material(const std::string& name, const Color& color) {
  auto m = std::make_shared<render::Material>(render::ShaderType::Standard, name);
  m->color = color;
  return m;
}

SceneObject* Bone(SceneObject& parent, const std::string& name, const Vec3& position, const Quat& rotation) {
  SceneObject* bone = SceneObject::Create(name, &parent);
  bone->transform().SetLocalPositionAndRotation(position, rotation);
  return bone;
}

// The name comes from the bone, so two boxes on one bone get the same name unless the caller
// renames one through the returned pointer.
SceneObject* Box(SceneObject& bone, const Vec3& center, const Vec3& size, const Paint& paint, const Quat& rotation) {
  SceneObject* box = SceneObject::Create(bone.name + "Box", &bone);
  box->transform().SetLocalPositionAndRotation(center, rotation);
  box->transform().SetLocalScale(size);
  box->AddComponent<render::MeshFilter>()->mesh = render::Mesh::Cube();
  box->AddComponent<render::MeshRenderer>()->SetSharedMaterial(paint);
  return box;
}

render::ParticleSystem* Burst(SceneObject& parent, const std::string& name, const Vec3& at, const Color& color,
                              int count, float speed, float lifetime, float size, float spread) {
  SceneObject* object = SceneObject::Create(name, &parent);
  object->transform().SetLocalPosition(at);
  auto* effect = object->AddComponent<render::ParticleSystem>();
  effect->playOnAwake = false;
  effect->loop = false;
  effect->duration = lifetime;
  // With no steady rate and one burst at time 0, all the particles appear at once; as the effect
  // neither loops nor starts by itself, each burst has to be played by the caller.
  effect->rateOverTime = 0.f;
  effect->bursts.push_back({0.f, count});
  effect->startSpeed = speed;
  effect->startLifetime = lifetime;
  effect->startSize = size;
  effect->startColor = color;
  effect->shapeAngle = 8.f;
  effect->shapeRadius = spread;
  object->AddComponent<render::ParticleSystemRenderer>();
  return effect;
}

}  // namespace content::figure_parts
