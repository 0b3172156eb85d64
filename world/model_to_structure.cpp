/*
 * Converts a model's direct children into tiled structures, choosing each part's treatment by
 * words in its lower-cased name. Generate clears the previous result, builds a structure for each
 * usable plate part, and then makes a second pass for openings, bot walls and walkable floors.
 * ModelStructureDictionary links the passes: it pairs each structure with its source part, whose
 * bounds decide which openings cut it. Source parts are hidden and not destroyed, so
 * DestroyGenerated can bring them back.
 */
#include "world/model_to_structure.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/nav/nav_surface.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "world/destruction_manager.h"
#include "world/dynamic_structure.h"
#include "world/structure_materials.h"

using namespace engine;
using engine::render::Material;
using engine::render::Mesh;
using engine::render::MeshFilter;
using engine::render::MeshRenderer;

namespace {

// Generate names the root with this and DestroyGenerated finds it by the same name, so the two
// must agree.
constexpr const char* kGeneratedName = "GeneratedStructure";
constexpr const char* kAiWallTemplate = "Ai/AiWallForModel";
// Differences below a millimetre are float noise (a turned part's scale is
// read back through its rotation), not a strip to cover.
constexpr float kNoise = 1e-3f;

bool Contains(const std::string& text, std::string_view word) {
  return text.find(word) != std::string::npos;
}

// The search restarts from the beginning after each removal, so a word formed by joining the
// remains goes too. `word` must not be empty: it would be found at 0 without end.
std::string EraseAll(std::string text, std::string_view word) {
  for (size_t at; (at = text.find(word)) != std::string::npos;) text.erase(at, word.size());
  return text;
}

// The size of a part's box in the world: its mesh's local extents stretched by its world scale.
Vec3 PartSize(const SceneObject& part, const MeshRenderer& renderer) {
  // Extents are half sizes, hence the factor 2: an extent of 0.5 at scale 3 gives 3. A part
  // without a mesh gets size zero, for which FillWithSquares warns and makes no plates.
  const Mesh* mesh = renderer.mesh();
  Vec3 extents = mesh ? mesh->bounds().extents : Vec3(0.f);
  return extents * part.transform().lossyScale() * 2.f;
}

}  // namespace

void ModelToStructure::DestroyGenerated() {
  // The loop walks its own list, because destroying a child may change the model's children.
  std::vector<Transform*> children = transform().children();
  for (Transform* child : children) {
    SceneObject& part = child->gameObject();
    // Matching by name and not through StructureParent also removes a generated root this
    // component holds no reference to.
    if (part.name == kGeneratedName) {
      Destroy(&part);
      continue;
    }
    std::string lower = ToLower(part.name);
    // These are the roles Generate hides; parts that are only "aiwall" or "aifloor" stay as they
    // were.
    if (Contains(lower, "plate") || Contains(lower, "bool")) part.SetActive(true);
  }
  StructureParent.Reset();
  ModelStructureDictionary.clear();
}

void ModelToStructure::Generate() {
  DestroyGenerated();
  // The model's parts, before the generated root joins them as a child.
  std::vector<Ref<SceneObject>> parts;
  for (Transform* child : transform().children()) parts.emplace_back(&child->gameObject());

  SceneObject* generated = SceneObject::Create(kGeneratedName, &gameObject());
  StructureParent = generated;
  SceneObject* aiWalls = SceneObject::Create("AiWalls", generated);
  SceneObject* aiFloors = SceneObject::Create("AiFloors", generated);

  for (const Ref<SceneObject>& ref : parts) {
    SceneObject* part = ref.get();
    std::string lower = ToLower(part->name);
    if (!Contains(lower, "plate")) continue;
    auto* renderer = part->GetComponent<MeshRenderer>();
    if (!renderer) {
      Log::Warning(Str("model part \"", part->name, "\" has no box to convert"));
      continue;
    }
    // "Plate.North" becomes "north", and a part called just "plate" yields an empty name. The size
    // is measured along the part's own axes, as the split into thickness (x) and face (y, z)
    // needs, so it does not come from the renderer's bounds.
    SceneObject* structure =
        CreateQuadTreeWall(MaterialOf(*part, *renderer), EraseAll(EraseAll(lower, "plate"), "."),
                           renderer->bounds().center, part->transform().eulerAngles(), PartSize(*part, *renderer));
    structure->transform().SetParent(&generated->transform(), true);
    // The second pass finds structures only through these pairs, so a structure missing here would
    // get no openings and never join the floors.
    ModelStructureDictionary.emplace_back(structure, part);
    part->SetActive(false);
  }

  // A separate pass, so that an opening listed before its wall still finds the wall's structure.
  // The role tests are independent, and one part may match several.
  for (const Ref<SceneObject>& ref : parts) {
    SceneObject* part = ref.get();
    std::string lower = ToLower(part->name);
    auto* renderer = part->GetComponent<MeshRenderer>();
    if (Contains(lower, "bool") && renderer) {
      const Bounds cut = renderer->bounds();
      for (auto& [structure, source] : ModelStructureDictionary) {
        // The overlap test uses the source part's bounds, which earlier cuts do not change. Both
        // references are checked because either object may be gone by now.
        auto* sourceRenderer = source ? source->GetComponent<MeshRenderer>() : nullptr;
        if (structure && sourceRenderer && sourceRenderer->bounds().Intersects(cut))
          DestructionManager::DoCut(cut, structure.get(), 0.1f, false);
      }
      part->SetActive(false);
    }
    if (Contains(lower, "aiwall") && renderer) {
      // If the template cannot be loaded, the part simply gets no cover wall.
      if (const Template* wall = Resources::Load(kAiWallTemplate)) {
        SceneObject* copy =
            Instantiate(*wall, renderer->bounds().center, part->transform().rotation(), &aiWalls->transform());
        copy->transform().SetLocalScale(PartSize(*part, *renderer));
      }
    }
    if (Contains(lower, "aifloor")) {
      // Only parts also named "plate" have a pair here, so "aifloor" alone moves nothing. The
      // floor moves to a child of the generated root and is still removed with it.
      for (auto& [structure, source] : ModelStructureDictionary)
        if (source == part && structure) structure->transform().SetParent(&aiFloors->transform(), true);
    }
  }
  // The walkable floors re-mesh and navigate together. The surface comes
  // first: the DynamicStructure looks for it when it wakes.
  if (aiFloors->transform().childCount() > 0) {
    auto* surface = aiFloors->AddComponent<engine::nav::NavSurface>();
    surface->collectObjects = engine::nav::CollectObjects::Children;
    aiFloors->AddComponent<DynamicStructure>();
  }
}

// The structure material of the same name wins; with no table or no match the part keeps its own.
// The result is null when the part has no material, and CreatePlate accepts that.
std::shared_ptr<Material> ModelToStructure::MaterialOf(const SceneObject& part, const MeshRenderer& renderer) const {
  const std::shared_ptr<Material>& own = renderer.sharedMaterial();
  if (!StructureMaterials || !own) return own;
  if (auto found = StructureMaterials->GetMaterialByName(own->name)) return found;
  Log::Warning(Str("model part \"", part.name, "\": no structure material named \"", own->name, "\""));
  return own;
}

SceneObject* ModelToStructure::CreateQuadTreeWall(const std::shared_ptr<Material>& material, const std::string& Name,
                                                  const Vec3& position, const Vec3& rotation, const Vec3& scale) {
  SceneObject* structure = Name.empty() ? SceneObject::Create() : SceneObject::Create(Name);
  structure->transform().SetPositionAndRotation(position, Euler(rotation));
  structure->SetTag(DestructionManager::kStructureTag);
  // The size is not set on the structure's transform; it goes into the plates' own scales and
  // positions. In the Vec2 values from here on, x is the wall's local y and y is its local z.
  FillWithSquares(structure, material, scale.x, Vec2(0.f), Vec2(scale.y, scale.z), 0);
  return structure;
}

// Covers a rectangle of the wall's face (y and z around `center`) with
// squares: as many of the shorter side as fit along the longer side, then
// the remaining strip the same way. Squares never overlap and, for sides on a
// common grid, leave no gap.
void ModelToStructure::FillWithSquares(SceneObject* structure, const std::shared_ptr<Material>& material,
                                       float thickness, Vec2 center, Vec2 size, int level) {
  const bool alongZ = size.y > size.x;
  const float side = std::min(size.x, size.y);
  const float length = std::max(size.x, size.y);
  // Must come before the division by `side`. It turns away a zero or negative side and an infinite
  // length.
  if (!(side > 0.f) || !std::isfinite(length)) {
    Log::Warning(Str("wall \"", structure->name, "\" has no face to cover (", size.x, " x ", size.y, ")"));
    return;
  }
  // The tolerance keeps a nearly whole fit whole: length 2.9999 with side 1 counts 3, not 2.
  // `rest` is then about -0.0001, which the next test sets to 0.
  const int count = int(std::floor((length + kNoise) / side));
  float rest = length - float(count) * side;
  if (rest < kNoise) rest = 0.f;
  if (debug) {
    Log::Info(Str(level));
    Log::Info(Str("rem ", rest));
    Log::Info(Str("min ", side));
    Log::Info(Str("max ", length));
  }
  // Along the long axis, from its lower end.
  const Vec2 axis = alongZ ? Vec2(0.f, 1.f) : Vec2(1.f, 0.f);
  // For a face of 2 by 5, side is 2, count 2 and rest 1. The first centre is -2.5 + 1 = -1.5 and
  // the second 0.5, covering -2.5 to 1.5.
  const float first = -length * 0.5f + side * 0.5f;
  for (int k = 0; k < count; ++k) {
    Vec2 at = center + axis * (first + float(k) * side);
    CreatePlate(structure, Vec3(0.f, at.x, at.y), Vec3(thickness, side, side), material);
  }
  if (rest == 0.f) return;
  // The ratio tells how many squares of side `rest` the strip would need. At the default limit of
  // 10, a side of 2 with rest 0.25 gives 8 and is tiled; rest 0.125 gives 16 and stays open.
  if (side / rest >= float(MaxSmallPlates)) {
    // A sliver that would take too many tiny plates stays open: the model's
    // sides should be on a coarser grid.
    Log::Warning(Str("wall \"", structure->name, "\" leaves a strip of ", rest, " m uncovered (sides ", size.x, " x ",
                     size.y, ")"));
    return;
  }
  // The strip lies at the upper end of the long axis. In the 2 by 5 case its centre is 2.5 - 0.5 =
  // 2 and its size 2 by 1, which the next call covers with two squares of side 1.
  Vec2 stripCenter = center + axis * (length * 0.5f - rest * 0.5f);
  Vec2 stripSize = alongZ ? Vec2(side, rest) : Vec2(rest, side);
  // `rest` is smaller than `side`, so the squares shrink with each level until nothing is left or
  // the limit above stops it. `level` serves only the debug log.
  FillWithSquares(structure, material, thickness, stripCenter, stripSize, level + 1);
}

// The plate must be a direct child with its own local scale: PlateGrid looks only at a structure's
// tagged children and takes the smaller of local y and z as the size. Plates from FillWithSquares
// have both equal.
SceneObject* ModelToStructure::CreatePlate(SceneObject* structure, const Vec3& position, const Vec3& scale,
                                           const std::shared_ptr<Material>& material) {
  SceneObject* plate = SceneObject::Create("Cube", structure);
  plate->SetTag(DestructionManager::kPlateTag);
  plate->transform().SetLocalPosition(position);
  plate->transform().SetLocalScale(scale);
  plate->AddComponent<MeshFilter>()->mesh = Mesh::Cube();
  auto* renderer = plate->AddComponent<MeshRenderer>();
  // With a null material the renderer keeps whatever it was created with.
  if (material) renderer->SetSharedMaterial(material);
  return plate;
}
