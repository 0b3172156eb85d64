/*
 * Turns the navigation mesh into a coloured render mesh on the component's own object. Awake sets
 * up the mesh, its filter and its renderer; LateUpdate compares the navigation mesh's version with
 * the one last drawn and calls Redraw when they differ. Redraw lets Detour draw into a MeshDraw,
 * which collects triangles, and hands the result to the render mesh. As drawn_ starts at the
 * largest 64-bit value, the first LateUpdate that finds a mesh draws it.
 */
#include "platform/nav/nav_debug_view.h"

#include <DebugDraw.h>
#include <DetourDebugDraw.h>
#include <DetourNavMesh.h>

#include <vector>

#include "platform/nav/nav_mesh.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/scene/scene_object.h"

namespace engine::nav {

namespace {

// Keeps the triangles Recast draws, in one colour, lightened by the shade
// Recast gives each polygon so that neighbours stay apart; lines and points
// are left out.
struct MeshDraw final : duDebugDraw {
  std::vector<Vec3> vertices;
  std::vector<Color> colors;
  Color base;
  float lift = 0.f;
  bool triangles = false;

  void depthMask(bool) override {}
  void texture(bool) override {}
  // Remembers the kind of primitive for the vertices that follow, which carry no kind themselves.
  void begin(duDebugDrawPrimitives prim, float) override { triangles = prim == DU_DRAW_TRIS; }
  void vertex(const float* p, unsigned int c) override { vertex(p[0], p[1], p[2], c); }
  void vertex(float x, float y, float z, unsigned int c) override {
    if (!triangles) return;
    vertices.emplace_back(x, y + lift, z);
    // Takes the green byte of Detour's packed colour as the shade: 0 gives 0.85 of the base
    // colour, 255 gives all of it. Alpha is kept.
    const float shade = 0.85f + 0.15f * float((c >> 8) & 0xff) / 255.f;
    colors.push_back(Color(base.r * shade, base.g * shade, base.b * shade, base.a));
  }
  void vertex(const float* p, unsigned int c, const float*) override { vertex(p[0], p[1], p[2], c); }
  void vertex(float x, float y, float z, unsigned int c, float, float) override { vertex(x, y, z, c); }
  void end() override { triangles = false; }
};

}  // namespace

void NavDebugView::Awake() {
  mesh_ = std::make_shared<render::Mesh>();
  mesh_->name = "navigation mesh";
  // A filter or renderer already on the object is reused.
  if (!GetComponent<render::MeshFilter>()) gameObject().AddComponent<render::MeshFilter>();
  GetComponent<render::MeshFilter>()->mesh = mesh_;
  auto* renderer = GetComponent<render::MeshRenderer>();
  if (!renderer) renderer = gameObject().AddComponent<render::MeshRenderer>();
  renderer->SetSharedMaterial(std::make_shared<render::Material>(render::ShaderType::Unlit, "navigation mesh"));
  renderer->castShadows = false;
  renderer->receiveShadows = false;
}

void NavDebugView::LateUpdate() {
  NavMesh* mesh = NavMesh::Find();
  if (mesh && mesh->version() != drawn_) Redraw();
}

void NavDebugView::Redraw() {
  NavMesh& mesh = NavMesh::Get();
  drawn_ = mesh.version();
  MeshDraw draw;
  draw.base = color;
  draw.lift = lift;
  duDebugDrawNavMesh(&draw, *mesh.detourMesh(), DU_DRAWNAVMESH_OFFMESHCONS);
  // Corners are not shared between triangles, so vertex i is simply index i, and six vertices make
  // two triangles. The count has to be read before the vertices are moved away below.
  std::vector<uint32_t> indices(draw.vertices.size());
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint32_t(i);
  triangles_ = int(indices.size() / 3);
  mesh_->Clear();
  mesh_->SetVertices(std::move(draw.vertices));
  mesh_->SetColors(std::move(draw.colors));
  mesh_->SetTriangles(std::move(indices));
  mesh_->RecalculateNormals();
  mesh_->RecalculateBounds();
}

}  // namespace engine::nav
