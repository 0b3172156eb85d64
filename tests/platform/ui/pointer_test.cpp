// Pointer routing: raycasts, blocking canvases, clicks, drags with pointer ids.
#include <vector>

#include "platform/testing/peer_group.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/event_system.h"
#include "platform/ui/event_trigger.h"
#include "platform/ui/image.h"
#include "platform/ui/scroll_rect.h"
#include "ui_test_fixture.h"

using namespace engine;
using namespace engine::ui;
using ui_test::UiTest;

namespace {

// Records every drag event it receives, with the pointer id.
class DragRecorder : public Component, public DragHandler, public PointerUpHandler, public PointerDownHandler {
 public:
  // One entry per event: `kind` is 'd' for down, 'm' for a drag move and 'u' for up, so a test can
  // join the kinds into a string such as "dmmu" and compare the whole sequence.
  struct Seen {
    char kind;
    int pointerId;
    Vec2 position;
  };
  std::vector<Seen> seen;
  // Returned by UseDragThreshold. With true, a small movement after the press gives no 'm' entry;
  // with false, the first movement is already reported as a drag.
  bool threshold = true;
  void OnPointerDown(const PointerEventData& e) override { seen.push_back({'d', e.pointerId, e.position}); }
  void OnDrag(const PointerEventData& e) override { seen.push_back({'m', e.pointerId, e.position}); }
  void OnPointerUp(const PointerEventData& e) override { seen.push_back({'u', e.pointerId, e.position}); }
  bool UseDragThreshold() const override { return threshold; }
};

// Both anchor arguments are the bottom-left corner, so `position` is the button's lower-left point
// on the canvas: (100, 100) covers x 100 to 200 and y 100 to 140. The handler holds `clicks` by
// reference, so the counter must outlive the button.
SceneObject* PlaceButton(SceneObject* canvas, const char* name, Vec2 position, int& clicks) {
  SceneObject* b = DefaultControls::CreateButton(canvas, name, name, [&clicks] { ++clicks; });
  b->GetComponent<UiRect>()->Place(Vec2(0.f), Vec2(0.f), position, Vec2(100.f, 40.f));
  return b;
}

}  // namespace

TEST_F(UiTest, ClickReachesTopmostButtonOnly) {
  SceneObject* canvas = DefaultControls::CreateCanvas("Canvas");
  int lower = 0, upper = 0;
  SceneObject* a = PlaceButton(canvas, "Lower", Vec2(100.f, 100.f), lower);
  SceneObject* b = PlaceButton(canvas, "Upper", Vec2(150.f, 100.f), upper);  // overlaps the right half of "Lower"

  // "Lower" spans x 100 to 200 and "Upper" x 150 to 250, so x = 175 lies in both, while x = 120
  // further down lies only in "Lower".
  SimulatedInput::Tap(Vec2(175.f, 120.f));  // where both are
  Frame();
  EXPECT_EQ(upper, 1);
  EXPECT_EQ(lower, 0);

  SimulatedInput::Tap(Vec2(120.f, 120.f));  // "Lower" alone
  Frame();
  EXPECT_EQ(lower, 1);

  // Sibling order is drawing order: moved first, "Upper" lies under "Lower".
  b->transform().SetAsFirstSibling();
  // The centre of "Lower" is x = 150, the left edge of "Upper", so this click also depends on the
  // new order. Together with the tap queued behind it in the same frame, it takes `lower` from 1
  // to 3.
  SimulatedInput::Click(*a);
  SimulatedInput::Tap(Vec2(175.f, 120.f));
  Frame();
  EXPECT_EQ(lower, 3);
  EXPECT_EQ(upper, 1);

  // An inactive button takes nothing; the one under it gets the click.
  a->SetActive(false);
  SimulatedInput::Tap(Vec2(175.f, 120.f));
  Frame();
  EXPECT_EQ(upper, 2);
}

TEST_F(UiTest, LabelsAndDisabledControlsDoNotLetClicksThrough) {
  SceneObject* canvas = DefaultControls::CreateCanvas("Canvas");
  int clicks = 0, under = 0;
  // "Back" has exactly the rectangle of "Front" and was created first, so `under` counts any click
  // that falls through the controls above it.
  SceneObject* back = PlaceButton(canvas, "Back", Vec2(100.f, 100.f), under);
  SceneObject* b = PlaceButton(canvas, "Front", Vec2(100.f, 100.f), clicks);
  // A label over the button (not a raycast target) does not take the click.
  SceneObject* label = DefaultControls::CreateText(canvas, "Label", "over");
  label->GetComponent<UiRect>()->Place(Vec2(0.f), Vec2(0.f), Vec2(100.f, 100.f), Vec2(100.f, 40.f));
  SimulatedInput::Click(*b);
  Frame();
  EXPECT_EQ(clicks, 1);

  // A button that is not interactable still covers what lies under it.
  b->GetComponent<ui::Button>()->interactable = false;
  SimulatedInput::Click(*b);
  Frame();
  EXPECT_EQ(clicks, 1);
  // Still zero after both clicks: the first was taken by "Front", and the second was swallowed by
  // it without running its handler.
  EXPECT_EQ(under, 0);
  (void)back;
}

// One stacking situation. `blockerOrder` is compared with the menu canvas, which has order 0;
// `clicked` tells whether the button below is expected to receive the click.
struct BlockCase {
  const char* name;
  int blockerOrder;
  bool blockerIsTarget;
  bool clicked;
};

class OverlayBlockTest : public UiTest, public ::testing::WithParamInterface<BlockCase> {};

// The shade covers the button in every case, so only canvas order and `raycastTarget` decide. With
// order 5 and a target, the shade wins; with order 5 and no target, the pointer passes to the
// button. At equal order 0 the overlay wins because its canvas was created later.
TEST_P(OverlayBlockTest, HighestOverlayWithATargetTakesThePointer) {
  const BlockCase& c = GetParam();
  SceneObject* menu = DefaultControls::CreateCanvas("Menu", 0);
  int clicks = 0;
  SceneObject* button = PlaceButton(menu, "Play", Vec2(300.f, 300.f), clicks);
  SceneObject* overlay = DefaultControls::CreateCanvas("Overlay", c.blockerOrder);
  SceneObject* shade = DefaultControls::CreatePanel(overlay, "Shade", Color(0.f, 0.f, 0.f, 0.5f));
  shade->GetComponent<Image>()->raycastTarget = c.blockerIsTarget;

  SimulatedInput::Click(*button);
  Frame();
  EXPECT_EQ(clicks, c.clicked ? 1 : 0);
  // Asks the event system directly as well, so that a case without a click is shown to be caused
  // by the shade taking the ray and not by a click that went nowhere.
  EXPECT_EQ(EventSystem::Get().Raycast(SimulatedInput::CenterOf(*button)), c.clicked ? button : shade);
}

// The last argument turns each case's name into the test's suffix. GoogleTest accepts only
// letters, digits and underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, OverlayBlockTest,
                         ::testing::Values(BlockCase{"AboveBlocks", 5, true, false},
                                           BlockCase{"BelowDoesNot", -5, true, true},
                                           BlockCase{"SameOrderLaterBlocks", 0, true, false},
                                           BlockCase{"NoTargetDoesNot", 5, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiTest, ClickNeedsDownAndUpOnTheSameControl) {
  SceneObject* canvas = DefaultControls::CreateCanvas("Canvas");
  int a = 0, b = 0;
  SceneObject* left = PlaceButton(canvas, "A", Vec2(100.f, 100.f), a);
  SceneObject* right = PlaceButton(canvas, "B", Vec2(300.f, 100.f), b);
  // The 1 is the raw input id. The event system gives this first pointer its own id 0, which is
  // what IsPointerOverUi is asked for below.
  SimulatedInput::Press(1, SimulatedInput::CenterOf(*left));
  Frame();
  EXPECT_TRUE(left->GetComponent<ui::Button>()->pressed());
  EXPECT_TRUE(EventSystem::Get().IsPointerOverUi(0));
  // The release happens over "B", which never saw the press, while "A" saw the press but not the
  // release, so neither counts a click. "A" must still drop its pressed look although the pointer
  // went up elsewhere.
  SimulatedInput::Move(1, SimulatedInput::CenterOf(*right));
  SimulatedInput::Release(1, SimulatedInput::CenterOf(*right));
  Frame();
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_FALSE(left->GetComponent<ui::Button>()->pressed());
}

TEST_F(UiTest, TwoPointersDragAtOnceAndKeepTheirIds) {
  SceneObject* canvas = DefaultControls::CreateCanvas("Canvas");
  SceneObject* stick = DefaultControls::CreateImage(canvas, "Stick", Color::White(), Vec2(200.f));
  RectOf(stick).Place(Vec2(0.f), Vec2(0.f), Vec2(0.f), Vec2(200.f));
  SceneObject* look = DefaultControls::CreateImage(canvas, "Look", Color::White(), Vec2(300.f));
  // Anchored to the bottom-right corner: on the 800 px wide screen the look area spans x 500 to
  // 800 and y 0 to 300, clear of the stick's 0 to 200 square.
  RectOf(look).Place(Vec2(1.f, 0.f), Vec2(1.f, 0.f), Vec2(0.f), Vec2(300.f));
  auto* stickRec = stick->AddComponent<DragRecorder>();
  auto* lookRec = look->AddComponent<DragRecorder>();
  // Without the threshold, the stick's first move of only (5, 2) px is recorded. The look area
  // keeps the threshold and passes it with a first move of 50 px.
  stickRec->threshold = false;

  SimulatedInput::Press(11, Vec2(100.f, 100.f));  // finger 0 on the stick
  SimulatedInput::Press(22, Vec2(650.f, 150.f));  // finger 1 on the look area
  Frame();
  // Both move; the stick's finger leaves the stick but stays captured by it.
  SimulatedInput::Move(11, Vec2(105.f, 102.f));
  SimulatedInput::Move(22, Vec2(700.f, 150.f));
  Frame();
  // (400, 300) is outside both images, so the stick can only get this event through the capture
  // made at the press.
  SimulatedInput::Move(11, Vec2(400.f, 300.f));
  SimulatedInput::Move(22, Vec2(720.f, 160.f));
  Frame();
  SimulatedInput::Release(22, Vec2(720.f, 160.f));
  SimulatedInput::Move(11, Vec2(120.f, 90.f));
  Frame();

  auto kinds = [](const DragRecorder& r) {
    std::string s;
    for (auto& e : r.seen) s += e.kind;
    return s;
  };
  // The stick's finger is never released, hence three moves and no 'u'. The look area gets two
  // moves and an up; releasing at the last position adds no further move.
  EXPECT_EQ(kinds(*stickRec), "dmmm");
  EXPECT_EQ(kinds(*lookRec), "dmmu");
  for (auto& e : stickRec->seen) EXPECT_EQ(e.pointerId, 0);
  for (auto& e : lookRec->seen) EXPECT_EQ(e.pointerId, 1);
  EXPECT_EQ(stickRec->seen[2].position, Vec2(400.f, 300.f));
  // Finger 1 is free again; the next finger down takes its id.
  SimulatedInput::Press(33, Vec2(650.f, 150.f));
  Frame();
  EXPECT_EQ(lookRec->seen.back().pointerId, 1);
}

TEST_F(UiTest, DragsStartAfterTheThreshold) {
  SceneObject* canvas = DefaultControls::CreateCanvas("Canvas");
  SceneObject* area = DefaultControls::CreatePanel(canvas, "Area", Color::White());
  auto* rec = area->AddComponent<DragRecorder>();
  SimulatedInput::Press(1, Vec2(100.f, 100.f));
  SimulatedInput::Move(1, Vec2(105.f, 100.f));  // under 10 px: no drag yet
  Frame();
  EXPECT_EQ(rec->seen.size(), 1u);
  // The distance counts from the press point: this step alone is 7 px, but 112 - 100 = 12 px
  // passes the threshold. The earlier 5 px left only the 'd' entry.
  SimulatedInput::Move(1, Vec2(112.f, 100.f));
  Frame();
  ASSERT_EQ(rec->seen.size(), 2u);
  EXPECT_EQ(rec->seen[1].kind, 'm');
}

TEST_F(UiTest, EventTriggerReportsPressAndReleaseWherever) {
  SceneObject* canvas = DefaultControls::CreateCanvas("Canvas");
  SceneObject* fire = DefaultControls::CreateImage(canvas, "Fire", Color::White(), Vec2(80.f));
  auto* trigger = fire->AddComponent<EventTrigger>();
  std::string log;
  trigger->onPointerDown.Subscribe([&](const PointerEventData& e) { log += "down" + std::to_string(e.pointerId); });
  trigger->onPointerUp.Subscribe([&](const PointerEventData&) { log += " up"; });
  trigger->onPointerClick.Subscribe([&](const PointerEventData&) { log += " click"; });
  // Raw id 5 arrives as pointer id 0, which is why the log begins with "down0".
  SimulatedInput::Press(5, SimulatedInput::CenterOf(*fire));
  Frame();
  SimulatedInput::Release(5, Vec2(5.f, 5.f));  // released off the button: up, no click
  Frame();
  EXPECT_EQ(log, "down0 up");
}

TEST_F(UiTest, ScrollViewScrollsByDragWithoutClickingItsRows) {
  SceneObject* canvas = DefaultControls::CreateCanvas("Canvas");
  SceneObject* view = DefaultControls::CreateScrollView(canvas, "List", Vec2(200.f, 100.f));
  Transform* contentTransform = view->transform().Find("Viewport/Content");
  ASSERT_NE(contentTransform, nullptr);
  SceneObject* content = &contentTransform->gameObject();
  int clicks = 0;
  SceneObject* first = nullptr;
  // Ten rows of 30 px make the content 300 px high in a 100 px view, which leaves 200 px to
  // scroll.
  for (int i = 0; i < 10; ++i) {
    SceneObject* row = DefaultControls::CreateButton(content, "Row", "row", [&] { ++clicks; });
    RectOf(row).sizeDelta = Vec2(0.f, 30.f);
    if (!first) first = row;
  }
  // No frame has run yet, so the layout is forced here; the scroll position and the row centres
  // read below depend on it.
  Canvas::ForceUpdateCanvases();
  auto* scroll = view->GetComponent<ScrollRect>();
  EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 1.f);  // at the top

  // A tap on a row clicks it.
  SimulatedInput::Click(*first);
  Frame();
  EXPECT_EQ(clicks, 1);

  // A drag upward scrolls down by the drag distance and clicks nothing.
  const Vec2 start = SimulatedInput::CenterOf(*first);
  SimulatedInput::Press(7, start);
  Frame();
  // The press began on a row, yet once it has become a drag of the list, the release must not
  // count as that row's click.
  SimulatedInput::Move(7, start + Vec2(0.f, 50.f));
  Frame();
  SimulatedInput::Release(7, start + Vec2(0.f, 50.f));
  Frame();
  EXPECT_EQ(clicks, 1);
  // 50 px of the 200 px range is a quarter, so the position goes from 1 at the top to 0.75.
  EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1.f - 50.f / 200.f, 1e-4f);

  // It never scrolls past the end.
  scroll->SetVerticalNormalizedPosition(0.f);
  // `start` is a fixed screen point taken earlier; another row may lie there now, but it is still
  // inside the view. The 300 px drag exceeds the whole range and has to be clamped.
  SimulatedInput::Press(8, start);
  Frame();
  SimulatedInput::Move(8, start + Vec2(0.f, 300.f));
  Frame();
  EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 0.f);
  // At position 0 the bottom edges of content and view coincide; at position 1, set below, the top
  // edges do. Together they rule out a gap at either end.
  EXPECT_NEAR(RectOf(content).CanvasRect().min.y, RectOf(view).CanvasRect().min.y, 1e-3f);
  scroll->SetNormalizedPosition(Vec2(0.f, 1.f));
  EXPECT_NEAR(RectOf(content).CanvasRect().max().y, RectOf(view).CanvasRect().max().y, 1e-3f);
}

// Both peers build a button of the same name, but the click is simulated on peer 1 alone. Each
// handler writes its own slot, so a click routed to the wrong peer would show up as {1, 0}. `peer`
// is captured by value because it ends with the setup call.
TEST(UiPeers, EachPeerRoutesItsOwnPointers) {
  std::vector<int> clicks(2, 0);
  engine::testing::PeerGroup peers(2, [&](int peer) {
    SceneObject* canvas = DefaultControls::CreateCanvas("Canvas");
    DefaultControls::CreateButton(canvas, "Ok", "Ok", [&clicks, peer] { ++clicks[size_t(peer)]; });
  });
  peers.Run(1, [] { SimulatedInput::Click(*SceneObject::Find("Ok")); });
  peers.Step(2);
  EXPECT_EQ(clicks, (std::vector<int>{0, 1}));
}
