// The map selection screen in a small menu scene of its own: a built-in
// catalogue of three maps with their scenes, the custom maps of a temporary
// data folder, and the single-player start with a fixed frame time.
#include "world/map_selection_screen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "common/game_seams.h"
#include "content/content.h"
#include "modes/gamemode_manager.h"
#include "netgame/lobby_setting_button.h"
#include "netgame/lobby_settings.h"
#include "netgame/netgame_install.h"
#include "netgame/networking.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/scene/runtime.h"
#include "platform/storage/data_folder.h"
#include "platform/storage/png.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/simulated_input.h"
#include "shell/loading_screen.h"
#include "shell/main_menu.h"
#include "shell/shell_install.h"
#include "world/map_creator.h"
#include "world/map_icon_selection.h"
#include "world/map_storage.h"
#include "world/world_install.h"
#include "world/world_seams.h"

using namespace engine;
using engine::ui::DefaultControls;
namespace fs = std::filesystem;

namespace {

// One frame advances game time by 0.05 s, so 20 frames make a second. Waits in the tests are
// worked out from this: int(2.f / kFrame) is 40 frames.
constexpr float kFrame = 0.05f;
// Build indices of the map scenes; 0 is the menu. The same numbers serve as the catalogue's scene
// ids, the sceneid in map files and the indices registered with SceneManager, so they must agree
// in all three places.
constexpr int kBigHouse = 1, kArena = 2, kFlat = 3;

// The flags are spread so that each mode tested has exactly one built-in map: Big House for
// Demolition and Siege, PvP Arena for Deathmatch, Flat for Building. The order of the entries
// matters too, since the tests expect the rows in reverse and the first entry selected.
std::shared_ptr<::Maps> Catalogue() {
  auto maps = std::make_shared<::Maps>();
  // Returns a copy of the shared pointer, not a reference into the vector. Flags set through it
  // reach the stored map, and a later push_back that reallocates the vector does not disturb it.
  auto add = [&](const char* name, int scene) {
    maps->AllMaps.push_back(std::make_shared<Map>(name, scene, render::Texture::White(), false, false, 0));
    return maps->AllMaps.back();
  };
  auto house = add("Big House", kBigHouse);
  house->gm_Siege = true;
  house->PerformanceHeavyWarning = true;
  auto arena = add("PvP Arena", kArena);
  arena->gm_Demolition = false;
  arena->gm_Deathmatch = true;
  // Both flags are set on purpose: the selection test needs a map for which the extreme warning
  // must suppress the ordinary one.
  arena->PerformanceHeavyWarning = arena->ExtremePerformanceHeavyWarning = true;
  auto flat = add("Flat", kFlat);
  flat->gm_Demolition = false;
  flat->gm_Building = true;
  flat->MultiplayerDisalbed = true;
  return maps;
}

// One setting without a restriction and one for custom maps only, so the number of rows shows
// which kind of map is selected: 1 for a built-in map, 2 for a custom one. An empty Gamemodes list
// does not hide a setting.
LobbySettingList Settings() {
  LobbySetting time;
  time.SettingName = "time";
  time.Choices = {"Day", "Night"};
  time.Gamemodes = {};
  LobbySetting navmesh;
  navmesh.SettingName = "AI navmesh generation";
  navmesh.Choices = {"Disabled", "Enabled"};
  navmesh.Gamemodes = {};
  navmesh.CustomMapBehaviour = LobbySetting::LobbySettingCustomMapBehaviour::onlyOnCustomMap;
  return {time, navmesh};
}

// A bare rect is enough for parts whose active flag or children are the only thing the tests look
// at.
SceneObject* Named(SceneObject* parent, const char* name) {
  return DefaultControls::CreateRect(parent, name);
}

// The menu scene as far as the map screen needs it.
void BuildMenu() {
  auto* single = SceneObject::Create("NetworkManagerSinglePlayer")->AddComponent<net::NetworkManager>();
  MainMenu::networkManagerSinglePlayer = single;

  SceneObject* loading = DefaultControls::CreateCanvas("LoadingScreen", 100);
  loading->AddComponent<LoadingScreen>();
  DefaultControls::CreatePanel(loading, "Overlay", Color(0.f, 0.f, 0.f, 1.f))->SetActive(false);

  SceneObject* canvas = DefaultControls::CreateCanvas("MapSelection", 10, Vec2(1280.f, 720.f));
  // The component is added before its fields are filled, yet waking must list the catalogue
  // assigned further down. The fields therefore have to be set inside this builder, before the
  // scene wakes.
  auto* screen = canvas->AddComponent<MapSelectionScreen>();
  // The panel must stay the first child of the canvas: the tests take children().front() of the
  // screen to see whether the menu is open.
  SceneObject* panel = DefaultControls::CreatePanel(canvas, "Panel", Color(0.1f, 0.1f, 0.1f, 1.f));
  SceneObject* list = Named(panel, "List");
  // Not a map row; waking has to clear it, which the first test sees in a child count of 3 instead
  // of 4.
  DefaultControls::CreateText(list, "Leftover row", "left in the scene");
  SceneObject* settingsList = Named(panel, "Settings");

  screen->MaplistParent = list;
  screen->Maps = Catalogue();
  screen->SelectedMapNameText = DefaultControls::CreateText(panel, "Name", "")->GetComponent<ui::Text>();
  screen->SelectedMapIcon = DefaultControls::CreateImage(panel, "Icon", Color::White())->GetComponent<ui::Image>();
  // A texture of its own, so that a comparison of pointers tells the fallback icon from the
  // catalogue's white one.
  screen->CustomMapIcon = std::make_shared<render::Texture>(2, 2);
  screen->PerformanceWarning = Named(panel, "PerformanceWarning");
  screen->ExtremePerformanceWarning = Named(panel, "ExtremePerformanceWarning");
  screen->HostServerButton = Named(panel, "HostServer");
  screen->DuplicateMapButton = Named(panel, "Duplicate");
  screen->RenameMapButton = Named(panel, "Rename");
  screen->DeleteMapButton = Named(panel, "Delete");
  screen->PublishButton = Named(panel, "Publish");
  screen->UpdateButton = Named(panel, "Update");
  SceneObject* play = DefaultControls::CreateButton(panel, "Play", "Play");
  // PressPlay clicks this button through simulated input, so unlike the bare rects it gets a
  // definite place and size: 200 by 60, in the middle.
  play->GetComponent<ui::UiRect>()->Place(Vec2(0.5f), Vec2(0.5f), Vec2(0.f), Vec2(200.f, 60.f));
  // The handler keeps a Ref and tests it before the call, so that a click does not rely on a raw
  // pointer to the screen.
  Ref<MapSelectionScreen> self(screen);
  play->GetComponent<ui::Button>()->onClick += [self] {
    if (self) self->OnPlayButtonPressed();
  };
  screen->PlayButton = play->GetComponent<ui::Button>();

  auto* settings = SceneObject::Create("LobbyRoom")->AddComponent<LobbySettings>();
  *settings->Settings = Settings();
  settings->SinglePlayerList = settingsList;
}

// Gives each test a data folder, registered scenes and a reset of the static state that outlives a
// test. The menu itself is not built here: a test first writes its map files and then calls
// OpenMenu, because waking already works on the map folder.
class MapSelectionTest : public ::testing::Test {
 protected:
  MapSelectionTest() {
    // The data folder has to be set before MapStorage::Folder is asked, since the maps folder lies
    // inside it.
    storage::DataFolder::Set(root_ / "data");
    maps_ = MapStorage::Folder();
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
    // The row template and the calls into the menu, the central object and the match settings.
    InstallShellSeams();
    InstallNetgameSeams();
    InstallWorldSeams();
    content::InstallMapSelection();
    // These are statics, so a value left by an earlier test would change what Play does with the
    // current map file.
    MapCreator::CurrentSaveFile.reset();
    MapCreator::MapFirstCreated = false;
    Resources::Register(LobbySettingButton::kTemplatePath, content::BuildLobbySettingRow);
    Resources::Register(Networking::kTemplatePath, [](SceneObject& root) {
      root.AddComponent<net::NetworkObject>();
      root.AddComponent<Networking>();
    });
    // Registering only stores the builders; BuildMenu runs when OpenMenu loads scene 0. The map
    // scenes hold a single object because only their build index is checked.
    SceneManager::Register(0, "MainMenu", BuildMenu);
    SceneManager::Register(kBigHouse, "Big House", [] { SceneObject::Create("House"); });
    SceneManager::Register(kArena, "PvP Arena", [] { SceneObject::Create("Arena"); });
    SceneManager::Register(kFlat, "Flat", [] { SceneObject::Create("Ground"); });
  }
  ~MapSelectionTest() override {
    MapCreator::CurrentSaveFile.reset();
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
    fs::remove_all(root_);
  }

  // Static, because runtime_ is initialised with it before the constructor's body runs.
  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = kFrame;
    return o;
  }

  // Dereferences the instance without a check, so OpenMenu must have run before.
  MapSelectionScreen& Screen() { return *MapSelectionScreen::instance; }
  static const net::NetworkList<PlayerData>& Players() { return Networking::instance->PlayersN; }
  static size_t SettingRows() { return LobbySettings::instance->SinglePlayerList->transform().children().size(); }
  void OpenMenu() { runtime_.LoadSceneNow(0); }
  // The mode is set before the screen opens because the opening filters its list by the current
  // mode.
  void Open(Gamemode mode, bool showCustomMaps, bool showOnlyCustomMaps) {
    GamemodeManager::CurrentGamemode = mode;
    Screen().OpenMapSelecteionScreen(showCustomMaps, showOnlyCustomMaps);
  }

  // Returns rows on inactive objects as well; ShownNames and Shown filter them by activeSelf.
  // Children without a MapIconSelection are passed over.
  std::vector<MapIconSelection*> Rows() {
    std::vector<MapIconSelection*> rows;
    for (Transform* t : Screen().MaplistParent->transform().children())
      if (auto* row = t->gameObject().GetComponent<MapIconSelection>()) rows.push_back(row);
    return rows;
  }
  // Takes the name from the row's label and not from its mapRef, so the tests check the text on
  // screen and its order.
  std::vector<std::string> ShownNames() {
    std::vector<std::string> names;
    for (MapIconSelection* row : Rows())
      if (row->gameObject().activeSelf()) names.push_back(row->GetComponentInChildren<ui::Text>(true)->text);
    return names;
  }
  // Null if no active row has the name; a map whose row is hidden counts as missing.
  std::shared_ptr<Map> Shown(const std::string& name) {
    for (MapIconSelection* row : Rows())
      if (row->gameObject().activeSelf() && row->mapRef->MapName == name) return row->mapRef;
    return nullptr;
  }

  static void Put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Without fileName the map file carries its folder's name inside. A different fileName makes the
  // two disagree, and an empty folder puts the file directly into the maps folder, as the flat
  // layout had it.
  void PutMap(const std::string& folder, const std::string& file, int sceneid, bool siege = false,
              const std::string& fileName = "") {
    MapSaveFile m(fileName.empty() ? folder : fileName);
    m.sceneid = sceneid;
    m.SupportsSiege = siege;
    Put(maps_ / folder / file, m.ToJsonText());
  }
  // A square picture with every byte 200, alpha included. Side 8 gives 8 * 8 * 4 = 256 bytes of
  // pixels before encoding.
  static std::string Png(int side) {
    storage::Image image;
    image.width = image.height = side;
    image.rgba.assign(size_t(side * side * 4), 200);
    auto bytes = storage::EncodePng(image);
    return std::string(bytes.begin(), bytes.end());
  }

  // Runs one frame after the click, so the time read after this call already includes that frame.
  // A failed ASSERT_TRUE leaves only this helper; the calling test goes on.
  void PressPlay() {
    ASSERT_TRUE(ui::SimulatedInput::Click(Screen().PlayButton->gameObject()));
    runtime_.Frame();
  }

  // The random number keeps test processes running side by side out of each other's folders. The
  // initialisers here run before the constructor's body, so root_ and the runtime are ready there.
  // The destructor's body removes the folder first, and only then is runtime_ destroyed.
  fs::path root_ = fs::temp_directory_path() / ("rubble-mapsel-" + std::to_string(std::random_device()()));
  fs::path maps_;
  Runtime runtime_{Options()};
};

// The flag is set beforehand to show that waking clears it. Waking lists the whole catalogue
// without regard to the mode, which is why all three names appear in Demolition; the panel stays
// closed until the screen is opened.
TEST_F(MapSelectionTest, WakingListsTheCatalogueFromItsLastEntryAndSelectsTheFirst) {
  MapSelectionScreen::PlayingOnCustomMap = true;
  OpenMenu();
  EXPECT_FALSE(MapSelectionScreen::PlayingOnCustomMap);
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Flat", "PvP Arena", "Big House"}));
  EXPECT_EQ(Screen().MaplistParent->transform().children().size(), 3u);  // the leftover row went
  EXPECT_EQ(Screen().selectedMap->MapName, "Big House");
  EXPECT_EQ(Screen().SelectedMapNameText->text, "Big House");
  EXPECT_FALSE(Screen().transform().children().front()->gameObject().activeSelf());
}

// The last case asks for custom maps only while custom maps are switched off, so even Flat, which
// fits the mode, is left out.
TEST_F(MapSelectionTest, EachModeListsItsBuiltInMaps) {
  OpenMenu();
  struct Case {
    Gamemode mode;
    bool onlyCustom;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {Gamemode::Demolition, false, {"Big House"}},
      {Gamemode::Siege, false, {"Big House"}},
      {Gamemode::Deathmatch, false, {"PvP Arena"}},
      {Gamemode::Building, false, {"Flat"}},
      {Gamemode::Building, true, {}},
  };
  for (const Case& c : cases) {
    Open(c.mode, false, c.onlyCustom);
    EXPECT_EQ(ShownNames(), c.shown) << int(c.mode);
    EXPECT_TRUE(Screen().transform().children().front()->gameObject().activeSelf());
  }
}

// Calls OnMapSelected directly, also with two maps that are in no list, so the selection must work
// from the map object alone. Their null icons must reach the sprite unchanged.
TEST_F(MapSelectionTest, TheSelectionShowsItsWarningsAndButtons) {
  OpenMenu();
  auto workshop = std::make_shared<Map>("Shared", kFlat, nullptr, true, true, 7);
  auto custom = std::make_shared<Map>("Mine", kFlat, nullptr, true, false, 0);
  struct Case {
    std::shared_ptr<Map> map;
    bool perf, extreme, host, duplicateAndRename, remove;
  };
  // GetMap ignores case, hence the odd spellings. Flat loses the host button through its
  // multiplayer flag. Of the custom maps, "Mine" can be duplicated, renamed and deleted, while
  // "Shared" can only be deleted.
  const Case cases[] = {
      {Screen().GetMap("big house"), true, false, true, false, false},
      {Screen().GetMap("PVP ARENA"), false, true, true, false, false},  // both flags: only the extreme one
      {Screen().GetMap("Flat"), false, false, false, false, false},
      {custom, false, false, true, true, true},
      {workshop, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.map);
    Screen().OnMapSelected(c.map);
    EXPECT_EQ(Screen().selectedMap, c.map);
    EXPECT_EQ(Screen().SelectedMapNameText->text, c.map->MapName);
    EXPECT_EQ(Screen().SelectedMapIcon->sprite, c.map->MapIcon);
    EXPECT_EQ(Screen().PerformanceWarning->activeSelf(), c.perf) << c.map->MapName;
    EXPECT_EQ(Screen().ExtremePerformanceWarning->activeSelf(), c.extreme) << c.map->MapName;
    EXPECT_EQ(Screen().HostServerButton->activeSelf(), c.host) << c.map->MapName;
    EXPECT_EQ(Screen().DuplicateMapButton->activeSelf(), c.duplicateAndRename) << c.map->MapName;
    EXPECT_EQ(Screen().RenameMapButton->activeSelf(), c.duplicateAndRename) << c.map->MapName;
    EXPECT_EQ(Screen().DeleteMapButton->activeSelf(), c.remove) << c.map->MapName;
    EXPECT_FALSE(Screen().PublishButton->activeSelf());
    EXPECT_FALSE(Screen().UpdateButton->activeSelf());
    // The custom-map-only setting follows the selection.
    EXPECT_EQ(SettingRows(), c.map->Custom ? 2u : 1u);
  }
  EXPECT_FALSE(Screen().GetMap("Nowhere"));
  // Unlike GetMap, GetMapIcon compares the case: "big house" matches no built-in map and gets the
  // custom icon.
  EXPECT_EQ(MapSelectionScreen::GetMapIcon("Big House"), Screen().GetMap("Big House")->MapIcon);
  EXPECT_EQ(MapSelectionScreen::GetMapIcon("big house"), Screen().CustomMapIcon);
}

// Each folder holds one kind of good or damaged map. A bad icon costs a map only its picture,
// while an unreadable map file, a bad workshop id or an unknown base scene drops the map and logs
// an error.
TEST_F(MapSelectionTest, CustomMapsAreListedFromTheirFoldersAndBrokenOnesSkipped) {
  PutMap("Fort", "Fort.kzt", kBigHouse, true);
  Put(maps_ / "Fort/icon.png", Png(8));
  PutMap("Крепость", "Крепость.kzt", kFlat);
  Put(maps_ / "Broken/Broken.kzt", "{\"FileName\":");
  PutMap("Bad icon", "Bad icon.kzt", kBigHouse);
  // The PNG signature and the header chunk take 33 bytes, so 40 bytes leave a readable size with
  // no complete picture data after it.
  Put(maps_ / "Bad icon/icon.png", Png(8).substr(0, 40));  // cut short after its header
  PutMap("Huge icon", "Huge icon.kzt", kBigHouse);
  // In a PNG, bytes 16 to 23 are width and height, big-endian; here both become 65536. The length
  // 8 must be given because the literal contains zero bytes, at the first of which the string
  // would otherwise end.
  Put(maps_ / "Huge icon/icon.png", Png(8).replace(16, 8, std::string("\x00\x01\x00\x00\x00\x01\x00\x00", 8)));
  // Another picture format would pass by the size in a PNG header: 4097 pixels wide.
  PutMap("Not a PNG", "Not a PNG.kzt", kBigHouse);
  Put(maps_ / "Not a PNG/icon.png", "P6\n4097 1\n255\n" + std::string(4097 * 3, '\0'));
  PutMap("Shared", "Shared.kzt", kBigHouse);
  Put(maps_ / "Shared/WorkshopData.txt", "2838104715\n");
  PutMap("Bad id", "Bad id.kzt", kBigHouse);
  Put(maps_ / "Bad id/WorkshopData.txt", "not a number");
  PutMap("Fort.kzt2", "Fort.kzt2.kzt", kBigHouse);
  // The name inside the file tries to leave the maps folder; the listing must use the folder's
  // name "Hostile" instead.
  PutMap("Hostile", "Hostile.kzt", kBigHouse, false, "../../victim");
  // No scene is registered under 99, so this map has nothing to be built on.
  PutMap("No base", "No base.kzt", 99);
  PutMap("", "Old.kzt", kBigHouse, false, "Old");  // the older flat layout
  // The capture starts before the menu wakes, so the messages of both the waking and the first
  // opening are in it.
  engine::testing::LogCapture log;
  OpenMenu();
  // Checked before any call to Open: waking alone must already have moved the flat file into its
  // folder.
  EXPECT_TRUE(fs::exists(maps_ / "Old/Old.kzt"));

  Open(Gamemode::Demolition, true, false);
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Big House", "Bad icon", "Fort", "Fort.kzt2", "Hostile",
                                                    "Huge icon", "Not a PNG", "Old", "Shared", "Крепость"}));
  for (const char* skipped : {"Broken/Broken.kzt", "Bad id/Bad id.kzt", "No base/No base.kzt"}) {
    const std::string path = (maps_ / skipped).string();
    bool logged = false;
    // The message must end in a space and the full path. The size test comes first because the
    // subtraction is unsigned and would wrap for a line shorter than that.
    for (const auto& line : log.lines())
      logged |= line.level == LogLevel::Error && line.text.size() > path.size() &&
                line.text.compare(line.text.size() - path.size() - 1, std::string::npos, " " + path) == 0;
    EXPECT_TRUE(logged) << skipped;
  }

  auto fort = Shown("Fort");
  EXPECT_TRUE(fort->Custom);
  EXPECT_EQ(fort->MapSceneId, kBigHouse);
  EXPECT_EQ(fort->MapIcon->width(), 8);
  EXPECT_EQ(Shown("Bad icon")->MapIcon, Screen().CustomMapIcon);
  EXPECT_EQ(Shown("Huge icon")->MapIcon, Screen().CustomMapIcon);
  EXPECT_EQ(Shown("Not a PNG")->MapIcon, Screen().CustomMapIcon);
  // One warning for each of the three unusable icons. The count is taken before the later
  // openings, which read the folders again.
  EXPECT_EQ(log.Count(LogLevel::Warning), 3);
  EXPECT_EQ(Shown("Shared")->PublishedId, 2838104715u);
  EXPECT_EQ(Shown("Hostile")->saveFile->FileName, "Hostile");
  EXPECT_EQ(Shown("Крепость")->MapSceneId, kFlat);

  // Each opening rebuilds the custom rows from disk; Siege lists only maps that support it.
  Open(Gamemode::Siege, true, false);
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Big House", "Fort"}));
  Open(Gamemode::Building, true, true);
  // The ten names listed above without Big House. Building does not filter custom maps by what
  // they support, as Siege does.
  EXPECT_EQ(ShownNames().size(), 9u);
  EXPECT_EQ(Screen().selectedMap->MapName, "Bad icon");
}

// Fort is pressed first and Big House second, so the selection has to change back and the second
// check cannot pass on a stale value.
TEST_F(MapSelectionTest, PressingARowSelectsItsMap) {
  PutMap("Fort", "Fort.kzt", kBigHouse, true);
  OpenMenu();
  Open(Gamemode::Demolition, true, false);
  // The rows of this menu are not laid out: each row's button is pressed by itself.
  for (const char* name : {"Fort", "Big House"}) {
    MapIconSelection* pressed = nullptr;
    for (MapIconSelection* row : Rows())
      if (row->gameObject().activeSelf() && row->mapRef->MapName == name) pressed = row;
    ASSERT_NE(pressed, nullptr) << name;
    pressed->GetComponent<ui::Button>()->onClick();
    EXPECT_EQ(Screen().selectedMap, pressed->mapRef) << name;
  }
}

TEST_F(MapSelectionTest, WithNoCustomMapNothingIsSelectedAndPlayDoesNothing) {
  OpenMenu();
  Open(Gamemode::Building, true, true);
  EXPECT_TRUE(ShownNames().empty());
  EXPECT_FALSE(Screen().selectedMap);
  EXPECT_FALSE(MapSelectionScreen::SelectedMap());
  EXPECT_EQ(Screen().SelectedMapNameText->text, "");
  EXPECT_FALSE(Screen().HostServerButton->activeSelf());
  EXPECT_FALSE(Screen().PlayButton->interactable);
  // Calls the handler directly, past the disabled button, so the handler itself must cope with an
  // empty selection.
  Screen().OnPlayButtonPressed();
  // Two seconds, twice the delay between Play and the loading of a map, so that a start that was
  // merely late would show up.
  runtime_.RunFrames(int(2.f / kFrame));
  EXPECT_FALSE(Networking::instance);
  EXPECT_FALSE(LoadingScreen::IsLoading());
  EXPECT_EQ(SceneManager::GetActiveScene()->buildIndex(), 0);
}

// The leftover map file is there to show that starting a built-in map clears it.
TEST_F(MapSelectionTest, PlayStartsALocalHostAndLoadsTheMapOneSecondLater) {
  MapCreator::CurrentSaveFile = std::make_shared<MapSaveFile>("Left over");
  OpenMenu();
  Open(Gamemode::Demolition, true, false);
  Screen().OnMapSelected(Screen().GetMap("Big House"));
  PressPlay();
  const float pressedAt = Time::time();

  EXPECT_TRUE(LoadingScreen::IsLoading());
  ASSERT_TRUE(Networking::instance);
  net::NetworkManager* manager = net::NetworkManager::current();
  ASSERT_EQ(manager, MainMenu::networkManagerSinglePlayer.get());
  EXPECT_TRUE(manager->IsHost());
  EXPECT_TRUE(Networking::RunningSingleplayer());
  ASSERT_EQ(Players().Count(), 1);
  EXPECT_EQ(Players()[0].Id, manager->LocalClientId());
  EXPECT_FALSE(MapSelectionScreen::PlayingOnCustomMap);
  EXPECT_FALSE(MapCreator::CurrentSaveFile);  // a built-in map has no map file

  // A second press while waiting changes nothing.
  PressPlay();
  // Inactive objects are searched too, so a second Networking object that is switched off would
  // also be found.
  EXPECT_EQ(FindObjectsOfType<Networking>(true).size(), 1u);
  EXPECT_EQ(Players().Count(), 1);

  // With 0.05 s frames this checks elapsed times 0 to 0.95 s, 20 checks in all, and stops at 1.0
  // s. The half frame of margin keeps rounding in the summed time from adding or dropping a turn.
  while (Time::time() - pressedAt < 1.f - kFrame / 2) {
    EXPECT_EQ(SceneManager::GetActiveScene()->buildIndex(), 0) << Time::time() - pressedAt;
    runtime_.Frame();
  }
  runtime_.RunFrames(2);
  EXPECT_EQ(SceneManager::GetActiveScene()->buildIndex(), kBigHouse);
  EXPECT_FALSE(LoadingScreen::IsLoading());
  // The networking object and its one player must outlive the change of scene, since the match
  // goes on with them.
  ASSERT_TRUE(Networking::instance);
  EXPECT_EQ(Players().Count(), 1);
  EXPECT_EQ(MapSelectionScreen::SelectedMap()->MapName, "Big House");
}

// The current map file must be the very object held by the listed map, not a second reading from
// disk, and it must be set at the press, before the scene loads. The scene is the one named by
// sceneid in the file, here Flat.
TEST_F(MapSelectionTest, PlayOnACustomMapMakesItsFileCurrent) {
  PutMap("Fort", "Fort.kzt", kFlat);
  OpenMenu();
  Open(Gamemode::Demolition, true, false);
  auto fort = Shown("Fort");
  Screen().OnMapSelected(fort);
  PressPlay();
  EXPECT_TRUE(MapSelectionScreen::PlayingOnCustomMap);
  EXPECT_EQ(MapCreator::CurrentSaveFile, fort->saveFile);
  runtime_.RunFrames(int(1.f / kFrame) + 2);
  EXPECT_EQ(SceneManager::GetActiveScene()->buildIndex(), kFlat);
}

// Normally Play on a built-in map clears the current map file. With MapFirstCreated set the
// built-in map serves as the base of the new one: the same file object stays current and its
// sceneid becomes 3.
TEST_F(MapSelectionTest, PlayRightAfterCreatingAMapKeepsTheNewFileWithTheChosenBase) {
  OpenMenu();
  auto created = std::make_shared<MapSaveFile>("New map");
  MapCreator::CurrentSaveFile = created;
  MapCreator::MapFirstCreated = true;
  Open(Gamemode::Building, false, false);
  Screen().OnMapSelected(Screen().GetMap("Flat"));
  PressPlay();
  EXPECT_EQ(MapCreator::CurrentSaveFile, created);
  EXPECT_EQ(created->sceneid, kFlat);
}

}  // namespace
