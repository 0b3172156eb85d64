#pragma once
// The weapons' blocky models, as data: boxes and cylinders in the weapon's
// own space (metres; the grip at the origin, the barrel along +z, up +y). One
// description makes the first-person view model, the avatar's third-person
// model, the world item and the strip's side silhouette.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/math.h"

namespace engine {
class SceneObject;
namespace render {
class Mesh;
class Texture;
}  // namespace render
}  // namespace engine

namespace content::weapons {

enum class Shape { Box, Cylinder };  // a cylinder's axis is its local z

struct ModelPart {
  Shape shape = Shape::Box;
  engine::Vec3 center{0.f};
  engine::Vec3 size{0.1f};
  engine::Color color;
  // Turn about x, degrees (grips and magazines lean).
  float pitch = 0.f;
};

struct WeaponModel {
  std::vector<ModelPart> parts;
  bool hasMuzzle = false;
  engine::Vec3 muzzle{0.f};
};

// The model of a catalogue weapon, by name; empty for a name it does not know.
const WeaponModel& ModelOf(const std::string& weaponName);

// A cylinder of diameter 1 and length 1 along z, centred at the origin (one per peer).
const std::shared_ptr<engine::render::Mesh>& CylinderMesh();

// Builds the parts under `parent`, scaled by `scale`; with a muzzle, a child
// "Muzzle" at its point. Returns the muzzle, or none.
engine::SceneObject* BuildModel(engine::SceneObject& parent, const WeaponModel& model, float scale = 1.f);

// The side view of the model (looking along -x), white on transparent,
// fitted into width × height pixels. Made on the CPU, so it exists headless.
std::shared_ptr<engine::render::Texture> Silhouette(const WeaponModel& model, int width = 128, int height = 64);

// The model's size along each axis (zero for an empty model).
engine::Vec3 ModelSize(const WeaponModel& model);

}  // namespace content::weapons
