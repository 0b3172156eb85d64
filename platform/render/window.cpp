/*
 * Opens an SDL window with an OpenGL context and turns SDL's events into the engine's input
 * events. Open starts SDL video once per process, creates window and context in that order, and
 * records both sizes through RefreshSize. PumpEvents then drains SDL's queue, using those sizes to
 * convert positions to drawable pixels with y up, and queues the results on the InputSystem. The
 * setters remember the last state asked for, so repeated calls with the same values cost little.
 */
#include "platform/render/window.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <mutex>

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/input/input.h"
#include "platform/render/gl_context.h"

namespace engine::render {
namespace {

// rubble:shared-static SDL's video subsystem is one per process
std::mutex gVideoMutex;
// rubble:shared-static set once under gVideoMutex; SDL video stays up for the process
bool gVideoReady = false;

// Returns at once after the first success. A failure leaves gVideoReady false, so a later Open
// tries again from the start; the lock keeps two threads from initialising together.
bool InitVideo(std::string* error) {
  std::lock_guard<std::mutex> lock(gVideoMutex);
  if (gVideoReady) return true;
  // Touches and the mouse arrive separately; neither is synthesised from the other.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    if (error) *error = Str("cannot start SDL video: ", SDL_GetError());
    return false;
  }
  // The GL library stays loaded for the whole process: unloading the driver
  // when the last window closes and loading it again for the next is slow
  // and leaves the driver's one-time allocations orphaned.
  if (SDL_GL_LoadLibrary(nullptr) != 0) {
    if (error) *error = Str("cannot load the OpenGL library: ", SDL_GetError());
    // SDL counts subsystem starts, so this one is undone before a retry can add another.
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return false;
  }
  gVideoReady = true;
  return true;
}

// Maps physical key positions, not the characters a layout gives them. The three ranges are mapped
// by offset, so A to Z, Alpha1 to Alpha9 and F1 to F12 must stay consecutive in Key:
// SDL_SCANCODE_C is 2 past A and becomes Key::A + 2. Keys without a counterpart give Key::None,
// which PumpEvents drops.
Key KeyOf(SDL_Scancode s) {
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return Key(int(Key::A) + (s - SDL_SCANCODE_A));
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return Key(int(Key::Alpha1) + (s - SDL_SCANCODE_1));
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return Key(int(Key::F1) + (s - SDL_SCANCODE_F1));
  switch (s) {
    // SDL places 0 after 9, so it falls outside the 1 to 9 range above.
    case SDL_SCANCODE_0:
      return Key::Alpha0;
    case SDL_SCANCODE_SPACE:
      return Key::Space;
    case SDL_SCANCODE_RETURN:
      return Key::Return;
    case SDL_SCANCODE_ESCAPE:
      return Key::Escape;
    case SDL_SCANCODE_BACKSPACE:
      return Key::Backspace;
    case SDL_SCANCODE_TAB:
      return Key::Tab;
    case SDL_SCANCODE_DELETE:
      return Key::Delete;
    case SDL_SCANCODE_INSERT:
      return Key::Insert;
    case SDL_SCANCODE_HOME:
      return Key::Home;
    case SDL_SCANCODE_END:
      return Key::End;
    case SDL_SCANCODE_PAGEUP:
      return Key::PageUp;
    case SDL_SCANCODE_PAGEDOWN:
      return Key::PageDown;
    case SDL_SCANCODE_LEFT:
      return Key::LeftArrow;
    case SDL_SCANCODE_RIGHT:
      return Key::RightArrow;
    case SDL_SCANCODE_UP:
      return Key::UpArrow;
    case SDL_SCANCODE_DOWN:
      return Key::DownArrow;
    case SDL_SCANCODE_LSHIFT:
      return Key::LeftShift;
    case SDL_SCANCODE_RSHIFT:
      return Key::RightShift;
    case SDL_SCANCODE_LCTRL:
      return Key::LeftControl;
    case SDL_SCANCODE_RCTRL:
      return Key::RightControl;
    case SDL_SCANCODE_LALT:
      return Key::LeftAlt;
    case SDL_SCANCODE_RALT:
      return Key::RightAlt;
    case SDL_SCANCODE_MINUS:
      return Key::Minus;
    case SDL_SCANCODE_EQUALS:
      return Key::Equals;
    case SDL_SCANCODE_LEFTBRACKET:
      return Key::LeftBracket;
    case SDL_SCANCODE_RIGHTBRACKET:
      return Key::RightBracket;
    case SDL_SCANCODE_BACKSLASH:
      return Key::Backslash;
    case SDL_SCANCODE_SEMICOLON:
      return Key::Semicolon;
    case SDL_SCANCODE_APOSTROPHE:
      return Key::Quote;
    case SDL_SCANCODE_COMMA:
      return Key::Comma;
    case SDL_SCANCODE_PERIOD:
      return Key::Period;
    case SDL_SCANCODE_SLASH:
      return Key::Slash;
    case SDL_SCANCODE_GRAVE:
      return Key::BackQuote;
    case SDL_SCANCODE_KP_ENTER:
      return Key::KeypadEnter;
    default:
      return Key::None;
  }
}

// SDL numbers the buttons left, middle, right; here right is 1 and middle is 2. Other buttons give
// -1 and are skipped by the caller.
int MouseButtonOf(uint8_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    default:
      return -1;
  }
}

}  // namespace

std::unique_ptr<Window> Window::Open(const WindowOptions& options, std::string* error) {
  if (!InitVideo(error)) return nullptr;
  // SDL reads these attributes when it creates the window and the context, so they must be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (options.fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // Held by the unique_ptr from here on, so each early return below destroys whatever has been
  // created so far.
  std::unique_ptr<Window> w(new Window());
  w->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                options.width < 1 ? 1 : options.width, options.height < 1 ? 1 : options.height, flags);
  if (!w->window_) {
    if (error) *error = Str("cannot open a window: ", SDL_GetError());
    return nullptr;
  }
  w->context_ = SDL_GL_CreateContext(w->window_);
  if (!w->context_) {
    if (error) *error = Str("cannot create an OpenGL 3.3 core context: ", SDL_GetError());
    return nullptr;
  }
  // Comes only after context_ is set, because the destructor calls GlContext::End exactly when
  // context_ is not null. The version check below may therefore simply return.
  GlContext::Begin();
  // epoxy packs the version as major times 10 plus minor: 3.3 is 33, and a driver reporting 21 is
  // shown as 2.1.
  if (epoxy_gl_version() < 33) {
    if (error)
      *error = Str("OpenGL 3.3 is required; the driver offers ", epoxy_gl_version() / 10, ".", epoxy_gl_version() % 10);
    return nullptr;
  }
  w->fullScreen_ = options.fullScreen;
  w->SetVsync(options.vsync);
  // Text entry starts when an input field asks for it.
  SDL_StopTextInput();
  w->RefreshSize();
  Log::Info(Str("window ", w->width_, "x", w->height_, ", ", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                ", OpenGL ", reinterpret_cast<const char*>(glGetString(GL_VERSION))));
  return w;
}

// Also runs on a partly opened window, hence the null checks. The context is released and deleted
// before the window it draws to.
Window::~Window() {
  if (context_) {
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    GlContext::End();
  }
  if (window_) SDL_DestroyWindow(window_);
  if (textInput_) SDL_StopTextInput();
}

void Window::MakeCurrent() {
  SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
}
void Window::Swap() {
  SDL_GL_SwapWindow(window_);
}
// The swap interval applies to the current context, so this window's context must be current on
// the calling thread.
void Window::SetVsync(bool on) {
  SDL_GL_SetSwapInterval(on ? 1 : 0);
}

// Reads the size in pixels and in window units, which differ on high-density displays. No size is
// left below 1, since PumpEvents divides by the window size; a missing window size falls back to
// the pixel size, making the scale 1.
void Window::RefreshSize() {
  SDL_GL_GetDrawableSize(window_, &width_, &height_);
  SDL_GetWindowSize(window_, &windowWidth_, &windowHeight_);
  if (width_ < 1) width_ = 1;
  if (height_ < 1) height_ = 1;
  if (windowWidth_ < 1) windowWidth_ = width_;
  if (windowHeight_ < 1) windowHeight_ = height_;
}

// The mode changes before the size, so leaving full screen ends at the requested window size. In
// full screen, width and height are ignored because the desktop mode sets them.
void Window::SetSize(int width, int height, bool fullScreen) {
  if (fullScreen != fullScreen_) {
    SDL_SetWindowFullscreen(window_, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    fullScreen_ = fullScreen;
  }
  if (!fullScreen) SDL_SetWindowSize(window_, width, height);
  RefreshSize();
}

void Window::SetTextInput(bool on) {
  if (on == textInput_) return;
  textInput_ = on;
  if (on) {
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}

void Window::SetCursor(bool locked, bool visible) {
  if (locked != cursorLocked_) {
    // Relative mode hides the cursor and keeps reporting motion at the window's edges.
    if (SDL_SetRelativeMouseMode(locked ? SDL_TRUE : SDL_FALSE) != 0)
      Log::Warning(Str("the mouse cannot be locked: ", SDL_GetError()));
    // Recorded even when SDL refuses, so the warning is not repeated by each call asking for the
    // same state.
    cursorLocked_ = locked;
  }
  // While locked, a change of visible is neither applied nor recorded; the first unlocked call
  // still sees the difference and applies it.
  if (!locked && visible != cursorVisible_) {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    cursorVisible_ = visible;
  }
}

// Within the switch, break leads to the Queue call at the bottom of the loop, while continue drops
// the event. A close request only clears the result, so events still pending are delivered too.
bool Window::PumpEvents(InputSystem& input) {
  bool open = true;
  // Window coordinates to drawable pixels, y up.
  const float sx = float(width_) / float(windowWidth_), sy = float(height_) / float(windowHeight_);
  // With a 640 x 360 window and a 1280 x 720 drawable, the point (100, 50) becomes (200, 620).
  auto pixel = [&](float x, float y) { return Vec2(x * sx, float(height_) - y * sy); };
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    InputEvent in;
    switch (e.type) {
      case SDL_QUIT:
        open = false;
        continue;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED) RefreshSize();
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          in.type = InputEventType::Focus;
          in.focused = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
          break;
        }
        continue;
      case SDL_MOUSEMOTION:
        // Skips mouse events SDL derives from touches; the finger cases already report those, and
        // a tap would count twice.
        if (e.motion.which == SDL_TOUCH_MOUSEID) continue;
        in.type = InputEventType::MouseMove;
        in.position = pixel(float(e.motion.x), float(e.motion.y));
        // A movement has no origin, so y is only scaled and negated, not subtracted from the
        // height.
        in.delta = Vec2(float(e.motion.xrel) * sx, -float(e.motion.yrel) * sy);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID) continue;
        in.type = e.type == SDL_MOUSEBUTTONDOWN ? InputEventType::MouseDown : InputEventType::MouseUp;
        in.button = MouseButtonOf(e.button.button);
        if (in.button < 0) continue;
        in.position = pixel(float(e.button.x), float(e.button.y));
        break;
      case SDL_MOUSEWHEEL:
        if (e.wheel.which == SDL_TOUCH_MOUSEID) continue;
        in.type = InputEventType::MouseWheel;
        in.delta = Vec2(float(e.wheel.x), float(e.wheel.y));
        // SDL reports flipped scrolling with opposite signs; negating gives one convention for
        // both settings.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) in.delta = -in.delta;
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP:
        in.type = e.type == SDL_FINGERDOWN ? InputEventType::TouchDown
                  : e.type == SDL_FINGERUP ? InputEventType::TouchUp
                                           : InputEventType::TouchMove;
        // Finger ids are numbered per touch device; a finger is the pair.
        in.device = int64_t((uint64_t(e.tfinger.touchId) << 32) ^ uint64_t(e.tfinger.fingerId));
        // Normalised to the window, y down.
        in.position = Vec2(e.tfinger.x * float(width_), float(height_) * (1.f - e.tfinger.y));
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        in.type = e.type == SDL_KEYDOWN ? InputEventType::KeyDown : InputEventType::KeyUp;
        in.key = KeyOf(e.key.keysym.scancode);
        in.repeat = e.key.repeat != 0;
        if (in.key == Key::None) continue;
        break;
      case SDL_TEXTINPUT:
        in.type = InputEventType::Text;
        in.text = SanitizeUtf8(e.text.text);
        break;
      default:
        continue;
    }
    input.Queue(std::move(in));
  }
  return open;
}

}  // namespace engine::render
