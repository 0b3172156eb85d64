#pragma once
// A building model made of named boxes, in the model's own space (x right,
// y up, z forward, metres): walls, floors and slabs become plate structures,
// openings cut them, cover-wall markers guide the bots. Sides are kept on a
// grid of 1/16 m so that square plates tile every face exactly.
#include <memory>
#include <string>

#include "platform/core/math.h"

namespace engine {
class SceneObject;
namespace render {
class Material;
}
}  // namespace engine
class ModelToStructure;

namespace content::maps {

using MaterialRef = std::shared_ptr<engine::render::Material>;

// The centre line of a straight wall on the floor plan: along x at z = `line`,
// or along z at x = `line`.
struct WallLine {
  bool alongX;
  float line;
  float thickness;
};

class BuildingModel {
 public:
  // The model's root, at a world position turned by `yaw` degrees.
  BuildingModel(const std::string& name, engine::Vec3 position, float yaw = 0.f);

  // A box between two corners; its thinnest side is the plates' thickness.
  // A floor also becomes walkable ground for the bots.
  void Box(const std::string& name, const MaterialRef& material, engine::Vec3 min, engine::Vec3 max);
  void Floor(const std::string& name, const MaterialRef& material, engine::Vec3 min, engine::Vec3 max);
  // A box at any pose; `scale.x` is its thickness, y and z its face.
  void Slab(const std::string& name, const MaterialRef& material, engine::Vec3 center, engine::Vec3 euler,
            engine::Vec3 scale);
  // A wall along `wall` from `from` to `to` (x or z along it), between two
  // heights, with a cover-wall marker for the bots unless told otherwise.
  void Wall(const std::string& name, const MaterialRef& material, const WallLine& wall, float from, float to,
            float bottom, float top, bool coverWall = true);
  // An opening cut through whatever it overlaps (door, window, stairwell).
  void Opening(const std::string& name, engine::Vec3 min, engine::Vec3 max);
  // An opening through a wall: [from, to] along it, [bottom, top] in height.
  void Opening(const std::string& name, const WallLine& wall, float from, float to, float bottom, float top);
  // A cover-wall marker for the bots along a wall.
  void CoverWall(const std::string& name, engine::Vec3 min, engine::Vec3 max);

  engine::SceneObject* root() const { return root_; }
  // Converts the model into plate structures.
  ModelToStructure& Generate();

 private:
  engine::SceneObject* Part(const std::string& name, const MaterialRef& material, engine::Vec3 center,
                            engine::Vec3 euler, engine::Vec3 scale, bool drawn);
  engine::SceneObject* root_;
};

}  // namespace content::maps
