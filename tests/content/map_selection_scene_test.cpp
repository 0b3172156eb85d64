// From the main menu through a mode and a map into the map scene, as a
// player clicks through the game's own scene 0.
#include <gtest/gtest.h>

#include <random>

#include "actors/ui_buttons.h"
#include "common/game_seams.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "modes/gamemode_manager.h"
#include "netgame/networking.h"
#include "platform/anim/animator.h"
#include "platform/render/camera.h"
#include "platform/scene/runtime.h"
#include "platform/storage/data_folder.h"
#include "platform/ui/canvas.h"
#include "platform/ui/input_field.h"
#include "platform/ui/simulated_input.h"
#include "platform/ui/text.h"
#include "shell/loading_screen.h"
#include "world/building.h"
#include "world/map_creator.h"
#include "world/map_selection_screen.h"
#include "world/map_storage.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Walks the menu scene by simulated clicks and checks what each click leaves active, selected or
// loaded. The fixture points storage at a temporary folder, installs the content, loads scene 0
// and steps it once. Tests look objects up by path and press them through a helper that runs a
// frame after each press. The frame time is fixed at a thirtieth of a second, so a number of
// frames stands for a known time.
constexpr float kFrame = 1.f / 30.f;

class MapSelectionScene : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the runtime already exists when content is
  // installed. The data folder is set first, so that storage points at the test's own folder
  // before the content and the scene are set up.
  MapSelectionScene() {
    storage::DataFolder::Set(root_);
    content::Install();
    runtime_.LoadSceneNow(0);
    runtime_.Frame();
  }
  ~MapSelectionScene() override { fs::remove_all(root_); }

  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = kFrame;
    return o;
  }
  // "Root/child/...": the first object of that name, then the path below it.
  static SceneObject* At(std::string_view path) {
    // For "MainButtons/Play" the slash is at index 11, giving the root "MainButtons" and the child
    // path "Play". Without a slash the whole string is the root name, since a substr length of
    // npos runs to the end.
    const size_t slash = path.find('/');
    SceneObject* o = SceneObject::Find(path.substr(0, slash), true);
    if (!o || slash == std::string_view::npos) return o;
    Transform* t = o->transform().Find(path.substr(slash + 1));
    // A missing root and a missing child both give null. Click reports that with the path, while
    // ScreenShown and Selected use the result directly and so need their paths to exist.
    return t ? &t->gameObject() : nullptr;
  }
  // A failed ASSERT leaves only this function: the test is marked as failed, but the calling test
  // goes on with its next line.
  void Click(const std::string& path) {
    SceneObject* o = At(path);
    ASSERT_NE(o, nullptr) << path;
    ASSERT_TRUE(o->activeInHierarchy()) << path;
    // A group just shown is laid out before its buttons are aimed at.
    ui::Canvas::ForceUpdateCanvases();
    ASSERT_TRUE(ui::SimulatedInput::Click(*o)) << path;
    runtime_.Frame();
  }
  static bool ScreenShown() { return At("MapSelectionScreen/Panel")->activeInHierarchy(); }
  static std::string Selected() {
    return At("MapSelectionScreen/Panel/SelectedMap/SelectedMapName")->GetComponent<ui::Text>()->text;
  }

  fs::path root_ = fs::temp_directory_path() / ("rubble-mapscene-" + std::to_string(std::random_device()()));
  Runtime runtime_{Options()};
};

TEST_F(MapSelectionScene, EachModeButtonOpensTheScreenOnItsMap) {
  struct Case {
    const char* group;
    const char* button;
    const char* map;
  };
  const Case cases[] = {
      {"GamemodeSelectionButtons", "GamemodeSelectionButtons/Demolition", "Big House"},
      {"GamemodeSelectionButtons", "GamemodeSelectionButtons/Siege", "Big House"},
      {"GamemodeSelectionButtons", "GamemodeSelectionButtons/Deathmatch", "PvP Arena"},
      // Through the create window, with a name for the new map.
      {"BuildingModeSelection", "BuildingModeSelection/CreateNewMap", "Flat"},
  };
  // Each round has to end where it began, on the main buttons, because the next one starts by
  // clicking Play there. The building case goes one menu deeper, so it needs one more click on the
  // way in and one more Back on the way out.
  for (const Case& c : cases) {
    Click("MainButtons/Play");
    // The group is wrapped in a std::string because comparing two const char pointers would
    // compare addresses, not text.
    if (std::string(c.group) == "BuildingModeSelection") Click("GamemodeSelectionButtons/Building");
    Click(c.button);
    if (std::string(c.group) == "BuildingModeSelection") {
      At("MapCreator/CreateMapWindow/Window/MapName")->GetComponent<ui::InputField>()->SetText("Fort");
      Click("MapCreator/CreateMapWindow/Window/Confirm");
    }
    EXPECT_TRUE(ScreenShown()) << c.button;
    EXPECT_EQ(Selected(), c.map) << c.button;
    EXPECT_FALSE(At("Main Menu/Title")->activeSelf());
    Click("MapSelectionScreen/Panel/Back");
    EXPECT_FALSE(ScreenShown());
    EXPECT_TRUE(At("Main Menu/Title")->activeSelf());
    Click(std::string(c.group) == "BuildingModeSelection" ? "BuildingModeSelection/Back"
                                                          : "GamemodeSelectionButtons/Back");
    if (std::string(c.group) == "BuildingModeSelection") Click("GamemodeSelectionButtons/Back");
  }
}

TEST_F(MapSelectionScene, EverySelectionReplaysThePanelsPulse) {
  Click("MainButtons/Play");
  Click("GamemodeSelectionButtons/Demolition");
  SceneObject* card = At("MapSelectionScreen/Panel/SelectedMap");
  auto* pulse = card->GetComponent<anim::Animator>();
  ASSERT_NE(pulse, nullptr);
  // Twenty frames are about 0.67 seconds, by which time the card must be in Rest at unit scale.
  // Without this settled start, the later checks could not tell a new pulse from an older one.
  runtime_.RunFrames(20);
  EXPECT_EQ(pulse->CurrentState().name, "Rest");
  EXPECT_EQ(card->transform().localScale(), Vec3(1.f));

  std::vector<SceneObject*> rows;
  for (Transform* row : At("MapSelectionScreen/Panel/Maps/Viewport/Content")->transform().children())
    if (row->gameObject().activeInHierarchy()) rows.push_back(&row->gameObject());
  ASSERT_FALSE(rows.empty());
  // The last row is clicked twice on purpose. Its second click selects the same map again, only
  // three frames after the first, so it shows that a repeated selection restarts a pulse that is
  // still running.
  for (SceneObject* row : {rows.front(), rows.back(), rows.back()}) {
    ui::Canvas::ForceUpdateCanvases();
    ASSERT_TRUE(ui::SimulatedInput::Click(*row));
    runtime_.Frame();
    EXPECT_EQ(pulse->CurrentState().name, "Pulse");
    EXPECT_FLOAT_EQ(pulse->CurrentState().normalizedTime, 0.f) << "from its start, also mid-pulse";
    runtime_.RunFrames(2);
    EXPECT_GT(card->transform().localScale().x, 1.01f);
  }
  runtime_.RunFrames(20);
  EXPECT_EQ(card->transform().localScale(), Vec3(1.f));
}

TEST_F(MapSelectionScene, PlayLeadsFromTheMenuIntoTheMapScene) {
  Click("MainButtons/Play");
  Click("GamemodeSelectionButtons/Deathmatch");
  ASSERT_EQ(Selected(), "PvP Arena");
  Click("MapSelectionScreen/Panel/Play");
  EXPECT_TRUE(LoadingScreen::IsLoading());
  EXPECT_NE(FindObjectOfType<Networking>(true), nullptr);
  // Runs just over one second of frames. The cast drops any fraction, so a quotient a hair under
  // 30 becomes 29, and the two added frames still bring the total to 31.
  runtime_.RunFrames(int(1.f / kFrame) + 2);
  EXPECT_EQ(SceneManager::GetActiveScene()->buildIndex(), content::kPvpArenaScene);
  EXPECT_FALSE(LoadingScreen::IsLoading());
  // Deathmatch opens with the player dead in the weapon picker, seen from where
  // his eyes were; the map's icon camera stays off.
  ASSERT_NE(render::Camera::main(), nullptr);
  EXPECT_EQ(render::Camera::main()->gameObject().name, "DeathCam");
  EXPECT_TRUE(UiButtons::instance->DeathmatchWeaponSelectionOpened());
  EXPECT_FALSE(At("ScreenshotCamera")->GetComponent<render::Camera>()->enabled());
  // The selection is read after the map scene has replaced scene 0, so it must outlast the screen
  // it was made on.
  EXPECT_EQ(MapSelectionScreen::SelectedMap()->MapName, "PvP Arena");
  EXPECT_EQ(GamemodeManager::CurrentGamemode, Gamemode::Deathmatch);
}

TEST_F(MapSelectionScene, ANewMapIsNamedPlayedOnItsBaseMapAndSavedWithItsBlocks) {
  Click("MainButtons/Play");
  Click("GamemodeSelectionButtons/Building");
  Click("BuildingModeSelection/CreateNewMap");
  ASSERT_TRUE(At("MapCreator/CreateMapWindow")->activeInHierarchy());
  EXPECT_FALSE(At("Main Menu/Title")->activeSelf());
  // Both pointers are fetched once and used again after the window has been cancelled and
  // reopened, which relies on the window being hidden and not destroyed.
  auto* name = At("MapCreator/CreateMapWindow/Window/MapName")->GetComponent<ui::InputField>();
  const ui::Text* error = At("MapCreator/CreateMapWindow/Window/ErrorMsg")->GetComponent<ui::Text>();
  // Cancel leads back to the building buttons.
  Click("MapCreator/CreateMapWindow/Window/Cancel");
  EXPECT_TRUE(At("Main Menu/Title")->activeSelf());
  EXPECT_TRUE(At("BuildingModeSelection")->activeInHierarchy());
  EXPECT_FALSE(At("MapCreator/CreateMapWindow")->activeInHierarchy());

  Click("BuildingModeSelection/CreateNewMap");
  // This name is both too short and has a forbidden symbol. The expected message is the one about
  // length, so that check must come first; "Fort?" below is long enough to reach the symbol check.
  name->SetText("a?");
  Click("MapCreator/CreateMapWindow/Window/Confirm");
  EXPECT_EQ(error->text, "The name is too short!");
  name->SetText("Fort?");
  Click("MapCreator/CreateMapWindow/Window/Confirm");
  EXPECT_EQ(error->text, "Name contains invalid symbols!");
  name->SetText("Fort");
  Click("MapCreator/CreateMapWindow/Window/Confirm");
  EXPECT_FALSE(At("MapCreator/CreateMapWindow")->activeInHierarchy());
  ASSERT_TRUE(ScreenShown());
  EXPECT_EQ(Selected(), "Flat");
  // Holding the pointer lets the test check after the scene change that the map scene works on
  // this very object, not on an equal copy.
  const std::shared_ptr<MapSaveFile> created = MapCreator::CurrentSaveFile;
  ASSERT_TRUE(created);
  // Confirming a name creates the save file in memory only; the map's folder must not exist before
  // SaveMap is called.
  EXPECT_FALSE(fs::exists(MapStorage::Folder() / "Fort"));

  Click("MapSelectionScreen/Panel/Play");
  runtime_.RunFrames(int(1.f / kFrame) + 2);
  ASSERT_EQ(SceneManager::GetActiveScene()->buildIndex(), content::kFlatScene);
  EXPECT_EQ(MapCreator::CurrentSaveFile, created);
  EXPECT_EQ(created->sceneid, content::kFlatScene);
  ASSERT_TRUE(Building::instance);
  SceneObject* block = SceneObject::Create("Block");
  const MapBlockSave record(0, 1, Vec3(2.f, 0.5f, -3.f), Vec3(0.f, 90.f, 0.f), Vec3(1.f));
  Building::instance->RegisterBlock(*block, record);
  MapCreator::SaveMap();
  // The map's name is used twice in the path, for its folder and for the file inside it. Reading
  // the file back from disk proves that the block record survives being written, not just that it
  // was registered.
  const std::optional<MapSaveFile> saved = MapStorage::Read(MapStorage::Folder() / "Fort" / "Fort.kzt");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->FileName, "Fort");
  EXPECT_EQ(saved->sceneid, content::kFlatScene);
  EXPECT_EQ(saved->blockSaves, std::vector<MapBlockSave>{record});
}

}  // namespace
