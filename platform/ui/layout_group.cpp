/*
 * Positions active children by rewriting their anchors, size and anchored position, then
 * optionally fits the group's own height to the result. Widths and column counts are taken from
 * the group's current rectangle, so that must be settled before Arrange runs.
 */
#include "platform/ui/layout_group.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/scene/scene_object.h"
#include "platform/ui/ui_rect.h"

namespace engine::ui {
namespace {
std::vector<UiRect*> Children(SceneObject& o) {
  std::vector<UiRect*> out;
  for (Transform* t : o.transform().children()) {
    SceneObject& c = t->gameObject();
    if (!c.activeSelf()) continue;
    if (auto* r = c.GetComponent<UiRect>()) out.push_back(r);
  }
  return out;
}

// Puts `child` with its top-left corner at (x, -y) from the parent's top-left, at a size.
void PlaceTopLeft(UiRect& child, float x, float y, Vec2 size) {
  child.anchorMin = child.anchorMax = Vec2(0.f, 1.f);
  child.sizeDelta = size;
  // The pivot is what gets positioned: a 100 by 40 child with a centred pivot at (10, 20) gets
  // (60, -40).
  child.anchoredPosition = Vec2(x + child.pivot.x * size.x, -y - (1.f - child.pivot.y) * size.y);
}
}  // namespace

void LayoutGroup::FitHeight(float height) {
  UiRect* own = GetComponent<UiRect>();
  if (!own) return;
  // Adds the difference instead of assigning the height, so sizeDelta need not equal it: 300 now
  // and 350 wanted adds 50.
  own->sizeDelta.y += height - own->rect().height();
}

void VerticalLayoutGroup::Arrange() {
  UiRect* own = GetComponent<UiRect>();
  if (!own) return;
  const float inner = own->rect().width() - padding.left - padding.right;
  float y = padding.top;
  bool first = true;
  for (UiRect* c : Children(gameObject())) {
    if (!first) y += spacing;
    first = false;
    // Read before PlaceTopLeft overwrites the anchors and size it depends on.
    const Rect r = c->rect();
    const Vec2 size(childControlWidth ? inner : r.width(), r.height());
    PlaceTopLeft(*c, padding.left, y, size);
    y += size.y;
  }
  if (fitHeight) FitHeight(y + padding.bottom);
}

int GridLayoutGroup::columns() const {
  if (constraintCount > 0) return constraintCount;
  const UiRect* own = GetComponent<UiRect>();
  if (!own) return 1;
  const float inner = own->rect().width() - padding.left - padding.right;
  // n columns have only n - 1 gaps, hence the extra spacing: inner 320, cell 100 and spacing 10
  // give 330 / 110 = 3. The small term keeps a quotient rounded just under 3 from becoming 2.
  const int n = int(std::floor((inner + spacing.x) / (cellSize.x + spacing.x) + 1e-4f));
  return std::max(1, n);
}

void GridLayoutGroup::Arrange() {
  const int cols = columns();
  const auto children = Children(gameObject());
  int i = 0;
  for (UiRect* c : children) {
    const int col = i % cols, row = i / cols;
    PlaceTopLeft(*c, padding.left + float(col) * (cellSize.x + spacing.x),
                 padding.top + float(row) * (cellSize.y + spacing.y), cellSize);
    ++i;
  }
  if (fitHeight) {
    // Rounds up: 7 children in 3 columns make 3 rows. No children make 0 rows, where the max below
    // prevents a negative gap.
    const int rows = (int(children.size()) + cols - 1) / cols;
    FitHeight(padding.top + padding.bottom + float(rows) * cellSize.y + float(std::max(0, rows - 1)) * spacing.y);
  }
}

}  // namespace engine::ui
