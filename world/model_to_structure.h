#pragma once
// ModelToStructure: turns a building model, a root whose direct children are
// boxes named by their role, into plate structures:
//   "plate"   a wall (or floor, or slab) that becomes a structure of square plates
//   "bool"    an opening (door, window, stairwell) cut out of the walls it touches
//   "aiwall"  a cover wall for the bots along a wall
//   "aifloor" (with "plate") a walkable floor, gathered under one navigable object
// A box's local x is its thickness; its y and z span the face that is tiled.
// The conversion is plain arithmetic on the model, so every peer that builds
// the same model gets the same plates.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/math.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"

namespace engine {
class SceneObject;
namespace render {
class Material;
class MeshRenderer;
}  // namespace render
}  // namespace engine
class StructureMaterials;

class ModelToStructure : public engine::Component {
 public:
  // The generated root ("GeneratedStructure") under the model.
  engine::Ref<engine::SceneObject> StructureParent;
  // A remainder row is tiled with small squares only when fewer than this many fit.
  int MaxSmallPlates = 10;
  bool debug = false;
  // Where the parts' materials are found by name (the parts' own materials when none).
  std::shared_ptr<::StructureMaterials> StructureMaterials;
  // Every generated structure with the model part it came from, in generation order.
  std::vector<std::pair<engine::Ref<engine::SceneObject>, engine::Ref<engine::SceneObject>>> ModelStructureDictionary;

  // Converts the model (after removing an earlier conversion).
  void Generate();
  // Removes the generated structures and shows the model's parts again.
  void DestroyGenerated();
  // A structure at the world pose covered by square plates over its y-z face;
  // `scale.x` is the thickness.
  engine::SceneObject* CreateQuadTreeWall(const std::shared_ptr<engine::render::Material>& material,
                                          const std::string& Name, const engine::Vec3& position,
                                          const engine::Vec3& rotation, const engine::Vec3& scale);
  // One plate of `structure` at a local position and scale.
  engine::SceneObject* CreatePlate(engine::SceneObject* structure, const engine::Vec3& position,
                                   const engine::Vec3& scale,
                                   const std::shared_ptr<engine::render::Material>& material);

 private:
  std::shared_ptr<engine::render::Material> MaterialOf(const engine::SceneObject& part,
                                                       const engine::render::MeshRenderer& renderer) const;
  void FillWithSquares(engine::SceneObject* structure, const std::shared_ptr<engine::render::Material>& material,
                       float thickness, engine::Vec2 center, engine::Vec2 size, int level);
};
