#pragma once
// Gps: shows the player's map coordinates, from the first-person camera: x,
// and on the second line (labelled y) the horizontal z.
#include <string>

#include "platform/core/math.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"

namespace engine::ui {
class Text;
}

class Gps : public engine::Component {
 public:
  // Set with the scene.
  engine::Ref<engine::ui::Text> Text;

  // "x:<x>\ny:<z>", each rounded to a whole number (halves to even).
  static std::string Coordinates(engine::Vec3 position);

  void Update() override;
};
