#pragma once
// Renderer: something a camera draws, on its object's layer. MeshRenderer
// draws its object's MeshFilter mesh with one material per sub-mesh (the
// last material serves any sub-meshes beyond).
#include <memory>
#include <vector>

#include "platform/core/math.h"
#include "platform/scene/component.h"

namespace engine::render {

class Material;
class Mesh;

class Renderer : public Component {
 public:
  std::vector<std::shared_ptr<Material>> materials;
  bool castShadows = true;
  bool receiveShadows = true;

  const std::shared_ptr<Material>& sharedMaterial() const;
  void SetSharedMaterial(std::shared_ptr<Material> m);
  // World-space bounds.
  virtual Bounds bounds() const = 0;

  void OnEnable() override;
  void OnDisable() override;
};

class MeshFilter : public CloneableComponent<MeshFilter> {
 public:
  std::shared_ptr<Mesh> mesh;
};

class MeshRenderer : public Renderer {
 public:
  std::unique_ptr<Component> Clone() const override { return std::make_unique<MeshRenderer>(*this); }
  const Mesh* mesh() const;
  Bounds bounds() const override;
};

// World bounds of local bounds under a matrix.
Bounds TransformBounds(const Bounds& local, const Mat4& m);

}  // namespace engine::render
