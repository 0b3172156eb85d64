// The cut of an opening into a structure, for the building converter: the
// damage job's own plate split, run to completion at once.
#include <vector>

#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/scene/scene_object.h"
#include "world/destruction_manager.h"

using namespace engine;
using engine::render::MeshFilter;
using engine::render::MeshRenderer;

// Holds a plate by its values, with position, rotation and scale local to the parent, so the
// record does not depend on the plate still existing.
PlateBackup::PlateBackup(std::string name, std::shared_ptr<render::Mesh> mesh, SceneObject* parentObject, Vec3 position,
                         Vec3 rotation, Vec3 scale, std::shared_ptr<render::Material> material)
    : Name(std::move(name)),
      m(std::move(mesh)),
      parent(parentObject),
      pos(position),
      rot(rotation),
      scl(scale),
      mat(std::move(material)) {}

// Refers to a plate that a later pass of the cut found still large enough to split.
PlateBackup::PlateBackup(SceneObject* plateToSplit) : Name("null"), plateDestroy(plateToSplit) {}

namespace {

// Each split halves two axes of a plate: a side of 1 is 0.5 after one pass, 0.25 after two and
// about 0.001 after ten.
constexpr int kMaxPasses = 10;
// Boxes that only touch, or overlap by float noise, do not overlap: an
// opening ends flush with the plates beside it and leaves them whole.
constexpr float kTouch = 1e-4f;

// Measures the shared box on each axis. Boxes spanning 0 to 1 and 1 to 2 on x share 0, which is
// not above kTouch, so they do not overlap.
bool Overlaps(const Bounds& a, const Bounds& b) {
  const Vec3 low = glm::max(a.min(), b.min()), high = glm::min(a.max(), b.max());
  return high.x - low.x > kTouch && high.y - low.y > kTouch && high.z - low.z > kTouch;
}

// Registered plates lose their renderers when first meshed, so their box comes from the cube mesh
// and the transform.
Bounds PlateBounds(const SceneObject& plate) {
  if (auto* r = plate.GetComponent<MeshRenderer>(); r && r->mesh()) return r->bounds();
  return render::TransformBounds(render::Mesh::Cube()->bounds(), plate.transform().localToWorldMatrix());
}

std::vector<SceneObject*> PlatesOf(SceneObject& structure) {
  const TagId plateTag = InternTag(DestructionManager::kPlateTag);
  std::vector<SceneObject*> plates;
  for (Transform* child : structure.transform().children())
    if (child->gameObject().CompareTag(plateTag)) plates.push_back(&child->gameObject());
  return plates;
}

}  // namespace

std::vector<PlateBackup> DestructionManager::DoCut(const Bounds& bounds, SceneObject* structure, float depth,
                                                   bool inverse) {
  std::vector<PlateBackup> backups;
  if (!structure) return backups;
  // With inverse, only plates that are inside and no coarser than 0.1 are kept: one inside at 0.4
  // still qualifies, one at 0.05 does not.
  auto CanRemove = [&](const SceneObject& plate) {
    const bool inside = Overlaps(PlateBounds(plate), bounds);
    if (!inverse) return inside;
    return !inside || GetVoxelSize(plate.transform().lossyScale()) > 0.1f;
  };
  // Records every plate before the first change, including those the cut will not touch.
  for (SceneObject* plate : PlatesOf(*structure)) {
    const Transform& t = plate->transform();
    auto* filter = plate->GetComponent<MeshFilter>();
    auto* renderer = plate->GetComponent<MeshRenderer>();
    backups.emplace_back(plate->name, filter ? filter->mesh : nullptr, structure, t.localPosition(),
                         t.localEulerAngles(), t.localScale(), renderer ? renderer->sharedMaterial() : nullptr);
  }
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    std::vector<SceneObject*> large;
    for (SceneObject* plate : PlatesOf(*structure)) {
      if (VoxelSizeAllowed(plate->transform().lossyScale(), depth)) {
        large.push_back(plate);
        if (pass > 0) backups.emplace_back(plate);
      } else if (CanRemove(*plate)) {
        Destroy(plate);
      }
    }
    // A large plate that the cut passes over still counts here, so the loop then runs on to
    // kMaxPasses.
    if (large.empty()) break;
    for (SceneObject* plate : large) {
      if (!CanRemove(*plate)) continue;
      // Quarters are drawn like the plate until the structure is re-meshed.
      auto* filter = plate->GetComponent<MeshFilter>();
      auto* renderer = plate->GetComponent<MeshRenderer>();
      // The quarters get the same parent and the plate tag, which is how the next PlatesOf call
      // finds them.
      for (SceneObject* quarter : SplitPlate(*plate)) {
        quarter->AddComponent<MeshFilter>()->mesh = filter ? filter->mesh : render::Mesh::Cube();
        auto* drawn = quarter->AddComponent<MeshRenderer>();
        if (renderer) drawn->SetSharedMaterial(renderer->sharedMaterial());
      }
      Destroy(plate);
    }
    // Quarters that reached the final size in this pass go now; after the last pass no other step
    // would remove them.
    for (SceneObject* plate : PlatesOf(*structure))
      if (!VoxelSizeAllowed(plate->transform().lossyScale(), depth) && CanRemove(*plate)) Destroy(plate);
  }
  return backups;
}
