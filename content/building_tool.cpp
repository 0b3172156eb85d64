/*
 * Builds the objects the building tool needs: a wall piece made of plates, a one-cube ghost of the
 * same size and a gizmo of three rings. InstallBuildingTool registers the three builders under
 * template paths, and each fills in the root object it is given. SetUpBuildingTool then gives a
 * tool the ghost's material and finds the gizmo by the hash of its path, so the install has to
 * come first on that peer. Ghost and tool share the material that BuildAllowMaterial keeps.
 */
#include "content/building_tool.h"

#include <cmath>

#include "content/weapons/weapon_models.h"
#include "content/world_content.h"
#include "platform/net/network_object.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "world/building.h"
#include "world/building_handle.h"
#include "world/destruction_manager.h"
#include "world/player_build.h"
#include "world/structure_materials.h"

using namespace engine;

namespace content {
namespace {

// The piece: 2 m wide and high, standing on its origin, facing along z.
constexpr int kPlatesPerSide = 4;
// Edge of one square plate in metres. Piece and ghost both derive their size from it (4 * 0.5 =
// 2), so a change here keeps them matched.
constexpr float kPlate = 0.5f;
constexpr float kThickness = 0.2f;

// The network object, PlayerBuild and the structure tag sit on the root alone; the plates below
// are plain tagged children without a network identity of their own.
void BuildPiece(SceneObject& root) {
  root.AddComponent<net::NetworkObject>();
  root.AddComponent<PlayerBuild>();
  root.SetTag(DestructionManager::kStructureTag);
  root.AddComponent<render::MeshRenderer>()->SetSharedMaterial(StructureMaterialsAsset()->GetMaterialByName("Wood"));
  for (int r = 0; r < kPlatesPerSide; ++r)
    for (int c = 0; c < kPlatesPerSide; ++c) {
      SceneObject* plate = SceneObject::Create("plate", &root);
      plate->SetTag(DestructionManager::kPlateTag);
      // Columns are centred on the origin while rows start at the ground: x runs -0.75, -0.25,
      // 0.25, 0.75 and y runs 0.25 to 1.75, so with half a plate on each side the wall covers x -1
      // to 1 and y 0 to 2.
      plate->transform().SetLocalPosition(
          Vec3((float(c) - float(kPlatesPerSide - 1) * 0.5f) * kPlate, (float(r) + 0.5f) * kPlate, 0.f));
      plate->transform().SetLocalScale(Vec3(kPlate, kPlate, kThickness));
    }
}

// A single cube stands in for the 16 plates. Its centre is raised by half the side, 1 m, so that
// it fills the same volume as the piece and also stands on the origin.
void BuildPieceGhost(SceneObject& root) {
  SceneObject* shape = SceneObject::Create("Shape", &root);
  const float side = kPlate * float(kPlatesPerSide);
  shape->transform().SetLocalPosition(Vec3(0.f, side * 0.5f, 0.f));
  shape->transform().SetLocalScale(Vec3(side, side, kThickness));
  shape->AddComponent<render::MeshFilter>()->mesh = render::Mesh::Cube();
  auto* renderer = shape->AddComponent<render::MeshRenderer>();
  renderer->SetSharedMaterial(BuildAllowMaterial());
  renderer->castShadows = false;
}

// A ring of thin cylinders in the x-z plane of `parent`.
void Ring(SceneObject& parent, float radius, const Color& color) {
  constexpr int kSegments = 24;
  // One material per ring, shared by its segments; a new one for each call lets the three rings
  // differ in colour.
  auto material = std::make_shared<render::Material>(render::ShaderType::Unlit, "BuildHandleRing");
  material->color = color;
  const float pi = 3.14159265f;
  // Each segment takes 1/24 of the circumference plus 5 percent, so that neighbours overlap and
  // the joints show no gaps. For radius 0.6 that is 0.157 * 1.05, about 0.165.
  const float length = 2.f * pi * radius / float(kSegments) * 1.05f;
  for (int i = 0; i < kSegments; ++i) {
    const float a = 2.f * pi * (float(i) + 0.5f) / float(kSegments);
    SceneObject* piece = SceneObject::Create("Segment", &parent);
    // Tangent to the circle: the cylinder's axis (z) turned to the segment's direction.
    piece->transform().SetLocalPositionAndRotation(Vec3(std::cos(a) * radius, 0.f, std::sin(a) * radius),
                                                   Euler(0.f, -a * 180.f / pi, 0.f));
    piece->transform().SetLocalScale(Vec3(0.02f, 0.02f, length));
    piece->AddComponent<render::MeshFilter>()->mesh = weapons::CylinderMesh();
    auto* renderer = piece->AddComponent<render::MeshRenderer>();
    renderer->SetSharedMaterial(material);
    renderer->castShadows = false;
  }
}

void BuildHandle(SceneObject& root) {
  auto* handle = root.AddComponent<BuildingHandle>();
  // The turned ring shows the axis; two faint ones mark the others.
  SceneObject* around = SceneObject::Create("RotateAround", &root);
  Ring(*around, 0.6f, Color(1.f, 0.85f, 0.1f));
  SceneObject* x = SceneObject::Create("RingX", &root);
  // A quarter turn about z stands the flat ring up in the y-z plane, around the x axis; the
  // quarter turn about x below puts the other in the x-y plane, around z. The different radii keep
  // the rings from coinciding where they cross.
  x->transform().SetLocalEulerAngles(Vec3(0.f, 0.f, 90.f));
  Ring(*x, 0.55f, Color(0.9f, 0.25f, 0.2f, 0.6f));
  SceneObject* z = SceneObject::Create("RingZ", &root);
  z->transform().SetLocalEulerAngles(Vec3(90.f, 0.f, 0.f));
  Ring(*z, 0.5f, Color(0.25f, 0.4f, 0.95f, 0.6f));
  handle->RotateAround = around;
  handle->ChangeRotateAxis(0);
}

}  // namespace

std::shared_ptr<render::Material> BuildAllowMaterial() {
  // Made on the first call and kept per thread, so peers running on different threads never share
  // it. Later calls on a thread return the same object: changing its colour changes every ghost
  // that uses it there.
  thread_local std::shared_ptr<render::Material> material;
  if (!material) {
    material = std::make_shared<render::Material>(render::ShaderType::Transparent, "BuildAllow");
    material->color = Color(0.25f, 0.95f, 0.35f, 0.4f);
  }
  return material;
}

void InstallBuildingTool() {
  Resources::Register(std::string(Building::kPieceTemplate), BuildPiece);
  Resources::Register(std::string(Building::kPieceGhostTemplate), BuildPieceGhost);
  Resources::Register(kBuildHandleTemplate, BuildHandle);
}

void SetUpBuildingTool(Building& building) {
  building.BuildAllow = BuildAllowMaterial();
  // Quietly none where the templates are not installed (suites with scenes of their own).
  building.BuildHandlePrefab = Resources::FindByHash(Resources::HashPath(kBuildHandleTemplate));
}

}  // namespace content
