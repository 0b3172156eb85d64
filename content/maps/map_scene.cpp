/*
 * Provides the building blocks from which a map function assembles its scene: managers, ground,
 * sky, spawn points, navigation, cameras, the game's canvases and the visual effects. Each call
 * creates its own scene objects, and most return the main one for further setup. BuildSunAndSky
 * also writes the shared render settings. BuildGameCanvas has the strictest order: look area,
 * joystick, button panel, then the chat, since each step needs objects from those before it.
 */
#include "content/maps/map_scene.h"

#include <memory>

#include "actors/fixed_touch_field.h"
#include "actors/joystick.h"
#include "actors/ui_buttons.h"
#include "common/layers.h"
#include "content/building_tool.h"
#include "content/chat_box.h"
#include "content/content.h"
#include "content/maps/button_panel.h"
#include "content/player_stats.h"
#include "content/world_content.h"
#include "modes/deathmatch_manager.h"
#include "modes/gamemode_manager.h"
#include "netgame/chat.h"
#include "platform/core/log.h"
#include "platform/nav/nav_surface.h"
#include "platform/net/network_object.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/post_effects.h"
#include "platform/render/render_settings.h"
#include "platform/render/renderer.h"
#include "platform/render/texture.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/event_trigger.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"
#include "world/build_menu.h"
#include "world/building.h"
#include "world/destruction_manager.h"
#include "world/effect_pool.h"

using namespace engine;
using namespace engine::render;

namespace content::maps {
namespace {

// Over the game screen: the chat, closed, its lines fading, newest at the
// bottom (the panel's chat button opens and closes it), and the players' table.
void BuildChatCanvas(UiButtons* panel) {
  // The order of 5 puts this canvas above the game canvas, which uses 0, while both share the same
  // 1280 x 720 reference size.
  SceneObject* canvas = ui::DefaultControls::CreateCanvas("ChatCanvas", 5, Vec2(1280.f, 720.f));
  content::ChatBoxLook look;
  look.position = Vec2(12.f, -110.f);
  look.size = Vec2(520.f, 300.f);
  look.messagesDisappear = true;
  look.opened = false;
  look.background = true;
  // A checked reference, because the press handler below may outlive the chat; it then does
  // nothing.
  const Ref<Chat> chat(content::BuildChatBox(canvas, look));
  content::BuildStatisticsPanel(canvas);
  // The chat and the players' table exist by now, so without a panel or chat button only the
  // opening by touch is missing.
  if (!panel || !panel->ChatButton) return;
  panel->ChatButton->AddComponent<ui::EventTrigger>()->onPointerDown += [chat](const ui::PointerEventData&) {
    if (chat) chat->ToggleChat();
  };
}

}  // namespace

// Looks up the structure materials by name. A name the asset lacks is logged and leaves its field
// null, so one missing material does not stop the others from loading.
MapMaterials LoadMapMaterials() {
  const auto asset = StructureMaterialsAsset();
  auto named = [&](const char* name) {
    MaterialRef m = asset->GetMaterialByName(name);
    if (!m) Log::Error(Str("no structure material \"", name, "\""));
    return m;
  };
  MapMaterials m;
  m.concrete = named("Concrete");
  m.brick = named("Brick");
  m.wood = named("Wood");
  m.plaster = named("Plaster");
  m.roof = named("Roof tiles");
  m.metal = named("Metal");
  m.glass = named("Glass");
  m.fabric = named("Fabric");
  return m;
}

// Creates the destruction manager together with the effect pool that supplies its debris. The
// manager takes its materials from the same asset as LoadMapMaterials, so both know the same set.
void BuildDestructionManager() {
  SceneObject* o = SceneObject::Create("DestructionManager");
  o->AddComponent<net::NetworkObject>();
  auto* manager = o->AddComponent<DestructionManager>();
  manager->materials = StructureMaterialsAsset();
  // Furniture, its legs and crates are small structures: keep them drawn
  // until they are a hundredth of the screen high, not a tenth.
  manager->Structurelod = 0.01f;

  // The damage job's debris comes from here.
  auto* pool = SceneObject::Create("EffectPool")->AddComponent<EffectPool>();
  // A template that fails to load is logged and still takes its place in the list as null, so the
  // entries after it keep their positions.
  for (const char* path : {"Effects/Debris", "DebrisHQ"}) {
    const Template* effect = Resources::Load(path);
    if (!effect) Log::Error(Str("no effect template \"", path, "\""));
    pool->effects.push_back(effect);
  }
}

// Two separate networked objects: the building tool, set up here, and the menu, which is returned
// so that the caller can reach it.
BuildMenu* BuildBuildingAndMenu() {
  SceneObject* building = SceneObject::Create("Building");
  building->AddComponent<net::NetworkObject>();
  content::SetUpBuildingTool(*building->AddComponent<Building>());
  SceneObject* menu = SceneObject::Create("BuildMenu");
  menu->AddComponent<net::NetworkObject>();
  // The catalogues' rows come with the build menu's panel; until then they are empty.
  return menu->AddComponent<BuildMenu>();
}

void BuildGround(const std::string& name, float size, const Color& color) {
  SceneObject* ground = SceneObject::Create(name);
  // The block is one unit high and centred half a unit down, so its top face lies at y = 0, the
  // height against which maps place their objects.
  ground->transform().SetPosition(Vec3(0.f, -0.5f, 0.f));
  ground->transform().SetLocalScale(Vec3(size, 1.f, size));
  ground->AddComponent<MeshFilter>()->mesh = Mesh::Cube();
  auto* renderer = ground->AddComponent<MeshRenderer>();
  auto material = std::make_shared<Material>(ShaderType::Standard, name);
  material->color = color;
  renderer->SetSharedMaterial(material);
  // Nothing lies beneath the ground to receive its shadow, so drawing it into the shadow map would
  // be wasted work.
  renderer->castShadows = false;
  ground->AddComponent<physics::BoxCollider>();
}

// Creates the directional light and the sky material, then makes both current for the scene.
// Calling it again would add a second sun and replace the settings of the first.
void BuildSunAndSky(const MapLook& look) {
  SceneObject* sunObject = SceneObject::Create("Sun");
  sunObject->transform().SetEulerAngles(look.sunAngles);
  auto* sun = sunObject->AddComponent<Light>();
  sun->type = LightType::Directional;
  sun->color = look.sun;
  sun->intensity = look.sunIntensity;
  sun->shadows = LightShadows::Soft;
  sun->shadowStrength = 0.8f;

  auto sky = std::make_shared<Material>(ShaderType::Skybox, "Sky");
  sky->SetColor("_SkyColor", look.sky);
  sky->SetColor("_HorizonColor", look.horizon);
  sky->SetColor("_GroundColor", look.ground);
  RenderSettings& settings = RenderSettings::Current();
  settings.skybox = sky;
  settings.sun = sun;
  settings.ambientLight = look.ambient;
  settings.ambientIntensity = 1.f;
  // A density of 0 or less switches fog off entirely; Flat's 0.002 leaves it on, thickening with
  // the square of the distance.
  settings.fog = look.fogDensity > 0.f;
  settings.fogColor = look.fog;
  settings.fogMode = FogMode::ExponentialSquared;
  settings.fogDensity = look.fogDensity;
}

// The tag serves as the object's name too, so points of one kind share both.
SceneObject* Spawnpoint(Vec3 position, float yaw, const std::string& tag) {
  SceneObject* point = SceneObject::Create(tag);
  point->SetTag(tag);
  point->transform().SetPositionAndRotation(position, Euler(0.f, yaw, 0.f));
  return point;
}

SceneObject* OperatorSpawnArea(Vec3 center, float radius) {
  SceneObject* area = SceneObject::Create("OperatorSpawnpoint");
  area->SetTag("OperatorSpawnpoint");
  // The area is only a volume to be inside of: this layer keeps ordinary raycasts from hitting it,
  // and as a trigger it blocks nobody.
  area->layer = Layers::IgnoreRaycast;
  area->transform().SetPosition(center);
  area->AddComponent<physics::SphereCollider>(radius)->SetTrigger(true);
  return area;
}

// The three flags are set right after the component is added, before control returns to the map
// function. The deathmatch rules share this object and therefore its network identity.
SceneObject* BuildGamemodeManager(bool allowVehicleSpawn, bool allowNpcSpawn, bool levelAiEnabled) {
  SceneObject* object = SceneObject::Create("GamemodeManager");
  object->AddComponent<net::NetworkObject>();
  auto* manager = object->AddComponent<GamemodeManager>();
  manager->allowVehicleSpawn = allowVehicleSpawn;
  manager->AllowNpcSpawn = allowNpcSpawn;
  manager->levelAiEnabled = levelAiEnabled;
  // Acts only in Deathmatch.
  object->AddComponent<DeathmatchManager>();
  return object;
}

SceneObject* Navmesh(Vec3 center, Vec3 size) {
  SceneObject* navmesh = SceneObject::Create("Navmesh");
  navmesh->transform().SetPosition(center);
  // Built on the host once the scene has loaded, from what stands in the volume.
  auto* surface = navmesh->AddComponent<nav::NavSurface>();
  surface->collectObjects = nav::CollectObjects::Volume;
  // The volume is placed by the object's own position, so its local centre stays at zero; giving
  // `center` here as well would count it twice.
  surface->center = Vec3(0.f);
  surface->size = size;
  // Only the default layer is collected. The operator spawn areas are on another layer and so
  // leave no mark on the navigation surface.
  surface->layerMask = 1 << Layers::Default;
  surface->bakeOnStart = true;
  return navmesh;
}

// A second camera that looks from `position` towards `target`; the two must differ, or there is no
// direction to look in. Flat's values give (0, -12, 40), a view slightly downwards.
SceneObject* ScreenshotCamera(Vec3 position, Vec3 target) {
  SceneObject* cameraObject = SceneObject::Create("ScreenshotCamera");
  cameraObject->transform().SetPositionAndRotation(position, LookRotation(target - position));
  auto* camera = cameraObject->AddComponent<Camera>();
  camera->fieldOfView = 50.f;
  camera->farClipPlane = 600.f;
  // While on it is drawn last, over the player's own view.
  camera->depth = 1.f;
  // Off from the start, since its higher depth would otherwise cover the player's view.
  camera->SetEnabled(false);
  return cameraObject;
}

SceneObject* BuildGameCanvas() {
  using namespace engine::ui;
  SceneObject* canvas = DefaultControls::CreateCanvas("GameCanvas", 0, Vec2(1280.f, 720.f));

  // First child, so drawn first and hit last: every control above takes its own touches.
  SceneObject* look = DefaultControls::CreateImage(canvas, "TouchField", Color::Clear());
  // Stretched over the whole canvas, so a drag can turn the view from anywhere no other control
  // claims it. The image is fully clear and serves only to receive touches.
  look->GetComponent<UiRect>()->Stretch();
  auto* field = look->AddComponent<FixedTouchField>();

  SceneObject* stick = DefaultControls::CreateRect(canvas, "FixedJoystick");
  // Centred 200 right of and 190 above the bottom-left corner, so its 220 units span 90 to 310
  // across and 80 to 300 up.
  stick->GetComponent<UiRect>()->Place(Vec2(0.f), Vec2(0.5f), Vec2(200.f, 190.f), Vec2(220.f));
  auto* joystick = stick->AddComponent<FixedJoystick>();
  SceneObject* base = DefaultControls::CreateImage(stick, "Background", Color(1.f, 1.f, 1.f, 0.55f));
  base->GetComponent<UiRect>()->Stretch();
  base->GetComponent<Image>()->sprite = RoundTexture(128, 5.f, 0.22f);
  SceneObject* knob = DefaultControls::CreateImage(base, "Handle", Color(1.f, 1.f, 1.f, 0.85f), Vec2(96.f));
  auto* knobImage = knob->GetComponent<Image>();
  knobImage->sprite = RoundTexture(64, 0.f, 1.f);
  // Touches on the knob must go to the base beneath it, or the stick could not be grabbed at its
  // middle.
  knobImage->raycastTarget = false;
  joystick->background = base->GetComponent<UiRect>();
  joystick->handle = knob->GetComponent<UiRect>();

  SceneObject* debug =
      DefaultControls::CreateText(canvas, "DebugText", "", 18, TextAnchor::UpperLeft, Vec2(320.f, 90.f));
  // Anchor and pivot are both the top-left corner, so the offset of (12, -12) is simply the margin
  // from the screen's edges.
  debug->GetComponent<UiRect>()->Place(Vec2(0.f, 1.f), Vec2(0.f, 1.f), Vec2(12.f, -12.f), Vec2(320.f, 90.f));
  debug->GetComponent<Text>()->color = Color(1.f, 1.f, 1.f, 0.6f);
  debug->SetActive(false);
  field->DebugText = debug->GetComponent<Text>();
  // The panel gets the joystick's picture, not its root, and comes after the look area and the
  // stick so that its controls lie above them.
  UiButtons* panel = BuildButtonPanel(*canvas, *field, *base);
  BuildChatCanvas(panel);
  return canvas;
}

// Each effect gets an object of its own, and both are handed to the settings screen, which can
// then address them separately.
void BuildPostProcessingAndSettings() {
  // A touch more colour in the dusty concrete, and a glow around the sky and the flames.
  SceneObject* colorAdjustments = SceneObject::Create("ColorAdjPp");
  colorAdjustments->AddComponent<ColorAdjustments>()->saturation = 25.f;
  SceneObject* bloom = SceneObject::Create("BloomPp");
  auto* glow = bloom->AddComponent<Bloom>();
  glow->intensity = 0.8f;
  // Only parts brighter than 0.85 glow, which keeps ordinary surfaces crisp.
  glow->threshold = 0.85f;
  BuildSettingsScreen(colorAdjustments, bloom);
}

}  // namespace content::maps
