#pragma once
// The finger behind a pointer event, shared by the joystick and the look area
// so that the two always name a finger alike.
#include "platform/ui/pointer_event.h"

// The first current touch at the event's position gives the finger; when
// none is there, the event's own pointer id is the finger.
int FingerOf(const engine::ui::PointerEventData& e);
