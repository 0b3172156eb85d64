/*
 * Works out a canvas's scale and rectangle and walks its tree, resolving each child's rectangle
 * from its parent's on the way down. An enabled canvas is registered with the EventSystem, which
 * uses Walk for layout, hit tests and drawing.
 */
#include "platform/ui/canvas.h"

#include <cmath>

#include "platform/render/screen.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/event_system.h"
#include "platform/ui/rect_mask.h"

namespace engine::ui {
namespace {
// Runs from -1e30 to 1e30 on both axes, as the second vector is a size.
const Rect kUnclipped{Vec2(-1e30f), Vec2(2e30f)};

void WalkNode(SceneObject& o, const Rect& rect, const RectFrame& frame, const Rect& clip,
              const Canvas::Visitor& visit) {
  visit(o, rect, frame, clip);
  Rect childClip = clip;
  // A mask narrows the clip for its descendants; its own object was visited with the outer clip.
  if (auto* mask = o.GetComponent<RectMask>(); mask && mask->enabled()) childClip = clip.Intersect(frame.Apply(rect));
  for (Transform* t : o.transform().children()) {
    SceneObject& child = t->gameObject();
    if (!child.activeInHierarchy()) continue;
    Rect r;
    RectFrame f;
    UiRect::Resolve(child, rect, frame, r, f);
    WalkNode(child, r, f, childClip, visit);
  }
}
}  // namespace

float Canvas::scaleFactor() const {
  if (renderMode == RenderMode::WorldSpace) return 1.f;
  if (referenceResolution.x > 0.f && referenceResolution.y > 0.f) {
    const float w = std::log2(float(render::Screen::width()) / referenceResolution.x);
    const float h = std::log2(float(render::Screen::height()) / referenceResolution.y);
    // Blending logarithms makes doubling and halving cancel out. A 2560x720 screen with a 1280x720
    // reference has ratios 2 and 1: match 0 gives 2, match 1 gives 1 and 0.5 gives about 1.41.
    return std::exp2(LerpUnclamped(w, h, Clamp01(matchWidthOrHeight)));
  }
  return constantScaleFactor > 0.f ? constantScaleFactor : 1.f;
}

bool Canvas::isRootCanvas() const {
  for (const Transform* t = gameObject().transform().parent(); t; t = t->parent())
    if (t->gameObject().GetComponent<Canvas>()) return false;
  return true;
}

Rect Canvas::RootRect() const {
  if (renderMode == RenderMode::WorldSpace) {
    const UiRect* r = gameObject().GetComponent<UiRect>();
    Vec2 size = r ? r->sizeDelta : Vec2(100.f);
    Vec2 pivot = r ? r->pivot : Vec2(0.5f);
    return Rect{-pivot * size, size};
  }
  const float k = scaleFactor();
  return Rect{Vec2(0.f), Vec2(float(render::Screen::width()), float(render::Screen::height())) / k};
}

void Canvas::ForceUpdateCanvases() {
  EventSystem::Get().UpdateLayout();
}

void Canvas::Walk(const Visitor& visit) {
  if (!gameObject().activeInHierarchy()) return;
  WalkNode(gameObject(), RootRect(), RectFrame{}, kUnclipped, visit);
}

void Canvas::OnEnable() {
  EventSystem::Get().AddCanvas(this);
}

// Unlike OnEnable this avoids Get, so it does nothing when there is no current runtime or event
// system.
void Canvas::OnDisable() {
  if (Runtime* rt = Runtime::Current())
    if (auto* es = rt->FindSystem<EventSystem>()) es->RemoveCanvas(this);
}

}  // namespace engine::ui
