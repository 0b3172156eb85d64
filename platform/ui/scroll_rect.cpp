/*
 * Drags, wheel steps and set positions all end in MoveContent, which clamps the content against
 * the viewport and raises onValueChanged only if it really moved. Bounds supplies both rectangles
 * in canvas units, plus the scale that turns a canvas distance back into anchoredPosition units.
 * LateUpdate repeats the clamp with a zero move, so content or a viewport that changed size is
 * brought back into range.
 */
#include "platform/ui/scroll_rect.h"

#include "platform/scene/scene_object.h"
#include "platform/ui/canvas.h"

namespace engine::ui {

bool ScrollRect::Bounds(Rect& view, Rect& contentRect, float& scale) const {
  const UiRect* c = content.get();
  const UiRect* v = viewport ? viewport.get() : GetComponent<UiRect>();
  if (!c || !v) return false;
  view = v->CanvasRect();
  contentRect = c->CanvasRect();
  // Canvas units per unit of the content's parent (its anchored position's units).
  Rect pr;
  RectFrame pf;
  scale = 1.f;
  if (Transform* p = c->gameObject().transform().parent(); p && UiRect::Locate(p->gameObject(), pr, pf))
    scale = pf.scale.y != 0.f ? pf.scale.y : 1.f;
  return true;
}

Vec2 ScrollRect::normalizedPosition() const {
  Rect view, c;
  float scale;
  // Unset or unplaced rectangles read as the top left, the same answer as content that fits the
  // viewport.
  if (!Bounds(view, c, scale)) return Vec2(0.f, 1.f);
  Vec2 hidden = c.size - view.size;
  Vec2 n(0.f, 1.f);
  if (hidden.x > 0.f) n.x = (view.min.x - c.min.x) / hidden.x;
  // With a view 100 high at y 0 and content 300 high at y -200, hidden is 200 and n.y is 200 / 200
  // = 1, the top.
  if (hidden.y > 0.f) n.y = (view.min.y - c.min.y) / hidden.y;
  return glm::clamp(n, Vec2(0.f), Vec2(1.f));
}

void ScrollRect::SetNormalizedPosition(Vec2 n) {
  Rect view, c;
  float scale;
  if (!Bounds(view, c, scale)) return;
  n = glm::clamp(n, Vec2(0.f), Vec2(1.f));
  const Vec2 hidden = glm::max(c.size - view.size, Vec2(0.f));
  const Vec2 wantedMin = view.min - hidden * n;
  Vec2 delta = wantedMin - c.min;
  if (hidden.x <= 0.f) delta.x = view.min.x - c.min.x;
  if (hidden.y <= 0.f) delta.y = view.max().y - c.max().y;
  MoveContent(delta);
}

void ScrollRect::SetVerticalNormalizedPosition(float v) {
  // The other axis is read back and passed on, so setting one keeps both.
  SetNormalizedPosition(Vec2(normalizedPosition().x, v));
}
void ScrollRect::SetHorizontalNormalizedPosition(float v) {
  SetNormalizedPosition(Vec2(v, normalizedPosition().y));
}

void ScrollRect::MoveContent(Vec2 delta) {
  UiRect* c = content.get();
  Rect view, cr;
  float scale;
  if (!c || !Bounds(view, cr, scale)) return;
  if (!horizontal) delta.x = 0.f;
  if (!vertical) delta.y = 0.f;
  // Keep the content covering the viewport (or at its top-left when smaller).
  Rect moved{cr.min + delta, cr.size};
  for (int axis = 0; axis < 2; ++axis) {
    const float hidden = moved.size[axis] - view.size[axis];
    float lo, hi;  // allowed range of moved.min
    if (hidden > 0.f) {
      lo = view.min[axis] - hidden;
      hi = view.min[axis];
    } else {
      // Content that fits has a single allowed place, at the left or with its top edge on the
      // viewport's top.
      lo = hi = axis == 0 ? view.min[axis] : view.max()[axis] - moved.size[axis];
    }
    // A locked axis skips the clamp too, so it stays where the layout put it even if that is out
    // of range.
    if ((axis == 0 && !horizontal) || (axis == 1 && !vertical)) continue;
    moved.min[axis] = Clamp(moved.min[axis], lo, hi);
  }
  const Vec2 applied = moved.min - cr.min;
  // Stopping here keeps the zero move from LateUpdate from raising onValueChanged when the content
  // is already in range.
  if (applied == Vec2(0.f)) return;
  c->anchoredPosition += applied / scale;
  onValueChanged.Invoke(normalizedPosition());
}

void ScrollRect::OnBeginDrag(const PointerEventData& e) {
  UiRect* c = content.get();
  if (!c) return;
  dragging_ = true;
  // From where the finger went down, so the content follows it exactly.
  dragStartPointer_ = e.pressPosition;
  dragStartContent_ = c->anchoredPosition;
}

void ScrollRect::OnDrag(const PointerEventData& e) {
  UiRect* c = content.get();
  if (!c || !dragging_) return;
  Canvas* canvas = c->canvas();
  const float k = canvas ? canvas->scaleFactor() : 1.f;
  Rect view, cr;
  float scale;
  if (!Bounds(view, cr, scale)) return;
  // Where the content would be if it followed the pointer exactly, clamped from there.
  const Vec2 target = dragStartContent_ + (e.position - dragStartPointer_) / k / scale;
  // The move is measured from the drag's start, not added up from deltas. A pointer that
  // overshoots the edge by 50 pixels must therefore come back those 50 before the content moves
  // again.
  MoveContent((target - c->anchoredPosition) * scale);
}

void ScrollRect::OnEndDrag(const PointerEventData&) {
  dragging_ = false;
}

void ScrollRect::OnScroll(const PointerEventData& e) {
  // Wheel up shows what is above: the content moves down.
  Vec2 d(-e.delta.x, -e.delta.y);
  if (!vertical) d = Vec2(-e.delta.y, 0.f);
  MoveContent(d * scrollSensitivity);
}

void ScrollRect::LateUpdate() {
  MoveContent(Vec2(0.f));
}

}  // namespace engine::ui
