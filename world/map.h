#pragma once
// One selectable map: a built-in map of the catalogue or a custom map found
// in the maps folder. Maps are shared records: the list rows, the selection
// and the running game hold the same one.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/map_save_file.h"
#include "platform/render/texture.h"

struct Map {
  std::string MapName;
  // Build index of the map's scene; for a custom map the base scene of its file.
  int32_t MapSceneId = 0;
  std::shared_ptr<engine::render::Texture> MapIcon;
  bool Custom = false;
  // Workshop maps show a badge and cannot be duplicated, given a new name or deleted.
  bool FromWorkshop = false;
  uint64_t PublishedId = 0;  // stored, never read
  bool PerformanceHeavyWarning = false;
  bool ExtremePerformanceHeavyWarning = false;
  bool MultiplayerDisalbed = false;
  // The game modes a built-in map is listed in.
  bool gm_Demolition = true;
  bool gm_Siege = false;
  bool gm_Building = false;
  bool gm_Deathmatch = false;
  // The parsed file of a custom map; none for a built-in map.
  std::shared_ptr<MapSaveFile> saveFile;

  Map() = default;
  Map(std::string name, int32_t sceneIndex, std::shared_ptr<engine::render::Texture> icon, bool custom,
      bool fromWorkshop, uint64_t publishedId)
      : MapName(std::move(name)),
        MapSceneId(sceneIndex),
        MapIcon(std::move(icon)),
        Custom(custom),
        FromWorkshop(fromWorkshop),
        PublishedId(publishedId) {}
};

// The catalogue of built-in maps, in catalogue order.
struct Maps {
  std::vector<std::shared_ptr<Map>> AllMaps;
};
