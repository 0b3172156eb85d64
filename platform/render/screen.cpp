/*
 * Keeps the current screen size in a Runtime subsystem and routes size requests either to the
 * window or straight into that state.
 */
#include "platform/render/screen.h"

#include "platform/render/render_system.h"
#include "platform/scene/runtime.h"

namespace engine::render {
namespace {
// Per peer, so a fresh peer starts with the default size.
struct ScreenState final : Subsystem {
  int width = 1280;
  int height = 720;
  bool fullScreen = false;
};
ScreenState& State() {
  return Runtime::Get().System<ScreenState>();
}
}  // namespace

int Screen::width() {
  return State().width;
}
int Screen::height() {
  return State().height;
}
bool Screen::fullScreen() {
  return State().fullScreen;
}

void Screen::SetResolution(int width, int height, bool fullScreen) {
  if (width < 1 || height < 1) return;
  // With a window, the stored size is left alone here; it changes only through Update, so it
  // follows what the window really got.
  if (RenderSystem* r = RenderSystem::Current()) {
    r->window().SetSize(width, height, fullScreen);
    return;
  }
  Update(width, height, fullScreen);
}

void Screen::SetFullScreen(bool on) {
  SetResolution(width(), height(), on);
}

void Screen::Update(int width, int height, bool fullScreen) {
  ScreenState& s = State();
  // Clamped to 1 so layout code never divides by a zero size.
  s.width = width < 1 ? 1 : width;
  s.height = height < 1 ? 1 : height;
  s.fullScreen = fullScreen;
}

}  // namespace engine::render
