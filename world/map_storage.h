#pragma once
// The custom maps on disk. Under the data folder's "maps", each map has a
// folder named like it holding "<name>.kzt" (the JSON of its MapSaveFile),
// optionally "icon.png" and "WorkshopData.txt" (first line: its workshop
// item id). Names come from players and from other people's files, so every
// path built from one goes through ConfinedPath, and a listed map is
// addressed by the folder it was found in, never by the name in its file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/map_save_file.h"

class MapStorage {
 public:
  static constexpr std::string_view kIconFile = "icon.png";
  static constexpr std::string_view kWorkshopDataFile = "WorkshopData.txt";

  // A map folder found by List and the map file chosen in it.
  struct Listed {
    std::filesystem::path folder;
    std::filesystem::path file;
  };

  // The maps folder, created when missing.
  static std::filesystem::path Folder();
  // The folder, map file and icon of a map name; none (with the reason)
  // for a name that is empty, "." or "..", holds a separator or leads
  // through a link.
  static std::optional<std::filesystem::path> FolderOf(std::string_view name, std::string* error = nullptr);
  static std::optional<std::filesystem::path> MapFileOf(std::string_view name, std::string* error = nullptr);
  static std::optional<std::filesystem::path> IconOf(std::string_view name, std::string* error = nullptr);

  // The map's name shown for a map file: its file name without the ".kzt"
  // at its end (an extension in other letter cases stays part of the name).
  static std::string MapNameOfFile(const std::filesystem::path& file);

  // Every map folder, by name, each with its first map file by name; folders
  // without one, links and plain files are passed over.
  static std::vector<Listed> List();
  // The folder of that name with its first map file by name, as List finds
  // it; none when there is no such folder or it holds no map file.
  static std::optional<Listed> Find(std::string_view name);

  // Reads and parses a map file; none with the reason.
  static std::optional<MapSaveFile> Read(const std::filesystem::path& file, std::string* error = nullptr);
  // Reads a listed map. Its FileName becomes the name of the folder it was
  // found in, so later saves, renames and deletes address that folder
  // whatever name the file itself carries.
  static std::optional<MapSaveFile> ReadListed(const Listed& listed, std::string* error = nullptr);
  // Replaces the whole file with the map's JSON (written to a temporary file
  // first, so a failed write leaves the old map whole).
  static bool Write(const std::filesystem::path& file, const MapSaveFile& map, std::string* error = nullptr);
  // The workshop id of a map folder, from the first line of its
  // "WorkshopData.txt"; `id` is left as it is without that file. False
  // (with the reason) when the line is not an unsigned 64-bit decimal number
  // or the file is not a plain file (a link is never followed).
  static bool ReadWorkshopId(const std::filesystem::path& folder, uint64_t& id, std::string* error = nullptr);

  // Deletes a map's folder with everything in it. A link inside is removed
  // as a link; its target is never touched.
  static bool Delete(std::string_view name, std::string* error = nullptr);

  // Moves map files lying directly in the maps folder (an older layout) into
  // a folder of their name, when that folder is missing or empty.
  static void MigrateFlatLayout();
};
