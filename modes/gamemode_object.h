#pragma once
// GamemodeObject: marks a scene object as belonging to one game mode. Outside
// that mode the object removes itself as it wakes, except in Building, where
// the map maker sees every mode's objects.
#include "common/gamemode.h"
#include "platform/scene/component.h"

class GamemodeObject : public engine::Component {
 public:
  // Set with the scene.
  Gamemode gamemode = Gamemode::Demolition;

  void Awake() override;
};
