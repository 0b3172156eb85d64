#pragma once
// MapSelectionScreen: the map screen of the main menu. It lists the maps of
// the chosen game mode (the built-in catalogue, and the custom maps of the
// maps folder), shows the selected one with its warnings and the
// single-player match settings, and starts a single-player game on it: the
// central object, a local host, the loading overlay, and one second later
// the map scene over the network scene loader. The lobby host's start runs
// the same loading routine.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/anim/animator.h"
#include "platform/render/texture.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/scene/routine.h"
#include "platform/scene/scene_object.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "world/map.h"

class MapSelectionScreen : public engine::Component {
 public:
  static constexpr const char* kRowTemplate = "Ui/Map";

  // The game being started or played is on a custom map.
  static constinit thread_local bool PlayingOnCustomMap;
  static constinit thread_local engine::Ref<MapSelectionScreen> instance;
  // The last selection on this peer; it stays readable in the game scene
  // after the screen has gone with the menu scene.
  static std::shared_ptr<Map> SelectedMap();

  // Set with the scene. The panel is the object's first child.
  engine::Ref<engine::SceneObject> MaplistParent;
  std::shared_ptr<const ::Maps> Maps;
  // Gets the trigger "Reset" on every selection (the selection's panel pulses).
  engine::Ref<engine::anim::Animator> selectedmapAnim;
  engine::Ref<engine::ui::Text> SelectedMapNameText;
  engine::Ref<engine::ui::Image> SelectedMapIcon;
  std::shared_ptr<engine::render::Texture> CustomMapIcon;
  engine::Ref<engine::SceneObject> MapInterface;  // nothing reads it
  engine::Ref<engine::SceneObject> PerformanceWarning;
  engine::Ref<engine::SceneObject> ExtremePerformanceWarning;
  engine::Ref<engine::SceneObject> HostServerButton;
  engine::Ref<engine::SceneObject> DuplicateMapButton;
  engine::Ref<engine::SceneObject> RenameMapButton;
  engine::Ref<engine::SceneObject> DeleteMapButton;
  engine::Ref<engine::SceneObject> PublishButton;
  engine::Ref<engine::SceneObject> UpdateButton;
  engine::Ref<engine::ui::Button> PlayButton;

  std::shared_ptr<Map> selectedMap;
  // The flags of the last opening; the map creator reopens the screen with them.
  bool lastShowCustomMaps = false;
  bool lastShowOnlyCustomMaps = false;
  // Icons made for custom maps; dropped with the screen.
  std::vector<std::shared_ptr<engine::render::Texture>> garbage;
  // A client: the host has started loading the map.
  bool LoadingStarted = false;

  // Rebuilds the list for the current game mode and shows the panel.
  void OpenMapSelecteionScreen(bool showCustomMaps, bool showOnlyCustomMaps);
  // Makes `map` the selection; none clears it (an empty list).
  void OnMapSelected(const std::shared_ptr<Map>& map);
  // The first built-in map of that name, ignoring letter case.
  std::shared_ptr<Map> GetMap(std::string_view name) const;
  std::shared_ptr<Map> GetMap(int32_t sceneId) const;
  // The icon of the built-in map of exactly that name, else the custom-map icon.
  static std::shared_ptr<engine::render::Texture> GetMapIcon(std::string_view name);
  void OpenMapScreen();
  void CloseMapScreen();
  void ReturnToMenu();
  void OpenMapSettings();
  // The single-player start; a second press while it runs changes nothing.
  void OnPlayButtonPressed();
  // Starts the loading overlay on every peer and, one second later, has the
  // host load `scene` (by name) over the network scene loader.
  engine::Routine StartLoadingNetworkScene(std::string scene);
  // Reads one custom map folder and adds its row; none (with an error log)
  // when its file cannot be read or parsed.
  std::shared_ptr<Map> TryAddCustomMap(const std::filesystem::path& folder, const std::filesystem::path& file,
                                       bool fromWorkshop, uint64_t workshopid);
  void MigrateToNewMapSaving();
  // The maps of the rows shown, in list order.
  std::vector<std::shared_ptr<Map>> ListedMaps() const;
  void CleanGarbage();

  void Awake() override;
  void OnDestroy() override;

 private:
  engine::SceneObject* Panel() const;
  void AddRow(const std::shared_ptr<Map>& map);
  std::shared_ptr<engine::render::Texture> LoadIcon(const std::filesystem::path& folder);

  bool starting_ = false;
};
