#pragma once
// A one-room building: a floor slab, four walls with doors and windows, and
// a flat roof. Sheds, garages and the arena's huts are made of it.
#include <string>
#include <vector>

#include "content/maps/building_model.h"

namespace content::maps {

enum class Side { South, North, West, East };

struct HutOpening {
  Side side;
  // Along the wall, in the model's x (south and north) or z (west and east).
  float from, to;
  // Above the floor.
  float bottom, top;
};

struct Hut {
  // Outer faces on the floor plan (x, z).
  engine::Vec2 min, max;
  float wallHeight = 3.f;
  float wallThickness = 0.25f;
  float floorThickness = 0.125f;
  float roofThickness = 0.25f;
  float roofOverhang = 0.25f;
  MaterialRef walls, floor, roof;
  std::vector<HutOpening> openings;

  // The wall of one side.
  WallLine Line(Side side) const;
  // Adds the hut's parts to the model, their names starting with `name`.
  void AddTo(BuildingModel& model, const std::string& name) const;
};

}  // namespace content::maps
