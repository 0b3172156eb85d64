/*
 * Registers renderers with the render world while they are enabled, and works out the mesh a
 * MeshRenderer draws and the world box that culling tests.
 */
#include "platform/render/renderer.h"

#include <cmath>

#include "platform/render/mesh.h"
#include "platform/render/render_world.h"
#include "platform/scene/scene_object.h"

namespace engine::render {

const std::shared_ptr<Material>& Renderer::sharedMaterial() const {
  // The method returns a reference, so the empty case needs a null pointer that outlives the call.
  static const std::shared_ptr<Material> kNone;
  return materials.empty() ? kNone : materials.front();
}

void Renderer::SetSharedMaterial(std::shared_ptr<Material> m) {
  if (materials.empty()) {
    materials.push_back(std::move(m));
  } else {
    materials.front() = std::move(m);
  }
}

void Renderer::OnEnable() {
  RenderWorld::Get().Add(this);
}
void Renderer::OnDisable() {
  if (RenderWorld* w = RenderWorld::Find()) w->Remove(this);
}

const Mesh* MeshRenderer::mesh() const {
  const MeshFilter* f = GetComponent<MeshFilter>();
  return f ? f->mesh.get() : nullptr;
}

// Sums the absolute matrix entries times the extents, which gives the smallest axis-aligned box
// around the transformed one. Extents (2, 1, 1) turned 90 degrees about z become (1, 2, 1).
Bounds TransformBounds(const Bounds& local, const Mat4& m) {
  const Vec3 c = Vec3(m * Vec4(local.center, 1.f));
  Vec3 e(0.f);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) e[i] += std::fabs(m[j][i]) * local.extents[j];
  Bounds b;
  b.center = c;
  b.extents = e;
  return b;
}

Bounds MeshRenderer::bounds() const {
  const Mesh* m = mesh();
  // Without a mesh the bounds shrink to a point at the object's position.
  if (!m) return Bounds(transform().position(), Vec3(0.f));
  return TransformBounds(m->bounds(), transform().localToWorldMatrix());
}

}  // namespace engine::render
