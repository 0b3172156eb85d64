// "PvP Arena": a walled square of 60 m with four huts, a two-storey tower in
// the middle and low walls and crates for cover.
#include <cmath>

#include "content/actors/local_player.h"
#include "content/maps/hut.h"
#include "content/maps/map_scene.h"
#include "content/maps/maps.h"
#include "platform/scene/scene_object.h"

using namespace engine;

namespace content::maps {

namespace {

constexpr float kHalf = 30.f;  // the inner faces of the arena's walls
constexpr float kArenaWall = 0.5f;
constexpr float kArenaWallHeight = 5.f;

void ArenaWalls(const MapMaterials& m) {
  BuildingModel walls("Arena walls", Vec3(0.f));
  // The wall line runs through the middle of the thickness: 30 + 0.25 = 30.25, so a wall of 0.5
  // reaches from 30 to 30.5 and its inner face lies exactly on kHalf.
  const float line = kHalf + kArenaWall * 0.5f, outer = kHalf + kArenaWall;
  walls.Wall("south", m.concrete, {true, -line, kArenaWall}, -outer, outer, 0.f, kArenaWallHeight, false);
  walls.Wall("north", m.concrete, {true, line, kArenaWall}, -outer, outer, 0.f, kArenaWallHeight, false);
  // The south and north walls run to 30.5 and fill the corners, so these two stop at 30 and do not
  // overlap them.
  walls.Wall("west", m.concrete, {false, -line, kArenaWall}, -kHalf, kHalf, 0.f, kArenaWallHeight, false);
  walls.Wall("east", m.concrete, {false, line, kArenaWall}, -kHalf, kHalf, 0.f, kArenaWallHeight, false);
  walls.Generate();
}

// A hut of 6 x 5 m around its model's origin, doors south and north, windows on every side.
void ArenaHut(const std::string& name, Vec3 position, float yaw, const MaterialRef& walls, const MapMaterials& m) {
  // All measures below are in the model's own coordinates, so one set of numbers serves every hut,
  // and position and yaw alone place it.
  BuildingModel model(name, position, yaw);
  Hut hut;
  hut.min = Vec2(-3.f, -2.5f);
  hut.max = Vec2(3.f, 2.5f);
  hut.walls = walls;
  hut.floor = m.concrete;
  hut.roof = m.concrete;
  // Each opening gives its side, its range along that side, then its bottom and top. The first is
  // a door 1 m wide and 2.25 m high; those starting at height 1 are windows.
  hut.openings = {{Side::South, -0.5f, 0.5f, 0.f, 2.25f}, {Side::North, -1.5f, -0.5f, 0.f, 2.25f},
                  {Side::South, 1.25f, 2.5f, 1.f, 2.f},   {Side::North, 1.f, 2.25f, 1.f, 2.f},
                  {Side::West, -0.75f, 0.75f, 1.f, 2.f},  {Side::East, -1.25f, 0.f, 1.f, 2.f}};
  hut.AddTo(model, "hut");
  model.Box("table", m.wood, Vec3(-2.5f, 0.125f, 1.f), Vec3(-1.25f, 0.875f, 2.f));
  model.Generate();
}

// Two storeys of concrete: a room with four doors, stairs along its north
// wall up to an open floor behind a parapet with firing slots.
void Tower(const MapMaterials& m) {
  // Heights of the slabs and the parapet: the ground slab ends at 0.25, the upper slab fills 3.25
  // to 3.5, and the parapet rises 1.25 m above it.
  constexpr float kGround = 0.25f, kFirstBottom = 3.25f, kFirst = 3.5f, kParapet = 4.75f, kT = 0.25f;
  constexpr float kStairsStart = -2.5f, kStairsSouth = 1.75f, kStairsNorth = 2.75f;
  // Thirteen rises of 0.25 m climb 3.25 m, from the ground slab's top at 0.25 to exactly 3.5, the
  // upper floor. Changing a floor height means changing this count too.
  constexpr int kSteps = 13;
  // The stairwell ends where the last step does, at -2.5 + 13 * 0.25 = 0.75, so the stairs meet
  // the upper floor without a gap. It starts at -2, leaving the two lowest steps under the slab.
  constexpr float kStairwellStart = -2.f, kStairwellEnd = kStairsStart + kSteps * 0.25f;
  // With a thickness of 0.25, a centre line at 2.875 puts the faces at 2.75 and 3, flush with the
  // slabs' edges. The stairs' north side at 2.75 therefore touches the wall.
  const WallLine south{true, -2.875f, kT}, north{true, 2.875f, kT}, west{false, -2.875f, kT}, east{false, 2.875f, kT};

  BuildingModel tower("Tower", Vec3(0.f));
  tower.Floor("ground floor", m.concrete, Vec3(-3.f, 0.f, -3.f), Vec3(3.f, kGround, 3.f));
  tower.Floor("first floor", m.concrete, Vec3(-3.f, kFirstBottom, -3.f), Vec3(3.f, kFirst, 3.f));
  const float levels[2][2] = {{kGround, kFirstBottom}, {kFirst, kParapet}};
  const char* names[2] = {"ground", "parapet"};
  for (int s = 0; s < 2; ++s) {
    const std::string n = names[s];
    tower.Wall(n + " south", m.concrete, south, -3.f, 3.f, levels[s][0], levels[s][1], s == 0);
    tower.Wall(n + " north", m.concrete, north, -3.f, 3.f, levels[s][0], levels[s][1], s == 0);
    tower.Wall(n + " west", m.concrete, west, -2.75f, 2.75f, levels[s][0], levels[s][1], s == 0);
    tower.Wall(n + " east", m.concrete, east, -2.75f, 2.75f, levels[s][0], levels[s][1], s == 0);
  }
  tower.Opening("door south", south, -0.5f, 0.5f, kGround, kGround + 2.25f);
  // This door is off centre because the stairs occupy the north wall from x -2.5 to 0.75; it
  // begins at 1.25, past their high end.
  tower.Opening("door north", north, 1.25f, 2.25f, kGround, kGround + 2.25f);
  tower.Opening("door west", west, -1.5f, -0.5f, kGround, kGround + 2.25f);
  tower.Opening("door east", east, -0.5f, 0.5f, kGround, kGround + 2.25f);
  // The opening reaches 0.125 m beyond both faces of the slab, from 3.125 to 3.625, so that it
  // cuts right through.
  tower.Opening("stairwell", Vec3(kStairwellStart, kFirstBottom - 0.125f, kStairsSouth),
                Vec3(kStairwellEnd, kFirst + 0.125f, kStairsNorth));
  // Numbers the slots across all three walls, which keeps their names distinct. Each is 0.75 m
  // wide and starts at 4.25; its top at 4.875 lies above the parapet's 4.75, leaving the slot open
  // upwards. The north wall gets none.
  int slot = 0;
  for (const WallLine* wall : {&south, &west, &east})
    for (float at : {-1.75f, 0.75f})
      tower.Opening("slot " + std::to_string(slot++), *wall, at, at + 0.75f, kFirst + 0.75f, kParapet + 0.125f);
  tower.Generate();

  // The stairs stand apart from the stairwell's opening.
  BuildingModel stairs("Tower stairs", Vec3(0.f));
  // Each step is a solid block from the ground slab up to its own height: step 0 ends at 0.5, step
  // 12 at 3.5. The last two rise above 3.125, into the space of the stairwell's opening, which is
  // why they belong to another model.
  for (int k = 0; k < kSteps; ++k) {
    const float x = kStairsStart + float(k) * 0.25f;
    stairs.Floor("step " + std::to_string(k), m.concrete, Vec3(x, kGround, kStairsSouth),
                 Vec3(x + 0.25f, kGround + float(k + 1) * 0.25f, kStairsNorth));
  }
  // Guards the long south edge of the stairwell, 1 m high, while the east end stays free as the
  // way off the stairs.
  stairs.Box("rail", m.metal, Vec3(kStairwellStart, kFirst, kStairsSouth - 0.125f),
             Vec3(kStairwellEnd, kFirst + 1.f, kStairsSouth));
  stairs.Generate();
}

void Cover(const MapMaterials& m) {
  BuildingModel cover("Arena cover", Vec3(0.f));
  // Low walls, 3 m long: along x at (x, z), or along z.
  struct LowWall {
    // The middle of the wall, not its end.
    float x, z;
    bool alongX;
  };
  const LowWall walls[] = {{0.f, -10.f, true},   {0.f, 10.f, true},  {-10.f, 0.f, false}, {10.f, 0.f, false},
                           {-22.f, -5.f, false}, {22.f, 5.f, false}, {-5.f, -22.f, true}, {5.f, 22.f, true},
                           {-24.f, 24.f, true},  {24.f, -24.f, true}};
  int index = 0;
  for (const LowWall& w : walls) {
    // The line takes the coordinate across the wall, and `along` the one it runs in. For {-10, 0,
    // false} the wall stands at x = -10 and spans z from -1.5 to 1.5.
    const WallLine line{w.alongX, w.alongX ? w.z : w.x, 0.375f};
    const float along = w.alongX ? w.x : w.z;
    cover.Wall("low wall " + std::to_string(index++), m.concrete, line, along - 1.5f, along + 1.5f, 0.f, 1.25f, false);
  }
  // Crates, some stacked.
  const Vec3 crates[] = {{6.f, 0.f, -6.f},   {7.25f, 0.f, -6.f}, {6.5f, 1.f, -6.f},   {-6.f, 0.f, 6.f},
                         {-6.f, 1.f, 6.f},   {-20.f, 0.f, 20.f}, {20.f, 0.f, -20.f},  {24.f, 0.f, -12.f},
                         {-24.f, 0.f, 12.f}, {12.f, 0.f, 24.f},  {-12.f, 0.f, -24.f}, {-13.25f, 0.f, -24.f}};
  index = 0;
  // Each position is the lowest corner of a 1 m cube. The crate at {6.5, 1, -6} thus rests on two
  // others, bridging the 0.25 m gap between x 7 and 7.25.
  for (const Vec3& c : crates) cover.Box("crate " + std::to_string(index++), m.wood, c, c + Vec3(1.f));
  // Sandbag walls before two huts' doors.
  cover.Box("sandbags west", m.fabric, Vec3(-17.f, 0.f, -21.f), Vec3(-13.f, 0.75f, -20.5f));
  // The northeast hut is turned by 180 degrees, so its south door faces +z at z = 17.5, and these
  // bags stand 3 m in front of it.
  cover.Box("sandbags east", m.fabric, Vec3(13.f, 0.f, 20.5f), Vec3(17.f, 0.75f, 21.f));
  cover.Generate();
}

}  // namespace

// Builds the scene from managers to structures to player and screens. Keep the gamemode manager
// ahead of BuildLocalPlayer, because it has to wake before the local player.
void BuildPvpArena() {
  BuildDestructionManager();
  // A walled arena: no room for vehicles; its bots fight the players.
  BuildGamemodeManager(false, true, true);
  BuildBuildingAndMenu();
  MapLook look;
  look.sky = Color(0.42f, 0.58f, 0.8f);
  look.horizon = Color(0.86f, 0.82f, 0.74f);
  look.ground = Color(0.45f, 0.4f, 0.33f);
  look.sun = Color(1.f, 0.92f, 0.8f);
  look.sunAngles = Vec3(42.f, 60.f, 0.f);
  look.fog = Color(0.84f, 0.8f, 0.72f);
  BuildSunAndSky(look);
  BuildGround("Ground", 100.f, Color(0.58f, 0.5f, 0.38f));

  const MapMaterials materials = LoadMapMaterials();
  ArenaWalls(materials);
  ArenaHut("Hut northwest", Vec3(-15.f, 0.f, 15.f), 90.f, materials.brick, materials);
  ArenaHut("Hut northeast", Vec3(15.f, 0.f, 15.f), 180.f, materials.concrete, materials);
  ArenaHut("Hut southeast", Vec3(15.f, 0.f, -15.f), 270.f, materials.brick, materials);
  ArenaHut("Hut southwest", Vec3(-15.f, 0.f, -15.f), 0.f, materials.wood, materials);
  Tower(materials);
  Cover(materials);

  // Spawn points along the walls, facing the middle.
  for (Vec3 p : {Vec3(-26.f, 0.f, -26.f), Vec3(0.f, 0.f, -27.f), Vec3(26.f, 0.f, -26.f), Vec3(27.f, 0.f, 0.f),
                 Vec3(26.f, 0.f, 26.f), Vec3(0.f, 0.f, 27.f), Vec3(-26.f, 0.f, 26.f), Vec3(-27.f, 0.f, 0.f)}) {
    // The direction from p to the middle is (-x, -z), and yaw counts from +z towards +x. The
    // corner (-26, -26) gives atan2(26, 26), which is 45 degrees.
    const float yaw = std::atan2(-p.x, -p.z) * kRad2Deg;
    Spawnpoint(p + Vec3(0.f, kSpawnHeight, 0.f), yaw);
  }
  // Where the bots roam between fights.
  for (Vec3 p : {Vec3(0.f, 0.1f, -6.f), Vec3(0.f, 0.1f, 6.f), Vec3(-6.f, 0.1f, 0.f), Vec3(6.f, 0.1f, 0.f),
                 Vec3(-15.f, 0.25f, -15.f), Vec3(15.f, 0.25f, -15.f), Vec3(-15.f, 0.25f, 15.f), Vec3(15.f, 0.25f, 15.f),
                 Vec3(-20.f, 0.1f, 0.f), Vec3(20.f, 0.1f, 0.f), Vec3(0.f, 0.1f, -20.f), Vec3(0.f, 0.1f, 20.f)})
    Spawnpoint(p, 0.f, "AiRoamPoint");

  // The volume reaches 31 m from the middle, just past the walls' outer faces at 30.5, and from
  // height -5 to 15, which takes in the tower's upper floor.
  Navmesh(Vec3(0.f, 5.f, 0.f), Vec3(62.f, 20.f, 62.f));
  ScreenshotCamera(Vec3(30.f, 34.f, -44.f), Vec3(0.f, 0.f, -2.f));
  BuildLocalPlayer();
  BuildGameCanvas();
  BuildPostProcessingAndSettings();
}

}  // namespace content::maps
