// "Big House": a furnished two-storey brick house with a gabled roof in a
// fenced yard, with a shed and a garage; room in the yard for Siege supplies
// and, beyond the fence, the areas where the enemies of a Siege appear.
#include "content/actors/local_player.h"
#include "content/maps/hut.h"
#include "content/maps/map_scene.h"
#include "content/maps/maps.h"
#include "content/vehicles/car.h"
#include "content/weapons/weapon_catalogue.h"
#include "platform/scene/scene_object.h"

using namespace engine;

namespace content::maps {

namespace {

// Heights: the ground-floor slab, the two storeys and the attic floor.
constexpr float kGround = 0.25f;       // top of the ground-floor slab
constexpr float kFirstBottom = 3.25f;  // the ground storey's ceiling
constexpr float kFirst = 3.5f;         // top of the first-floor slab
constexpr float kAtticBottom = 6.5f;
constexpr float kAttic = 6.75f;
constexpr float kWall = 0.25f;
constexpr float kDoorHeight = 2.25f;
constexpr float kSill = 1.f;
constexpr float kWindowHeight = 1.25f;

// The house's outer faces: x in [-7, 7], z in [-5, 5].
constexpr float kHalfX = 7.f;
constexpr float kHalfZ = 5.f;

const WallLine kSouth{true, -kHalfZ + kWall * 0.5f, kWall};
const WallLine kNorth{true, kHalfZ - kWall * 0.5f, kWall};
const WallLine kWest{false, -kHalfX + kWall * 0.5f, kWall};
const WallLine kEast{false, kHalfX - kWall * 0.5f, kWall};
// Partitions: living room | the rest, hall | kitchen, and upstairs bedroom | bathroom.
const WallLine kLivingWall{false, -1.5f, kWall};
const WallLine kHallWall{true, 0.5f, kWall};
const WallLine kBathWall{false, 3.f, kWall};

struct Window {
  const WallLine* wall;
  float from, to;
  float floor;  // top of the floor it stands on
  float sill = kSill, height = kWindowHeight;
};

const Window kWindows[] = {
    // Ground floor: living room, hall, kitchen.
    {&kSouth, -5.75f, -4.5f, kGround},
    {&kSouth, -3.5f, -2.25f, kGround},
    {&kSouth, 3.5f, 4.75f, kGround},
    {&kNorth, -5.f, -3.75f, kGround},
    {&kNorth, 1.75f, 3.f, kGround},
    {&kWest, -2.f, -0.75f, kGround},
    {&kWest, 1.f, 2.25f, kGround},
    {&kEast, 2.f, 3.25f, kGround},
    {&kEast, -3.5f, -2.25f, kGround},
    // First floor: bedroom, landing, second bedroom, bathroom (small and high).
    {&kSouth, -5.75f, -4.5f, kFirst},
    {&kSouth, -3.5f, -2.25f, kFirst},
    {&kWest, -2.f, -0.75f, kFirst},
    {&kWest, 1.f, 2.25f, kFirst},
    {&kNorth, -5.f, -3.75f, kFirst},
    {&kSouth, 0.25f, 1.5f, kFirst},
    {&kSouth, 3.5f, 4.75f, kFirst},
    {&kEast, -3.5f, -2.25f, kFirst},
    {&kNorth, 0.25f, 1.5f, kFirst},
    {&kNorth, 4.5f, 5.25f, kFirst, 1.5f, 0.75f},
    {&kEast, 2.f, 3.25f, kFirst},
};

struct Door {
  const WallLine* wall;
  float from, to;
  float floor;
};

const Door kDoors[] = {
    {&kSouth, 0.25f, 1.5f, kGround},          // front door
    {&kNorth, 4.25f, 5.25f, kGround},         // back door
    {&kLivingWall, -3.25f, -2.25f, kGround},  // hall to living room
    {&kLivingWall, 2.25f, 3.25f, kGround},    // living room to kitchen
    {&kHallWall, 0.25f, 1.25f, kGround},      // hall to kitchen
    {&kLivingWall, -3.25f, -2.25f, kFirst},   // landing to bedroom
    {&kHallWall, 0.25f, 1.25f, kFirst},       // landing to second bedroom
    {&kHallWall, 5.5f, 6.5f, kFirst},         // landing to bathroom
};

// The stairs climb east along the hall wall, one 0.25 m step per 0.25 m.
constexpr int kSteps = 13;
constexpr float kStairsStart = 2.f;
constexpr float kStairsSouth = -0.625f;
constexpr float kStairsNorth = 0.375f;
constexpr float kStairwellStart = 2.5f;
constexpr float kStairwellEnd = kStairsStart + kSteps * 0.25f;

void HouseShell(const MapMaterials& m) {
  BuildingModel house("Big House", Vec3(0.f));
  const float storeys[2][2] = {{kGround, kFirstBottom}, {kFirst, kAtticBottom}};
  const char* storeyNames[2] = {"ground", "upper"};
  for (int s = 0; s < 2; ++s) {
    const std::string n = storeyNames[s];
    const float bottom = storeys[s][0], top = storeys[s][1];
    // The long walls run the whole length; the end walls fit between them.
    house.Wall(n + " south wall", m.brick, kSouth, -kHalfX, kHalfX, bottom, top);
    house.Wall(n + " north wall", m.brick, kNorth, -kHalfX, kHalfX, bottom, top);
    house.Wall(n + " west wall", m.brick, kWest, -kHalfZ + kWall, kHalfZ - kWall, bottom, top);
    house.Wall(n + " east wall", m.brick, kEast, -kHalfZ + kWall, kHalfZ - kWall, bottom, top);
    house.Wall(n + " living wall", m.plaster, kLivingWall, -kHalfZ + kWall, kHalfZ - kWall, bottom, top);
    house.Wall(n + " hall wall", m.plaster, kHallWall, kLivingWall.line + kWall * 0.5f, kHalfX - kWall, bottom, top);
  }
  house.Wall("upper bath wall", m.plaster, kBathWall, kHallWall.line + kWall * 0.5f, kHalfZ - kWall, kFirst,
             kAtticBottom);

  // Floors span the whole footprint, so the slabs show as bands in the facade.
  house.Floor("ground floor", m.concrete, Vec3(-kHalfX, 0.f, -kHalfZ), Vec3(kHalfX, kGround, kHalfZ));
  house.Floor("first floor", m.wood, Vec3(-kHalfX, kFirstBottom, -kHalfZ), Vec3(kHalfX, kFirst, kHalfZ));
  house.Box("attic floor", m.wood, Vec3(-kHalfX, kAtticBottom, -kHalfZ), Vec3(kHalfX, kAttic, kHalfZ));
  house.Opening("stairwell", Vec3(kStairwellStart, kFirstBottom - 0.125f, kStairsSouth),
                Vec3(kStairwellEnd, kFirst + 0.125f, kStairsNorth));

  int index = 0;
  for (const Window& w : kWindows)
    house.Opening("window " + std::to_string(index++), *w.wall, w.from, w.to, w.floor + w.sill,
                  w.floor + w.sill + w.height);
  index = 0;
  for (const Door& d : kDoors)
    house.Opening("door " + std::to_string(index++), *d.wall, d.from, d.to, d.floor, d.floor + kDoorHeight);

  // A gabled roof on a 3-4-5 slope: 3.75 m up over the 5 m half-depth, its
  // eaves 0.5 m beyond the walls.
  constexpr float kRise = 0.75f;  // per metre
  constexpr float kPitch = 36.869898f;
  constexpr float kRidge = kAttic + kHalfZ * kRise;
  constexpr float kRoofThickness = 0.25f;
  constexpr float kRun = kHalfZ + 0.5f;
  const float slope = kRun * 1.25f;  // the slab's length along the slope
  for (int side = -1; side <= 1; side += 2) {
    // Centre of the slab: the middle of its underside, lifted half its thickness along its normal.
    const Vec3 underside(0.f, kRidge - kRun * kRise * 0.5f, float(side) * kRun * 0.5f);
    const Vec3 normal(0.f, 0.8f, float(side) * 0.6f);
    house.Slab(side < 0 ? "south roof" : "north roof", m.roof, underside + normal * (kRoofThickness * 0.5f),
               Vec3(float(side) * kPitch, 0.f, 90.f), Vec3(kRoofThickness, kHalfX * 2.f + 0.5f, slope));
  }
  // Gable ends in steps of brick under the roof.
  constexpr float kStep = 0.375f;
  for (int end = -1; end <= 1; end += 2) {
    const float x = float(end) * (kHalfX - kWall * 0.5f);
    for (int i = 0; i * kStep < kRidge - kAttic - 0.01f; ++i) {
      const float bottom = kAttic + float(i) * kStep;
      const float half = (kRidge - (bottom + kStep * 0.5f)) / kRise;
      house.Box((end < 0 ? "west gable " : "east gable ") + std::to_string(i), m.brick,
                Vec3(x - kWall * 0.5f, bottom, -half), Vec3(x + kWall * 0.5f, bottom + kStep, half));
    }
  }
  house.Box("chimney", m.brick, Vec3(3.5f, kAttic, 1.5f), Vec3(4.25f, 11.75f, 2.25f));

  // Porch: a step, two posts and a little roof over the front door.
  house.Floor("porch step", m.concrete, Vec3(-0.5f, 0.f, -6.25f), Vec3(2.25f, 0.125f, -kHalfZ));
  house.Box("porch post west", m.wood, Vec3(-0.5f, 0.125f, -6.25f), Vec3(-0.25f, 2.75f, -6.f));
  house.Box("porch post east", m.wood, Vec3(2.f, 0.125f, -6.25f), Vec3(2.25f, 2.75f, -6.f));
  house.Box("porch roof", m.roof, Vec3(-0.75f, 2.75f, -6.5f), Vec3(2.5f, 2.875f, -kHalfZ));
  house.Generate();
}

// Windows, stairs and furniture: a model of their own, so that the openings
// of the shell leave them whole.
void Furnishings(const MapMaterials& m) {
  BuildingModel inside("Big House furnishings", Vec3(0.f));
  // Glass reaching into the wall around each opening.
  int index = 0;
  for (const Window& w : kWindows) {
    const float bottom = w.floor + w.sill - 0.125f, top = w.floor + w.sill + w.height + 0.125f;
    const float from = w.from - 0.125f, to = w.to + 0.125f;
    const WallLine pane{w.wall->alongX, w.wall->line, 0.0625f};
    inside.Wall("pane " + std::to_string(index++), m.glass, pane, from, to, bottom, top, false);
  }

  for (int k = 0; k < kSteps; ++k) {
    const float x = kStairsStart + float(k) * 0.25f;
    inside.Floor("step " + std::to_string(k), m.wood, Vec3(x, kGround, kStairsSouth),
                 Vec3(x + 0.25f, kGround + float(k + 1) * 0.25f, kStairsNorth));
  }
  inside.Box("stair rail", m.wood, Vec3(kStairwellStart, kFirst, kStairsSouth - 0.125f),
             Vec3(kStairwellEnd, kFirst + 1.f, kStairsSouth));
  inside.Box("stair rail end", m.wood, Vec3(kStairwellStart - 0.125f, kFirst, kStairsSouth - 0.125f),
             Vec3(kStairwellStart, kFirst + 1.f, kStairsNorth));

  // Living room: sofa, coffee table, television, bookshelf.
  const float g = kGround;
  inside.Box("sofa back", m.fabric, Vec3(-6.75f, g, -1.5f), Vec3(-6.5f, g + 1.f, 1.5f));
  inside.Box("sofa seat", m.fabric, Vec3(-6.5f, g, -1.5f), Vec3(-5.625f, g + 0.5f, 1.5f));
  inside.Box("sofa arm south", m.fabric, Vec3(-6.75f, g, -1.75f), Vec3(-5.625f, g + 0.75f, -1.5f));
  inside.Box("sofa arm north", m.fabric, Vec3(-6.75f, g, 1.5f), Vec3(-5.625f, g + 0.75f, 1.75f));
  inside.Box("coffee table", m.wood, Vec3(-5.f, g + 0.375f, -0.75f), Vec3(-4.f, g + 0.5f, 0.75f));
  for (float lx : {-5.f, -4.125f})
    for (float lz : {-0.75f, 0.625f})
      inside.Box("coffee table leg", m.wood, Vec3(lx, g, lz), Vec3(lx + 0.125f, g + 0.375f, lz + 0.125f));
  inside.Box("tv cabinet", m.wood, Vec3(-2.25f, g, -1.f), Vec3(-1.625f, g + 0.5f, 1.f));
  inside.Box("tv", m.metal, Vec3(-2.f, g + 0.5f, -0.75f), Vec3(-1.875f, g + 1.25f, 0.75f));
  inside.Box("bookshelf back", m.wood, Vec3(-4.5f, g, 4.625f), Vec3(-2.5f, g + 2.f, 4.75f));
  inside.Box("bookshelf west", m.wood, Vec3(-4.5f, g, 4.25f), Vec3(-4.375f, g + 2.f, 4.625f));
  inside.Box("bookshelf east", m.wood, Vec3(-2.625f, g, 4.25f), Vec3(-2.5f, g + 2.f, 4.625f));
  for (int shelf = 0; shelf < 4; ++shelf) {
    const float y = g + 0.5f * float(shelf);
    inside.Box("bookshelf shelf", m.wood, Vec3(-4.375f, y, 4.25f), Vec3(-2.625f, y + 0.0625f, 4.625f));
    // A row of books on every shelf.
    inside.Box("books", shelf % 2 ? m.fabric : m.roof, Vec3(-4.25f, y + 0.0625f, 4.375f),
               Vec3(-3.25f + 0.25f * float(shelf % 3), y + 0.375f, 4.625f));
  }

  // Kitchen: counter, wall cupboards, fridge, a table with four chairs.
  inside.Box("counter", m.wood, Vec3(-1.25f, g, 4.125f), Vec3(3.5f, g + 0.875f, 4.75f));
  inside.Box("counter top", m.concrete, Vec3(-1.25f, g + 0.875f, 4.f), Vec3(3.5f, g + 0.9375f, 4.75f));
  inside.Box("cupboards", m.wood, Vec3(-1.25f, g + 1.625f, 4.375f), Vec3(1.5f, g + 2.375f, 4.75f));
  inside.Box("fridge", m.metal, Vec3(5.625f, g, 4.f), Vec3(6.625f, g + 2.f, 4.75f));
  inside.Box("kitchen table", m.wood, Vec3(0.5f, g + 0.6875f, 2.f), Vec3(2.5f, g + 0.75f, 3.f));
  for (float lx : {0.5f, 2.375f})
    for (float lz : {2.f, 2.875f})
      inside.Box("kitchen table leg", m.wood, Vec3(lx, g, lz), Vec3(lx + 0.125f, g + 0.6875f, lz + 0.125f));
  for (float cx : {0.75f, 1.75f}) {
    inside.Box("chair", m.wood, Vec3(cx, g, 1.375f), Vec3(cx + 0.5f, g + 0.5f, 1.875f));
    inside.Box("chair back", m.wood, Vec3(cx, g, 1.25f), Vec3(cx + 0.5f, g + 1.25f, 1.375f));
    inside.Box("chair", m.wood, Vec3(cx, g, 3.125f), Vec3(cx + 0.5f, g + 0.5f, 3.625f));
    inside.Box("chair back", m.wood, Vec3(cx, g, 3.625f), Vec3(cx + 0.5f, g + 1.25f, 3.75f));
  }

  // Bedroom: bed, nightstand, wardrobe, desk.
  const float f = kFirst;
  inside.Box("bed head", m.wood, Vec3(-6.75f, f, 1.f), Vec3(-6.625f, f + 1.f, 2.5f));
  inside.Box("bed frame", m.wood, Vec3(-6.625f, f, 1.f), Vec3(-4.625f, f + 0.25f, 2.5f));
  inside.Box("mattress", m.fabric, Vec3(-6.625f, f + 0.25f, 1.f), Vec3(-4.625f, f + 0.5f, 2.5f));
  inside.Box("nightstand", m.wood, Vec3(-6.625f, f, 2.625f), Vec3(-6.125f, f + 0.5f, 3.125f));
  inside.Box("wardrobe", m.wood, Vec3(-3.25f, f, 4.125f), Vec3(-1.75f, f + 2.25f, 4.75f));
  inside.Box("desk side", m.wood, Vec3(-5.75f, f, -4.75f), Vec3(-5.625f, f + 0.75f, -4.125f));
  inside.Box("desk side", m.wood, Vec3(-4.375f, f, -4.75f), Vec3(-4.25f, f + 0.75f, -4.125f));
  inside.Box("desk top", m.wood, Vec3(-5.75f, f + 0.75f, -4.75f), Vec3(-4.25f, f + 0.8125f, -4.125f));

  // Second bedroom: bed under the window, wardrobe.
  inside.Box("bed head", m.wood, Vec3(1.f, f, 4.625f), Vec3(2.5f, f + 0.875f, 4.75f));
  inside.Box("bed frame", m.wood, Vec3(1.f, f, 2.625f), Vec3(2.5f, f + 0.25f, 4.625f));
  inside.Box("mattress", m.fabric, Vec3(1.f, f + 0.25f, 2.625f), Vec3(2.5f, f + 0.5f, 4.625f));
  inside.Box("wardrobe", m.wood, Vec3(-1.375f, f, 1.5f), Vec3(-0.75f, f + 2.25f, 3.5f));

  // Bathroom: tub, basin, toilet.
  inside.Box("tub bottom", m.plaster, Vec3(5.25f, f, 3.f), Vec3(6.75f, f + 0.125f, 4.75f));
  inside.Box("tub side", m.plaster, Vec3(5.25f, f + 0.125f, 3.f), Vec3(6.75f, f + 0.625f, 3.125f));
  inside.Box("tub end", m.plaster, Vec3(5.25f, f + 0.125f, 3.125f), Vec3(5.375f, f + 0.625f, 4.75f));
  inside.Box("basin stand", m.plaster, Vec3(3.375f, f, 3.875f), Vec3(3.625f, f + 0.625f, 4.125f));
  inside.Box("basin", m.plaster, Vec3(3.25f, f + 0.625f, 3.75f), Vec3(3.75f, f + 0.875f, 4.25f));
  inside.Box("toilet", m.plaster, Vec3(3.25f, f, 1.25f), Vec3(3.75f, f + 0.5f, 1.75f));
  inside.Box("toilet tank", m.plaster, Vec3(3.125f, f, 1.25f), Vec3(3.25f, f + 0.875f, 1.75f));

  // Landing: a chest of drawers.
  inside.Box("drawers", m.wood, Vec3(-1.25f, f, -4.75f), Vec3(0.f, f + 0.875f, -4.25f));
  inside.Generate();
}

// The fenced yard with its gates, the path to the door, a shed and a garage.
void Yard(const MapMaterials& m) {
  BuildingModel yard("Yard", Vec3(0.f));
  constexpr float kFence = 0.125f, kFenceHeight = 1.25f;
  constexpr float kWestX = -22.f, kEastX = 22.f, kSouthZ = -18.f, kNorthZ = 20.f;
  const WallLine south{true, kSouthZ, kFence}, north{true, kNorthZ, kFence};
  const WallLine west{false, kWestX, kFence}, east{false, kEastX, kFence};
  const float half = kFence * 0.5f;
  yard.Wall("fence south", m.wood, south, kWestX - half, kEastX + half, 0.f, kFenceHeight, false);
  yard.Wall("fence north", m.wood, north, kWestX - half, kEastX + half, 0.f, kFenceHeight, false);
  yard.Wall("fence west", m.wood, west, kSouthZ + half, kNorthZ - half, 0.f, kFenceHeight, false);
  yard.Wall("fence east", m.wood, east, kSouthZ + half, kNorthZ - half, 0.f, kFenceHeight, false);
  yard.Opening("front gate", south, -0.5f, 2.5f, 0.f, kFenceHeight + 0.25f);
  yard.Opening("back gate", north, 3.f, 5.f, 0.f, kFenceHeight + 0.25f);
  yard.Opening("side gate", east, -4.f, -2.f, 0.f, kFenceHeight + 0.25f);
  // From just inside the gate (clear of its opening) to the porch.
  yard.Floor("path", m.concrete, Vec3(-0.25f, 0.f, kSouthZ + 0.1875f), Vec3(2.f, 0.0625f, -6.25f));

  Hut shed;
  shed.min = Vec2(-18.f, 12.f);
  shed.max = Vec2(-14.f, 15.5f);
  shed.wallHeight = 2.5f;
  shed.wallThickness = 0.125f;
  shed.walls = m.wood;
  shed.floor = m.wood;
  shed.roof = m.roof;
  shed.openings = {{Side::South, -16.5f, -15.5f, 0.f, 2.f}, {Side::East, 13.25f, 14.25f, 1.f, 1.75f}};
  shed.AddTo(yard, "shed");

  Hut garage;
  garage.min = Vec2(11.f, 8.f);
  garage.max = Vec2(18.f, 14.f);
  garage.walls = m.brick;
  garage.floor = m.concrete;
  garage.roof = m.concrete;
  garage.openings = {{Side::South, 12.f, 17.f, 0.f, 2.5f},
                     {Side::West, 10.5f, 11.5f, 0.f, 2.125f},
                     {Side::North, 13.5f, 15.5f, 1.25f, 2.f}};
  garage.AddTo(yard, "garage");
  yard.Box("workbench", m.wood, Vec3(16.f, 0.125f, 12.75f), Vec3(17.75f, 1.f, 13.75f));

  // Low brick walls around the front garden beds: cover for the defenders.
  yard.Box("bed wall west", m.brick, Vec3(-9.f, 0.f, -12.f), Vec3(-4.f, 0.75f, -11.75f));
  yard.Box("bed wall east", m.brick, Vec3(6.f, 0.f, -12.f), Vec3(11.f, 0.75f, -11.75f));
  yard.Box("woodpile", m.wood, Vec3(-21.f, 0.f, 2.f), Vec3(-20.f, 1.f, 5.f));
  yard.Generate();
}

}  // namespace

void BuildBigHouse() {
  BuildDestructionManager();
  // Room for vehicles in the fields; bots may fight in and around the house.
  BuildGamemodeManager(true, true, true);
  BuildBuildingAndMenu();
  MapLook look;
  look.sky = Color(0.33f, 0.55f, 0.86f);
  look.horizon = Color(0.78f, 0.84f, 0.9f);
  look.ground = Color(0.36f, 0.38f, 0.3f);
  BuildSunAndSky(look);
  BuildGround("Ground", 160.f, Color(0.33f, 0.47f, 0.24f));

  const MapMaterials materials = LoadMapMaterials();
  HouseShell(materials);
  Furnishings(materials);
  Yard(materials);

  // Demolition: in the front garden, facing the house.
  for (Vec3 p : {Vec3(-6.f, 0.f, -14.f), Vec3(-2.f, 0.f, -15.f), Vec3(2.f, 0.f, -15.f), Vec3(6.f, 0.f, -14.f),
                 Vec3(-12.f, 0.f, -9.f), Vec3(12.f, 0.f, -9.f)})
    Spawnpoint(p + Vec3(0.f, kSpawnHeight, 0.f), 0.f);
  // Siege: the defenders start in and beside the house.
  for (Vec3 p : {Vec3(0.75f, kGround, -3.f), Vec3(-4.f, kGround, 0.f), Vec3(4.f, kGround, 2.5f), Vec3(1.f, 0.f, -8.f),
                 Vec3(-4.f, 0.f, 8.f)})
    Spawnpoint(p + Vec3(0.f, kSpawnHeight, 0.f), 180.f, "SiegeSpawnpoint");
  // The enemies come from the fields around the yard.
  for (Vec3 p : {Vec3(0.f, 0.f, -48.f), Vec3(0.f, 0.f, 50.f), Vec3(-50.f, 0.f, 0.f), Vec3(50.f, 0.f, 0.f)})
    OperatorSpawnArea(p, 8.f);

  // Up the garage's front, beside its door, to the top of its flat roof.
  const Hut garage{};
  const float roofTop = garage.floorThickness + garage.wallHeight + garage.roofThickness;
  BuildLadder(Vec3(17.5f, 0.f, 7.7f), 0.f, Vec3(0.6f, roofTop, 0.6f));

  // A car on the field in front of the garden, until the spawn menu places vehicles.
  PlaceCar(Vec3(-16.f, 0.f, -22.f), 60.f);

  Navmesh(Vec3(0.f, 10.f, 0.f), Vec3(160.f, 30.f, 160.f));
  ScreenshotCamera(Vec3(19.f, 13.f, -24.f), Vec3(1.f, 3.f, -1.f));
  // Weapons outside the starting loadout, in the front garden.
  PlaceWorldItem("Crossbow", Vec3(-3.f, 0.15f, -12.f), 90.f);
  PlaceWorldItem("Flamethrower", Vec3(0.f, 0.15f, -12.f), 90.f);
  PlaceWorldItem("FireExtinguisher", Vec3(3.f, 0.2f, -12.f), 90.f);
  BuildLocalPlayer();
  BuildGameCanvas();
  BuildPostProcessingAndSettings();
}

}  // namespace content::maps
