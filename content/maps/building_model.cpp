/*
 * Builds a model as a tree of unit cubes under one root object, which a converter on that root
 * then turns into a structure. Box, Floor, Slab, Wall, Opening and CoverWall each work out a
 * centre, rotation and scale and hand them to Part, which creates the child. The suffix added to
 * the name marks the kind of part. Add every part first and call Generate last.
 */
#include "content/maps/building_model.h"

#include <algorithm>

#include "content/world_content.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/scene/scene_object.h"
#include "world/model_to_structure.h"

using namespace engine;
using engine::render::Mesh;
using engine::render::MeshFilter;
using engine::render::MeshRenderer;

namespace content::maps {

namespace {

struct Pose {
  Vec3 euler;
  Vec3 scale;
};

// Turns an axis-aligned box so that its local x runs along its thinnest side.
Pose AxisAligned(Vec3 size) {
  // Ties favour x, then z. A 14 x 0.25 x 10 floor slab falls through to the last case: scale
  // (0.25, 14, 10), with local x turned upright by 90 degrees about z.
  if (size.x <= size.y && size.x <= size.z) return {Vec3(0.f), size};
  if (size.z <= size.y) return {Vec3(0.f, 90.f, 0.f), Vec3(size.z, size.y, size.x)};
  return {Vec3(0.f, 0.f, 90.f), Vec3(size.y, size.x, size.z)};
}

}  // namespace

BuildingModel::BuildingModel(const std::string& name, Vec3 position, float yaw) : root_(SceneObject::Create(name)) {
  root_->transform().SetPositionAndRotation(position, Euler(0.f, yaw, 0.f));
  root_->AddComponent<ModelToStructure>()->StructureMaterials = StructureMaterialsAsset();
}

SceneObject* BuildingModel::Part(const std::string& name, const MaterialRef& material, Vec3 center, Vec3 euler,
                                 Vec3 scale, bool drawn) {
  SceneObject* part = SceneObject::Create(name, root_);
  // Positions are local to the root, so the constructor's position and yaw move the whole
  // building.
  part->transform().SetLocalPosition(center);
  part->transform().SetLocalEulerAngles(euler);
  part->transform().SetLocalScale(scale);
  part->AddComponent<MeshFilter>()->mesh = Mesh::Cube();
  auto* renderer = part->AddComponent<MeshRenderer>();
  if (material) renderer->SetSharedMaterial(material);
  // Markers only need their box; they are never drawn.
  renderer->SetEnabled(drawn);
  return part;
}

void BuildingModel::Box(const std::string& name, const MaterialRef& material, Vec3 min, Vec3 max) {
  Pose pose = AxisAligned(max - min);
  Part(name + ".plate", material, (min + max) * 0.5f, pose.euler, pose.scale, true);
}

void BuildingModel::Floor(const std::string& name, const MaterialRef& material, Vec3 min, Vec3 max) {
  Pose pose = AxisAligned(max - min);
  // Only the extra name part sets a floor apart from a Box of the same size.
  Part(name + ".aifloor.plate", material, (min + max) * 0.5f, pose.euler, pose.scale, true);
}

// Takes the pose as given, for tilted pieces such as roofs; scale.x should be the thickness, to
// match what AxisAligned yields.
void BuildingModel::Slab(const std::string& name, const MaterialRef& material, Vec3 center, Vec3 euler, Vec3 scale) {
  Part(name + ".plate", material, center, euler, scale, true);
}

void BuildingModel::Wall(const std::string& name, const MaterialRef& material, const WallLine& wall, float from,
                         float to, float bottom, float top, bool coverWall) {
  const float half = wall.thickness * 0.5f;
  // The ends may come in either order; bottom and top may not.
  const float low = std::min(from, to), high = std::max(from, to);
  Vec3 min = wall.alongX ? Vec3(low, bottom, wall.line - half) : Vec3(wall.line - half, bottom, low);
  Vec3 max = wall.alongX ? Vec3(high, top, wall.line + half) : Vec3(wall.line + half, top, high);
  Box(name, material, min, max);
  if (coverWall) CoverWall(name, min, max);
}

void BuildingModel::Opening(const std::string& name, Vec3 min, Vec3 max) {
  // The size becomes the scale directly, so min must not exceed max on any axis.
  Part(name + ".bool", nullptr, (min + max) * 0.5f, Vec3(0.f), max - min, false);
}

void BuildingModel::Opening(const std::string& name, const WallLine& wall, float from, float to, float bottom,
                            float top) {
  // Deeper than the wall, so that it cuts through it whole.
  const float half = wall.thickness * 0.5f + 0.125f;
  // A 0.25 m wall gets a box 0.5 m deep, 0.125 m proud of each face.
  if (wall.alongX)
    Opening(name, Vec3(from, bottom, wall.line - half), Vec3(to, top, wall.line + half));
  else
    Opening(name, Vec3(wall.line - half, bottom, from), Vec3(wall.line + half, top, to));
}

void BuildingModel::CoverWall(const std::string& name, Vec3 min, Vec3 max) {
  Pose pose = AxisAligned(max - min);
  Part(name + ".aiwall", nullptr, (min + max) * 0.5f, pose.euler, pose.scale, false);
}

ModelToStructure& BuildingModel::Generate() {
  auto* converter = root_->GetComponent<ModelToStructure>();
  converter->Generate();
  return *converter;
}

}  // namespace content::maps
