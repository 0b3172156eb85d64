/*
 * Keeps custom maps as folders on disk and turns a map name, or a folder found by scanning, into
 * checked paths, parsed maps and workshop ids. Paths made from a name go through FolderOf first,
 * and the map file and icon are then resolved inside the folder it returns. Listing and finding
 * share the sorted scan and FirstMapFile, so both choose the same file when a folder holds
 * several. File types are asked for without following links, and file system errors come back
 * through error codes. The class keeps no state: each call looks at the disk again.
 */
#include "world/map_storage.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "common/map_files.h"
#include "platform/core/confined_path.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/storage/files.h"

namespace fs = std::filesystem;
using engine::Str;

namespace {

// Its result is constantly false, so a bool method can report and leave in one `return Fail(...)`.
// Callers that pass no `error` lose only the text.
bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// Entries of a folder by name, so listings do not depend on the file
// system's own order. Links are reported as links, never followed.
std::vector<fs::directory_entry> SortedEntries(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  // A missing or unreadable folder sets `ec` at once and gives an empty list. An error part way
  // ends the loop, and the entries gathered so far are still sorted and returned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  return entries;
}

// When the status cannot be read, the type is neither regular nor directory, so the callers'
// comparisons pass the entry over without looking at an error.
fs::file_type TypeOf(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.symlink_status(ec).type();
}

// The type test also keeps out a folder or link that merely has a map file's name. With "a.kzt"
// and "b.kzt" in the folder, "a.kzt" is chosen.
std::optional<fs::path> FirstMapFile(const fs::path& folder) {
  for (const fs::directory_entry& file : SortedEntries(folder))
    if (TypeOf(file) == fs::file_type::regular && IsMapFile(file.path())) return file.path();
  return std::nullopt;
}

}  // namespace

fs::path MapStorage::Folder() {
  return MapsFolder();
}

std::optional<fs::path> MapStorage::FolderOf(std::string_view name, std::string* error) {
  return engine::ConfinedPath::Name(Folder(), name, error);
}

std::optional<fs::path> MapStorage::MapFileOf(std::string_view name, std::string* error) {
  auto folder = FolderOf(name, error);
  // Stopping here matters for an empty name: with the extension added it would no longer be empty,
  // and the second check alone would not see that.
  if (!folder) return std::nullopt;
  return engine::ConfinedPath::Name(*folder, std::string(name) + std::string(kMapFileExtension), error);
}

std::optional<fs::path> MapStorage::IconOf(std::string_view name, std::string* error) {
  auto folder = FolderOf(name, error);
  if (!folder) return std::nullopt;
  return engine::ConfinedPath::Name(*folder, kIconFile, error);
}

std::string MapStorage::MapNameOfFile(const fs::path& file) {
  std::string name = file.filename().string();
  // Only one extension comes off: "Castle.kzt" gives "Castle", and "Castle.kzt.kzt" gives
  // "Castle.kzt".
  if (engine::EndsWith(name, kMapFileExtension)) name.resize(name.size() - kMapFileExtension.size());
  return name;
}

std::vector<MapStorage::Listed> MapStorage::List() {
  std::vector<Listed> listed;
  for (const fs::directory_entry& folder : SortedEntries(Folder())) {
    if (TypeOf(folder) != fs::file_type::directory) continue;
    if (std::optional<fs::path> file = FirstMapFile(folder.path())) listed.push_back({folder.path(), *file});
  }
  return listed;
}

std::optional<MapStorage::Listed> MapStorage::Find(std::string_view name) {
  std::optional<fs::path> folder = FolderOf(name);
  std::error_code ec;
  // `ec` needs no test of its own, since a failed query does not report a directory.
  if (!folder || fs::symlink_status(*folder, ec).type() != fs::file_type::directory) return std::nullopt;
  std::optional<fs::path> file = FirstMapFile(*folder);
  if (!file) return std::nullopt;
  return Listed{*folder, *file};
}

std::optional<MapSaveFile> MapStorage::Read(const fs::path& file, std::string* error) {
  auto text = engine::storage::ReadTextFile(file);
  if (!text) {
    Fail(error, "The map file cannot be read.");
    return std::nullopt;
  }
  return MapSaveFile::FromJsonText(*text, error);
}

std::optional<MapSaveFile> MapStorage::ReadListed(const Listed& listed, std::string* error) {
  auto map = Read(listed.file, error);
  // A folder "Arena2" holding "Arena.kzt" gives a map whose FileName is "Arena2".
  if (map) map->FileName = listed.folder.filename().string();
  return map;
}

bool MapStorage::Write(const fs::path& file, const MapSaveFile& map, std::string* error) {
  return engine::storage::WriteFileAtomic(file, map.ToJsonText(), error);
}

bool MapStorage::ReadWorkshopId(const fs::path& folder, uint64_t& id, std::string* error) {
  fs::path path = folder / kWorkshopDataFile;
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(path, ec).type();
  // No file means no workshop id, which counts as success; the caller's `id` keeps its value.
  if (type == fs::file_type::not_found) return true;
  // Like the map file and the icon, read only as a plain file of the folder:
  // a link could lead anywhere (and a device or pipe never ends).
  if (type != fs::file_type::regular) return Fail(error, Str(kWorkshopDataFile, " is not a plain file"));
  auto text = engine::storage::ReadTextFile(path);
  if (!text) return Fail(error, Str("cannot read ", kWorkshopDataFile));
  // Without a newline, find gives npos and substr takes the whole text as the line.
  std::string line = engine::Trim(text->substr(0, text->find('\n')));
  uint64_t value = 0;
  auto [end, parsed] = std::from_chars(line.data(), line.data() + line.size(), value);
  // from_chars stops at the first character that does not fit, so "123abc" parses as 123 and only
  // the end test refuses it. A minus sign, or a number above 18446744073709551615, fails through
  // `parsed`. `id` is assigned after these tests, so a refused line leaves it unchanged.
  if (line.empty() || parsed != std::errc() || end != line.data() + line.size())
    return Fail(error, Str("The workshop id \"", line, "\" is not an unsigned 64-bit number."));
  id = value;
  return true;
}

bool MapStorage::Delete(std::string_view name, std::string* error) {
  auto folder = FolderOf(name, error);
  if (!folder) return false;
  std::error_code ec;
  // The folder's own entry is examined, so a link or plain file of that name is refused and not
  // removed.
  if (fs::symlink_status(*folder, ec).type() != fs::file_type::directory)
    return Fail(error, Str("no map folder named ", name));
  // remove_all removes links it meets as links and never descends through them.
  fs::remove_all(*folder, ec);
  // On failure, part of the contents may already be gone.
  if (ec) return Fail(error, Str("cannot delete ", folder->string(), ": ", ec.message()));
  return true;
}

// Works on a list taken before the first move, so folders created here are not visited.
// "maps/Castle.kzt" becomes "maps/Castle/Castle.kzt". A file that cannot be moved is left in place
// and the loop goes on with the next; a later run meets only the files still lying flat.
void MapStorage::MigrateFlatLayout() {
  for (const fs::directory_entry& entry : SortedEntries(Folder())) {
    if (TypeOf(entry) != fs::file_type::regular || !IsMapFile(entry.path())) continue;
    std::string error;
    auto target = FolderOf(MapNameOfFile(entry.path()), &error);
    if (!target) {
      engine::Log::Warning(Str("Map file ", entry.path().string(), " stays where it is: ", error));
      continue;
    }
    std::error_code ec;
    fs::file_type type = fs::symlink_status(*target, ec).type();
    if (type == fs::file_type::not_found) {
      if (!fs::create_directory(*target, ec)) {
        engine::Log::Error(Str("cannot create ", target->string(), ": ", ec.message()));
        continue;
      }
    } else if (type != fs::file_type::directory || !fs::is_empty(*target, ec) || ec) {
      continue;
    }
    // If the move fails, a folder just created stays behind empty, which the next run accepts as a
    // target.
    fs::rename(entry.path(), *target / entry.path().filename(), ec);
    if (ec) {
      engine::Log::Error(Str("cannot move ", entry.path().string(), ": ", ec.message()));
      continue;
    }
    engine::Log::Info(target->string());
  }
}
