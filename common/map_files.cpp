/*
 * Finds the custom map folder and recognises map files by name alone; a failed folder creation is
 * only logged, so the returned path may not exist.
 */
#include "common/map_files.h"

#include <system_error>

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/storage/data_folder.h"

std::filesystem::path MapsFolder() {
  std::filesystem::path folder = engine::storage::DataFolder::Path() / "maps";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) engine::Log::Error(engine::Str("cannot create the maps folder ", folder.string(), ": ", ec.message()));
  return folder;
}

bool IsMapFile(const std::filesystem::path& path) {
  return engine::EndsWith(engine::ToLower(path.filename().string()), kMapFileExtension);
}
