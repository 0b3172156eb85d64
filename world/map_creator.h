#pragma once
// MapCreator: custom maps from the main menu and the map being edited. For
// now it holds what a game start needs: the current map file and whether it
// was created just now, and the paths of the current map.
#include <filesystem>
#include <memory>
#include <optional>

#include "common/map_save_file.h"
#include "platform/scene/component.h"

class MapCreator : public engine::Component {
 public:
  // The custom map being played or edited; none on a built-in map.
  static constinit thread_local std::shared_ptr<MapSaveFile> CurrentSaveFile;
  // A map was created and not yet started; starting a game then keeps the
  // new file rather than the selected map's.
  static constinit thread_local bool MapFirstCreated;

  // The maps folder, created when missing.
  static std::filesystem::path GetMapsFolder();
  // The current map's folder and map file; none without a current map file
  // or when its name cannot be a folder name.
  static std::optional<std::filesystem::path> GetCurrentMapFolderPath();
  static std::optional<std::filesystem::path> GetCurrentMapSavePath();

  // Subscribes to scene loads: the menu scene finishing its load ends the current map.
  void Awake() override;
};
