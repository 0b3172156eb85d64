#pragma once
// EventSystem: the peer's user interface in the frame. In the input phase it
// lays the canvases out and routes this frame's input events: pointers (see
// pointer_event.h) to raycast targets, typed text and editing keys to the
// focused input field, the mouse wheel to what lies under the mouse. In the
// render phase it draws the overlay canvases over the scene. Everything but
// the drawing runs headless.
//
// Raycasts: the overlay canvas with the highest sort order that has a raycast
// target under the point wins (it blocks every canvas under it), and within
// it the target drawn last (topmost).
#include <map>
#include <vector>

#include "platform/render/render_system.h"
#include "platform/scene/object.h"
#include "platform/scene/runtime.h"
#include "platform/ui/pointer_event.h"

namespace engine {
struct InputEvent;
}

namespace engine::ui {

class Canvas;
class Graphic;
class InputField;

class EventSystem final : public Subsystem, public render::OverlayDrawer, public render::WorldDrawer {
 public:
  static constexpr int kOrder = 0;
  static constexpr int kOverlayOrder = 100;

  static EventSystem& Get();
  EventSystem();

  // Movement, in screen pixels, after which a held pointer starts a drag.
  float dragThreshold = 10.f;

  void AddCanvas(Canvas* canvas);
  void RemoveCanvas(Canvas* canvas);
  // Root canvases in drawing order (overlays by sort order, then creation).
  std::vector<Canvas*> OverlayCanvases();

  void UpdateLayout();

  // The topmost raycast target under a screen point, and its graphic; none when no canvas takes the point.
  SceneObject* Raycast(Vec2 screen, Graphic** graphic = nullptr);
  // Whether a held pointer went down on the user interface.
  bool IsPointerOverUi(int pointerId) const;
  // A held pointer's state; none when the pointer is not down.
  const PointerEventData* pointer(int pointerId) const;

  SceneObject* selected() const { return selected_.get(); }
  // Moves the focus; the old selection is deselected and the new one selected.
  void SetSelected(SceneObject* object);
  // The input field that takes typed text and keys now, or none.
  InputField* FocusedField() const;
  // Whether the peer's user interface has a field taking typed keys (false before it exists):
  // typing into one (the chat) must not make the player act.
  static bool Typing();

  void OnInput() override;
  void OnShutdown() override;
  void DrawOverlay(render::DrawList& list, int width, int height) override;
  void DrawWorld(render::DrawList& list, const render::Camera& camera) override;

 private:
  struct Pointer {
    PointerEventData data;
    bool useThreshold = true;
  };
  void Route(const InputEvent& e);
  void PointerDown(int id, Vec2 position);
  void PointerMove(int id, Vec2 position, Vec2 delta);
  void PointerUp(int id, Vec2 position, bool canceled);
  void Scroll(Vec2 position, Vec2 delta);
  void DrawCanvas(Canvas& canvas, render::DrawList& list, const Mat4* world);

  std::vector<Ref<Canvas>> canvases_;
  std::map<int, Pointer> pointers_;
  Ref<SceneObject> selected_;
  bool registered_ = false;
};

}  // namespace engine::ui
