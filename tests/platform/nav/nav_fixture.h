#pragma once
// A peer stepping one physics step (0.02 s) per frame with its jobs run
// inline, and builders of simple walkable worlds.
#include <gtest/gtest.h>

#include "platform/jobs/jobs.h"
#include "platform/nav/nav_agent.h"
#include "platform/nav/nav_link.h"
#include "platform/nav/nav_mesh.h"
#include "platform/nav/nav_surface.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/scene/runtime.h"

namespace nav_test {

using namespace engine;
using namespace engine::nav;

inline RuntimeOptions OneStepPerFrame() {
  RuntimeOptions o;
  o.fixedFrameTime = 0.02f;
  return o;
}

// Distance on the ground plane: the mesh lies up to a cell height above the floor it covers.
inline float Flat(const Vec3& a, const Vec3& b) {
  return glm::length(Vec2(a.x - b.x, a.z - b.z));
}

// A static box between two corners.
inline SceneObject* Block(const char* name, const Vec3& min, const Vec3& max, int layer = 0) {
  SceneObject* o = SceneObject::Create(name);
  o->transform().SetPosition((min + max) * 0.5f);
  o->layer = layer;
  o->AddComponent<physics::BoxCollider>(max - min);
  return o;
}

// Ground whose top is y = 0 over [-half, half] in x and z.
inline SceneObject* Ground(float half = 10.f) {
  return Block("ground", Vec3(-half, -1.f, -half), Vec3(half, 0.f, half));
}

// A surface taking everything in the box between two corners.
inline NavSurface* VolumeSurface(const Vec3& min, const Vec3& max, const char* name = "surface") {
  SceneObject* o = SceneObject::Create(name);
  o->transform().SetPosition((min + max) * 0.5f);
  auto* s = o->AddComponent<NavSurface>();
  s->collectObjects = CollectObjects::Volume;
  s->center = Vec3(0.f);
  s->size = max - min;
  return s;
}

// Two rooms, x < 0 and x > 0, split by a wall along x = 0 without an opening.
inline void TwoRooms() {
  Ground();
  Block("wall", Vec3(-0.125f, 0.f, -10.f), Vec3(0.125f, 3.f, 10.f));
}

inline NavLink* LinkThroughWall(const Vec3& at, float width = 0.45f) {
  SceneObject* o = SceneObject::Create("link");
  o->transform().SetPosition(at);
  auto* link = o->AddComponent<NavLink>();
  link->width = width;
  link->startPoint = Vec3(-0.6f, 0.f, 0.f);
  link->endPoint = Vec3(0.6f, 0.f, 0.f);
  return link;
}

class NavTest : public ::testing::Test {
 protected:
  NavTest() { jobs::SetInlineMode(true); }
  ~NavTest() override { jobs::SetInlineMode(false); }
  Runtime runtime{OneStepPerFrame()};
  NavMesh& mesh() { return NavMesh::Get(); }
  void Frames(int n) { runtime.RunFrames(n); }
  // Frames until every asked tile is in.
  void Settle(int maxFrames = 10) {
    for (int i = 0; i < maxFrames; ++i) {
      runtime.Frame();
      if (mesh().idle()) return;
    }
    ADD_FAILURE() << "tiles still building";
  }
  NavAgent* Agent(const Vec3& at, const char* name = "agent") {
    SceneObject* o = SceneObject::Create(name);
    o->transform().SetPosition(at);
    return o->AddComponent<NavAgent>();
  }
};

}  // namespace nav_test
