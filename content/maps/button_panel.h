#pragma once
// The in-game button panel of the map scenes, built on the game canvas over
// its look area: every control and display of UiButtons on the 1280 x 720
// reference, anchored to the screen's edges, each button bound to its
// handler by press (and release, for those held). No art: round shapes and
// short localized labels.
#include <memory>

#include "platform/core/math.h"

class FixedTouchField;
class UiButtons;
namespace engine {
class SceneObject;
}
namespace engine::render {
class Texture;
}

namespace content::maps {

// Builds the panel under `canvas`, after its look area `field` and the
// joystick, whose pictures are `stick` (the base) and its first child.
UiButtons* BuildButtonPanel(engine::SceneObject& canvas, FixedTouchField& field, engine::SceneObject& stick);

// A white round picture: a disc of `fill` opacity inside an opaque rim `rim`
// pixels wide, its edges smoothed over one pixel.
std::shared_ptr<engine::render::Texture> RoundTexture(int size, float rim, float fill);

}  // namespace content::maps
