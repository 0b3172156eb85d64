/*
 * Turns input events into calls on interface components and draws the canvases. A press is
 * hit-tested by Raycast and its targets are kept in `pointers_`; later moves and the release go to
 * those targets until the entry is erased. Typed text and keys go to the field found through
 * `selected_`. Hit tests and drawing share Canvas::Walk and the same canvas order, so what is
 * drawn last is hit first.
 */
#include "platform/ui/event_system.h"

#include <algorithm>
#include <cmath>

#include "platform/core/time.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/render/texture.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "platform/ui/input_field.h"
#include "platform/ui/layout_group.h"
#include "platform/ui/text.h"

namespace engine::ui {
namespace {

// Calls `fn` on every active component of `object` that implements H.
template <class H, class F>
void Execute(SceneObject* object, F&& fn) {
  if (!object) return;
  // Collected first, because a handler may add, remove or destroy components; the second loop
  // skips those gone or disabled by then.
  std::vector<Ref<Component>> targets;
  for (Component* c : object->components())
    if (c->isActiveAndEnabled() && dynamic_cast<H*>(c)) targets.emplace_back(c);
  for (auto& r : targets)
    if (Component* c = r.get(); c && c->isActiveAndEnabled()) fn(*dynamic_cast<H*>(c));
}

// Disabled handlers do not count, so FindHandler passes them by and goes on to the parent.
template <class H>
bool Handles(const SceneObject& o) {
  for (Component* c : o.components())
    if (c->isActiveAndEnabled() && dynamic_cast<H*>(c)) return true;
  return false;
}

// The nearest object, from `object` up through its parents, with a handler of H.
template <class H>
SceneObject* FindHandler(SceneObject* object) {
  for (Transform* t = object ? &object->transform() : nullptr; t; t = t->parent())
    if (Handles<H>(t->gameObject())) return &t->gameObject();
  return nullptr;
}

// Turns negative extents around without moving the area: min 10 with size -4 becomes min 6 with
// size 4.
Rect Upright(Rect r) {
  if (r.size.x < 0.f) r = Rect{Vec2(r.min.x + r.size.x, r.min.y), Vec2(-r.size.x, r.size.y)};
  if (r.size.y < 0.f) r = Rect{Vec2(r.min.x, r.min.y + r.size.y), Vec2(r.size.x, -r.size.y)};
  return r;
}

}  // namespace

EventSystem& EventSystem::Get() {
  return Runtime::Get().System<EventSystem>(kOrder);
}

bool EventSystem::Typing() {
  auto* events = Runtime::Get().FindSystem<EventSystem>();
  return events && events->FocusedField();
}

EventSystem::EventSystem() {
  // Input must exist before the first input phase so its events reach the user interface.
  Input::System();
  render::RenderSystem::AddOverlay(this, kOverlayOrder);
  render::RenderSystem::AddWorldDrawer(this);
  registered_ = true;
}

void EventSystem::OnShutdown() {
  if (registered_) {
    render::RenderSystem::RemoveOverlay(this);
    render::RenderSystem::RemoveWorldDrawer(this);
  }
  registered_ = false;
}

void EventSystem::AddCanvas(Canvas* canvas) {
  for (auto& r : canvases_)
    if (r.get() == canvas) return;
  canvases_.emplace_back(canvas);
  // Sorted by creation rather than by enabling, so a canvas switched off and on returns to its old
  // place. Dead references go last.
  std::stable_sort(canvases_.begin(), canvases_.end(), [](const Ref<Canvas>& a, const Ref<Canvas>& b) {
    const Canvas *x = a.get(), *y = b.get();
    if (!x || !y) return bool(x) && !y;
    return x->creationSequence() < y->creationSequence();
  });
}

// Also drops references whose canvas is gone.
void EventSystem::RemoveCanvas(Canvas* canvas) {
  canvases_.erase(
      std::remove_if(canvases_.begin(), canvases_.end(), [&](const Ref<Canvas>& r) { return !r || r.get() == canvas; }),
      canvases_.end());
}

std::vector<Canvas*> EventSystem::OverlayCanvases() {
  std::vector<Canvas*> out;
  for (auto& r : canvases_) {
    Canvas* c = r.get();
    if (c && c->isActiveAndEnabled() && c->renderMode == RenderMode::ScreenSpaceOverlay && c->isRootCanvas())
      out.push_back(c);
  }
  // Stable, so equal orders keep creation order: orders 5, 0, 5 come out as second, first, third,
  // with the third on top.
  std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  return out;
}

void EventSystem::UpdateLayout() {
  struct Entry {
    Ref<LayoutGroup> group;
    int depth;
  };
  std::vector<Entry> groups;
  for (auto& r : canvases_) {
    Canvas* c = r.get();
    if (!c || !c->isActiveAndEnabled() || !c->isRootCanvas()) continue;
    // Only collects here, as arranging would change rectangles the walk is still resolving. Nested
    // canvases are covered by their root's walk, so no group is listed twice.
    c->Walk([&](SceneObject& o, const Rect&, const RectFrame&, const Rect&) {
      for (LayoutGroup* g : o.GetComponents<LayoutGroup>()) {
        if (!g->isActiveAndEnabled()) continue;
        int depth = 0;
        for (Transform* t = o.transform().parent(); t; t = t->parent()) ++depth;
        groups.push_back({Ref<LayoutGroup>(g), depth});
      }
    });
  }
  if (groups.empty()) return;
  // Inner groups first, so outer ones see the heights they fit; then outer
  // first, so inner ones see the widths they are given.
  std::stable_sort(groups.begin(), groups.end(), [](const Entry& a, const Entry& b) { return a.depth > b.depth; });
  // With an outer group at depth 1 and an inner one at depth 2, the two loops arrange depths 2, 1,
  // 1, 2.
  for (auto& e : groups)
    if (LayoutGroup* g = e.group.get()) g->Arrange();
  for (auto it = groups.rbegin(); it != groups.rend(); ++it)
    if (LayoutGroup* g = it->group.get()) g->Arrange();
}

SceneObject* EventSystem::Raycast(Vec2 screen, Graphic** graphicOut) {
  auto canvases = OverlayCanvases();
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
    Canvas* canvas = *it;
    // Screen pixels to canvas units: 960 at a scale of 1.5 is 640.
    const Vec2 p = screen / canvas->scaleFactor();
    SceneObject* hit = nullptr;
    Graphic* hitGraphic = nullptr;
    canvas->Walk([&](SceneObject& o, const Rect& rect, const RectFrame& frame, const Rect& clip) {
      if (!clip.Contains(p)) return;
      for (Graphic* g : o.GetComponents<Graphic>()) {
        if (!g->raycastTarget || !g->isActiveAndEnabled()) continue;
        if (Upright(frame.Apply(rect)).Contains(p)) {
          // The walk follows drawing order, so a later match replaces an earlier one and the
          // topmost graphic wins. Colour is not considered: a fully clear image is hit too.
          hit = &o;
          hitGraphic = g;
        }
      }
    });
    if (hit) {
      if (graphicOut) *graphicOut = hitGraphic;
      return hit;
    }
  }
  if (graphicOut) *graphicOut = nullptr;
  return nullptr;
}

// Answers for where the pointer went down, not where it is now; a released or unknown pointer
// gives false.
bool EventSystem::IsPointerOverUi(int pointerId) const {
  auto it = pointers_.find(pointerId);
  return it != pointers_.end() && bool(it->second.data.pointerPressRaycast);
}

const PointerEventData* EventSystem::pointer(int pointerId) const {
  auto it = pointers_.find(pointerId);
  return it == pointers_.end() ? nullptr : &it->second.data;
}

void EventSystem::SetSelected(SceneObject* object) {
  SceneObject* old = selected_.get();
  if (old == object) return;
  // Stored before the callbacks, so they see the new selection. If OnDeselect selects something
  // else, `object` is no longer current and gets no OnSelect.
  selected_ = Ref<SceneObject>(object);
  if (old) Execute<SelectHandler>(old, [](SelectHandler& h) { h.OnDeselect(); });
  if (object && selected_.get() == object) Execute<SelectHandler>(object, [](SelectHandler& h) { h.OnSelect(); });
}

// Being selected is not enough: the field must also report focus and be active.
InputField* EventSystem::FocusedField() const {
  SceneObject* s = selected_.get();
  if (!s) return nullptr;
  InputField* f = s->GetComponent<InputField>();
  return f && f->isFocused() && f->isActiveAndEnabled() ? f : nullptr;
}

void EventSystem::OnInput() {
  UpdateLayout();
  // Handlers may start new input; route what this frame brought.
  const std::vector<InputEvent> events = Input::events();
  for (const InputEvent& e : events) Route(e);
}

void EventSystem::Route(const InputEvent& e) {
  switch (e.type) {
    case InputEventType::TouchDown:
      PointerDown(e.fingerId, e.position);
      break;
    case InputEventType::TouchMove:
      PointerMove(e.fingerId, e.position, e.delta);
      break;
    case InputEventType::TouchUp:
      PointerUp(e.fingerId, e.position, false);
      break;
    case InputEventType::TouchCancel:
      PointerUp(e.fingerId, e.position, true);
      break;
    case InputEventType::MouseWheel:
      Scroll(e.position, e.delta);
      break;
    case InputEventType::Text:
      if (InputField* f = FocusedField()) f->ProcessText(e.text);
      break;
    case InputEventType::KeyDown:
      if (InputField* f = FocusedField()) f->ProcessKey(e.key);
      break;
    default:
      break;
  }
}

void EventSystem::PointerDown(int id, Vec2 position) {
  // A press for an id still down first ends the old one as canceled, so its targets get their
  // release but no click.
  if (pointers_.count(id)) PointerUp(id, pointers_[id].data.position, true);
  SceneObject* hit = Raycast(position);
  SceneObject* select = FindHandler<SelectHandler>(hit);
  SceneObject* down = FindHandler<PointerDownHandler>(hit);
  // A down handler takes the press before a click handler. PointerUp clicks only if the nearest
  // click handler at release is this same object, so a down handler without a click handler gets
  // no click.
  SceneObject* press = down ? down : FindHandler<PointerClickHandler>(hit);
  SceneObject* drag = FindHandler<DragHandler>(hit);

  Pointer& p = pointers_[id];
  p = Pointer{};
  PointerEventData& d = p.data;
  d.pointerId = id;
  d.position = d.pressPosition = position;
  d.pointerEnter = d.pointerPressRaycast = Ref<SceneObject>(hit);
  d.pointerPress = Ref<SceneObject>(press);
  d.pointerDrag = Ref<SceneObject>(drag);
  d.eligibleForClick = true;
  // One handler that declines the threshold turns it off for this pointer.
  if (drag)
    Execute<DragHandler>(drag, [&](DragHandler& h) { p.useThreshold = p.useThreshold && h.UseDragThreshold(); });

  // A press on nothing selectable gives null here and clears the selection.
  if (select != selected()) SetSelected(select);
  // Handlers get a copy, so changes to the stored pointer do not reach them midway.
  const PointerEventData data = d;
  Execute<PointerDownHandler>(down, [&](PointerDownHandler& h) { h.OnPointerDown(data); });
}

void EventSystem::PointerMove(int id, Vec2 position, Vec2 delta) {
  auto it = pointers_.find(id);
  if (it == pointers_.end()) return;
  Pointer& p = it->second;
  PointerEventData& d = p.data;
  d.position = position;
  d.delta = delta;
  d.pointerEnter = Ref<SceneObject>(Raycast(position));
  SceneObject* drag = d.pointerDrag.get();
  // Distance is measured from the press, not summed along the path: with a threshold of 10, going
  // from (100, 100) to (106, 108) starts a drag.
  if (drag && !d.dragging && (!p.useThreshold || glm::length(position - d.pressPosition) >= dragThreshold)) {
    d.dragging = true;
    const PointerEventData data = d;
    Execute<BeginDragHandler>(drag, [&](BeginDragHandler& h) { h.OnBeginDrag(data); });
    // A drag taken by another object cancels the press (a row of a scroll view is not clicked).
    SceneObject* press = d.pointerPress.get();
    if (press && press != drag) {
      Execute<PointerUpHandler>(press, [&](PointerUpHandler& h) { h.OnPointerUp(data); });
      d.eligibleForClick = false;
      // Cleared so that PointerUp does not send OnPointerUp a second time.
      d.pointerPress.Reset();
    }
  }
  if (d.dragging) {
    const PointerEventData data = d;
    Execute<DragHandler>(d.pointerDrag.get(), [&](DragHandler& h) { h.OnDrag(data); });
  }
}

void EventSystem::PointerUp(int id, Vec2 position, bool canceled) {
  auto it = pointers_.find(id);
  if (it == pointers_.end()) return;
  // Copied and erased before the handlers run, so they find the pointer already released.
  PointerEventData d = it->second.data;
  pointers_.erase(it);
  d.delta = position - d.position;
  d.position = position;
  SceneObject* hit = Raycast(position);
  d.pointerEnter = Ref<SceneObject>(hit);
  SceneObject* press = d.pointerPress.get();
  Execute<PointerUpHandler>(press, [&](PointerUpHandler& h) { h.OnPointerUp(d); });
  // A release on a child still counts, since the search goes up from the hit. Canceling skips just
  // the click: OnPointerUp and OnEndDrag are still sent, so pressed and dragging states end.
  if (!canceled && press && d.eligibleForClick && FindHandler<PointerClickHandler>(hit) == press)
    Execute<PointerClickHandler>(press, [&](PointerClickHandler& h) { h.OnPointerClick(d); });
  if (d.dragging) Execute<EndDragHandler>(d.pointerDrag.get(), [&](EndDragHandler& h) { h.OnEndDrag(d); });
}

void EventSystem::Scroll(Vec2 position, Vec2 delta) {
  // The wheel needs no press and leaves `pointers_` and the selection alone.
  SceneObject* target = FindHandler<ScrollHandler>(Raycast(position));
  if (!target) return;
  PointerEventData d;
  d.position = position;
  d.delta = delta;
  Execute<ScrollHandler>(target, [&](ScrollHandler& h) { h.OnScroll(d); });
}

void EventSystem::DrawOverlay(render::DrawList& list, int, int) {
  // Laid out again, as the tree may have changed since OnInput.
  UpdateLayout();
  for (Canvas* c : OverlayCanvases()) DrawCanvas(*c, list, nullptr);
}

void EventSystem::DrawWorld(render::DrawList& list, const render::Camera& camera) {
  for (auto& r : canvases_) {
    Canvas* c = r.get();
    // Nested canvases are drawn by their root, and the camera is asked about the canvas object's
    // layer, not its children's.
    if (!c || !c->isActiveAndEnabled() || c->renderMode != RenderMode::WorldSpace || !c->isRootCanvas() ||
        !camera.Draws(c->gameObject().layer))
      continue;
    const Mat4 world = c->transform().localToWorldMatrix();
    DrawCanvas(*c, list, &world);
  }
}

void EventSystem::DrawCanvas(Canvas& canvas, render::DrawList& list, const Mat4* world) {
  const float k = canvas.scaleFactor();
  InputField* focused = FocusedField();
  const Text* caretText = focused ? focused->textComponent.get() : nullptr;
  // On for the first half of each second: 3.2 shows the caret, 3.7 hides it. Unscaled time keeps
  // it blinking when game time is slowed or stopped.
  const bool caretOn = std::fmod(Time::unscaledTime(), 1.f) < 0.5f;
  canvas.Walk([&](SceneObject& o, const Rect& rect, const RectFrame& frame, const Rect& clip) {
    for (Graphic* g : o.GetComponents<Graphic>()) {
      if (!g->isActiveAndEnabled()) continue;
      GraphicBatch batch(list, frame, clip, k, world);
      g->Populate(batch, rect);
      // Added to the same batch after the text's own geometry, so the caret lies over the text and
      // shares its clip. With no focused field `caretText` is null and matches no graphic.
      if (g == caretText && caretOn)
        batch.AddRect(render::Texture::White().get(), caretText->CaretRect(rect, batch.pixelsPerUnit()), Vec2(0.f),
                      Vec2(1.f), caretText->drawColor());
    }
  });
}

}  // namespace engine::ui
