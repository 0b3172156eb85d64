#pragma once
// PlateBackup: one plate as it was before a cut, or a plate a cut is about
// to split (named "null", with only `plateDestroy` set).
#include <memory>
#include <string>

#include "platform/core/math.h"
#include "platform/scene/object.h"

namespace engine {
class SceneObject;
namespace render {
class Material;
class Mesh;
}  // namespace render
}  // namespace engine

struct PlateBackup {
  std::string Name;
  std::shared_ptr<engine::render::Mesh> m;
  engine::Ref<engine::SceneObject> parent;
  // Local position, Euler angles and scale.
  engine::Vec3 pos{0.f};
  engine::Vec3 rot{0.f};
  engine::Vec3 scl{0.f};
  std::shared_ptr<engine::render::Material> mat;
  engine::Ref<engine::SceneObject> plateDestroy;

  PlateBackup(std::string name, std::shared_ptr<engine::render::Mesh> mesh, engine::SceneObject* parentObject,
              engine::Vec3 position, engine::Vec3 rotation, engine::Vec3 scale,
              std::shared_ptr<engine::render::Material> material);
  explicit PlateBackup(engine::SceneObject* plateToSplit);
};
