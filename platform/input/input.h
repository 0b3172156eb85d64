#pragma once
// Input of one peer: touches with finger ids, mouse, keys and typed text.
// Screen positions are in pixels with the origin at the bottom-left corner
// and y up. On desktop the left mouse button acts as one more finger, so the
// same touch code (and the user interface's pointer ids) works with a mouse.
//
// Events come from the window (SDL) or are injected (tests, headless runs);
// either way they are queued and applied in the input phase of the next
// frame, so the state seen by game code changes only between frames.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"
#include "platform/scene/runtime.h"

namespace engine {

// Physical key positions (US layout names), independent of the keyboard layout.
// clang-format off
enum class Key : uint16_t {
  None = 0,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  Space, Return, Escape, Backspace, Tab, Delete, Insert, Home, End, PageUp, PageDown,
  LeftArrow, RightArrow, UpArrow, DownArrow,
  LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Minus, Equals, LeftBracket, RightBracket, Backslash, Semicolon, Quote, Comma, Period, Slash, BackQuote,
  KeypadEnter,
  Count
};
// clang-format on

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = -1;
  Vec2 position{0.f};
  // Movement since the previous frame.
  Vec2 deltaPosition{0.f};
  TouchPhase phase = TouchPhase::Began;
};

enum class InputEventType {
  TouchDown,
  TouchMove,
  TouchUp,
  TouchCancel,
  MouseMove,
  MouseDown,
  MouseUp,
  MouseWheel,
  KeyDown,
  KeyUp,
  Text,
  // The window gained or lost the keyboard and mouse (`focused`).
  Focus
};

// One input event. Raw events carry `device` (an SDL finger id, or the mouse);
// the events of a frame (Input::events) carry the finger id assigned to it.
struct InputEvent {
  InputEventType type = InputEventType::MouseMove;
  int64_t device = 0;
  int fingerId = -1;
  Vec2 position{0.f};
  // Movement (touch moves), the wheel amount, or the mouse's own motion
  // (mouse moves; read while the cursor is locked, when the position stays).
  Vec2 delta{0.f};
  int button = 0;  // mouse button: 0 left, 1 right, 2 middle
  Key key = Key::None;
  bool repeat = false;
  std::string text;  // UTF-8, for Text events
  bool focused = true;
};

// The peer's input state; a subsystem so that it runs in the input phase.
class InputSystem final : public Subsystem {
 public:
  static constexpr int kOrder = -100;
  // The device id of the left mouse button's finger.
  static constexpr int64_t kMouseDevice = -1;

  void OnInput() override;

  void Queue(InputEvent e) { queued_.push_back(std::move(e)); }

  const std::vector<Touch>& touches() const { return touches_; }
  const std::vector<InputEvent>& events() const { return events_; }
  Vec2 mousePosition() const { return mousePosition_; }
  Vec2 mouseDelta() const { return mouseDelta_; }
  Vec2 mouseScrollDelta() const { return scroll_; }
  bool MouseButton(int b) const { return b >= 0 && b < 3 && mouseHeld_[b]; }
  bool MouseButtonDown(int b) const { return b >= 0 && b < 3 && mouseDown_[b]; }
  bool MouseButtonUp(int b) const { return b >= 0 && b < 3 && mouseUp_[b]; }
  bool KeyHeld(Key k) const { return keyHeld_[size_t(k)]; }
  bool KeyDown(Key k) const { return keyDown_[size_t(k)]; }
  bool KeyUp(Key k) const { return keyUp_[size_t(k)]; }
  bool anyKey() const;
  const std::string& inputString() const { return inputString_; }
  float Axis(std::string_view name, bool raw) const;

  bool textInputWanted = false;

  // The cursor as game code asked for it (Cursor); the window applies it.
  bool cursorLocked() const { return cursorLocked_; }
  bool cursorVisible() const { return cursorVisible_; }
  void SetCursor(bool locked, bool visible);
  bool hasFocus() const { return hasFocus_; }

 private:
  struct Finger {
    int64_t device;
    Touch touch;
    Vec2 lastFramePosition;
  };
  int AllocateFingerId() const;
  Finger* FindFinger(int64_t device);
  void Apply(InputEvent& e);
  void TouchDown(InputEvent& e);
  void TouchMove(InputEvent& e);
  void TouchEnd(InputEvent& e, TouchPhase phase);
  void UpdateAxes(float dt);

  std::vector<InputEvent> queued_;
  std::vector<InputEvent> events_;
  std::vector<Finger> fingers_;
  std::vector<Touch> touches_;
  Vec2 mousePosition_{0.f}, mouseDelta_{0.f}, scroll_{0.f};
  bool mouseHeld_[3] = {}, mouseDown_[3] = {}, mouseUp_[3] = {};
  std::vector<bool> keyHeld_ = std::vector<bool>(size_t(Key::Count));
  std::vector<bool> keyDown_ = std::vector<bool>(size_t(Key::Count));
  std::vector<bool> keyUp_ = std::vector<bool>(size_t(Key::Count));
  std::string inputString_;
  float horizontal_ = 0.f, vertical_ = 0.f;
  bool cursorLocked_ = false, cursorVisible_ = true;
  bool hasFocus_ = true;
  void LoseFocus();
};

// Static access to the calling peer's input.
class Input {
 public:
  static InputSystem& System();

  static int touchCount() { return int(System().touches().size()); }
  static Touch GetTouch(int index);
  static const std::vector<Touch>& touches() { return System().touches(); }

  static Vec2 mousePosition() { return System().mousePosition(); }
  static Vec2 mouseDelta() { return System().mouseDelta(); }
  static Vec2 mouseScrollDelta() { return System().mouseScrollDelta(); }
  static bool GetMouseButton(int button) { return System().MouseButton(button); }
  static bool GetMouseButtonDown(int button) { return System().MouseButtonDown(button); }
  static bool GetMouseButtonUp(int button) { return System().MouseButtonUp(button); }

  static bool GetKey(Key key) { return System().KeyHeld(key); }
  static bool GetKeyDown(Key key) { return System().KeyDown(key); }
  static bool GetKeyUp(Key key) { return System().KeyUp(key); }
  static bool anyKey() { return System().anyKey(); }
  // The window has the keyboard and mouse (always, headless).
  static bool hasFocus() { return System().hasFocus(); }
  // Text typed during the last frame (UTF-8).
  static const std::string& inputString() { return System().inputString(); }

  // "Horizontal" and "Vertical" (A/D, W/S and the arrows; GetAxis eases
  // toward the keys at 3 units per second, GetAxisRaw is -1, 0 or 1),
  // "Mouse X" and "Mouse Y" (mouse movement this frame, 0.1 per pixel),
  // "Mouse ScrollWheel". Unknown names read 0.
  static float GetAxis(std::string_view name) { return System().Axis(name, false); }
  static float GetAxisRaw(std::string_view name) { return System().Axis(name, true); }

  // The events applied in this frame's input phase, in order (the user
  // interface routes pointers from them).
  static const std::vector<InputEvent>& events() { return System().events(); }

  // Whether the on-screen keyboard / text entry should be on (an input field has focus).
  static void SetTextInputWanted(bool on) { System().textInputWanted = on; }

  // Queues events for the next input phase; call on the peer's own thread.
  // Finger ids are assigned when a touch begins: the lowest id not in use.
  static void Inject(InputEvent e) { System().Queue(std::move(e)); }
  static void InjectTouchDown(int64_t device, Vec2 position);
  static void InjectTouchMove(int64_t device, Vec2 position);
  static void InjectTouchUp(int64_t device, Vec2 position);
  static void InjectMouseMove(Vec2 position);
  // Mouse motion without a new position, as a locked cursor reports it.
  static void InjectMouseMotion(Vec2 delta);
  static void InjectFocus(bool focused);
  static void InjectMouseButton(int button, bool down, Vec2 position);
  static void InjectMouseWheel(Vec2 amount);
  static void InjectKey(Key key, bool down, bool repeat = false);
  static void InjectText(std::string_view utf8);
};

}  // namespace engine
