#pragma once
// A small rig (Root/Arm/Hand, Root/Leg) on a peer with a frame time of 1/64 s,
// exact in binary, so normalized times land where the arithmetic says.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/anim/animation_system.h"
#include "platform/anim/animator.h"
#include "platform/core/time.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"

namespace anim_test {

using namespace engine;
using namespace engine::anim;

constexpr float kFrame = 1.f / 64.f;

// A clip that moves `path` from x = `from` to x = `to` over `length` seconds.
inline std::shared_ptr<AnimationClip> Slide(const char* name, float length, bool loop, const char* path, float from,
                                            float to) {
  auto c = std::make_shared<AnimationClip>(name, length, loop);
  c->KeyPosition(path, 0.f, Vec3(from, 0.f, 0.f)).KeyPosition(path, length, Vec3(to, 0.f, 0.f));
  return c;
}

class AnimTest : public ::testing::Test {
 protected:
  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = kFrame;
    return o;
  }

  // Builds the rig and an animator playing `c` on it.
  Animator* Rig(std::shared_ptr<AnimatorController> c) {
    root = SceneObject::Create("Root");
    arm = SceneObject::Create("Arm", root);
    hand = SceneObject::Create("Hand", arm);
    leg = SceneObject::Create("Leg", root);
    arm->transform().SetLocalPosition(Vec3(0.f, 5.f, 0.f));
    hand->transform().SetLocalPosition(Vec3(0.f, 1.f, 0.f));
    leg->transform().SetLocalPosition(Vec3(0.f, -5.f, 0.f));
    controller = std::move(c);
    animator = root->AddComponent<Animator>(controller);
    return animator;
  }
  void Frames(int n) { runtime.RunFrames(n); }
  float ArmX() const { return arm->transform().localPosition().x; }
  float HandX() const { return hand->transform().localPosition().x; }
  float LegX() const { return leg->transform().localPosition().x; }
  std::string Current(int layer = 0) const { return std::string(animator->CurrentState(layer).name); }

  Runtime runtime{Options()};
  std::shared_ptr<AnimatorController> controller;
  SceneObject* root = nullptr;
  SceneObject* arm = nullptr;
  SceneObject* hand = nullptr;
  SceneObject* leg = nullptr;
  Animator* animator = nullptr;
};

}  // namespace anim_test
