/*
 * Starts a runtime with a fixed frame time for each UI test; input that a test simulates is
 * handled when it next calls Frame.
 */
#pragma once
// A headless peer with an 800 x 600 screen for user-interface tests.
#include <gtest/gtest.h>

#include "platform/render/screen.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/simulated_input.h"
#include "platform/ui/ui_rect.h"

namespace ui_test {

inline engine::RuntimeOptions Headless() {
  engine::RuntimeOptions o;
  o.fixedFrameTime = 1.f / 60.f;
  return o;
}

class UiTest : public ::testing::Test {
 protected:
  UiTest() : runtime(Headless()) { engine::render::Screen::SetResolution(800, 600, false); }
  void Frame(int n = 1) { runtime.RunFrames(n); }
  // Dereferences the lookup directly, so the object must have a UiRect.
  engine::ui::UiRect& RectOf(engine::SceneObject* o) { return *o->GetComponent<engine::ui::UiRect>(); }

  engine::Runtime runtime;
};

}  // namespace ui_test
