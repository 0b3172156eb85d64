/*
 * Drives the windows that create, rename, duplicate and delete custom maps, and tracks the map
 * file that a save writes. Button handlers take the map selected on the selection screen, check
 * the new name, let Rename, Copy or MapStorage change the disk, then reopen the screen so that it
 * lists the result. CurrentSaveFile links the menu to the running game: Create or OnGameStarting
 * sets it, SaveMap writes it, and loading scene 0 clears it.
 */
#include "world/map_creator.h"

#include <string_view>
#include <system_error>

#include "common/game_seams.h"
#include "common/gamemode.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/scene/scene.h"
#include "shell/language_manager.h"
#include "world/map.h"
#include "world/map_selection_screen.h"
#include "world/map_storage.h"
#include "world/world_seams.h"

namespace fs = std::filesystem;
using engine::Log;
using engine::Str;

constinit thread_local std::shared_ptr<MapSaveFile> MapCreator::CurrentSaveFile;
// While this is set, OnGameStarting keeps the file made by Create instead of taking the one of the
// chosen map.
constinit thread_local bool MapCreator::MapFirstCreated = false;

namespace {

// Characters no platform's file system takes in a name, beside the control characters.
constexpr std::u32string_view kInvalidFileNameCharacters = U"/\\:*?\"<>|";

bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The status is that of the path itself, not of a link's target, so a link, even a broken one,
// counts as present and is neither a directory nor a regular file. The error code overload reports
// a failure through the type instead of throwing.
fs::file_type TypeOf(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type();
}

void SetText(const engine::Ref<engine::ui::Text>& text, std::string value) {
  if (text) text->text = std::move(value);
}

void SetActive(const engine::Ref<engine::SceneObject>& object, bool active) {
  if (object) object->SetActive(active);
}

std::string Localized(std::string_view text) {
  return LanguageManager::GetLocalizedString(text);
}

MapSelectionScreen* Screen() {
  return MapSelectionScreen::instance.get();
}

void OpenScreen() {
  if (MapSelectionScreen* screen = Screen()) screen->OpenMapScreen();
}

void CloseScreen() {
  if (MapSelectionScreen* screen = Screen()) screen->CloseMapScreen();
}

// Repeats the last opening with the same two filters, so the player returns to the same kind of
// list.
void ReopenScreen() {
  if (MapSelectionScreen* screen = Screen())
    screen->OpenMapSelecteionScreen(screen->lastShowCustomMaps, screen->lastShowOnlyCustomMaps);
}

}  // namespace

fs::path MapCreator::GetMapsFolder() {
  return MapStorage::Folder();
}

// Empty when no map is current, as after a return to scene 0, so callers must test the result
// before using the path.
std::optional<fs::path> MapCreator::GetCurrentMapFolderPath() {
  if (!CurrentSaveFile) return std::nullopt;
  return MapStorage::FolderOf(CurrentSaveFile->FileName);
}

std::optional<fs::path> MapCreator::GetCurrentMapSavePath() {
  if (!CurrentSaveFile) return std::nullopt;
  return MapStorage::MapFileOf(CurrentSaveFile->FileName);
}

// The window is the first child of this object, so the order of the children matters. Hiding it
// leaves this component's own object active.
engine::SceneObject* MapCreator::CreateWindow() const {
  const auto& children = transform().children();
  return children.empty() ? nullptr : &children.front()->gameObject();
}

void MapCreator::Awake() {
  SetText(MapsFolderText, Localized("Maps folder location") + ": " + GetMapsFolder().string());
  if (engine::SceneObject* window = CreateWindow()) window->SetActive(false);
  // The subscription holds this reference and not a bare pointer, so its first function can tell
  // whether the component still exists.
  engine::Ref<MapCreator> self(this);
  engine::SceneManager::sceneLoaded().Subscribe([self] { return bool(self); },
                                                [](engine::Scene& scene, engine::LoadSceneMode) {
                                                  if (scene.buildIndex() == 0) CurrentSaveFile.reset();
                                                });
}

// Says whether the name can serve as a folder name, not whether it is free. A name that sanitizing
// would change is malformed UTF-8 and is refused before it is decoded.
bool MapCreator::NameValid(std::string_view name) {
  if (name.empty() || engine::SanitizeUtf8(name) != name) return false;
  for (char32_t c : engine::Utf8ToUtf32(name))
    if (IsControl(c) || kInvalidFileNameCharacters.find(c) != std::u32string_view::npos) return false;
  if (!MapStorage::FolderOf(name)) return false;
  const fs::file_type type = TypeOf(GetMapsFolder() / fs::path(std::string(name)));
  // An existing directory passes, because it may hold no map yet; NameError looks for the map
  // itself. A plain file or a link in that place is refused.
  return type == fs::file_type::not_found || type == fs::file_type::directory;
}

// Returns an empty string for a usable name, otherwise an untranslated message that the caller
// localizes. Length is counted in UTF-16 units, so a character outside the basic plane, such as
// most emoji, counts as two.
std::string MapCreator::NameError(std::string_view name) {
  const size_t length = engine::Utf16Length(name);
  if (length < kMinNameLength) return "The name is too short!";
  if (length > kMaxNameLength) return "The name is too long!";
  if (!NameValid(name)) return "Name contains invalid symbols!";
  // A folder holding a map file under another file name is that map too.
  const std::optional<fs::path> file = MapStorage::MapFileOf(name);
  if ((file && TypeOf(*file) != fs::file_type::not_found) || MapStorage::Find(name))
    return "Map with same name already exists!";
  return {};
}

void MapCreator::StartCreating() {
  WorldSeams::Get().hideMenu();
  SetText(ErrorText, {});
  if (engine::SceneObject* window = CreateWindow()) window->SetActive(true);
}

void MapCreator::Create() {
  const std::string name = MapName ? MapName->text() : std::string();
  // On an error the window stays open with the text the player typed, and the current file is
  // untouched.
  if (std::string error = NameError(name); !error.empty()) {
    SetText(ErrorText, Localized(error));
    return;
  }
  // Nothing is written yet: the first save in the game writes the file.
  CurrentSaveFile = std::make_shared<MapSaveFile>(name);
  if (engine::SceneObject* window = CreateWindow()) window->SetActive(false);
  // Raised before building mode opens, so that a game started from there keeps the new file.
  MapFirstCreated = true;
  WorldSeams::Get().openBuildingMode();
}

void MapCreator::Cancel() {
  WorldSeams::Get().showMenu();
  if (engine::SceneObject* window = CreateWindow()) window->SetActive(false);
  SetActive(BuildingModeSelectionButtons, true);
}

// A non-null result always has a save file, so callers use its FileName without another test.
// Built-in maps give null.
std::shared_ptr<Map> MapCreator::SelectedCustomMap() {
  MapSelectionScreen* screen = Screen();
  std::shared_ptr<Map> map = screen ? screen->selectedMap : nullptr;
  return map && map->Custom && map->saveFile ? map : nullptr;
}

// Falls back to the first listed map when the folder is empty or not in the list. With nothing
// listed, the screen is told to select null.
void MapCreator::ReopenSelecting(const std::string& folder) {
  MapSelectionScreen* screen = Screen();
  if (!screen) return;
  ReopenScreen();
  const std::vector<std::shared_ptr<Map>> listed = screen->ListedMaps();
  std::shared_ptr<Map> pick = listed.empty() ? nullptr : listed.front();
  if (!folder.empty())
    for (const std::shared_ptr<Map>& map : listed)
      if (map->Custom && map->saveFile && map->saveFile->FileName == folder) pick = map;
  screen->OnMapSelected(pick);
}

void MapCreator::RenameButtonPressed() {
  std::shared_ptr<Map> map = SelectedCustomMap();
  if (!map || map->FromWorkshop) return;
  SetText(RenameMapErrorMsg, {});
  CloseScreen();
  SetActive(RenameMapWindow, true);
  if (RenameMapNewName) RenameMapNewName->SetText(map->saveFile->FileName);
}

// Writes the complete new map before it touches the old folder, so a failure up to the icon move
// leaves the old map usable. The order is read, write, move the icon, delete.
bool MapCreator::Rename(const std::string& from, const std::string& to, std::string& error) {
  std::optional<MapStorage::Listed> listed = MapStorage::Find(from);
  if (!listed) {
    error = Str("no map named ", from);
    return false;
  }
  std::optional<MapSaveFile> map = MapStorage::ReadListed(*listed, &error);
  if (!map) return false;
  map->FileName = to;
  const std::optional<fs::path> folder = MapStorage::FolderOf(to, &error);
  const std::optional<fs::path> file = MapStorage::MapFileOf(to, &error);
  const std::optional<fs::path> icon = MapStorage::IconOf(to, &error);
  if (!folder || !file || !icon) return false;

  // A folder of that name without a map file (an icon taken before the
  // first save) is taken over; one made here goes again on failure.
  std::error_code ec;
  // Recorded before the folder is created, since afterwards the two cases would look alike and
  // undo could not tell which files are its own.
  const bool madeFolder = TypeOf(*folder) == fs::file_type::not_found;
  if (madeFolder && !fs::create_directory(*folder, ec)) {
    error = Str("cannot create ", folder->string(), ": ", ec.message());
    return false;
  }
  auto undo = [&] {
    std::error_code ignored;
    if (madeFolder) {
      // The folder was made by this call, so all of it may go. In the other branch only the map
      // file and its temporary file are removed, which keeps an icon that was there before.
      fs::remove_all(*folder, ignored);
    } else {
      fs::remove(*file, ignored);
      fs::path tmp = *file;
      fs::remove(tmp += ".tmp", ignored);
    }
  };
  if (!MapStorage::Write(*file, *map, &error)) {
    undo();
    return false;
  }
  const fs::path oldIcon = listed->folder / MapStorage::kIconFile;
  // A missing icon is no error, and a link is not moved.
  if (TypeOf(oldIcon) == fs::file_type::regular) {
    fs::rename(oldIcon, *icon, ec);
    if (ec) {
      error = Str("cannot move ", oldIcon.string(), ": ", ec.message());
      undo();
      return false;
    }
  }
  // The new map is whole: only now does the old folder go (a workshop id
  // file in it is not carried over).
  std::string left;
  // A failure here is only logged and the rename still counts as done, because the new map is
  // already complete.
  if (!MapStorage::Delete(from, &left))
    Log::Error(Str("The map ", to, " was renamed, but its old folder stays: ", left));
  return true;
}

void MapCreator::RenameSelected() {
  std::shared_ptr<Map> map = SelectedCustomMap();
  const std::string to = RenameMapNewName ? RenameMapNewName->text() : std::string();
  // With no selection or a workshop map, the rename is skipped, but the window still closes and
  // the list reopens.
  if (map && !map->FromWorkshop) {
    if (std::string rule = NameError(to); !rule.empty()) {
      SetText(RenameMapErrorMsg, Localized(rule));
      return;
    }
    std::string error;
    if (!Rename(map->saveFile->FileName, to, error)) {
      Log::Error(Str("The map ", map->saveFile->FileName, " cannot be renamed: ", error));
      SetText(RenameMapErrorMsg, Str(Localized("The map cannot be renamed"), ": ", error));
      return;
    }
  }
  OpenScreen();
  SetActive(RenameMapWindow, false);
  ReopenSelecting(to);
}

void MapCreator::CancelRename() {
  OpenScreen();
  SetActive(RenameMapWindow, false);
}

// The folder must be the one that belongs to the new name, and it must not exist yet.
bool MapCreator::Copy(const std::string& from, const std::string& to, const fs::path& folder, std::string& error) {
  std::optional<MapStorage::Listed> listed = MapStorage::Find(from);
  if (!listed) {
    error = Str("no map named ", from);
    return false;
  }
  std::optional<MapSaveFile> map = MapStorage::ReadListed(*listed, &error);
  const std::optional<fs::path> file = MapStorage::MapFileOf(to, &error);
  if (!map || !file) return false;
  map->FileName = to;
  std::error_code ec;
  // This is also false when the folder already exists, so the cleanup below can only remove a
  // folder made here.
  if (!fs::create_directory(folder, ec)) {
    error = Str("cannot create ", folder.string(), ": ", ec.message());
    return false;
  }
  if (!MapStorage::Write(*file, *map, &error)) {
    fs::remove_all(folder, ec);
    return false;
  }
  // The workshop id file stays with the original.
  const fs::path icon = listed->folder / MapStorage::kIconFile;
  // The icon is optional: if it cannot be copied, the duplicate stays and a warning is logged.
  if (TypeOf(icon) == fs::file_type::regular && !fs::copy_file(icon, folder / MapStorage::kIconFile, ec))
    Log::Warning(Str("The copy ", to, " has no icon: ", ec.message()));
  return true;
}

void MapCreator::DuplicateButtonPressed() {
  std::shared_ptr<Map> map = SelectedCustomMap();
  if (map && !map->FromWorkshop) {
    const std::string& name = map->saveFile->FileName;
    // Takes the first free number: with Hall(1) and Hall(3) present, Hall becomes Hall(2).
    // Duplicating Hall(1) itself gives Hall(1)(1).
    for (int k = 1; k <= kMaxCopies; ++k) {
      const std::string copy = Str(name, "(", k, ")");
      const std::optional<fs::path> folder = MapStorage::FolderOf(copy);
      // A name that leads through a link counts as taken.
      if (!folder || TypeOf(*folder) != fs::file_type::not_found) continue;
      std::string error;
      // A name that is too long ends the search without a copy, since higher numbers would not
      // make it shorter. A failed copy isn't tried again under the next number.
      if (engine::Utf16Length(copy) <= kMaxNameLength && !Copy(name, copy, *folder, error))
        Log::Error(Str("The map ", name, " cannot be duplicated: ", error));
      break;
    }
  }
  ReopenScreen();
}

void MapCreator::DeleteButtonPressed() {
  std::shared_ptr<Map> map = SelectedCustomMap();
  if (!map) return;
  CloseScreen();
  SetActive(DeleteMapWindow, true);
  SetText(DeleteMapText, Localized("Are you sure you want to delete ") + map->saveFile->FileName + "?");
}

void MapCreator::DeleteSelected() {
  OpenScreen();
  SetActive(DeleteMapWindow, false);
  std::shared_ptr<Map> map = SelectedCustomMap();
  // A workshop map stays on disk.
  std::string error;
  if (map && !map->FromWorkshop && !MapStorage::Delete(map->saveFile->FileName, &error))
    Log::Error(Str("The map ", map->saveFile->FileName, " cannot be deleted: ", error));
  // The deleted map can't be selected again, so the empty name picks the first one listed.
  ReopenSelecting({});
}

void MapCreator::CancelDeletion() {
  OpenScreen();
  SetActive(DeleteMapWindow, false);
}

void MapCreator::CancelPublish() {
  OpenScreen();
  ReopenScreen();
  SetActive(PublishMapWindow, false);
}

void MapCreator::CancelUpdate() {
  OpenScreen();
  SetActive(UpdateMapWindow, false);
}

void MapCreator::SaveMap() {
  // This local reference keeps the record alive through the calls below, even if CurrentSaveFile
  // is replaced or cleared meanwhile.
  const std::shared_ptr<MapSaveFile> file = CurrentSaveFile;
  if (!file) {
    Log::Error("No map to save");
    return;
  }
  WorldSeams::Get().fillMapSave();
  std::string error;
  const std::optional<fs::path> path = MapStorage::MapFileOf(file->FileName, &error);
  // If no path can be formed, nothing is written, and the player gets the same notice as for a
  // failed write.
  if (!path || !MapStorage::Write(*path, *file, &error)) {
    Log::Error(Str("The map ", file->FileName, " was not saved: ", error));
    Seams().notify(Localized("Map was not saved"), kSavedNoticeSeconds);
    return;
  }
  Seams().notify(Localized("Map saved succesfully"), kSavedNoticeSeconds);
  Seams().showAd();
}

void MapCreator::OnGameStarting(const std::shared_ptr<Map>& map) {
  if (!map) return;
  // A map created just now records the base map chosen on the screen.
  if (CurrentGamemode == Gamemode::Building && CurrentSaveFile) CurrentSaveFile->sceneid = map->MapSceneId;
  // A built-in map has no save file, so this clears the current one, and SaveMap then reports that
  // there is no map to save.
  if (!MapFirstCreated) CurrentSaveFile = map->saveFile;
}
