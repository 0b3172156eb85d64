/*
 * Holds the weapons' shapes as lists of boxes and cylinders, and turns such a list into scene
 * objects, a bounding size or a side picture. MakeModels fills a map keyed by weapon name once;
 * ModelOf hands out references into it, which BuildModel, ModelSize and Silhouette read without
 * changing. BuildModel makes the pieces through figure_parts and swaps in the shared cylinder mesh
 * where a part asks for it. ModelSize and Silhouette work from the numbers alone and treat a
 * cylinder as the box around it.
 */
#include "content/weapons/weapon_models.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

#include "content/figures/figure_parts.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/render/texture.h"
#include "platform/scene/scene_object.h"

using namespace engine;

namespace content::weapons {
namespace {

constexpr Color kMetal{0.16f, 0.16f, 0.18f, 1.f};
constexpr Color kSteel{0.55f, 0.56f, 0.6f, 1.f};
constexpr Color kWood{0.47f, 0.31f, 0.17f, 1.f};
constexpr Color kOlive{0.32f, 0.36f, 0.22f, 1.f};
constexpr Color kTan{0.76f, 0.68f, 0.5f, 1.f};
constexpr Color kRed{0.72f, 0.1f, 0.08f, 1.f};
constexpr Color kOrange{0.9f, 0.45f, 0.1f, 1.f};
constexpr Color kBlack{0.06f, 0.06f, 0.06f, 1.f};

ModelPart B(Vec3 c, Vec3 s, Color k, float pitch = 0.f) {
  return {Shape::Box, c, s, k, pitch};
}
// The diameter goes into x and y and the length into z, matching the axis of the unit cylinder
// mesh. Cylinders made here never lean.
ModelPart C(Vec3 c, float diameter, float length, Color k) {
  return {Shape::Cylinder, c, Vec3(diameter, diameter, length), k, 0.f};
}

// The muzzle is given in the same unscaled metres as the parts; BuildModel applies the scale to
// both.
WeaponModel Gun(std::vector<ModelPart> parts, Vec3 muzzle) {
  return {std::move(parts), true, muzzle};
}
WeaponModel Held(std::vector<ModelPart> parts) {
  return {std::move(parts), false, Vec3(0.f)};
}

// The keys are matched exactly, capitals and spaces included. Where a gun has a barrel, its muzzle
// usually sits at the barrel's front end, so move both together: the SMG's barrel is centred at z
// 0.28 with length 0.13, which gives 0.28 + 0.065 = 0.345.
std::map<std::string, WeaponModel> MakeModels() {
  std::map<std::string, WeaponModel> m;
  m["SledgeHammer"] =
      Held({B({0.f, 0.f, 0.25f}, {0.04f, 0.04f, 0.75f}, kWood), B({0.f, 0.f, 0.64f}, {0.1f, 0.24f, 0.11f}, kMetal)});
  m["BuildingHammer"] = Held({B({0.f, 0.f, 0.12f}, {0.03f, 0.03f, 0.32f}, kOrange),
                              B({0.f, 0.02f, 0.3f}, {0.035f, 0.14f, 0.045f}, kSteel),
                              B({0.f, -0.06f, 0.32f}, {0.03f, 0.05f, 0.03f}, kSteel, 30.f)});
  m["Pistol"] =
      Gun({B({0.f, 0.06f, 0.07f}, {0.03f, 0.035f, 0.19f}, kMetal),
           B({0.f, 0.0f, 0.0f}, {0.028f, 0.1f, 0.045f}, kBlack, -15.f), C({0.f, 0.062f, 0.17f}, 0.014f, 0.03f, kSteel)},
          {0.f, 0.062f, 0.185f});
  m["SMG"] = Gun(
      {B({0.f, 0.05f, 0.09f}, {0.04f, 0.06f, 0.26f}, kMetal), C({0.f, 0.06f, 0.28f}, 0.02f, 0.13f, kSteel),
       B({0.f, -0.02f, 0.01f}, {0.03f, 0.09f, 0.04f}, kBlack, -12.f),
       B({0.f, -0.05f, 0.12f}, {0.025f, 0.14f, 0.03f}, kBlack), B({0.f, 0.04f, -0.12f}, {0.02f, 0.03f, 0.17f}, kMetal)},
      {0.f, 0.06f, 0.345f});
  m["Shotgun"] =
      Gun({C({0.f, 0.07f, 0.36f}, 0.035f, 0.62f, kMetal), B({0.f, 0.04f, 0.3f}, {0.045f, 0.04f, 0.18f}, kWood),
           B({0.f, 0.05f, 0.02f}, {0.045f, 0.07f, 0.2f}, kMetal),
           B({0.f, -0.01f, -0.04f}, {0.035f, 0.08f, 0.04f}, kWood, -20.f),
           B({0.f, 0.02f, -0.22f}, {0.04f, 0.09f, 0.28f}, kWood)},
          {0.f, 0.07f, 0.67f});
  m["AssaultRifle"] =
      Gun({B({0.f, 0.05f, 0.08f}, {0.045f, 0.08f, 0.36f}, kOlive), C({0.f, 0.07f, 0.41f}, 0.025f, 0.3f, kMetal),
           B({0.f, -0.06f, 0.14f}, {0.03f, 0.16f, 0.06f}, kMetal, 12.f),
           B({0.f, -0.01f, -0.03f}, {0.035f, 0.09f, 0.04f}, kBlack, -15.f),
           B({0.f, 0.03f, -0.22f}, {0.04f, 0.09f, 0.24f}, kOlive)},
          {0.f, 0.07f, 0.56f});
  m["Rifle"] =
      Gun({B({0.f, 0.03f, 0.06f}, {0.04f, 0.06f, 0.72f}, kWood), C({0.f, 0.065f, 0.46f}, 0.022f, 0.5f, kMetal),
           C({0.f, 0.12f, 0.1f}, 0.04f, 0.26f, kBlack), B({0.f, 0.085f, 0.1f}, {0.015f, 0.03f, 0.04f}, kBlack)},
          {0.f, 0.065f, 0.71f});
  // The muzzle lies just clear of the wide front cylinder, which ends at 0.7 + 0.06 = 0.76.
  m["RPG"] = Gun({C({0.f, 0.09f, 0.15f}, 0.09f, 1.f, kOlive), C({0.f, 0.09f, 0.7f}, 0.12f, 0.12f, kMetal),
                  B({0.f, 0.0f, 0.12f}, {0.03f, 0.1f, 0.04f}, kBlack, -10.f),
                  B({0.f, 0.0f, -0.05f}, {0.03f, 0.09f, 0.04f}, kBlack)},
                 {0.f, 0.09f, 0.77f});
  m["H5"] = Held({C({0.f, 0.f, 0.02f}, 0.07f, 0.09f, kOlive), C({0.f, 0.f, 0.08f}, 0.03f, 0.04f, kSteel),
                  B({0.f, 0.03f, 0.05f}, {0.015f, 0.015f, 0.08f}, kSteel)});
  m["C4"] =
      Held({B({0.f, 0.f, 0.03f}, {0.1f, 0.05f, 0.16f}, kTan), B({0.f, 0.035f, 0.03f}, {0.04f, 0.02f, 0.05f}, kMetal),
            B({0.f, 0.05f, 0.045f}, {0.01f, 0.01f, 0.01f}, kRed)});
  m["Crossbow"] =
      Gun({B({0.f, 0.03f, 0.1f}, {0.04f, 0.05f, 0.52f}, kWood), B({0.f, 0.05f, 0.33f}, {0.5f, 0.03f, 0.03f}, kMetal),
           C({0.f, 0.065f, 0.22f}, 0.01f, 0.36f, kSteel), B({0.f, -0.02f, 0.0f}, {0.03f, 0.08f, 0.04f}, kWood, -15.f)},
          {0.f, 0.065f, 0.4f});
  m["Flamethrower"] =
      Gun({B({0.f, 0.0f, -0.06f}, {0.08f, 0.12f, 0.22f}, kRed), C({0.f, 0.05f, 0.3f}, 0.03f, 0.42f, kMetal),
           B({0.f, -0.02f, 0.1f}, {0.03f, 0.09f, 0.04f}, kBlack, -12.f)},
          {0.f, 0.05f, 0.51f});
  m["FireExtinguisher"] =
      Gun({B({0.f, -0.02f, 0.05f}, {0.1f, 0.28f, 0.1f}, kRed), B({0.f, 0.13f, 0.05f}, {0.03f, 0.04f, 0.04f}, kBlack),
           C({0.f, 0.13f, 0.14f}, 0.02f, 0.16f, kBlack)},
          {0.f, 0.13f, 0.22f});
  m["MLRS remote"] =
      Held({B({0.f, 0.f, 0.03f}, {0.06f, 0.025f, 0.12f}, kBlack), C({0.02f, 0.01f, 0.13f}, 0.006f, 0.12f, kSteel),
            B({0.f, 0.015f, 0.04f}, {0.02f, 0.008f, 0.02f}, kRed)});
  // A known name without parts: BuildModel adds nothing and ModelSize gives zero, the same as for
  // a name that is not in the map.
  m["Empty hands"] = Held({});
  return m;
}

// Built on the first call; the language makes that safe between threads. The map is const
// afterwards, so references into it stay valid until the program ends.
const std::map<std::string, WeaponModel>& Models() {
  static const std::map<std::string, WeaponModel> kModels = MakeModels();
  return kModels;
}

// Twelve sides of four triangles each, two for the wall and one for each cap, make 48 triangles
// and 144 vertices. No vertex is shared, because each triangle carries its own flat normal.
std::shared_ptr<render::Mesh> MakeCylinder() {
  constexpr int kSides = 12;
  std::vector<Vec3> v, n;
  std::vector<uint32_t> idx;
  // The last side asks for i = 12, a full turn, which lands on point 0 again up to rounding and
  // closes the ring.
  auto at = [](int i, float z) {
    const float a = 6.2831853f * float(i) / float(kSides);
    return Vec3(0.5f * std::cos(a), 0.5f * std::sin(a), z);
  };
  // Each triangle faces outward: its winding is set from the normal it should have.
  auto triangle = [&](Vec3 a, Vec3 b, Vec3 c, Vec3 normal) {
    // Swapping b and c reverses the cross product. The upper cap's points already turn towards +z
    // and stay; the lower cap's turn the same way, against its normal of -z, so they are swapped.
    if (glm::dot(glm::cross(b - a, c - a), normal) < 0.f) std::swap(b, c);
    for (const Vec3& p : {a, b, c}) {
      idx.push_back(uint32_t(v.size()));
      v.push_back(p);
      n.push_back(normal);
    }
  };
  for (int i = 0; i < kSides; ++i) {
    const Vec3 a0 = at(i, -0.5f), a1 = at(i + 1, -0.5f), b0 = at(i, 0.5f), b1 = at(i + 1, 0.5f);
    // Points through the middle of the side, so both wall triangles share one normal and the side
    // is shaded flat.
    const Vec3 out = glm::normalize(Vec3(a0.x + a1.x, a0.y + a1.y, 0.f));
    triangle(a0, a1, b1, out);
    triangle(a0, b1, b0, out);
    triangle(Vec3(0.f, 0.f, 0.5f), b0, b1, Vec3(0.f, 0.f, 1.f));
    triangle(Vec3(0.f, 0.f, -0.5f), a0, a1, Vec3(0.f, 0.f, -1.f));
  }
  auto mesh = std::make_shared<render::Mesh>();
  mesh->name = "Cylinder";
  mesh->SetVertices(std::move(v));
  mesh->SetNormals(std::move(n));
  mesh->SetTriangles(std::move(idx));
  return mesh;
}

}  // namespace

const WeaponModel& ModelOf(const std::string& weaponName) {
  // Static, so that the reference returned for an unknown name outlives the call.
  static const WeaponModel kNone;
  const auto found = Models().find(weaponName);
  return found == Models().end() ? kNone : found->second;
}

const std::shared_ptr<render::Mesh>& CylinderMesh() {
  // Each thread has a mesh of its own, shared by all the cylinder parts built on that thread.
  thread_local const std::shared_ptr<render::Mesh> cylinder = MakeCylinder();
  return cylinder;
}

SceneObject* BuildModel(SceneObject& parent, const WeaponModel& model, float scale) {
  // Pieces of the same colour share one material within a single call; another call makes its own.
  // Comparing floats exactly works here because equal colours come from the same constants.
  std::map<std::tuple<float, float, float, float>, figure_parts::Paint> paints;
  int index = 0;
  for (const ModelPart& part : model.parts) {
    figure_parts::Paint& paint = paints[{part.color.r, part.color.g, part.color.b, part.color.a}];
    // The lookup above has already added the entry, so size() counts it and the first material is
    // named "Weapon1".
    if (!paint) paint = figure_parts::Material("Weapon" + std::to_string(paints.size()), part.color);
    SceneObject* piece =
        figure_parts::Box(parent, part.center * scale, part.size * scale, paint, Euler(part.pitch, 0.f, 0.f));
    piece->name = parent.name + "Part" + std::to_string(index++);
    // The shared mesh has diameter and length 1, so the part's size must come from the piece's own
    // scale. The piece has to carry a MeshFilter.
    if (part.shape == Shape::Cylinder) piece->GetComponent<render::MeshFilter>()->mesh = CylinderMesh();
  }
  // Held things such as the hammers end here, so callers must expect a null muzzle.
  if (!model.hasMuzzle) return nullptr;
  SceneObject* muzzle = SceneObject::Create("Muzzle", &parent);
  muzzle->transform().SetLocalPosition(model.muzzle * scale);
  return muzzle;
}

Vec3 ModelSize(const WeaponModel& model) {
  // Without this, the untouched starting bounds below would give a size of -2e9 on each axis.
  if (model.parts.empty()) return Vec3(0.f);
  Vec3 lo(1e9f), hi(-1e9f);
  for (const ModelPart& p : model.parts) {
    // A leaning part's corners, turned about x.
    for (int corner = 0; corner < 8; ++corner) {
      const Vec3 half = p.size * 0.5f;
      // Each bit of the corner number picks a side: corner 5, binary 101, is +x, -y, +z. For the
      // C4 the corners span 0.1 by 0.08 by 0.16.
      const Vec3 local((corner & 1) ? half.x : -half.x, (corner & 2) ? half.y : -half.y,
                       (corner & 4) ? half.z : -half.z);
      const Vec3 world = p.center + Euler(p.pitch, 0.f, 0.f) * local;
      lo = glm::min(lo, world);
      hi = glm::max(hi, world);
    }
  }
  return hi - lo;
}

// Width and height must be above zero, since the scale divides by them. A model without parts
// leaves the picture fully transparent.
std::shared_ptr<render::Texture> Silhouette(const WeaponModel& model, int width, int height) {
  auto texture = std::make_shared<render::Texture>(width, height);
  std::vector<uint8_t>& pixels = texture->pixels();
  std::fill(pixels.begin(), pixels.end(), uint8_t(0));
  if (!model.parts.empty()) {
    // The side view: z runs to the right of the picture, y up.
    float zLo = 1e9f, zHi = -1e9f, yLo = 1e9f, yHi = -1e9f;
    for (const ModelPart& p : model.parts)
      for (int corner = 0; corner < 4; ++corner) {
        // Turning about x leaves y and z independent of x, so four corners are enough for the side
        // view.
        const Vec3 local(0.f, (corner & 1) ? p.size.y * 0.5f : -p.size.y * 0.5f,
                         (corner & 2) ? p.size.z * 0.5f : -p.size.z * 0.5f);
        const Vec3 q = p.center + Euler(p.pitch, 0.f, 0.f) * local;
        zLo = std::min(zLo, q.z), zHi = std::max(zHi, q.z), yLo = std::min(yLo, q.y), yHi = std::max(yHi, q.y);
      }
    constexpr float kMargin = 0.9f;
    // The floor keeps the scale above zero for a model with no extent along an axis.
    const float spanZ = std::max(zHi - zLo, 1e-4f), spanY = std::max(yHi - yLo, 1e-4f);
    // The coarser of the two scales fits both directions and keeps the proportions. The
    // SledgeHammer spans 0.82 by 0.24; at 128 by 64 that asks for 0.0071 or 0.0042 metres per
    // pixel, so 0.0071 wins and the hammer fills 90% of the width and about 34 rows.
    const float metresPerPixel = std::max(spanZ / (float(width) * kMargin), spanY / (float(height) * kMargin));
    const float midZ = (zLo + zHi) * 0.5f, midY = (yLo + yHi) * 0.5f;
    for (int row = 0; row < height; ++row)
      for (int col = 0; col < width; ++col) {
        const float z = midZ + (float(col) + 0.5f - float(width) * 0.5f) * metresPerPixel;
        // The half samples the middle of the pixel. Row 0 is the lowest y, so the rows are stored
        // from the bottom up.
        const float y = midY + (float(row) + 0.5f - float(height) * 0.5f) * metresPerPixel;
        bool inside = false;
        for (const ModelPart& p : model.parts) {
          // Back into the part's own space: only its y and z extents show from the side.
          const Vec3 local = glm::inverse(Euler(p.pitch, 0.f, 0.f)) * (Vec3(p.center.x, y, z) - p.center);
          if (std::abs(local.y) <= p.size.y * 0.5f && std::abs(local.z) <= p.size.z * 0.5f) {
            inside = true;
            break;
          }
        }
        uint8_t* px = &pixels[size_t(row * width + col) * 4];
        // Pixels outside are white too, with zero alpha, so a smoothed edge does not darken.
        px[0] = px[1] = px[2] = 255;
        px[3] = inside ? 255 : 0;
      }
  }
  // The pixels were written through a plain reference, so the texture has to be told once they are
  // complete.
  texture->MarkDirty();
  return texture;
}

}  // namespace content::weapons
