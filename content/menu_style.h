#pragma once
// The look shared by the screens of scene 0: one reference size, one palette.
#include "platform/core/math.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/ui_rect.h"

namespace content::menu_style {

inline constexpr engine::Vec2 kReference{1280.f, 720.f};

// Dark concrete and dust, with one warm accent.
inline constexpr engine::Color kBackdrop{0.075f, 0.085f, 0.105f, 1.f};
inline constexpr engine::Color kInk{0.95f, 0.93f, 0.88f, 1.f};
inline constexpr engine::Color kMuted{0.62f, 0.64f, 0.68f, 1.f};
inline constexpr engine::Color kAccent{0.91f, 0.49f, 0.16f, 1.f};
inline constexpr engine::Color kButton{0.17f, 0.19f, 0.23f, 0.96f};
inline constexpr engine::Color kError{0.95f, 0.36f, 0.30f, 1.f};

inline engine::ui::UiRect& RectOf(engine::SceneObject* o) {
  return *o->GetComponent<engine::ui::UiRect>();
}

}  // namespace content::menu_style
