// Rectangles, canvas scaling, layout groups and text layout.
#include <cmath>

#include "platform/ui/canvas.h"
#include "platform/ui/font.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/text.h"
#include "platform/ui/text_layout.h"
#include "ui_test_fixture.h"

using namespace engine;
using namespace engine::ui;
using ui_test::UiTest;

namespace {
// Screen rectangles are in pixels with y going up, so min is the lower left corner. The slack
// absorbs float rounding.
void ExpectRect(const Rect& r, Vec2 min, Vec2 size) {
  EXPECT_NEAR(r.min.x, min.x, 1e-3f);
  EXPECT_NEAR(r.min.y, min.y, 1e-3f);
  EXPECT_NEAR(r.size.x, size.x, 1e-3f);
  EXPECT_NEAR(r.size.y, size.y, 1e-3f);
}
}  // namespace

TEST_F(UiTest, AnchorsPivotAndScalePlaceRectangles) {
  SceneObject* canvas = DefaultControls::CreateCanvas("Canvas");
  // Top-right corner, pivot at its own top-right, 10 px in from the corner.
  SceneObject* badge = DefaultControls::CreateRect(canvas, "Badge");
  RectOf(badge).Place(Vec2(1.f), Vec2(1.f), Vec2(-10.f, -10.f), Vec2(50.f, 20.f));
  // On the 800 by 600 screen: 800 - 10 - 50 = 740 and 600 - 10 - 20 = 570.
  ExpectRect(RectOf(badge).ScreenRect(), Vec2(740.f, 570.f), Vec2(50.f, 20.f));
  // Stretched with insets, and a child centred in it at twice the scale.
  SceneObject* bar = DefaultControls::CreateRect(canvas, "Bar");
  // The arguments are insets, left and bottom first, then right and top: the width is 800 - 100 -
  // 100 = 600 and the height 600 - 0 - 560 = 40.
  RectOf(bar).Stretch(Vec2(100.f, 0.f), Vec2(100.f, 560.f));
  ExpectRect(RectOf(bar).ScreenRect(), Vec2(100.f, 0.f), Vec2(600.f, 40.f));
  SceneObject* icon = DefaultControls::CreateRect(bar, "Icon", Vec2(10.f));
  icon->transform().SetLocalScale(Vec3(2.f, 2.f, 1.f));
  // The bar's centre is (400, 20). The icon's 10 px double to 20 around it, so its corner is at
  // (390, 10).
  ExpectRect(RectOf(icon).ScreenRect(), Vec2(390.f, 10.f), Vec2(20.f));
  Vec2 local;
  // Local points are measured from the pivot, here the icon's centre, so the centre maps to zero.
  ASSERT_TRUE(RectOf(icon).ScreenToLocal(Vec2(400.f, 20.f), local));
  EXPECT_NEAR(glm::length(local), 0.f, 1e-4f);
}

// match picks the side that sets the scale: 0 is the width, 1 the height, and values between blend
// the two.
struct ScaleCase {
  const char* name;
  int screenW, screenH;
  float match;
  float expected;
};
class CanvasScaleTest : public UiTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(CanvasScaleTest, ScalesFromTheReferenceResolution) {
  const ScaleCase& c = GetParam();
  // Set before the canvas is made, because the scale factor is read below with no frame in
  // between.
  render::Screen::SetResolution(c.screenW, c.screenH, false);
  SceneObject* o = DefaultControls::CreateCanvas("Canvas", 0, Vec2(800.f, 600.f), c.match);
  auto* canvas = o->GetComponent<Canvas>();
  EXPECT_NEAR(canvas->scaleFactor(), c.expected, 1e-4f);
  SceneObject* full = DefaultControls::CreateRect(o, "Full");
  RectOf(full).Stretch();
  // A stretched child covers the screen at any scale: at factor 2 its 800 canvas units come out as
  // 1600 pixels.
  ExpectRect(RectOf(full).ScreenRect(), Vec2(0.f), Vec2(float(c.screenW), float(c.screenH)));
}

// The blend is geometric, not a plain average. For Between the width ratio is 2 and the height
// ratio 1, so halfway gives the square root of 2, about 1.414, and not 1.5.
INSTANTIATE_TEST_SUITE_P(Cases, CanvasScaleTest,
                         ::testing::Values(ScaleCase{"Same", 800, 600, 0.5f, 1.f},
                                           ScaleCase{"Double", 1600, 1200, 0.f, 2.f},
                                           ScaleCase{"MatchWidth", 1600, 600, 0.f, 2.f},
                                           ScaleCase{"MatchHeight", 1600, 600, 1.f, 1.f},
                                           ScaleCase{"Between", 1600, 600, 0.5f, std::sqrt(2.f)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiTest, VerticalLayoutPlacesRowsInOrder) {
  SceneObject* canvas = DefaultControls::CreateCanvas("Canvas");
  SceneObject* list = DefaultControls::CreateRect(canvas, "List");
  RectOf(list).Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(0.f), Vec2(300.f, 50.f));
  auto* group = list->AddComponent<VerticalLayoutGroup>();
  group->padding = Padding{10.f, 10.f, 5.f, 5.f};
  group->spacing = 4.f;
  // The list takes its height from its rows: the 50 given above becomes 64.
  group->fitHeight = true;
  SceneObject* a = DefaultControls::CreateRect(list, "A", Vec2(50.f, 20.f));
  SceneObject* hidden = DefaultControls::CreateRect(list, "Hidden", Vec2(50.f, 99.f));
  SceneObject* b = DefaultControls::CreateRect(list, "B", Vec2(50.f, 30.f));
  hidden->SetActive(false);
  // No frame has run yet, so the layout has to be forced before positions are read.
  Canvas::ForceUpdateCanvases();
  // Rows from the top inside the padding, inactive ones left out, at the inner width.
  ExpectRect(RectOf(a).ScreenRect(), Vec2(10.f, 600.f - 5.f - 20.f), Vec2(280.f, 20.f));
  // Row A spans y from 575 to 595, and B starts 4 px under it, so its bottom is at 541. The 99 px
  // hidden row leaves no gap. The inner width is 300 - 10 - 10 = 280.
  ExpectRect(RectOf(b).ScreenRect(), Vec2(10.f, 600.f - 5.f - 20.f - 4.f - 30.f), Vec2(280.f, 30.f));
  EXPECT_NEAR(RectOf(list).rect().height(), 5.f + 20.f + 4.f + 30.f + 5.f, 1e-4f);

  // Sibling order is row order; the next frame lays out again before input.
  b->transform().SetAsFirstSibling();
  hidden->SetActive(true);
  Frame();
  EXPECT_NEAR(RectOf(b).ScreenRect().max().y, 595.f, 1e-3f);
  // The order is now B, A, Hidden, so Hidden's top lies below two rows and two gaps, at 537.
  EXPECT_NEAR(RectOf(hidden).ScreenRect().max().y, 595.f - 30.f - 4.f - 20.f - 4.f, 1e-3f);
}

TEST_F(UiTest, GridLayoutFillsColumnsThenRows) {
  SceneObject* canvas = DefaultControls::CreateCanvas("Canvas");
  SceneObject* grid = DefaultControls::CreateRect(canvas, "Grid");
  RectOf(grid).Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(0.f), Vec2(250.f, 10.f));
  auto* g = grid->AddComponent<GridLayoutGroup>();
  g->cellSize = Vec2(100.f, 40.f);
  g->spacing = Vec2(10.f, 5.f);
  g->fitHeight = true;
  std::vector<SceneObject*> cells;
  for (int i = 0; i < 5; ++i) cells.push_back(DefaultControls::CreateRect(grid, "Cell"));
  Canvas::ForceUpdateCanvases();
  EXPECT_EQ(g->columns(), 2);  // 250 wide holds two 100-wide cells with spacing
  // Second column of the top row: x is 100 + 10 = 110 and the bottom edge is 600 - 40 = 560.
  ExpectRect(RectOf(cells[1]).ScreenRect(), Vec2(110.f, 560.f), Vec2(100.f, 40.f));
  // With two columns the fifth cell starts the third row, whose bottom is at 600 - 120 - 10 = 470.
  ExpectRect(RectOf(cells[4]).ScreenRect(), Vec2(0.f, 600.f - 3 * 40.f - 2 * 5.f), Vec2(100.f, 40.f));
  EXPECT_NEAR(RectOf(grid).rect().height(), 3 * 40.f + 2 * 5.f, 1e-4f);
  // A set count wins over the width: three columns need 320 px and the grid has 250. Cell 3 now
  // starts the second row.
  g->constraintCount = 3;
  Canvas::ForceUpdateCanvases();
  ExpectRect(RectOf(cells[3]).ScreenRect(), Vec2(0.f, 600.f - 2 * 40.f - 5.f), Vec2(100.f, 40.f));
}

TEST_F(UiTest, NestedListsFitTheirRows) {
  // A scroll view's content (fitting) holding a section that fits its own rows.
  SceneObject* canvas = DefaultControls::CreateCanvas("Canvas");
  SceneObject* outer = DefaultControls::CreateRect(canvas, "Outer", Vec2(200.f, 10.f));
  outer->AddComponent<VerticalLayoutGroup>()->fitHeight = true;
  SceneObject* section = DefaultControls::CreateRect(outer, "Section", Vec2(200.f, 10.f));
  section->AddComponent<VerticalLayoutGroup>()->fitHeight = true;
  for (int i = 0; i < 3; ++i) DefaultControls::CreateRect(section, "Row", Vec2(10.f, 25.f));
  DefaultControls::CreateRect(outer, "Footer", Vec2(10.f, 40.f));
  // One update must settle both levels, so the section needs its new height before the outer list
  // adds it up: 3 * 25 = 75, then 75 + 40 = 115. With the section's old height of 10 the outer
  // list would come to 50.
  Canvas::ForceUpdateCanvases();
  EXPECT_NEAR(RectOf(section).rect().height(), 75.f, 1e-4f);
  EXPECT_NEAR(RectOf(outer).rect().height(), 115.f, 1e-4f);
}

class TextLayoutTest : public UiTest {
 protected:
  Font& font() { return *Font::Default(); }
  // The width of the text unwrapped: a line width of 0 turns wrapping off.
  float Width(const char* s) { return TextLayout::Build(font(), s, 20, 0.f, 1.f).width; }
};

TEST_F(TextLayoutTest, DefaultFontCoversLatinAndCyrillic) {
  ASSERT_NE(Font::Default(), nullptr);
  for (char32_t c : {U'A', U'z', U'Ж', U'ё', U'Ы', U'№'}) EXPECT_TRUE(font().HasGlyph(c)) << uint32_t(c);
  EXPECT_GT(Width("Привет"), Width("Прив"));
}

TEST_F(TextLayoutTest, WrapsAtSpacesAndZeroWidthSpaces) {
  const float word = Width("word");
  // Three words where two fit on a line.
  TextLayout l = TextLayout::Build(font(), "word word word", 20, Width("word word") + 1.f, 1.f);
  ASSERT_EQ(l.lines.size(), 2u);
  EXPECT_NEAR(l.lines[1].width, word, 0.5f);
  // The space at the break is not counted in the line's width.
  EXPECT_NEAR(l.lines[0].width, Width("word word"), 0.5f);
  // U+200B takes no room and lets a line break there.
  EXPECT_NEAR(Width("ab\u200Bcd"), Width("abcd"), 0.5f);
  TextLayout z = TextLayout::Build(font(), "abcd\u200Befgh", 20, Width("abcdef"), 1.f);
  // "abcdef" would fit, yet the line ends after "abcd": a break point inside the width is
  // preferred to splitting between letters.
  ASSERT_EQ(z.lines.size(), 2u);
  EXPECT_EQ(z.lines[1].glyphs.front().c, U'e');
  // A word wider than the line breaks between letters; '\n' always breaks.
  EXPECT_EQ(TextLayout::Build(font(), "abcdefgh", 20, Width("abc"), 1.f).lines.size(), 3u);
  // The final newline opens a third, empty line, and newlines break even with wrapping off.
  EXPECT_EQ(TextLayout::Build(font(), "a\nb\n", 20, 0.f, 1.f).lines.size(), 3u);
}

TEST_F(TextLayoutTest, MarkupIsShownAsWritten) {
  TextLayout l = TextLayout::Build(font(), "<b>x</b>", 20, 0.f, 1.f);
  ASSERT_EQ(l.lines.size(), 1u);
  // Tags are plain characters: 3 for the opening one, 1 for the letter and 4 for the closing one
  // make 8.
  EXPECT_EQ(l.lines[0].glyphs.size(), 8u);
}

TEST_F(TextLayoutTest, PreferredSizeFollowsWrapping) {
  SceneObject* canvas = DefaultControls::CreateCanvas("Canvas");
  SceneObject* o = DefaultControls::CreateText(canvas, "T", "one two three four", 20, TextAnchor::UpperLeft);
  auto* t = o->GetComponent<Text>();
  // One pixel more than the text needs, so rounding cannot wrap it and the height below is that of
  // a single line.
  RectOf(o).sizeDelta = Vec2(t->preferredWidth() + 1.f, 30.f);
  const float oneLine = t->preferredHeight();
  EXPECT_GT(oneLine, 20.f);
  // Half the width cannot hold the text on one line, so at least two are needed. The height is
  // asked for with no frame in between, so it has to follow the new width at once.
  RectOf(o).sizeDelta.x = t->preferredWidth() / 2.f;
  EXPECT_GE(t->preferredHeight(), 2.f * oneLine - 1e-3f);
}
