/*
 * Turns a structure's tagged direct children into a flat array of floats and back. Capture and
 * Rebuild find plates through the same helper and depend on the same order of ten numbers, so a
 * change to one side needs the same change to the other. Check judges an array by its own content
 * and must come before Rebuild, which tests neither finiteness nor rotation.
 */
#include "world/plate_snapshot.h"

#include <cmath>

#include "platform/core/text.h"
#include "platform/scene/scene_object.h"
#include "world/structure_data.h"

using namespace engine;

namespace {
// Gathers the pointers into a list of its own first, so Rebuild can destroy plates without walking
// the child list it is changing.
std::vector<SceneObject*> PlatesOf(SceneObject& structure) {
  const TagId plateTag = InternTag(structureData::kPlateTag);
  std::vector<SceneObject*> plates;
  for (Transform* child : structure.transform().children())
    if (child->gameObject().CompareTag(plateTag)) plates.push_back(&child->gameObject());
  return plates;
}
}  // namespace

std::vector<float> PlateSnapshot::Capture(SceneObject& structure) {
  const std::vector<SceneObject*> plates = PlatesOf(structure);
  std::vector<float> numbers;
  numbers.reserve(plates.size() * kNumbersPerPlate);
  for (SceneObject* plate : plates) {
    const Transform& t = plate->transform();
    const Vec3& p = t.localPosition();
    const Quat& r = t.localRotation();
    const Vec3& s = t.localScale();
    numbers.insert(numbers.end(), {p.x, p.y, p.z, r.x, r.y, r.z, r.w, s.x, s.y, s.z});
  }
  return numbers;
}

std::string PlateSnapshot::Check(std::span<const float> numbers) {
  if (numbers.size() % kNumbersPerPlate != 0) return Str(numbers.size(), " numbers are not a whole number of plates");
  for (float f : numbers)
    if (!std::isfinite(f)) return "a number is not finite";
  for (size_t k = 0; k < numbers.size(); k += kNumbersPerPlate) {
    const float* r = &numbers[k + 3];
    // Compares the squared length, which needs no square root: a tolerance of 1e-3 here allows the
    // length itself to be off by about 0.0005.
    const float length2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
    // A rotation read back from a unit quaternion is a few bits off 1 at most.
    if (std::fabs(length2 - 1.f) > 1e-3f)
      return Str("plate ", k / kNumbersPerPlate, "'s rotation is not a unit quaternion");
  }
  return {};
}

void PlateSnapshot::Rebuild(SceneObject& structure, std::span<const float> numbers) {
  for (SceneObject* plate : PlatesOf(structure)) Destroy(plate);
  const TagId plateTag = InternTag(structureData::kPlateTag);
  // An incomplete group at the end is left out: 25 numbers give two plates.
  for (size_t k = 0; k + kNumbersPerPlate <= numbers.size(); k += kNumbersPerPlate) {
    const float* f = &numbers[k];
    SceneObject* plate = SceneObject::Create("plate", &structure);
    plate->SetTagId(plateTag);
    // The array holds w last, but Quat takes it first, hence f[6] ahead of f[3] to f[5].
    plate->transform().SetLocalPose(Vec3(f[0], f[1], f[2]), Quat(f[6], f[3], f[4], f[5]), Vec3(f[7], f[8], f[9]));
  }
}
