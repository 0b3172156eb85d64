#pragma once
// What every map scene is made of besides its buildings: the ground, the sun
// and sky, spawn points, the navigation object, the icon camera, the
// on-screen controls, the post effects and the settings screen.
#include <string>

#include "content/maps/building_model.h"
#include "platform/core/math.h"

class BuildMenu;

namespace content::maps {

// The structure materials of the maps, by their names.
struct MapMaterials {
  MaterialRef concrete, brick, wood, plaster, roof, metal, glass, fabric;
};
MapMaterials LoadMapMaterials();

// The scene's owner of plate structures and their destruction, with the pool of its debris.
void BuildDestructionManager();
// The block registry with its remote calls, then the build menu with its
// catalogues (the registry wakes first: the menu's first selection uses it).
BuildMenu* BuildBuildingAndMenu();

struct MapLook {
  engine::Color sky, horizon, ground;
  engine::Color sun{1.f, 0.96f, 0.88f, 1.f};
  float sunIntensity = 1.1f;
  // Euler angles of the sun's light direction.
  engine::Vec3 sunAngles{50.f, -35.f, 0.f};
  engine::Color ambient{0.46f, 0.5f, 0.56f, 1.f};
  engine::Color fog{0.74f, 0.8f, 0.86f, 1.f};
  float fogDensity = 0.004f;
};

// A flat square of ground, its top at height 0, with a collider.
void BuildGround(const std::string& name, float size, const engine::Color& color);
// The sun (which casts the shadows), the sky, ambient light and a light fog.
void BuildSunAndSky(const MapLook& look);
// A player spawn point (tagged as well as named).
engine::SceneObject* Spawnpoint(engine::Vec3 position, float yaw, const std::string& tag = "Spawnpoint");
// An area in which enemies appear (a sphere volume).
engine::SceneObject* OperatorSpawnArea(engine::Vec3 center, float radius);
// The rules object "GamemodeManager" (a network object): whether the spawn
// menu offers vehicles and bots on this map, and the level's own bot flag.
// It wakes before the local player.
engine::SceneObject* BuildGamemodeManager(bool allowVehicleSpawn, bool allowNpcSpawn, bool levelAiEnabled);
// The bots' navigation surface over the playable area: everything on the layer "Default" in the volume.
engine::SceneObject* Navmesh(engine::Vec3 center, engine::Vec3 size);
// The map's own camera for its icon, looking at `target`: switched off until
// a capture; while on, its picture covers the player's view.
engine::SceneObject* ScreenshotCamera(engine::Vec3 position, engine::Vec3 target);
// The game scene's on-screen controls ("GameCanvas"): the look area under
// everything, the joystick in the lower-left, the hidden diagnostic text and
// the button panel (UiButtons) with its buttons and displays.
engine::SceneObject* BuildGameCanvas();
// The colour-adjustment and bloom objects (switched by the player's settings)
// and the scene's settings screen.
void BuildPostProcessingAndSettings();

}  // namespace content::maps
