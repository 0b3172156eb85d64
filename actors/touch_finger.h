#pragma once
// The finger behind a pointer event, shared by the joystick and the look area
// so that the two always name a finger alike.
#include "platform/ui/pointer_event.h"

// The fingers that hold the stick and the look area, -1 while free. The two
// controls inherit them, so each reads the other's finger as
// `Joystick::JoystickPointerId` and `FixedTouchField::PointerId` without
// either knowing the other.
struct TouchFingerIds {
  // The finger that moves the stick.
  static inline constinit thread_local int JoystickPointerId = -1;
  // The finger that looks.
  static inline constinit thread_local int PointerId = -1;
};

// The first current touch at the event's position gives the finger; when
// none is there, the event's own pointer id is the finger.
int FingerOf(const engine::ui::PointerEventData& e);
