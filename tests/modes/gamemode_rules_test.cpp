// The game-mode manager on one peer: the rule answers of every mode through
// the seam tables while a manager lives (and the defaults once it is gone),
// the water level, the vehicle limit, spawn points, mode-specific objects,
// the Siege title line and the match's analytics events.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/game_seams.h"
#include "content/maps/map_scene.h"
#include "modes/gamemode_manager.h"
#include "modes/gamemode_object.h"
#include "modes/mode_seams.h"
#include "modes/modes_install.h"
#include "netgame/lobby_settings.h"
#include "netgame/match_setting_names.h"
#include "platform/core/random.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/services/analytics.h"
#include "platform/storage/data_folder.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/text.h"
#include "shell/language_manager.h"
#include "world/map.h"
#include "world/map_creator.h"
#include "world/map_selection_screen.h"
#include "world/world_seams.h"

using namespace engine;

namespace {

// Must not be 0, the menu scene, where the manager shows no Siege title. The next index up is used
// for a scene without a manager.
constexpr int kScene = 5;

SceneObject* Tagged(const std::string& tag, Vec3 position, SceneObject* parent = nullptr) {
  SceneObject* o = SceneObject::Create(tag, parent);
  o->SetTag(tag);
  o->transform().SetPosition(position);
  return o;
}

// One peer with a game scene of its own: the manager and what a case adds.
class RulesTest : public ::testing::Test {
 protected:
  // All of these are static and outlive a test, so each case starts from known values. The seams
  // are installed last, with the runtime member already constructed.
  RulesTest() {
    MapSelectionScreen::PlayingOnCustomMap = false;
    MapCreator::CurrentSaveFile = nullptr;
    LobbySettings::settinsGlobal = nullptr;
    LanguageManager::Language = 0;
    InstallModesSeams();
  }
  ~RulesTest() override {
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
    MapSelectionScreen::PlayingOnCustomMap = false;
    MapCreator::CurrentSaveFile = nullptr;
    LobbySettings::settinsGlobal = nullptr;
    LanguageManager::Language = 0;
    GamemodeManager::VehiclieLimit = 0;
    // The analytics case installs a sink that refers to a local vector, so it must not stay
    // behind.
    services::Analytics::SetSink({});
  }

  // Builds the scene in `mode` with the manager and `extra`.
  void Load(Gamemode mode, const std::function<void()>& extra = {}, bool levelBots = true) {
    // The mode is set before the scene loads, so the manager already wakes in it. The cases call
    // Load several times in one test, and each call replaces the scene and its manager. No frame
    // is run here, so what a case reads straight afterwards was done while loading.
    GamemodeManager::CurrentGamemode = mode;
    SceneManager::Register(kScene, "Rules", [extra, levelBots] {
      content::maps::BuildGamemodeManager(false, false, levelBots);
      if (extra) extra();
    });
    runtime.LoadSceneNow(kScene);
  }
  // Fetch it again after each Load, since the instance belongs to the loaded scene.
  static GamemodeManager& Manager() { return *GamemodeManager::instance; }
  // The match settings in force with the vehicle limit's choice.
  static void VehicleOption(int32_t choice) {
    // The list holds this one row, so other settings count as absent.
    LobbySetting row;
    row.SettingName = std::string(MatchSettingNames::kVehicleSpawnLimit);
    row.Choice = choice;
    LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>(LobbySettingList{row});
  }

  Runtime runtime;
};

struct RuleCase {
  Gamemode mode;
  // What the case sets: two flags on the manager, and the level's bot flag, which goes in through
  // the builder.
  bool pvpEnabled, levelBots, forceAi;
  // The answers expected from the seams for respawning, health regeneration, damage between
  // players and bots.
  bool respawn, regen, pvp, ai;
};

TEST_F(RulesTest, EachModeAnswersTheRulesThroughTheSeamsWhileItsManagerLives) {
  // In Demolition bots need both the level's flag and the forced one, while Siege has them with
  // both off. PvP follows its flag in Demolition and Deathmatch, but Siege and Building refuse it
  // even when the flag is set. Siege and Deathmatch allow no respawn.
  const RuleCase cases[] = {
      {Gamemode::Demolition, true, true, true, true, true, true, true},
      {Gamemode::Demolition, false, true, false, true, true, false, false},
      {Gamemode::Demolition, true, false, true, true, true, true, false},
      {Gamemode::Siege, true, false, false, false, false, false, true},
      {Gamemode::Siege, false, true, true, false, false, false, true},
      {Gamemode::Building, true, true, true, true, false, false, true},
      {Gamemode::Building, true, true, false, true, false, false, false},
      {Gamemode::Deathmatch, true, true, true, false, true, true, true},
      {Gamemode::Deathmatch, false, false, true, false, true, false, false},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(Str(GamemodeName(c.mode), " pvp ", c.pvpEnabled, " level bots ", c.levelBots, " force ", c.forceAi));
    Load(c.mode, {}, c.levelBots);
    // Set after the scene is up, so the seams have to work out their answers when asked and not
    // keep what held at load.
    Manager().PvpEnabled = c.pvpEnabled;
    Manager().ForceAiEnabled = c.forceAi;
    GameSeams& rules = Seams();
    EXPECT_EQ(rules.respawnEnabled(), c.respawn);
    EXPECT_EQ(rules.healthRegenEnabled(), c.regen);
    EXPECT_EQ(rules.healthRegenTime(), 5.f);
    EXPECT_EQ(rules.pvpAllowed(), c.pvp);
    EXPECT_EQ(rules.aiEnabled(), c.ai);
    // The host's refusal of a client's damage on another player follows the same rule.
    EXPECT_EQ(WorldSeams::Get().pvpAllowed(), c.pvp);
  }
}

TEST_F(RulesTest, TheLevelSettingsBotFlagWinsOverTheBuildersOnceItAnswers) {
  Load(Gamemode::Deathmatch, {}, false);
  EXPECT_FALSE(Seams().aiEnabled());
  // The builder said no bots, and this answer overrides it at once, without loading the scene
  // again. It does not override ForceAiEnabled, which still turns bots off below.
  ModeSeams::Get().levelAiEnabled.Install([] { return true; });
  EXPECT_TRUE(Seams().aiEnabled());
  Manager().ForceAiEnabled = false;
  EXPECT_FALSE(Seams().aiEnabled());
}

TEST_F(RulesTest, WithTheManagerGoneTheSeamsAnswerTheirDefaultsAgain) {
  Load(Gamemode::Siege);
  ASSERT_FALSE(Seams().respawnEnabled());
  // With no manager in this scene, nothing fills the seams after the old one goes.
  SceneManager::Register(kScene + 1, "Empty", [] {});
  runtime.LoadSceneNow(kScene + 1);
  runtime.RunFrames(1);
  GameSeams& rules = Seams();
  EXPECT_FALSE(rules.respawnEnabled.installed());
  EXPECT_TRUE(rules.respawnEnabled());
  EXPECT_TRUE(rules.pvpAllowed());
  EXPECT_FALSE(rules.aiEnabled());
  // lowest() is the most negative float, so no height lies below this water. min() would be a tiny
  // positive number and put the ground at zero under water.
  EXPECT_EQ(rules.getWaterLevel(), std::numeric_limits<float>::lowest());
  // A new scene's manager fills them again.
  Load(Gamemode::Siege);
  EXPECT_FALSE(Seams().respawnEnabled());
}

TEST_F(RulesTest, TheWaterLevelIsTheWaterObjectsHeightOrTheLowestFloat) {
  // The three coordinates differ, so taking the wrong one would show.
  Load(Gamemode::Demolition, [] { Tagged("Water", Vec3(3.f, -1.25f, 7.f)); });
  EXPECT_EQ(Seams().getWaterLevel(), -1.25f);
  // The same mode without water: the level found in the previous scene must not stay.
  Load(Gamemode::Demolition);
  EXPECT_EQ(Seams().getWaterLevel(), std::numeric_limits<float>::lowest());
}

TEST_F(RulesTest, TheVehicleLimitFollowsTheMatchSettingAndKeepsItWhenTheSettingIsUnusable) {
  Load(Gamemode::Demolition);
  // Pairs of option and limit. The last option allows INT_MAX vehicles, which in practice is no
  // limit.
  const std::pair<int32_t, int> options[] = {{0, 0}, {1, 2}, {2, 5}, {3, 10}, {4, INT_MAX}};
  for (const auto& [option, limit] : options) {
    VehicleOption(option);
    Seams().updateVehicleLimit();
    EXPECT_EQ(GamemodeManager::VehiclieLimit, limit) << "option " << option;
  }
  VehicleOption(3);
  Seams().updateVehicleLimit();
  // One past the last option. The limit of 10 from option 3 has to survive it.
  VehicleOption(5);
  Seams().updateVehicleLimit();
  EXPECT_EQ(GamemodeManager::VehiclieLimit, 10);

  engine::testing::LogCapture log;
  // A list that exists but is empty, unlike the null of the fixture: the setting is looked for,
  // not found, and reported as an error.
  LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>();
  Seams().updateVehicleLimit();
  EXPECT_TRUE(log.Contains(LogLevel::Error, "setting not working"));
  EXPECT_EQ(GamemodeManager::VehiclieLimit, 10);
}

TEST_F(RulesTest, TheManagerTakesTheVehicleLimitAsItWakes) {
  // Set before Load and with no call to updateVehicleLimit, so the 2 can only come from the
  // manager waking up.
  VehicleOption(1);
  Load(Gamemode::Demolition);
  EXPECT_EQ(GamemodeManager::VehiclieLimit, 2);
}

// The scene of the spawn-point cases: two "Spawnpoint"s, two "SiegeSpawnpoint"s
// loose and two under the defended supply.
const Vec3 kSpawn[] = {{1.f, 0.f, 0.f}, {2.f, 0.f, 0.f}};
const Vec3 kSiegeLoose[] = {{0.f, 0.f, 10.f}, {0.f, 0.f, 11.f}};
// Children of the supply object; being under it is all that sets them apart from the loose ones,
// since the tag is the same.
const Vec3 kSiegeBySupply[] = {{5.f, 1.f, 5.f}, {6.f, 1.f, 5.f}};
const Vec3 kSaved[] = {{-3.f, 2.f, -3.f}, {-4.f, 2.f, -4.f}};

// Holds every kind of candidate at once, so a case fails if a point of the wrong kind is drawn.
// Saved points are not objects and come from the map record.
void SpawnScene() {
  for (Vec3 p : kSpawn) Tagged("Spawnpoint", p);
  for (Vec3 p : kSiegeLoose) Tagged("SiegeSpawnpoint", p);
  SceneObject* supply = SceneObject::Create("Supplies");
  for (Vec3 p : kSiegeBySupply) Tagged("SiegeSpawnpoint", p, supply);
}

struct SpawnCase {
  const char* name;
  Gamemode mode;
  bool custom;
  // The custom map's record: none, or one with or without saved points.
  enum { NoRecord, EmptyRecord, SavedPoints } record;
  // Whether the seam names a defended supply. The Deathmatch case sets it as well, to show that
  // the supply matters in Siege alone.
  bool mainSupply;
  std::vector<Vec3> expected;
};

TEST_F(RulesTest, SpawnPointsComeFromTheMapRecordTheModesObjectsOrTheDefendedSupply) {
  const auto v = [](const Vec3(&a)[2]) { return std::vector<Vec3>(std::begin(a), std::end(a)); };
  // Saved points win over everything, even over a Siege supply. A custom map without them falls
  // back to the plain spawn points, in Siege too. On a built-in map Siege uses its own points, all
  // four without a supply and the two under it with one.
  const SpawnCase cases[] = {
      {"built-in Demolition", Gamemode::Demolition, false, SpawnCase::NoRecord, false, v(kSpawn)},
      {"built-in Deathmatch", Gamemode::Deathmatch, false, SpawnCase::NoRecord, true, v(kSpawn)},
      {"built-in Siege without supply",
       Gamemode::Siege,
       false,
       SpawnCase::NoRecord,
       false,
       {kSiegeLoose[0], kSiegeLoose[1], kSiegeBySupply[0], kSiegeBySupply[1]}},
      {"built-in Siege with supply", Gamemode::Siege, false, SpawnCase::NoRecord, true, v(kSiegeBySupply)},
      {"custom with saved points", Gamemode::Building, true, SpawnCase::SavedPoints, false, v(kSaved)},
      {"custom Siege with saved points", Gamemode::Siege, true, SpawnCase::SavedPoints, true, v(kSaved)},
      {"custom with an empty list", Gamemode::Siege, true, SpawnCase::EmptyRecord, true, v(kSpawn)},
      {"custom without a record", Gamemode::Demolition, true, SpawnCase::NoRecord, false, v(kSpawn)},
  };
  for (const SpawnCase& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.mode, SpawnScene);
    MapSelectionScreen::PlayingOnCustomMap = c.custom;
    MapCreator::CurrentSaveFile = nullptr;
    if (c.record != SpawnCase::NoRecord) {
      MapCreator::CurrentSaveFile = std::make_shared<MapSaveFile>();
      if (c.record == SpawnCase::SavedPoints)
        for (Vec3 p : kSaved) MapCreator::CurrentSaveFile->spawnPoints.push_back(Vector3D(p));
    }
    ModeSeams& seams = ModeSeams::Get();
    // A seam keeps its handler from one pass to the next, so the supply of an earlier case has to
    // be taken out first.
    seams.siegeMainSupplies.Uninstall();
    // The supply is looked up by name when asked for, so the handler holds no pointer into a scene
    // that may be replaced.
    if (c.mainSupply) seams.siegeMainSupplies.Install([] { return SceneObject::Find("Supplies"); });

    // Every candidate comes up, and nothing else, in the order the seeded source draws them.
    Random::InitState(17);
    // Points are stored as three floats because a set needs an ordering, which the vector type
    // does not offer.
    std::set<std::vector<float>> seen;
    std::vector<Vec3> drawn;
    // With four candidates, 64 even draws would miss one about four times in a hundred million.
    // The fixed seed also makes the outcome the same on each run.
    for (int i = 0; i < 64; ++i) {
      const Vec3 p = Seams().getSpawnPoint();
      drawn.push_back(p);
      seen.insert({p.x, p.y, p.z});
    }
    std::set<std::vector<float>> expected;
    for (Vec3 p : c.expected) expected.insert({p.x, p.y, p.z});
    EXPECT_EQ(seen, expected);
    // Starting again from the same seed must give the same points in the same order. That holds as
    // long as nothing else draws from this source between the calls.
    Random::InitState(17);
    for (const Vec3& p : drawn) EXPECT_EQ(Seams().getSpawnPoint(), p);
  }
}

TEST_F(RulesTest, WithNoSpawnCandidateThePlayerSpawnsAtTheOrigin) {
  // The scene has a plain spawn point but none for Siege, so on a built-in map there is no
  // candidate. Once the map counts as custom, the same point is accepted.
  Load(Gamemode::Siege, [] { Tagged("Spawnpoint", Vec3(4.f)); });
  EXPECT_EQ(Seams().getSpawnPoint(), Vec3(0.f));
  MapSelectionScreen::PlayingOnCustomMap = true;
  EXPECT_EQ(Seams().getSpawnPoint(), Vec3(4.f));
}

TEST_F(RulesTest, ModeObjectsAllStayInBuildingAndElsewhereOnlyTheModesOwn) {
  const Gamemode modes[] = {Gamemode::Demolition, Gamemode::Siege, Gamemode::Building, Gamemode::Deathmatch};
  for (Gamemode current : modes) {
    SCOPED_TRACE(GamemodeName(current));
    Load(current, [&] {
      // The mode is assigned after AddComponent returns, so an object must not decide whether to
      // stay while the component is being added. Its name is the mode's name, by which the check
      // below finds it.
      for (Gamemode own : modes)
        SceneObject::Create(std::string(GamemodeName(own)))->AddComponent<GamemodeObject>()->gamemode = own;
    });
    // Four modes against four objects make 16 checks, seven of which expect the object to be
    // there: all four in Building and one in each other mode.
    for (Gamemode own : modes)
      EXPECT_EQ(SceneObject::Find(GamemodeName(own)) != nullptr, current == Gamemode::Building || own == current)
          << GamemodeName(own);
  }
}

// The title line on a HUD text of the test's own.
class SiegeTitleTest : public RulesTest {
 protected:
  void LoadWithHud(Gamemode mode) {
    Load(mode, [] { SceneObject::Create("SiegeText")->AddComponent<ui::Text>(); });
    // Puts the test's own text in place of the game's HUD. The text is looked up by name on each
    // call, so the handler still works after another scene is loaded.
    ModeSeams::Get().siegeHud.Uninstall();
    ModeSeams::Get().siegeHud.Install([] {
      SiegeHud hud;
      if (SceneObject* o = SceneObject::Find("SiegeText")) hud.title = o->GetComponent<ui::Text>();
      return hud;
    });
  }
  // Needs a loaded scene with a "SiegeText" object, as the result of Find is used unchecked.
  static std::string Shown() { return SceneObject::Find("SiegeText")->GetComponent<ui::Text>()->text; }
};

TEST_F(SiegeTitleTest, TheTitleIsLocalizedAndUpperCasedCyrillicIncluded) {
  LoadWithHud(Gamemode::Siege);
  GamemodeManager::SiegeSetTitle("Protect the supplies");
  EXPECT_EQ(Shown(), "PROTECT THE SUPPLIES");
  // Language 1 is Russian. Its letters take two bytes each in UTF-8, so upper-casing byte by byte
  // would leave them small.
  LanguageManager::Language = 1;
  GamemodeManager::SiegeSetTitle("Protect the supplies");
  EXPECT_EQ(Shown(), "ЗАЩИТИТЕ ПРИПАСЫ");
  GamemodeManager::SiegeSetTitle("");
  EXPECT_EQ(Shown(), "");
}

TEST_F(SiegeTitleTest, OutsideSiegeAndInTheMenuSceneNoTitleIsShown) {
  LoadWithHud(Gamemode::Demolition);
  GamemodeManager::SiegeSetTitle("Protect the supplies");
  EXPECT_EQ(Shown(), "");
  // The mode is now right for a title, which leaves the scene index 0 as the one reason to show
  // none. The menu gets a manager and a text of its own, so a missing object cannot be that
  // reason.
  GamemodeManager::CurrentGamemode = Gamemode::Siege;
  SceneManager::Register(0, "Menu", [] {
    content::maps::BuildGamemodeManager(false, false, false);
    SceneObject::Create("SiegeText")->AddComponent<ui::Text>();
  });
  runtime.LoadSceneNow(0);
  GamemodeManager::SiegeSetTitle("Protect the supplies");
  EXPECT_EQ(Shown(), "");
}

TEST_F(RulesTest, TheFirstFrameTellsAnalyticsTheMapAndTheMode) {
  struct Case {
    bool custom;
    Gamemode mode;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {false, Gamemode::Siege, {"Playing on map Big House", "Playing on gamemode Siege"}},
      {true, Gamemode::Building, {"Playing on custom map", "Playing on gamemode Building"}},
  };
  // The map screen keeps its maps in the data folder.
  storage::DataFolder::Set(std::filesystem::temp_directory_path() / Str("rubble-modes-", ::getpid()));
  // The selection outlives the screen, as when the menu scene is gone.
  const auto select = [](std::shared_ptr<Map> map) {
    SceneObject* screen = SceneObject::Create("MapScreen");
    screen->AddComponent<MapSelectionScreen>()->OnMapSelected(map);
    Destroy(screen);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GamemodeName(c.mode));
    std::vector<std::string> events;
    // Installed before Load, so an event sent while the scene loads would be caught by the check
    // that none has come yet.
    services::Analytics::SetSink(
        [&](std::string_view name, const services::Analytics::Parameters&) { events.emplace_back(name); });
    Load(c.mode);
    // A built-in map is reported by its name, while "My Fort" appears in no expected event: a
    // custom map is reported as custom and nothing more.
    select(std::make_shared<Map>(c.custom ? "My Fort" : "Big House", 1, nullptr, c.custom, false, 0));
    MapSelectionScreen::PlayingOnCustomMap = c.custom;
    EXPECT_TRUE(events.empty());
    // Three frames and still two events, the map first and then the mode: they are sent once and
    // not on each frame.
    runtime.RunFrames(3);
    EXPECT_EQ(events, c.events);
  }
  // The selection would otherwise outlive this test, as it does the screen.
  select(nullptr);
}

}  // namespace
