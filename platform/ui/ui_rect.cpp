/*
 * Computes where rectangles lie from anchors, pivots and scales, afresh on each query. Locate
 * climbs to the outermost canvas, then applies Resolve down the chain to the object. The result is
 * a rectangle relative to the object's own pivot, and a frame that maps it to canvas units; the
 * canvas scale factor then leads to screen pixels.
 */
#include "platform/ui/ui_rect.h"

#include <vector>

#include "platform/scene/scene_object.h"
#include "platform/ui/canvas.h"

namespace engine::ui {

Rect Rect::Intersect(const Rect& o) const {
  Vec2 lo = glm::max(min, o.min);
  Vec2 hi = glm::min(max(), o.max());
  // Rectangles that don't overlap give size zero, never a negative one.
  return Rect{lo, glm::max(hi - lo, Vec2(0.f))};
}

Vec2 RectFrame::Inverse(Vec2 p) const {
  // A zero scale is taken as 1 to avoid dividing by zero.
  Vec2 s(scale.x != 0.f ? scale.x : 1.f, scale.y != 0.f ? scale.y : 1.f);
  return (p - origin) / s;
}

UiRect& UiRect::Stretch(Vec2 minInset, Vec2 maxInset) {
  anchorMin = Vec2(0.f);
  anchorMax = Vec2(1.f);
  pivot = Vec2(0.5f);
  // Insets of 10 left and 30 right in a parent 200 wide give sizeDelta -40 and position -10: a
  // width of 160, from 10 to 170.
  sizeDelta = -(minInset + maxInset);
  anchoredPosition = (minInset - maxInset) * 0.5f;
  return *this;
}

UiRect& UiRect::Place(Vec2 anchor, Vec2 pivotAt, Vec2 position, Vec2 size) {
  anchorMin = anchorMax = anchor;
  pivot = pivotAt;
  anchoredPosition = position;
  sizeDelta = size;
  return *this;
}

UiRect& UiRect::SetAnchors(Vec2 min, Vec2 max) {
  anchorMin = min;
  anchorMax = max;
  return *this;
}

void UiRect::Resolve(const SceneObject& child, const Rect& parentRect, const RectFrame& parentFrame, Rect& rect,
                     RectFrame& frame) {
  const UiRect* r = child.GetComponent<UiRect>();
  if (!r) {
    // An object without a UiRect passes its parent's rectangle and frame through unchanged, so it
    // can group others without affecting layout.
    rect = parentRect;
    frame = parentFrame;
    return;
  }
  const Vec2 aMin = parentRect.min + r->anchorMin * parentRect.size;
  const Vec2 aMax = parentRect.min + r->anchorMax * parentRect.size;
  const Vec2 size = (aMax - aMin) + r->sizeDelta;
  // The pivot rests at its own fraction of the span between the anchors, moved by
  // anchoredPosition, in the parent's coordinates.
  const Vec2 pivotAt = aMin + (aMax - aMin) * r->pivot + r->anchoredPosition;
  const Vec3 s = child.transform().localScale();
  // Locate passes the same variables as parent and result, so everything needed from parentRect
  // must be read before this write.
  rect = Rect{-r->pivot * size, size};
  frame = RectFrame{parentFrame.Apply(pivotAt), parentFrame.scale * Vec2(s.x, s.y)};
}

bool UiRect::Locate(const SceneObject& object, Rect& rect, RectFrame& frame, Canvas** canvasOut) {
  std::vector<const SceneObject*> chain;
  size_t rootIndex = 0;
  Canvas* root = nullptr;
  for (const Transform* t = &object.transform(); t; t = t->parent()) {
    const SceneObject& o = t->gameObject();
    chain.push_back(&o);
    if (Canvas* c = o.GetComponent<Canvas>()) {
      // Later finds overwrite earlier ones, so the outermost canvas wins over nested ones.
      root = c;
      rootIndex = chain.size() - 1;
    }
  }
  if (!root) return false;
  rect = root->RootRect();
  frame = RectFrame{};
  // Runs from just below the root down to the object. For the root itself it does nothing, and the
  // result is RootRect.
  for (size_t i = rootIndex; i-- > 0;) Resolve(*chain[i], rect, frame, rect, frame);
  if (canvasOut) *canvasOut = root;
  return true;
}

Rect UiRect::rect() const {
  Rect r;
  RectFrame f;
  // Outside a canvas there is no parent size for the anchors to act on, so sizeDelta alone gives
  // the size.
  return Locate(gameObject(), r, f) ? r : Rect{-pivot * sizeDelta, sizeDelta};
}

Rect UiRect::CanvasRect() const {
  Rect r;
  RectFrame f;
  return Locate(gameObject(), r, f) ? f.Apply(r) : Rect{};
}

Rect UiRect::ScreenRect() const {
  Rect r;
  RectFrame f;
  Canvas* c = nullptr;
  if (!Locate(gameObject(), r, f, &c)) return Rect{};
  const float k = c->scaleFactor();
  Rect cr = f.Apply(r);
  return Rect{cr.min * k, cr.size * k};
}

Vec2 UiRect::ScreenPosition() const {
  Rect r;
  RectFrame f;
  Canvas* c = nullptr;
  if (!Locate(gameObject(), r, f, &c)) return Vec2(0.f);
  // The frame's origin is the object's pivot, so this is the pivot on screen, not the centre or a
  // corner.
  return f.origin * c->scaleFactor();
}

bool UiRect::ScreenToLocal(Vec2 screen, Vec2& local) const {
  Rect r;
  RectFrame f;
  Canvas* c = nullptr;
  if (!Locate(gameObject(), r, f, &c)) return false;
  local = f.Inverse(screen / c->scaleFactor());
  return true;
}

Canvas* UiRect::canvas() const {
  Canvas* root = nullptr;
  for (const Transform* t = &gameObject().transform(); t; t = t->parent())
    if (Canvas* c = t->gameObject().GetComponent<Canvas>()) root = c;
  return root;
}

}  // namespace engine::ui
