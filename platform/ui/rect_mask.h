#pragma once
// RectMask: clips what its children draw, and where pointers hit them, to
// this object's rectangle (the viewport of a scroll view).
#include "platform/scene/component.h"

namespace engine::ui {

class RectMask : public CloneableComponent<RectMask> {};

}  // namespace engine::ui
