/*
 * Turns a hut's measurements into floor, wall, roof and opening calls on a BuildingModel. Line
 * gives each wall's centre line, and AddTo uses it both for the walls and for the openings, so
 * that a cut lies in its wall.
 */
#include "content/maps/hut.h"

using namespace engine;

namespace content::maps {

// The line lies half a thickness inside the outer face: with min.y = -4 and a thickness of 0.25 it
// is z = -3.875. The Vec2's y is the model's z.
WallLine Hut::Line(Side side) const {
  const float half = wallThickness * 0.5f;
  switch (side) {
    case Side::South:
      return {true, min.y + half, wallThickness};
    case Side::North:
      return {true, max.y - half, wallThickness};
    case Side::West:
      return {false, min.x + half, wallThickness};
    case Side::East:
      break;
  }
  return {false, max.x - half, wallThickness};
}

void Hut::AddTo(BuildingModel& model, const std::string& name) const {
  const float base = floorThickness;
  const float top = base + wallHeight;
  if (floorThickness > 0.f) model.Floor(name + " floor", floor, Vec3(min.x, 0.f, min.y), Vec3(max.x, base, max.y));
  // South and north run the whole length; west and east fit between them.
  model.Wall(name + " south", walls, Line(Side::South), min.x, max.x, base, top);
  model.Wall(name + " north", walls, Line(Side::North), min.x, max.x, base, top);
  model.Wall(name + " west", walls, Line(Side::West), min.y + wallThickness, max.y - wallThickness, base, top);
  model.Wall(name + " east", walls, Line(Side::East), min.y + wallThickness, max.y - wallThickness, base, top);
  const Vec3 overhang(roofOverhang, 0.f, roofOverhang);
  model.Box(name + " roof", roof, Vec3(min.x, top, min.y) - overhang,
            Vec3(max.x, top + roofThickness, max.y) + overhang);
  // Opening heights are measured from the floor's top, so `base` is added; the running index keeps
  // their names distinct.
  int index = 0;
  for (const HutOpening& o : openings)
    model.Opening(name + " opening " + std::to_string(index++), Line(o.side), o.from, o.to, base + o.bottom,
                  base + o.top);
}

}  // namespace content::maps
