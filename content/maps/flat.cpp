// "Flat": a wide, empty plain to build on.
#include "content/actors/local_player.h"
#include "content/maps/map_scene.h"
#include "content/maps/maps.h"
#include "content/vehicles/car.h"
#include "content/weapons/weapon_catalogue.h"

using namespace engine;

namespace content::maps {

void BuildFlat() {
  BuildDestructionManager();
  // An open plain: vehicles and bots have all the room they need.
  BuildGamemodeManager(true, true, true);
  BuildBuildingAndMenu();
  MapLook look;
  look.sky = Color(0.3f, 0.52f, 0.88f);
  look.horizon = Color(0.8f, 0.86f, 0.92f);
  look.ground = Color(0.38f, 0.4f, 0.36f);
  look.fogDensity = 0.002f;
  BuildSunAndSky(look);
  BuildGround("Ground", 400.f, Color(0.4f, 0.52f, 0.3f));
  for (float x : {0.f, 4.f, -4.f}) Spawnpoint(Vec3(x, kSpawnHeight, 0.f), 0.f);
  for (float z : {4.f, -4.f}) Spawnpoint(Vec3(0.f, kSpawnHeight, z), 0.f);
  Navmesh(Vec3(0.f, 10.f, 0.f), Vec3(400.f, 40.f, 400.f));
  ScreenshotCamera(Vec3(0.f, 12.f, -30.f), Vec3(0.f, 0.f, 10.f));
  // Weapons outside the starting loadout, beside the spawn points.
  PlaceWorldItem("Crossbow", Vec3(-2.f, 0.15f, 6.f), 90.f);
  PlaceWorldItem("Flamethrower", Vec3(0.f, 0.15f, 6.f), 90.f);
  PlaceWorldItem("FireExtinguisher", Vec3(2.f, 0.2f, 6.f), 90.f);
  // A car beside the spawn points, until the spawn menu places vehicles.
  PlaceCar(Vec3(7.f, 0.f, -5.f), 30.f);
  BuildLocalPlayer();
  BuildGameCanvas();
  BuildPostProcessingAndSettings();
}

}  // namespace content::maps
