#pragma once
// Cursor: the mouse pointer of the peer's window. Locked, it is hidden and
// held in place, and the mouse reports only its motion (relative mode): the
// button presses nothing on the screen. Free, it is shown (or hidden) and
// moves as a finger on the screen. The window applies the state at the next
// input phase; headless, the state is only recorded.
#include "platform/input/input.h"

namespace engine {

enum class CursorLockMode { None, Locked };

class Cursor {
 public:
  static CursorLockMode lockState() {
    return Input::System().cursorLocked() ? CursorLockMode::Locked : CursorLockMode::None;
  }
  static bool visible() { return Input::System().cursorVisible(); }
  // Locking hides the cursor; freeing it shows it again.
  static void SetLockState(CursorLockMode mode) {
    const bool locked = mode == CursorLockMode::Locked;
    Input::System().SetCursor(locked, !locked);
  }
  static void SetVisible(bool on) { Input::System().SetCursor(Input::System().cursorLocked(), on); }
};

}  // namespace engine
