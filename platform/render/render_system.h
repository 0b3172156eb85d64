#pragma once
// RenderSystem: the peer's window and its frame. It pumps the window's events
// in the input phase and draws in the render phase (skipped headless): the
// cameras (the scene, see SceneRenderer; a plain clear when no camera draws
// to the screen), overlays (the user interface) by order, captures of the
// finished frame, swap. Without a window (headless) there is no
// RenderSystem; every component keeps its data and nothing is drawn.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/draw_list.h"
#include "platform/render/draw_list_renderer.h"
#include "platform/render/scene_renderer.h"
#include "platform/render/window.h"
#include "platform/scene/runtime.h"
#include "platform/storage/png.h"

namespace engine::render {

// Something drawn over the scene in screen pixels (y up); registered per peer.
class OverlayDrawer {
 public:
  virtual ~OverlayDrawer() = default;
  virtual void DrawOverlay(DrawList& list, int width, int height) = 0;
};

class RenderSystem final : public Subsystem {
 public:
  static constexpr int kOrder = -200;  // its events reach the input system first

  // Opens the peer's window. None, with an error logged and the reason in
  // `error`, when no window or GL context can be had.
  static RenderSystem* Open(const WindowOptions& options, std::string* error = nullptr);
  // The peer's render system; none when headless or before Open.
  static RenderSystem* Current();

  // Overlays of this peer, drawn in ascending order (they may register before the window opens).
  static void AddOverlay(OverlayDrawer* drawer, int order);
  static void RemoveOverlay(OverlayDrawer* drawer);
  // Drawn in the world by every camera (world-space panels).
  static void AddWorldDrawer(WorldDrawer* drawer);
  static void RemoveWorldDrawer(WorldDrawer* drawer);

  ~RenderSystem() override;
  void OnInput() override;
  void OnRender() override;

  Window& window() { return *window_; }
  // The screen's colour when no camera draws to it.
  Color clearColor = Color::Black();

  // Calls `done` with the frame's pixels (rows top to bottom, opaque) right
  // after the next frame is drawn, before it is shown.
  void RequestCapture(std::function<void(const storage::Image&)> done);
  // Reads the pixels drawn so far in the current frame.
  storage::Image ReadPixels() const;
  int framesDrawn() const { return framesDrawn_; }

 private:
  std::unique_ptr<Window> window_;
  std::unique_ptr<DrawListRenderer> drawLists_;
  std::unique_ptr<SceneRenderer> scene_;
  DrawList overlayList_;
  std::vector<std::function<void(const storage::Image&)>> captures_;
  int framesDrawn_ = 0;
  // What the window was last told (QualitySettings::vSyncCount).
  bool vsync_ = false;
};

}  // namespace engine::render
