// The user-interface controllers: an element that appears and disappears,
// and the selection's pulse.
#include "content/figures/ui_controller.h"

#include <gtest/gtest.h>

#include "platform/anim/animator.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"

using namespace engine;
using namespace engine::anim;

namespace {

class UiControllerTest : public ::testing::Test {
 protected:
  static RuntimeOptions Options() {
    RuntimeOptions o;
    // At 0.02 s a frame, the frame counts in the tests are times: 20 frames are 0.4 s.
    o.fixedFrameTime = 1.f / 50.f;
    return o;
  }
  // Also keeps the new object in element, which Scale reads, so this must be called before Scale.
  Animator* Element(ControllerPtr c) {
    element = SceneObject::Create("Element");
    return element->AddComponent<Animator>(std::move(c));
  }
  float Scale() const { return element->transform().localScale().x; }

  Runtime runtime{Options()};
  SceneObject* element = nullptr;
};

TEST_F(UiControllerTest, AppearPopsInAndDisappearShrinksAwayUntilItAppearsAgain) {
  Animator* a = Element(content::UiController());
  // Left alone, the element stays at full size.
  runtime.RunFrames(2);
  EXPECT_EQ(Scale(), 1.f);
  a->SetTrigger("Appear");
  runtime.RunFrames(1);
  EXPECT_EQ(a->CurrentState().name, "Appear");
  // Sampled along the curve: small after one frame, above full size after eight (0.16 s), and
  // settled after eighteen.
  EXPECT_LT(Scale(), 0.7f);
  runtime.RunFrames(7);
  EXPECT_GT(Scale(), 1.05f) << "overshoots";
  runtime.RunFrames(10);
  EXPECT_EQ(a->CurrentState().name, "Shown");
  EXPECT_EQ(Scale(), 1.f);

  a->SetTrigger("Disappear");
  // Far longer than the shrinking takes, which shows that the element stays at zero and does not
  // spring back.
  runtime.RunFrames(60);
  EXPECT_EQ(Scale(), 0.f);
  // The depth keeps its scale; only the flat size shrinks.
  EXPECT_EQ(element->transform().localScale().z, 1.f);
  a->SetTrigger("Appear");
  runtime.RunFrames(20);
  EXPECT_EQ(Scale(), 1.f);
}

TEST_F(UiControllerTest, ResetReplaysThePulseFromItsStartEvenMidPulse) {
  Animator* a = Element(content::SelectionPulseController());
  a->SetTrigger("Reset");
  runtime.RunFrames(1);
  EXPECT_EQ(a->CurrentState().name, "Pulse");
  runtime.RunFrames(6);  // 0.12 s: at the peak
  EXPECT_NEAR(Scale(), content::kSelectionPulseScale, 1e-4f);
  a->SetTrigger("Reset");
  runtime.RunFrames(1);
  // The frame that takes the trigger shows the pulse at its very start, so the scale drops from
  // the peak straight to 1.
  EXPECT_EQ(a->CurrentState().normalizedTime, 0.f);
  EXPECT_EQ(Scale(), 1.f);
  runtime.RunFrames(20);
  EXPECT_EQ(a->CurrentState().name, "Rest");
  EXPECT_EQ(Scale(), 1.f);
  // The trigger was used up by the restart; left set, it would replay the pulse again.
  EXPECT_FALSE(a->GetTrigger("Reset"));
}

}  // namespace
