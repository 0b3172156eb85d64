/*
 * Turns queued raw events into the input state that game code reads during a frame. OnInput first
 * retires last frame's results, then passes each queued event to Apply, which updates held and
 * pressed state, edits the event and appends it to the frame's list. The left mouse button is fed
 * through the same touch functions as a real finger, under its own device id. After the queue is
 * drained, the touch list is rebuilt from the fingers and the smoothed axes advance. The Inject
 * functions only build events and queue them.
 */
#include "platform/input/input.h"

#include <algorithm>
#include <cmath>

#include "platform/core/text.h"
#include "platform/core/time.h"

namespace engine {
namespace {
constexpr float kAxisSpeed = 3.f;  // units per second toward the keys
constexpr float kMouseAxisScale = 0.1f;
constexpr float kWheelAxisScale = 0.1f;

// Snaps only when the target has the opposite sign. From -0.5 toward 1 with a step of 0.06 the
// result is 0.06, while a target of 0 eases back from wherever `v` is.
float Toward(float v, float target, float step) {
  if (target != 0.f && v != 0.f && (target > 0.f) != (v > 0.f)) v = 0.f;  // reversing snaps through zero
  return MoveTowards(v, target, step);
}
}  // namespace

// ---- InputSystem ----

int InputSystem::AllocateFingerId() const {
  // Fingers that ended this frame are still in the list and keep their ids. If finger 0 lifts and
  // another lands in the same frame, the new one cannot be mistaken for it.
  for (int id = 0;; ++id) {
    bool used = std::any_of(fingers_.begin(), fingers_.end(), [&](const Finger& f) { return f.touch.fingerId == id; });
    if (!used) return id;
  }
}

InputSystem::Finger* InputSystem::FindFinger(int64_t device) {
  // Ended contacts are skipped, so a device that lifts and lands again within one frame gets a
  // second entry beside the finished one.
  for (auto& f : fingers_)
    if (f.device == device && f.touch.phase != TouchPhase::Ended && f.touch.phase != TouchPhase::Canceled) return &f;
  return nullptr;
}

void InputSystem::TouchDown(InputEvent& e) {
  if (Finger* old = FindFinger(e.device)) {
    // A second down without an up: the old contact is over.
    InputEvent up = e;
    up.type = InputEventType::TouchCancel;
    // Cancelled where it last was, not at the new contact's position, so the cancel event carries
    // no movement.
    up.position = old->touch.position;
    TouchEnd(up, TouchPhase::Canceled);
  }
  Finger f;
  f.device = e.device;
  f.touch.fingerId = AllocateFingerId();
  f.touch.position = e.position;
  f.touch.phase = TouchPhase::Began;
  // The landing point is the base for this frame's deltaPosition, so a finger that lands and moves
  // at once reports that movement.
  f.lastFramePosition = e.position;
  e.fingerId = f.touch.fingerId;
  fingers_.push_back(f);
  events_.push_back(e);
}

void InputSystem::TouchMove(InputEvent& e) {
  Finger* f = FindFinger(e.device);
  // A move without a live contact is dropped, such as one that follows a cancel.
  if (!f) return;
  e.fingerId = f->touch.fingerId;
  e.delta = e.position - f->touch.position;
  f->touch.position = e.position;
  // Began survives moves in the same frame, so game code that polls touches still sees the contact
  // start.
  if (f->touch.phase != TouchPhase::Began) f->touch.phase = TouchPhase::Moved;
  // Several moves of one finger in a row become one event with the summed movement.
  if (!events_.empty()) {
    InputEvent& last = events_.back();
    // Only the newest event may absorb the move, which keeps the order against whatever came
    // between. Moves of (3, 0) and (2, 1) become one of (5, 1).
    if (last.type == InputEventType::TouchMove && last.fingerId == e.fingerId) {
      last.delta += e.delta;
      last.position = e.position;
      return;
    }
  }
  events_.push_back(e);
}

void InputSystem::TouchEnd(InputEvent& e, TouchPhase phase) {
  Finger* f = FindFinger(e.device);
  if (!f) return;
  e.fingerId = f->touch.fingerId;
  e.delta = e.position - f->touch.position;
  f->touch.position = e.position;
  // The finger is only marked here. It stays listed for the rest of the frame so that touches()
  // shows its end, and the next OnInput removes it.
  f->touch.phase = phase;
  events_.push_back(e);
}

void InputSystem::Apply(InputEvent& e) {
  switch (e.type) {
    case InputEventType::TouchDown:
      TouchDown(e);
      break;
    case InputEventType::TouchMove:
      TouchMove(e);
      break;
    case InputEventType::TouchUp:
      TouchEnd(e, TouchPhase::Ended);
      break;
    case InputEventType::TouchCancel:
      TouchEnd(e, TouchPhase::Canceled);
      break;
    case InputEventType::MouseMove: {
      // A locked cursor stays where it is and reports only its motion.
      if (cursorLocked_) {
        // The event's own delta is the only source of motion here; in the free case below it is
        // overwritten by the difference of positions.
        mouseDelta_ += e.delta;
        e.position = mousePosition_;
        events_.push_back(e);
        break;
      }
      e.delta = e.position - mousePosition_;
      mouseDelta_ += e.delta;
      mousePosition_ = e.position;
      events_.push_back(e);
      // With the left button held, the mouse's finger is dragged along. If the press was made
      // under a locked cursor there is no such finger, and TouchMove drops the event.
      if (mouseHeld_[0]) {
        InputEvent m = e;
        m.type = InputEventType::TouchMove;
        m.device = kMouseDevice;
        TouchMove(m);
      }
      break;
    }
    case InputEventType::MouseDown:
    case InputEventType::MouseUp: {
      if (e.button < 0 || e.button > 2) break;
      bool down = e.type == InputEventType::MouseDown;
      if (cursorLocked_) e.position = mousePosition_;
      // A button event at a new place is preceded by a move there. It must run before the held
      // flag changes: a press then starts at its place without dragging, and a release drags the
      // finger there before ending it.
      if (e.position != mousePosition_) {
        InputEvent move;
        move.type = InputEventType::MouseMove;
        move.position = e.position;
        Apply(move);
      }
      if (mouseHeld_[e.button] == down) break;  // no second down without an up
      mouseHeld_[e.button] = down;
      (down ? mouseDown_ : mouseUp_)[e.button] = true;
      events_.push_back(e);
      // A locked cursor's button presses nothing on the screen; a release still ends a press made before.
      if (e.button == 0 && !(down && cursorLocked_)) {
        InputEvent t = e;
        t.type = down ? InputEventType::TouchDown : InputEventType::TouchUp;
        t.device = kMouseDevice;
        if (down) {
          TouchDown(t);
        } else {
          TouchEnd(t, TouchPhase::Ended);
        }
      }
      break;
    }
    case InputEventType::MouseWheel:
      scroll_ += e.delta;
      // Wheel events take the pointer's position, so readers of the event list know what lay under
      // it.
      e.position = mousePosition_;
      events_.push_back(e);
      break;
    case InputEventType::KeyDown:
    case InputEventType::KeyUp: {
      size_t k = size_t(e.key);
      if (e.key == Key::None || k >= size_t(Key::Count)) break;
      bool down = e.type == InputEventType::KeyDown;
      // Key repeats do not count as new presses, though their events are still listed below. A key
      // tapped within one frame has both its down and up flags set while held reads false.
      if (down && !keyHeld_[k]) keyDown_[k] = true;
      if (!down && keyHeld_[k]) keyUp_[k] = true;
      keyHeld_[k] = down;
      events_.push_back(e);
      break;
    }
    case InputEventType::Text:
      if (e.text.empty()) break;
      inputString_ += e.text;
      events_.push_back(e);
      break;
    case InputEventType::Focus:
      if (e.focused == hasFocus_) break;
      hasFocus_ = e.focused;
      // The releases are applied first, so they stand before the Focus event in the frame's list.
      if (!hasFocus_) LoseFocus();
      events_.push_back(e);
      break;
  }
}

// Sends made-up releases through Apply, so up flags, events and the mouse's finger end just as
// with real ones. Touches from other devices are left alone.
void InputSystem::LoseFocus() {
  // The window hears no release of what is held while away: let go of everything now.
  for (size_t k = 0; k < keyHeld_.size(); ++k) {
    if (!keyHeld_[k]) continue;
    InputEvent up;
    up.type = InputEventType::KeyUp;
    up.key = Key(k);
    Apply(up);
  }
  for (int b = 0; b < 3; ++b) {
    if (!mouseHeld_[b]) continue;
    InputEvent up;
    up.type = InputEventType::MouseUp;
    up.button = b;
    // Releasing at the current position keeps Apply from adding a mouse move.
    up.position = mousePosition_;
    Apply(up);
  }
}

void InputSystem::SetCursor(bool locked, bool visible) {
  // The mouse's finger ends as the cursor locks: what it pressed gets its release.
  if (locked && !cursorLocked_ && FindFinger(kMouseDevice)) {
    InputEvent cancel;
    cancel.type = InputEventType::TouchCancel;
    cancel.device = kMouseDevice;
    cancel.position = mousePosition_;
    // Queued rather than applied, so the touches and events of the running frame do not change
    // under their readers. The cursor flags below do change at once.
    Queue(std::move(cancel));
  }
  cursorLocked_ = locked;
  cursorVisible_ = visible;
}

void InputSystem::OnInput() {
  // Contacts that ended last frame leave; the rest start the frame still.
  fingers_.erase(std::remove_if(fingers_.begin(), fingers_.end(),
                                [](const Finger& f) {
                                  return f.touch.phase == TouchPhase::Ended || f.touch.phase == TouchPhase::Canceled;
                                }),
                 fingers_.end());
  // Runs before the queue is applied, so that lastFramePosition holds where each finger stood at
  // the end of the previous frame.
  for (auto& f : fingers_) {
    f.touch.phase = TouchPhase::Stationary;
    f.lastFramePosition = f.touch.position;
  }
  events_.clear();
  mouseDelta_ = scroll_ = Vec2(0.f);
  // Down and up flags last one frame; the held flags are kept, since they change only with a press
  // or release.
  for (int b = 0; b < 3; ++b) mouseDown_[b] = mouseUp_[b] = false;
  std::fill(keyDown_.begin(), keyDown_.end(), false);
  std::fill(keyUp_.begin(), keyUp_.end(), false);
  inputString_.clear();

  std::vector<InputEvent> queued = std::move(queued_);
  queued_.clear();
  for (auto& e : queued) Apply(e);

  touches_.clear();
  for (auto& f : fingers_) {
    Touch t = f.touch;
    // Net movement over the frame, not the path: a finger going from x = 10 to 14 and back to 12
    // reports 2.
    t.deltaPosition = f.touch.position - f.lastFramePosition;
    touches_.push_back(t);
  }
  // Unscaled time keeps the axes responding while timeScale is 0.
  UpdateAxes(Time::unscaledDeltaTime());
}

bool InputSystem::anyKey() const {
  return std::any_of(keyHeld_.begin(), keyHeld_.end(), [](bool b) { return b; }) || mouseHeld_[0] || mouseHeld_[1] ||
         mouseHeld_[2];
}

namespace {
// Two keys for the same direction count once, and opposite directions cancel to 0.
float RawAxis(const InputSystem& s, Key plus1, Key plus2, Key minus1, Key minus2) {
  float v = 0.f;
  if (s.KeyHeld(plus1) || s.KeyHeld(plus2)) v += 1.f;
  if (s.KeyHeld(minus1) || s.KeyHeld(minus2)) v -= 1.f;
  return v;
}
}  // namespace

void InputSystem::UpdateAxes(float dt) {
  float h = RawAxis(*this, Key::D, Key::RightArrow, Key::A, Key::LeftArrow);
  float v = RawAxis(*this, Key::W, Key::UpArrow, Key::S, Key::DownArrow);
  // At 0.02 s per frame the step is 0.06, so a full swing from 0 to 1 takes 17 frames.
  horizontal_ = Toward(horizontal_, h, kAxisSpeed * dt);
  vertical_ = Toward(vertical_, v, kAxisSpeed * dt);
}

// `raw` matters only for the two key axes. The mouse axes are this frame's movement scaled without
// smoothing: 25 pixels read 2.5.
float InputSystem::Axis(std::string_view name, bool raw) const {
  if (name == "Horizontal") return raw ? RawAxis(*this, Key::D, Key::RightArrow, Key::A, Key::LeftArrow) : horizontal_;
  if (name == "Vertical") return raw ? RawAxis(*this, Key::W, Key::UpArrow, Key::S, Key::DownArrow) : vertical_;
  if (name == "Mouse X") return mouseDelta_.x * kMouseAxisScale;
  if (name == "Mouse Y") return mouseDelta_.y * kMouseAxisScale;
  if (name == "Mouse ScrollWheel") return scroll_.y * kWheelAxisScale;
  return 0.f;
}

// ---- Input ----

InputSystem& Input::System() {
  return Runtime::Get().System<InputSystem>(InputSystem::kOrder);
}

Touch Input::GetTouch(int index) {
  const auto& t = System().touches();
  if (index < 0 || index >= int(t.size())) {
    Log::Error(Str("touch index ", index, " out of range (", t.size(), " touches)"));
    // The default touch has fingerId -1, which no real finger is given.
    return Touch{};
  }
  return t[size_t(index)];
}

namespace {
InputEvent Make(InputEventType type, int64_t device, Vec2 position) {
  InputEvent e;
  e.type = type;
  e.device = device;
  e.position = position;
  return e;
}
}  // namespace

void Input::InjectTouchDown(int64_t device, Vec2 position) {
  Inject(Make(InputEventType::TouchDown, device, position));
}
void Input::InjectTouchMove(int64_t device, Vec2 position) {
  Inject(Make(InputEventType::TouchMove, device, position));
}
void Input::InjectTouchUp(int64_t device, Vec2 position) {
  Inject(Make(InputEventType::TouchUp, device, position));
}
void Input::InjectMouseMove(Vec2 position) {
  Inject(Make(InputEventType::MouseMove, 0, position));
}
void Input::InjectMouseMotion(Vec2 delta) {
  // Carries both forms, since Apply reads the delta while the cursor is locked and the position
  // while it is free.
  InputEvent e = Make(InputEventType::MouseMove, 0, System().mousePosition() + delta);
  e.delta = delta;
  Inject(std::move(e));
}
void Input::InjectFocus(bool focused) {
  InputEvent e = Make(InputEventType::Focus, 0, Vec2(0.f));
  e.focused = focused;
  Inject(std::move(e));
}
void Input::InjectMouseButton(int button, bool down, Vec2 position) {
  InputEvent e = Make(down ? InputEventType::MouseDown : InputEventType::MouseUp, 0, position);
  e.button = button;
  Inject(std::move(e));
}
void Input::InjectMouseWheel(Vec2 amount) {
  InputEvent e = Make(InputEventType::MouseWheel, 0, Vec2(0.f));
  e.delta = amount;
  Inject(std::move(e));
}
void Input::InjectKey(Key key, bool down, bool repeat) {
  InputEvent e = Make(down ? InputEventType::KeyDown : InputEventType::KeyUp, 0, Vec2(0.f));
  e.key = key;
  e.repeat = repeat;
  Inject(std::move(e));
}
void Input::InjectText(std::string_view utf8) {
  InputEvent e = Make(InputEventType::Text, 0, Vec2(0.f));
  // Invalid bytes are replaced before queuing, because Apply appends the text to inputString_ as
  // it stands.
  e.text = SanitizeUtf8(utf8);
  Inject(std::move(e));
}

}  // namespace engine
