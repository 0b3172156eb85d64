/*
 * Lets tests count physics steps as frames, since each frame lasts exactly one step. The builders
 * stack: a placed object gains a collider to become static, and a body on top of that to become
 * dynamic. PhysicsTest builds its runtime before the test body runs, so objects made there land in
 * a fresh one.
 */
#pragma once
// A peer stepping one physics step (0.02 s) per frame, and builders of simple bodies.
#include <gtest/gtest.h>

#include "platform/physics/compound_collider.h"
#include "platform/physics/mesh_collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/runtime.h"

namespace physics_test {

using namespace engine;
using namespace engine::physics;

inline RuntimeOptions OneStepPerFrame() {
  RuntimeOptions o;
  o.fixedFrameTime = 0.02f;
  return o;
}

inline SceneObject* Place(const char* name, const Vec3& position, int layer = 0) {
  SceneObject* o = SceneObject::Create(name);
  o->transform().SetPosition(position);
  o->layer = layer;
  return o;
}

inline SceneObject* StaticBox(const char* name, const Vec3& position, const Vec3& size = Vec3(1.f), int layer = 0) {
  SceneObject* o = Place(name, position, layer);
  // The size goes to the collider and leaves the transform's scale alone, so scaling the object
  // later multiplies this size.
  o->AddComponent<BoxCollider>(size);
  return o;
}

inline Rigidbody* DynamicBox(const char* name, const Vec3& position, const Vec3& size = Vec3(1.f)) {
  SceneObject* o = StaticBox(name, position, size);
  return o->AddComponent<Rigidbody>();
}

// A 40 x 1 x 40 slab whose top face is y = 0.
inline SceneObject* Ground() {
  return StaticBox("ground", Vec3(0.f, -0.5f, 0.f), Vec3(40.f, 1.f, 40.f));
}

class PhysicsTest : public ::testing::Test {
 protected:
  Runtime runtime{OneStepPerFrame()};
  void Steps(int n) { runtime.RunFrames(n); }
};

}  // namespace physics_test
