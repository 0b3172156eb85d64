#include "content/build_catalogue.h"

#include <string>

#include "content/vehicles/car.h"
#include "content/world_content.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "world/building.h"
#include "world/destruction_manager.h"
#include "world/structure_materials.h"

using namespace engine;

namespace content {
namespace {

// Plates are squares of this side; a block's thickness scales their depth.
constexpr float kPlate = 0.5f;
constexpr float kDepth = 0.2f;

std::shared_ptr<render::Material> Flat(const char* name, const Color& color) {
  auto m = std::make_shared<render::Material>(render::ShaderType::Standard, name);
  m->color = color;
  return m;
}

void Tagged(SceneObject& parent, std::string_view name, std::string_view tag, const Vec3& local) {
  SceneObject* point = SceneObject::Create(std::string(name), &parent);
  point->SetTag(tag);
  point->transform().SetLocalPosition(local);
}

// A slab of plates in the x-z plane of `structure` (thin along its y):
// `columns` x `rows` plates centred on the origin, each row `rise` above the
// one before (stairs), the whole turned by `tilt` (a ramp), with the plates
// for which `hole(c, r)` is true left out. Edge midpoints and both faces
// carry snap points.
struct SlabShape {
  int columns = 1, rows = 1;
  float rise = 0.f;
  Quat tilt{1.f, 0.f, 0.f, 0.f};
};

template <class Hole>
void Slab(SceneObject& structure, const SlabShape& shape, Hole hole) {
  structure.SetTag(DestructionManager::kStructureTag);
  const float w = float(shape.columns) * kPlate, d = float(shape.rows) * kPlate;
  const float top = shape.rise * float(shape.rows - 1);
  auto at = [&](float x, float r, float z) { return shape.tilt * Vec3(x, shape.rise * r - top * 0.5f, z); };
  // A plate's face is its own y-z plane: turned a quarter about z, its thin x lies along the block's y.
  const Quat flat = shape.tilt * Euler(0.f, 0.f, 90.f);
  // One material for the block's plates: each placement builds the template anew.
  const std::shared_ptr<render::Material> material = Flat("Block", Color(0.7f, 0.7f, 0.68f));
  for (int r = 0; r < shape.rows; ++r)
    for (int c = 0; c < shape.columns; ++c) {
      if (hole(c, r)) continue;
      SceneObject* plate = SceneObject::Create("plate", &structure);
      plate->SetTag(DestructionManager::kPlateTag);
      plate->transform().SetLocalPositionAndRotation(
          at((float(c) + 0.5f) * kPlate - w * 0.5f, float(r), (float(r) + 0.5f) * kPlate - d * 0.5f), flat);
      plate->transform().SetLocalScale(Vec3(kDepth, kPlate, kPlate));
      plate->AddComponent<render::MeshFilter>()->mesh = render::Mesh::Cube();
      plate->AddComponent<render::MeshRenderer>()->SetSharedMaterial(material);
    }
  const float mid = float(shape.rows - 1) * 0.5f;
  // Named as tagged, with the building tool's snap tags.
  const std::string_view edge = Building::kSnapPointTag;
  Tagged(structure, edge, edge, at(w * 0.5f, mid, 0.f));
  Tagged(structure, edge, edge, at(-w * 0.5f, mid, 0.f));
  Tagged(structure, edge, edge, at(0.f, float(shape.rows - 1), d * 0.5f));
  Tagged(structure, edge, edge, at(0.f, 0.f, -d * 0.5f));
  const std::string_view face = Building::kSnapPointFaceTag;
  Tagged(structure, face, face, at(0.f, mid, 0.f) + shape.tilt * Vec3(0.f, kDepth * 0.5f, 0.f));
  Tagged(structure, face, face, at(0.f, mid, 0.f) - shape.tilt * Vec3(0.f, kDepth * 0.5f, 0.f));
}

void Slab(SceneObject& structure, int columns, int rows) {
  Slab(structure, SlabShape{columns, rows}, [](int, int) { return false; });
}

// A marked box: drawn, solid, of one colour.
void Shape(SceneObject& root, const Vec3& size, const Color& color, const Vec3& centre = Vec3(0.f)) {
  SceneObject* body = SceneObject::Create("Shape", &root);
  body->transform().SetLocalPosition(centre);
  body->transform().SetLocalScale(size);
  body->AddComponent<render::MeshFilter>()->mesh = render::Mesh::Cube();
  body->AddComponent<render::MeshRenderer>()->SetSharedMaterial(Flat("Marked", color));
  body->AddComponent<physics::BoxCollider>();
}

void BuildRamp(SceneObject& root) {
  SlabShape shape{4, 8};
  shape.tilt = Euler(-30.f, 0.f, 0.f);
  Slab(root, shape, [](int, int) { return false; });
}

void BuildStairs(SceneObject& root) {
  Slab(root, SlabShape{4, 6, 0.25f}, [](int, int) { return false; });
}

struct BlockRow {
  const char* name;
  BuildItem::BuildItemType type;
  Color color;  // the row's picture without an icon
  Vec3 offset;
  bool keepsMaterial, keepsThickness, coverWall;
  Vec3 wallScale;
};

using Type = BuildItem::BuildItemType;
const BlockRow kBlockRows[] = {
    {"Wall", Type::Block, Color(0.72f, 0.72f, 0.7f), Vec3(0.f, 0.1f, 0.f), false, false, true, Vec3(4.f, 0.2f, 3.f)},
    {"Floor", Type::Block, Color(0.6f, 0.6f, 0.58f), Vec3(0.f, 0.1f, 0.f), false, false, false, Vec3(1.f)},
    {"Pillar", Type::Block, Color(0.66f, 0.66f, 0.64f), Vec3(0.f, 0.1f, 0.f), false, false, false, Vec3(1.f)},
    {"Ramp", Type::Block, Color(0.55f, 0.55f, 0.6f), Vec3(0.f, 1.0866f, 0.f), false, false, false, Vec3(1.f)},
    {"Stairs", Type::Block, Color(0.58f, 0.5f, 0.45f), Vec3(0.f, 0.725f, 0.f), false, false, false, Vec3(1.f)},
    {"Window wall", Type::Block, Color(0.64f, 0.74f, 0.8f), Vec3(0.f, 0.1f, 0.f), false, false, true,
     Vec3(4.f, 0.2f, 3.f)},
    {"Door wall", Type::Block, Color(0.7f, 0.62f, 0.5f), Vec3(0.f, 0.1f, 0.f), false, false, true,
     Vec3(4.f, 0.2f, 3.f)},
    {"Player spawnpoint", Type::Other, Color(0.3f, 0.6f, 0.95f), Vec3(0.f, 0.025f, 0.f), true, true, false, Vec3(1.f)},
    {"Siege Supplies", Type::Other, Color(0.35f, 0.7f, 0.3f), Vec3(0.f, 0.5f, 0.f), true, true, false, Vec3(1.f)},
    {"Siege op. spawnpoint", Type::Other, Color(0.9f, 0.3f, 0.25f), Vec3(0.f, 0.025f, 0.f), true, true, false,
     Vec3(1.f)},
    {"Crate", Type::Prop, Color(0.62f, 0.45f, 0.25f), Vec3(0.f, 0.4f, 0.f), false, true, false, Vec3(1.f)},
    {"Barrel", Type::Prop, Color(0.65f, 0.15f, 0.1f), Vec3(0.f, 0.45f, 0.f), true, true, false, Vec3(1.f)},
    {"Car", Type::Vehicle, Color(0.85f, 0.75f, 0.2f), Vec3(0.f, CarRideHeight(), 0.f), true, true, false, Vec3(1.f)},
    {"Road", Type::Road, Color(0.2f, 0.2f, 0.22f), Vec3(0.f, 0.025f, 0.f), true, true, false, Vec3(1.f)},
};
static_assert(std::size(kBlockRows) == std::size(kBlockTemplates));

}  // namespace

void InstallBuildCatalogue() {
  auto path = [](size_t i) { return std::string(kBlockTemplates[i]); };
  Resources::Register(path(0), [](SceneObject& root) { Slab(root, 8, 6); });
  Resources::Register(path(1), [](SceneObject& root) { Slab(root, 8, 8); });
  Resources::Register(path(2), [](SceneObject& root) { Slab(root, 1, 6); });
  Resources::Register(path(3), BuildRamp);
  Resources::Register(path(4), BuildStairs);
  // A window of 1 x 1 m in the middle; a door of 1 x 2 m from the edge that is the bottom once stood up
  // (turned +90 degrees about x).
  Resources::Register(path(5), [](SceneObject& root) {
    Slab(root, SlabShape{8, 6}, [](int c, int r) { return c >= 3 && c <= 4 && r >= 2 && r <= 3; });
  });
  Resources::Register(path(6), [](SceneObject& root) {
    Slab(root, SlabShape{8, 6}, [](int c, int r) { return c >= 3 && c <= 4 && r >= 2; });
  });
  Resources::Register(path(7), [](SceneObject& root) {
    // The spawn point is the first child: a saved map's spawn points are read from it.
    Tagged(root, "Spawnpoint", Building::kSpawnpointTag, Vec3(0.f, 1.f, 0.f));
    Shape(root, Vec3(0.8f, 0.05f, 0.8f), Color(0.3f, 0.6f, 0.95f));
  });
  Resources::Register(path(8), [](SceneObject& root) { Shape(root, Vec3(1.2f, 1.f, 0.8f), Color(0.35f, 0.7f, 0.3f)); });
  Resources::Register(path(9), [](SceneObject& root) {
    Shape(root, Vec3(1.f, 0.05f, 1.f), Color(0.9f, 0.3f, 0.25f));
    Shape(root, Vec3(0.1f, 1.6f, 0.1f), Color(0.9f, 0.3f, 0.25f), Vec3(0.f, 0.8f, 0.f));
  });
  Resources::Register(path(10), [](SceneObject& root) { Shape(root, Vec3(0.8f), Color(0.62f, 0.45f, 0.25f)); });
  Resources::Register(path(11),
                      [](SceneObject& root) { Shape(root, Vec3(0.6f, 0.9f, 0.6f), Color(0.65f, 0.15f, 0.1f)); });
  // Position 12 is the drivable car, "Vehicles/Car", which the vehicles register.
  Resources::Register(path(13), [](SceneObject& root) {
    Shape(root, Vec3(4.f, 0.05f, 4.f), Color(0.2f, 0.2f, 0.22f));
    Shape(root, Vec3(0.15f, 0.051f, 1.2f), Color(0.9f, 0.9f, 0.85f));
  });
}

std::shared_ptr<BuildItemsData> BlockCatalogue() {
  // A peer that has not installed the content yet (a test's scene) gets the templates here.
  if (!Resources::FindByHash(Resources::HashPath(kBlockTemplates[0]))) InstallBuildCatalogue();
  if (!Resources::FindByHash(Resources::HashPath(kCarTemplatePath))) InstallVehicles();
  auto catalogue = std::make_shared<BuildItemsData>();
  for (size_t i = 0; i < std::size(kBlockRows); ++i) {
    const BlockRow& r = kBlockRows[i];
    BuildItem& item = catalogue->Items.emplace_back();
    item.Name = r.name;
    item.Template = Resources::Load(kBlockTemplates[i]);
    item.material = Flat(r.name, r.color);
    item.DontApplyMaterial = r.keepsMaterial;
    item.DontApplyThickness = r.keepsThickness;
    item.ItemType = r.type;
    item.Offset = r.offset;
    item.GenerateAiWall = r.coverWall;
    item.AiWall.scl = r.wallScale;
  }
  return catalogue;
}

std::shared_ptr<BuildItemsData> BuildMaterialCatalogue() {
  auto catalogue = std::make_shared<BuildItemsData>();
  for (const StructureMaterial& row : StructureMaterialsAsset()->structureMaterials) {
    BuildItem& item = catalogue->Items.emplace_back();
    item.Name = row.MaterialName;
    if (!row.Materials.empty()) item.material = row.Materials.front();
  }
  return catalogue;
}

}  // namespace content
