/*
 * Runs the map screen from listing to the start of a game. Awake builds rows for the built-in maps
 * once; each opening hides or shows those by game mode and makes the custom rows anew from disk.
 * Selections end in OnMapSelected, which keeps the choice both in the screen and in a thread-local
 * that outlives it, then refreshes the buttons and warnings. Play starts the local host first and
 * then a routine that raises the loading overlay, waits and loads the scene. Custom icons are
 * shared between their maps and the garbage list.
 */
#include "world/map_selection_screen.h"

#include <algorithm>
#include <iterator>
#include <system_error>

#include "common/game_seams.h"
#include "common/gamemode.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/net/network_manager.h"
#include "platform/scene/resources.h"
#include "platform/storage/files.h"
#include "platform/storage/png.h"
#include "world/map_icon_selection.h"
#include "world/map_storage.h"
#include "world/workshop_ui.h"
#include "world/world_seams.h"

using engine::Log;
using engine::Str;
namespace fs = std::filesystem;

constinit thread_local bool MapSelectionScreen::PlayingOnCustomMap = false;
constinit thread_local engine::Ref<MapSelectionScreen> MapSelectionScreen::instance;

namespace {

constinit thread_local std::shared_ptr<Map> tSelected;

// Pictures larger than this on a side are refused before they are decoded:
// an icon is 512 x 512, and a hostile header must not make us allocate gigabytes.
constexpr uint32_t kMaxIconSide = 4096;

// Why the bytes are not decoded as an icon, or empty. Only PNG is taken: the
// decoder reads other formats too, whose sizes this header check cannot see.
std::string IconRefusal(const std::vector<uint8_t>& png) {
  // The PNG signature, then the IHDR chunk with big-endian width and height.
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The 24 bytes are the signature (8), the chunk's length and type (4 + 4), and width and height
  // (4 + 4). The length test comes first because the comparison and the reads below index without
  // checks.
  if (png.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin()))
    return "it is not a PNG picture";
  // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
  // fit a signed int. Example: 00 00 02 00 gives 512.
  auto be32 = [&](size_t at) {
    return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | uint32_t(png[at + 3]);
  };
  // Width starts at byte 16 and height at byte 20. A side of exactly 4096 passes; 4097 is refused.
  if (be32(16) > kMaxIconSide || be32(20) > kMaxIconSide)
    return Str("it is larger than ", kMaxIconSide, " pixels on a side");
  return {};
}

// A mode without a case here lists no built-in map, so a new game mode needs its own flag and
// case.
bool ListedIn(const Map& map, Gamemode mode) {
  switch (mode) {
    case Gamemode::Demolition:
      return map.gm_Demolition;
    case Gamemode::Siege:
      return map.gm_Siege;
    case Gamemode::Building:
      return map.gm_Building;
    case Gamemode::Deathmatch:
      return map.gm_Deathmatch;
  }
  return false;
}

void SetActive(const engine::Ref<engine::SceneObject>& object, bool active) {
  if (object) object->SetActive(active);
}

void ReloadSinglePlayerSettings() {
  WorldSeams::Get().reloadSinglePlayerSettings();
}

}  // namespace

std::shared_ptr<Map> MapSelectionScreen::SelectedMap() {
  return tSelected;
}

engine::SceneObject* MapSelectionScreen::Panel() const {
  const auto& children = transform().children();
  return children.empty() ? nullptr : &children.front()->gameObject();
}

void MapSelectionScreen::Awake() {
  instance = this;
  PlayingOnCustomMap = false;
  if (engine::SceneObject* list = MaplistParent.get()) {
    // The child list is copied, so destroying rows cannot disturb the loop that walks it.
    std::vector<engine::Transform*> rows = list->transform().children();
    for (engine::Transform* row : rows) engine::Destroy(&row->gameObject());
  }
  if (Maps) {
    // Rows are added from the catalogue's last map to its first, while the selection below is the
    // catalogue's first map.
    for (auto it = Maps->AllMaps.rbegin(); it != Maps->AllMaps.rend(); ++it) AddRow(*it);
    if (!Maps->AllMaps.empty()) OnMapSelected(Maps->AllMaps.front());
  }
  if (engine::SceneObject* panel = Panel()) panel->SetActive(false);
  MigrateToNewMapSaving();
}

void MapSelectionScreen::OnDestroy() {
  CleanGarbage();
}

void MapSelectionScreen::AddRow(const std::shared_ptr<Map>& map) {
  const engine::Template* row = engine::Resources::Load(kRowTemplate);
  if (!row || !MaplistParent) return;
  engine::SceneObject* copy = engine::Instantiate(*row, &MaplistParent->transform());
  if (auto* selection = copy->GetComponent<MapIconSelection>()) {
    selection->SetupInstance(map);
    // The callback captures nothing and looks the screen up when pressed, so a row holds no
    // pointer to a screen that may be gone.
    selection->onSelected = [](const std::shared_ptr<Map>& selected) {
      if (MapSelectionScreen* screen = instance.get()) screen->OnMapSelected(selected);
    };
  }
}

void MapSelectionScreen::OpenMapSelecteionScreen(bool showCustomMaps, bool showOnlyCustomMaps) {
  lastShowCustomMaps = showCustomMaps;
  lastShowOnlyCustomMaps = showOnlyCustomMaps;
  OpenMapScreen();
  const Gamemode mode = CurrentGamemode;
  if (engine::SceneObject* list = MaplistParent.get()) {
    std::vector<engine::Transform*> rows = list->transform().children();
    for (engine::Transform* row : rows) {
      auto* selection = row->gameObject().GetComponent<MapIconSelection>();
      const Map* map = selection ? selection->mapRef.get() : nullptr;
      // Custom rows are destroyed because the folder is read again below; keeping them would list
      // those maps twice. Built-in rows are only hidden, so a later opening in another mode can
      // show them again.
      if (map && map->Custom) {
        engine::Destroy(&row->gameObject());
        continue;
      }
      row->gameObject().SetActive(!showOnlyCustomMaps && map && ListedIn(*map, mode));
    }
  }
  // The icons of the rows just removed are no longer shown; those still in
  // use (the selection's) live on through their other owners.
  CleanGarbage();
  std::shared_ptr<Map> first;
  if (showCustomMaps) {
    for (const MapStorage::Listed& listed : MapStorage::List()) {
      std::shared_ptr<Map> added = TryAddCustomMap(listed.folder, listed.file, false, 0);
      // A map that fails to load returns null and is passed over, so this ends as the first one
      // that really got a row.
      if (!first) first = added;
    }
  }
  // With only custom maps shown, a built-in selection would have no visible row, so the first
  // custom map replaces it. If none loaded, the null clears the selection. In a mixed list the
  // selection stays as it was.
  if (showOnlyCustomMaps) OnMapSelected(first);
  OpenMapSettings();
}

std::shared_ptr<Map> MapSelectionScreen::TryAddCustomMap(const fs::path& folder, const fs::path& file,
                                                         bool fromWorkshop, uint64_t workshopid) {
  std::string error;
  std::optional<MapSaveFile> parsed = MapStorage::ReadListed({folder, file}, &error);
  // From here a failed check empties the parsed file and leaves its reason in the error text, so
  // all failures meet in the one log call below.
  if (parsed && !fromWorkshop && !MapStorage::ReadWorkshopId(folder, workshopid, &error)) parsed.reset();
  // A base scene that is no built-in map would leave the game on the loading overlay.
  if (parsed && !GetMap(parsed->sceneid)) {
    error = Str("The base map ", parsed->sceneid, " of this map is not built in.");
    parsed.reset();
  }
  if (!parsed) {
    Log::Error(error + " " + file.string());
    return nullptr;
  }
  auto map = std::make_shared<Map>(MapStorage::MapNameOfFile(file), parsed->sceneid, CustomMapIcon, true, fromWorkshop,
                                   workshopid);
  // A map without Siege support is left out of a Siege list without a log entry, as its file is
  // not at fault.
  if (CurrentGamemode == Gamemode::Siege && !parsed->SupportsSiege) return nullptr;
  // The parsed file is moved into the map here, so its scene and Siege flag have to be read before
  // this line.
  map->saveFile = std::make_shared<MapSaveFile>(std::move(*parsed));
  // Without an icon of its own the map keeps CustomMapIcon. The icon has to be set before AddRow,
  // which copies it into the row's picture.
  if (std::shared_ptr<engine::render::Texture> icon = LoadIcon(folder)) map->MapIcon = std::move(icon);
  AddRow(map);
  return map;
}

std::shared_ptr<engine::render::Texture> MapSelectionScreen::LoadIcon(const fs::path& folder) {
  const fs::path path = folder / MapStorage::kIconFile;
  std::error_code ec;
  // The status is taken without following links, so a link, a folder or a missing file gives no
  // icon and no warning. The error code overload keeps a failed lookup from throwing.
  if (fs::symlink_status(path, ec).type() != fs::file_type::regular) return nullptr;
  std::string error = "it cannot be read";
  std::optional<engine::storage::Image> image;
  if (auto bytes = engine::storage::ReadBinaryFile(path)) {
    // This replaces the "cannot be read" text, which remains only when no bytes came back. An
    // empty result means the header passed and decoding may go ahead.
    error = IconRefusal(*bytes);
    if (error.empty()) image = engine::storage::DecodePng(bytes->data(), bytes->size(), &error);
  }
  if (!image) {
    Log::Warning(Str("The icon ", path.string(), " is not used: ", error));
    return nullptr;
  }
  auto texture = engine::render::Texture::FromImage(*image);
  texture->mipmaps = false;
  garbage.push_back(texture);
  return texture;
}

// A null map is valid: it blanks the name and picture, hides the map buttons and warnings, and
// disables Play.
void MapSelectionScreen::OnMapSelected(const std::shared_ptr<Map>& map) {
  selectedMap = map;
  tSelected = map;
  const bool custom = map && map->Custom;
  SetActive(HostServerButton, map && !map->MultiplayerDisalbed);
  if (engine::anim::Animator* pulse = selectedmapAnim.get()) pulse->SetTrigger("Reset");
  if (SelectedMapNameText) SelectedMapNameText->text = map ? map->MapName : std::string();
  if (SelectedMapIcon) SelectedMapIcon->sprite = map ? map->MapIcon : nullptr;
  // Duplicate and rename are for the player's own custom maps; delete is offered for workshop maps
  // too.
  SetActive(DuplicateMapButton, custom && !map->FromWorkshop);
  SetActive(RenameMapButton, custom && !map->FromWorkshop);
  SetActive(DeleteMapButton, custom);
  SetActive(PublishButton, false);
  SetActive(UpdateButton, false);
  // The stronger warning replaces the ordinary one: a map with both flags shows only the extreme
  // warning.
  const bool extreme = map && map->ExtremePerformanceHeavyWarning;
  SetActive(PerformanceWarning, map && map->PerformanceHeavyWarning && !extreme);
  SetActive(ExtremePerformanceWarning, extreme);
  // Selecting another map during the start wait must not enable Play again, hence the test of
  // starting_.
  if (PlayButton) PlayButton->interactable = map && !starting_;
  ReloadSinglePlayerSettings();
}

std::shared_ptr<Map> MapSelectionScreen::GetMap(std::string_view name) const {
  if (!Maps) return nullptr;
  const std::string wanted = engine::ToLower(name);
  for (const auto& map : Maps->AllMaps)
    if (engine::ToLower(map->MapName) == wanted) return map;
  return nullptr;
}

// TryAddCustomMap uses this to reject a file whose base scene is not in the catalogue; without a
// catalogue no custom map is accepted.
std::shared_ptr<Map> MapSelectionScreen::GetMap(int32_t sceneId) const {
  if (!Maps) return nullptr;
  for (const auto& map : Maps->AllMaps)
    if (map->MapSceneId == sceneId) return map;
  return nullptr;
}

std::shared_ptr<engine::render::Texture> MapSelectionScreen::GetMapIcon(std::string_view name) {
  MapSelectionScreen* screen = instance.get();
  if (!screen) return nullptr;
  // Letter case counts here, unlike in GetMap. Without a live screen the result is null, not the
  // custom icon.
  if (screen->Maps)
    for (const auto& map : screen->Maps->AllMaps)
      if (map->MapName == name) return map->MapIcon;
  return screen->CustomMapIcon;
}

void MapSelectionScreen::OpenMapScreen() {
  if (engine::SceneObject* panel = Panel()) panel->SetActive(true);
}

void MapSelectionScreen::CloseMapScreen() {
  if (engine::SceneObject* panel = Panel()) panel->SetActive(false);
}

void MapSelectionScreen::ReturnToMenu() {
  CloseMapScreen();
  WorldSeams::Get().showMenu();
}

void MapSelectionScreen::OpenMapSettings() {
  ReloadSinglePlayerSettings();
}

void MapSelectionScreen::OnPlayButtonPressed() {
  // One start only: a second press during the wait would start a second host.
  if (starting_ || !selectedMap) return;
  WorldSeams& seams = WorldSeams::Get();
  seams.putMatchSettingsInForce();
  if (!seams.startSingleplayer()) {
    Log::Error("The single-player game cannot start: the local host did not start");
    return;
  }
  // Set only once the host has started, so a failed start leaves Play usable for another try.
  starting_ = true;
  if (PlayButton) PlayButton->interactable = false;
  PlayingOnCustomMap = selectedMap->Custom;
  StartRoutine(StartLoadingNetworkScene(engine::SceneManager::NameOf(selectedMap->MapSceneId)));
}

// The scene name is taken by value because the routine outlives its caller's expression; a
// reference could dangle after the wait.
engine::Routine MapSelectionScreen::StartLoadingNetworkScene(std::string scene) {
  std::shared_ptr<Map> map = selectedMap;
  const bool custom = map && map->Custom;
  WorldSeams::Get().startMapLoading(custom);
  if (map) WorldSeams::Get().gameStartingOnMap(map);
  co_await engine::WaitForSeconds{1.f};
  // The manager is looked up after the wait, as the host may have stopped meanwhile. A peer that
  // is not the host ends here without loading.
  engine::net::NetworkManager* manager = engine::net::NetworkManager::current();
  if (!manager || !manager->IsHost()) co_return;
  auto status = manager->sceneManager().LoadScene(scene, engine::LoadSceneMode::Single);
  if (status != engine::net::NetworkSceneManager::Status::Started)
    Log::Error(Str("The map scene \"", scene, "\" cannot be loaded"));
}

void MapSelectionScreen::MigrateToNewMapSaving() {
  MapStorage::MigrateFlatLayout();
}

std::vector<std::shared_ptr<Map>> MapSelectionScreen::ListedMaps() const {
  std::vector<std::shared_ptr<Map>> maps;
  if (!MaplistParent) return maps;
  for (engine::Transform* row : MaplistParent->transform().children()) {
    auto* selection = row->gameObject().GetComponent<MapIconSelection>();
    // Rows hidden by the mode filter are skipped, so the result follows the last opening and not
    // the whole catalogue.
    if (selection && selection->mapRef && row->gameObject().activeSelf()) maps.push_back(selection->mapRef);
  }
  return maps;
}

void MapSelectionScreen::CleanGarbage() {
  // This drops only the screen's share of each texture; an icon still held by a map stays alive.
  garbage.clear();
}
