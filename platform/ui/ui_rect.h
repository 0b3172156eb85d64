#pragma once
// UiRect: the rectangle of a user-interface object, placed in its parent's
// rectangle by anchors, a pivot, an anchored position and a size delta.
// Canvas units grow right and up from the canvas's bottom-left corner; screen
// pixels are canvas units times the canvas's scale factor. The transform's
// local scale (x, y) scales an object and its children about its pivot; its
// position and rotation are not used by the user interface.
//
// An object of a canvas without a UiRect takes its parent's rectangle.
#include "platform/core/math.h"
#include "platform/scene/component.h"

namespace engine {
class SceneObject;
}

namespace engine::ui {

class Canvas;

struct Rect {
  Vec2 min{0.f};
  Vec2 size{0.f};
  Vec2 max() const { return min + size; }
  Vec2 center() const { return min + size * 0.5f; }
  float width() const { return size.x; }
  float height() const { return size.y; }
  // Edges count as inside on the min side only, so neighbours never both claim a point.
  bool Contains(Vec2 p) const { return p.x >= min.x && p.y >= min.y && p.x < min.x + size.x && p.y < min.y + size.y; }
  Rect Intersect(const Rect& o) const;
};

// Maps a rectangle's own coordinates (relative to its pivot) to canvas units.
struct RectFrame {
  Vec2 origin{0.f};
  Vec2 scale{1.f};
  Vec2 Apply(Vec2 p) const { return origin + p * scale; }
  Vec2 Inverse(Vec2 p) const;
  Rect Apply(const Rect& r) const { return Rect{Apply(r.min), r.size * scale}; }
};

class UiRect : public CloneableComponent<UiRect> {
 public:
  Vec2 anchorMin{0.5f};
  Vec2 anchorMax{0.5f};
  Vec2 pivot{0.5f};
  Vec2 anchoredPosition{0.f};
  Vec2 sizeDelta{100.f};

  // Fills the parent, inset by `minInset` (left, bottom) and `maxInset` (right, top).
  UiRect& Stretch(Vec2 minInset = Vec2(0.f), Vec2 maxInset = Vec2(0.f));
  // Anchors at one point of the parent (0..1 each way), with the pivot at
  // `pivot` of this rectangle, `position` from the anchor and a fixed size.
  UiRect& Place(Vec2 anchor, Vec2 pivot, Vec2 position, Vec2 size);
  // Anchors at a range of the parent with offsets (like Stretch for a part of it).
  UiRect& SetAnchors(Vec2 min, Vec2 max);

  // This rectangle in its own units, relative to its pivot.
  Rect rect() const;
  // In the canvas's units, and in screen pixels (overlay canvases).
  Rect CanvasRect() const;
  Rect ScreenRect() const;
  // The pivot in screen pixels.
  Vec2 ScreenPosition() const;
  // A screen point in this rectangle's own coordinates (relative to the
  // pivot). False when the object is not under a canvas.
  bool ScreenToLocal(Vec2 screen, Vec2& local) const;
  // The root canvas above (or on) this object; none outside a canvas.
  Canvas* canvas() const;

  // The rectangle and frame of `child` (which may have no UiRect) inside a
  // parent whose own rectangle and frame are given.
  static void Resolve(const SceneObject& child, const Rect& parentRect, const RectFrame& parentFrame, Rect& rect,
                      RectFrame& frame);
  // The rectangle and frame of any object under a canvas. False outside a canvas.
  static bool Locate(const SceneObject& object, Rect& rect, RectFrame& frame, Canvas** canvas = nullptr);
};

}  // namespace engine::ui
