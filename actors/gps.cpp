/*
 * Writes the camera's world position to a text each frame, and leaves the text unchanged without a
 * player or camera.
 */
#include "actors/gps.h"

#include <cmath>

#include "actors/player_controller.h"
#include "platform/render/camera.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/text.h"

using namespace engine;

std::string Gps::Coordinates(Vec3 position) {
  const auto whole = [](float v) { return std::to_string(long(std::nearbyint(v))); };
  // Height is left out and z is labelled y: (12.6, 3, -4.2) gives x:13 and y:-4.
  return "x:" + whole(position.x) + "\ny:" + whole(position.z);
}

void Gps::Update() {
  ui::Text* text = Text.get();
  const PlayerController* body = PlayerController::instance.get();
  const render::Camera* view = body ? body->Camera.get() : nullptr;
  if (text && view) text->text = Coordinates(view->transform().position());
}
