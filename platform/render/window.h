#pragma once
// Window: an SDL2 window with an OpenGL 3.3 core context (through libepoxy).
// Under SDL_VIDEODRIVER=offscreen (EGL) or Xvfb it draws for real without a
// display. The window feeds its events to the peer's input.
#include <memory>
#include <string>

struct SDL_Window;

namespace engine {
class InputSystem;
}

namespace engine::render {

struct WindowOptions {
  std::string title = "Rubble";
  int width = 1280;
  int height = 720;
  bool fullScreen = false;
  bool resizable = true;
  bool vsync = false;
};

class Window {
 public:
  // None, with the reason in `error`, when no video device or GL 3.3 context is available.
  static std::unique_ptr<Window> Open(const WindowOptions& options, std::string* error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void MakeCurrent();
  void Swap();
  // Size of the GL drawable in pixels.
  int width() const { return width_; }
  int height() const { return height_; }
  bool fullScreen() const { return fullScreen_; }
  void SetSize(int width, int height, bool fullScreen);
  void SetVsync(bool on);

  // Moves pending SDL events into `input`'s queue. Returns false when the
  // window was asked to close.
  bool PumpEvents(InputSystem& input);
  // Starts or stops text entry (the on-screen keyboard on touch devices).
  void SetTextInput(bool on);
  // Locked: hidden, held, reporting motion only (relative mode); else shown or hidden.
  void SetCursor(bool locked, bool visible);

 private:
  Window() = default;
  void RefreshSize();

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  int width_ = 0, height_ = 0;
  int windowWidth_ = 0, windowHeight_ = 0;
  bool fullScreen_ = false;
  bool textInput_ = false;
  bool cursorLocked_ = false;
  bool cursorVisible_ = true;
};

}  // namespace engine::render
