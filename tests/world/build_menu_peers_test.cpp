// The build menu between peers, with its panel: a map file's records
// checked one by one as the map loads, the map's lighting on every peer, a
// custom map rebuilt once everywhere, the host's lighting sliders, paint,
// remove and undo from the host and from clients, and the bots' navigation
// mesh baked after loading only where bots need it.
#include <cmath>
#include <limits>
#include <vector>

#include "block_test_peers.h"
#include "common/layers.h"
#include "content/build_menu_panel.h"
#include "platform/nav/nav_surface.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/testing/log_capture.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/slider.h"

using namespace world_test;
using namespace block_test;

namespace {

constexpr Vec3 kMapHouse{20.f, 1.f, 0.f};

// The block scene with a structure of the map's own (not a block) and the menu's panel on a canvas.
void BuildPanelScene() {
  BuildBlockScene();
  SceneObject* house = SceneObject::Create("MapHouse");
  house->transform().SetPosition(kMapHouse);
  // AddPlates gives it the structure tag that MapHouse searches by. It is never passed to
  // RegisterBlock, so mapBlocks holds no entry for it.
  AddPlates(*house, "MapHouse");
  SceneObject* canvas = engine::ui::DefaultControls::CreateCanvas("GameCanvas", 0, Vec2(1280.f, 720.f));
  content::BuildBuildMenuPanel(*canvas);
}

class MenuPeersTest : public BlocksTest {
 protected:
  // The row builders must be in place before the scene loads, because the menu makes its rows when
  // it wakes.
  void Prepare(int) override { content::InstallBuildMenuRows(); }
  void StartWithPanel(int peers) { Start(peers, Gamemode::Building, -1, BuildPanelScene); }

  // Points peer `peer`'s crosshair at the block with that id and recorded position (or at `object`).
  void LookAt(int peer, int32_t id, Vec3 pos) {
    // The lookup runs on the peer itself, since each peer has its own object for the same block.
    // Id and position together identify a block; several blocks share an id.
    group->Run(peer, [&] { Tool().LookingAt = Tool().FindBlock(id, pos); });
  }
  void LookAtTheMapHouse(int peer) {
    group->Run(peer, [&] { Tool().LookingAt = MapHouse(); });
  }
  // Registered structures carry their Id in their name.
  static SceneObject* MapHouse() {
    // The comparison is a prefix match, because the full name changes on registration. Returns
    // null once the house is gone.
    for (SceneObject* s : SceneObject::FindGameObjectsWithTag(DestructionManager::kStructureTag))
      if (s->name.rfind("MapHouse", 0) == 0) return s;
    return nullptr;
  }
  // Counts entries whose block still exists rather than the registry's size, so a removed block
  // that leaves its entry behind doesn't count. Inside this class the name hides the catalogue
  // function Blocks.
  std::vector<size_t> Blocks() {
    return OnEvery([] {
      size_t live = 0;
      Tool().mapBlocks.ForEach([&](const BlockRegistry::Entry& e) { live += e.live() ? 1 : 0; });
      return live;
    });
  }
};

// Each case loads the record under test followed by one that is known to be good. The second must
// arrive either way, which shows that a bad record is skipped without ending the load. The peer is
// started once, so the registry keeps growing from case to case.
TEST_F(MenuPeersTest, AMapFileIsCheckedRecordByRecordAndTheRestLoads) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    MapBlockSave record;
    bool loads;
    engine::LogLevel level;
    std::string logged;
  };
  // The expected text is the record's id and material: "2 2" is kSupplies with kBrick. The id 5
  // case differs, with a warning that names the id alone. Valid ids are 0 to 4 and valid materials
  // 0 to 2, so 5 and 3 are the first values past the end.
  const std::vector<Case> cases = {
      {"a valid record", MapBlockSave(kWall, kWood, Vec3(1.f, 2.f, 3.f), Vec3(0.f, 90.f, 0.f), Vec3(1.f, 0.5f, 1.f)),
       true, engine::LogLevel::Info, ""},
      {"id equal to the catalogue's size", MapBlockSave(5, kWood, Vec3(1.f), Vec3(0.f), Vec3(1.f)), false,
       engine::LogLevel::Warning, "No block with id 5"},
      {"negative id", MapBlockSave(-1, kWood, Vec3(1.f), Vec3(0.f), Vec3(1.f)), false, engine::LogLevel::Info, "-1 1"},
      {"material past its catalogue", MapBlockSave(kWall, 3, Vec3(1.f), Vec3(0.f), Vec3(1.f)), false,
       engine::LogLevel::Info, "0 3"},
      {"negative material", MapBlockSave(kHouse, -2, Vec3(1.f), Vec3(0.f), Vec3(1.f)), false, engine::LogLevel::Info,
       "1 -2"},
      {"scale past the registry's bound", MapBlockSave(kSupplies, kBrick, Vec3(1.f), Vec3(0.f), Vec3(1.f, 101.f, 1.f)),
       false, engine::LogLevel::Info, "2 2"},
      {"negative scale", MapBlockSave(kOperatorSpawn, kWood, Vec3(1.f), Vec3(0.f), Vec3(-1.f, 1.f, 1.f)), false,
       engine::LogLevel::Info, "3 1"},
      {"position out of reach", MapBlockSave(kCrate, kWood, Vec3(2e4f, 0.f, 0.f), Vec3(0.f), Vec3(1.f)), false,
       engine::LogLevel::Info, "4 1"},
      {"position not a number", MapBlockSave(kWall, kBrick, Vec3(nan, 0.f, 0.f), Vec3(0.f), Vec3(1.f)), false,
       engine::LogLevel::Info, "0 2"},
  };
  Start(1);
  const MapBlockSave after(kSupplies, kConcrete, Vec3(5.f, 0.f, 5.f), Vec3(0.f), Vec3(1.f));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    group->Run(0, [&] {
      engine::testing::LogCapture log;
      // Also the index at which the first new entry will stand.
      const size_t before = Tool().mapBlocks.size();
      Menu().LoadMapSave({c.record, after});
      const auto entries = Tool().mapBlocks.Entries();
      // Two new entries if the record loads, otherwise just the good one. This has to be an
      // ASSERT: it leaves the lambda before entries[before] is read with too few entries.
      ASSERT_EQ(entries.size(), before + (c.loads ? 2 : 1));
      EXPECT_EQ(entries.back()->value, after);
      if (c.loads) {
        // The record must be kept unchanged, and its block must stand at exactly the recorded
        // position.
        EXPECT_EQ(entries[before]->value, c.record);
        EXPECT_EQ(entries[before]->key->transform().position(), c.record.position.GetVector3());
        EXPECT_EQ(log.Count(engine::LogLevel::Warning) + log.Count(engine::LogLevel::Error), 0);
      } else {
        EXPECT_TRUE(log.Contains(c.level, c.logged));
      }
    });
  }
}

TEST_F(MenuPeersTest, LightingReachesEveryPeerAndAZeroKeepsTheScenesOwn) {
  // None is a host without a save file, BaseSceneZero a file whose sceneid is 0, and Custom a file
  // that names the loaded scene. Only with Custom does the host apply what it sends.
  enum class File { None, BaseSceneZero, Custom };
  struct Case {
    const char* name;
    File file;
    float sent;
    float hostScene, clientScene;  // the intensity each peer ends with
    float slider;                  // on the peers that applied it
    float stored;                  // in the host's file, when it has one
  };
  // The scene starts at 1 (ambient) / 1.1 (sun); the file holds 0.7; sliders reach 2 / 3.
  struct Light {
    const char* name;
    float scene, top;
    void (*send)(float);
    float (*current)();
    Ref<engine::ui::Slider> BuildMenu::*slider;
    float MapSaveFile::*field;
  };
  const Light lights[] = {
      {"ambient", 1.f, 2.f, [](float v) { Menu().UpdateEnvLightingIntensity_ClientRpc(v); },
       [] { return render::RenderSettings::Current().ambientIntensity; }, &BuildMenu::EnvLightingIntensitySlider,
       &MapSaveFile::EnvLightIntensity},
      {"sun", 1.1f, 3.f, [](float v) { Menu().UpdateSunIntensity_ClientRpc(v); },
       [] { return render::RenderSettings::Current().sun->intensity; }, &BuildMenu::SunIntensitySlider,
       &MapSaveFile::sunIntensity},
  };
  StartWithPanel(2);
  for (const Light& light : lights) {
    // Clients have no file and apply whatever arrives. With 1.5 sent and no file on the host, the
    // client goes to 1.5 while the host keeps the scene's value. With 5 sent, the intensity and
    // the file take 5 but the slider stops at its top, 2 for ambient and 3 for the sun. A 0
    // restores the scene's value and leaves the stored 0.7 as it was.
    const std::vector<Case> cases = {
        {"0 moves the slider to the scene's value", File::Custom, 0.f, light.scene, light.scene, light.scene, 0.7f},
        {"a value is applied and stored", File::Custom, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f},
        {"the host on a built-in map ignores it", File::None, 1.5f, light.scene, 1.5f, 1.5f, 0.f},
        {"the host on a map without a base scene ignores it", File::BaseSceneZero, 1.5f, light.scene, 1.5f, 1.5f, 0.7f},
        {"past the slider's range it stays as sent", File::Custom, 5.f, 5.f, 5.f, light.top, 5.f},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(light.name) + ": " + c.name);
      // Every case starts from the scene's own lighting on both peers, whatever the case before it
      // left behind.
      for (int p = 0; p < 2; ++p)
        group->Run(p, [&, p] {
          render::RenderSettings::Current().ambientIntensity = 1.f;
          render::RenderSettings::Current().sun->intensity = 1.1f;
          (Menu().*light.slider)->SetValue(0.25f, false);
          MapCreator::CurrentSaveFile.reset();
          // The client never gets a file, and the host gets none in the None case.
          if (p != 0 || c.file == File::None) return;
          auto file = std::make_shared<MapSaveFile>("Lit");
          file->sceneid = c.file == File::Custom ? kScene : 0;
          (*file).*light.field = 0.7f;
          MapCreator::CurrentSaveFile = file;
        });
      group->Run(0, [&] { light.send(c.sent); });
      group->Step(6);
      group->Run(0, [&] {
        EXPECT_FLOAT_EQ(light.current(), c.hostScene);
        // A host that ignored the value must still have its slider at 0.25, a number that no case
        // produces.
        const bool applied = c.file == File::Custom;
        EXPECT_FLOAT_EQ((Menu().*light.slider)->value(), applied ? c.slider : 0.25f);
        // Without a file there is nothing to read, so the stored value in that case is a filler.
        if (c.file != File::None) {
          EXPECT_FLOAT_EQ(MapCreator::CurrentSaveFile.get()->*light.field, c.stored);
        }
      });
      group->Run(1, [&] {
        EXPECT_FLOAT_EQ(light.current(), c.clientScene);
        EXPECT_FLOAT_EQ((Menu().*light.slider)->value(), c.slider);
      });
    }
  }
  group->Run(0, [] { MapCreator::CurrentSaveFile.reset(); });
}

// The host alone holds the file. The clients have to receive the blocks and the lighting over the
// network after the scene change.
TEST_F(MenuPeersTest, ACustomMapLoadsOnceOnEveryPeerWithItsLighting) {
  StartWithPanel(3);
  group->Run(0, [] {
    auto file = std::make_shared<MapSaveFile>("Fort");
    file->sceneid = kScene;
    file->EnvLightIntensity = 0.6f;
    file->sunIntensity = 2.4f;
    file->blockSaves = {MapBlockSave(kWall, kBrick, Vec3(0.f, 1.f, 4.f), Vec3(0.f, 90.f, 0.f), Vec3(1.f)),
                        MapBlockSave(kSupplies, kWood, Vec3(3.f, 0.f, 0.f), Vec3(0.f), Vec3(1.f)),
                        MapBlockSave(kOperatorSpawn, kConcrete, Vec3(-3.f, 0.f, 2.f), Vec3(0.f, 45.f, 0.f), Vec3(1.f))};
    MapCreator::CurrentSaveFile = file;
    // Started means that loading has begun, not that it is done; the steps below carry it through.
    ASSERT_EQ(Net().sceneManager().LoadScene(kScene), engine::net::NetworkSceneManager::Status::Started);
  });
  for (int p = 1; p < 3; ++p)
    ASSERT_TRUE(
        group->StepUntil(p, [] { return Building::instance && Tool().IsSpawned() && Tool().mapBlocks.size() == 3; }));
  // The clients already have three blocks by now. The extra steps give a second rebuild time to
  // show up as a count above 3.
  group->Step(20);
  EXPECT_EQ(Blocks(), (std::vector<size_t>{3, 3, 3}));
  ExpectAlike();
  // Counts the objects in the scene rather than the registry's entries, so a duplicate wall that
  // was never registered is found too. The map's own house is tagged as a structure as well, but
  // doesn't come from the wall template.
  const auto walls = OnEvery([] {
    size_t n = 0;
    for (SceneObject* s : SceneObject::FindGameObjectsWithTag(DestructionManager::kStructureTag))
      n += s->sourceTemplate() == engine::Resources::Load("Test/WallBlock") ? 1 : 0;
    return n;
  });
  EXPECT_EQ(walls, (std::vector<size_t>{1, 1, 1}));
  // 0.6 and 2.4 differ from the scene's 1 and 1.1, so a peer that missed the file's lighting
  // fails. Both lie within the sliders' ranges, so the sliders can show them unclamped.
  for (int p = 0; p < 3; ++p)
    group->Run(p, [] {
      EXPECT_FLOAT_EQ(render::RenderSettings::Current().ambientIntensity, 0.6f);
      EXPECT_FLOAT_EQ(render::RenderSettings::Current().sun->intensity, 2.4f);
      EXPECT_FLOAT_EQ(Menu().EnvLightingIntensitySlider->value(), 0.6f);
      EXPECT_FLOAT_EQ(Menu().SunIntensitySlider->value(), 2.4f);
    });
  group->Run(0, [] { MapCreator::CurrentSaveFile.reset(); });
}

TEST_F(MenuPeersTest, OnlyTheHostsLightingSlidersReachThePeers) {
  StartWithPanel(3);
  group->Run(0, [] {
    // With a file that names this scene the host applies its own values; without one it would
    // ignore them, as the lighting cases above show.
    MapCreator::CurrentSaveFile = std::make_shared<MapSaveFile>("Lit");
    MapCreator::CurrentSaveFile->sceneid = kScene;
  });
  auto scene = [&] {
    return OnEvery([] {
      const auto& s = render::RenderSettings::Current();
      return std::vector<float>{s.ambientIntensity, s.sun->intensity};
    });
  };
  group->Run(0, [] {
    // SetValue without the second argument lets the menu hear of the change, which is what sends
    // it.
    Menu().EnvLightingIntensitySlider->SetValue(1.7f);
    Menu().SunIntensitySlider->SetValue(0.4f);
  });
  group->Step(6);
  EXPECT_EQ(scene(), (std::vector<std::vector<float>>(3, {1.7f, 0.4f})));
  EXPECT_FLOAT_EQ(group->Call(0, [] { return MapCreator::CurrentSaveFile->EnvLightIntensity; }), 1.7f);

  // A client's sliders move, but nothing is sent and its scene stays.
  group->Run(1, [] {
    // These values differ from the host's, so a change that took effect on any peer would show in
    // the comparison.
    Menu().EnvLightingIntensitySlider->SetValue(0.2f);
    Menu().SunIntensitySlider->SetValue(2.9f);
  });
  group->Step(6);
  EXPECT_EQ(scene(), (std::vector<std::vector<float>>(3, {1.7f, 0.4f})));

  // The map-settings tab opens for the host alone.
  const auto tabs = OnEvery([] {
    Menu().OpenMapSettingsTab();
    return std::vector<bool>{Menu().MapSettingsTab->activeSelf(), Menu().BuildingTab->activeSelf()};
  });
  EXPECT_EQ(tabs, (std::vector<std::vector<bool>>{{true, false}, {false, true}, {false, true}}));
  group->Run(0, [] {
    Menu().OpenBuildingTab();
    EXPECT_FALSE(Menu().MapSettingsTab->activeSelf());
    EXPECT_TRUE(Menu().BuildingTab->activeSelf());
    MapCreator::CurrentSaveFile.reset();
  });
}

// Four blocks go away one at a time: client 2 removes a, the host undoes c, client 1 undoes d, and
// the host removes b at the end. The expected counts are therefore 3, 2, 1, still 1 after two
// empty undos, and 0.
TEST_F(MenuPeersTest, PaintRemoveAndUndoFromTheHostAndFromClients) {
  StartWithPanel(3);
  const uint64_t client1 = ClientId(1);
  const Vec3 a(0.f, 1.f, 4.f), b(4.f, 0.f, 0.f), c(-4.f, 0.f, 0.f), d(8.f, 0.f, 0.f);
  group->Run(0, [&] {
    Place(kWall, kConcrete, a, Vec3(0.f));
    Place(kSupplies, kConcrete, b, Vec3(0.f));
    // The host's own placement goes into its undo list, as the building tool does.
    Tool().UndoList.emplace_back(Place(kSupplies, kConcrete, c, Vec3(0.f)));
    // Built on the host but with client 1 as its builder, which is what lets that client undo it
    // later. The other blocks keep the default builder of -1.
    Place(kSupplies, kConcrete, d, Vec3(0.f), Vec3(0.f), int32_t(client1));
  });
  group->Step(4);
  ExpectAlike();
  // Each peer selects from its own catalogue, because the selection is a pointer into that peer's
  // Items. The host changes to wood before it paints, so the two painters leave different
  // materials.
  for (int p = 0; p < 3; ++p) group->Run(p, [] { Menu().SelectedMaterial = &Menu().materials->Items[kBrick]; });

  LookAt(1, kWall, a);
  group->Run(1, [] { Menu().PaintLookingAt(); });
  // b, c and d are all supplies, so the position decides which one is found.
  LookAt(0, kSupplies, b);
  group->Run(0, [] {
    Menu().SelectedMaterial = &Menu().materials->Items[kWood];
    Menu().PaintLookingAt();
  });
  group->Step(4);
  ExpectAlike();
  std::vector<Row> rows = group->Call(0, [] { return Registry(); });
  // Rows follow the order of placement: row 0 is the wall at a, painted by client 1, and row 1 is
  // b, painted by the host.
  EXPECT_EQ(rows[0].materialId, kBrick);
  EXPECT_EQ(rows[1].materialId, kWood);

  // The client that removes the wall neither built it nor painted it.
  LookAt(2, kWall, a);
  group->Run(2, [] { Menu().DestroylookingAt(); });
  group->Step(4);
  EXPECT_EQ(Blocks(), (std::vector<size_t>{3, 3, 3}));
  ExpectAlike();

  group->Run(0, [] { Menu().Undo(); });
  group->Step(4);
  EXPECT_EQ(Blocks(), (std::vector<size_t>{2, 2, 2}));
  ExpectAlike();
  // The client's own placement, undone through the host.
  group->Run(1, [] { Menu().Undo(); });
  group->Step(4);
  EXPECT_EQ(Blocks(), (std::vector<size_t>{1, 1, 1}));
  ExpectAlike();
  // Nothing left to undo: the lists hold only blocks that are gone.
  group->Run(0, [] { Menu().Undo(); });
  group->Run(1, [] { Menu().Undo(); });
  group->Step(4);
  EXPECT_EQ(Blocks(), (std::vector<size_t>{1, 1, 1}));

  // b was never in an undo list, which is why it outlasted the undos and has to be removed
  // directly.
  LookAt(0, kSupplies, b);
  group->Run(0, [] { Menu().DestroylookingAt(); });
  group->Step(4);
  EXPECT_EQ(Blocks(), (std::vector<size_t>{0, 0, 0}));
  ExpectAlike();
}

TEST_F(MenuPeersTest, RemovingOrPaintingAStructureThatIsNoBlockChangesNothing) {
  StartWithPanel(3);
  // Puts presence and material name into one string per peer, so a single comparison notices both
  // a removal and a repaint.
  auto houses = [&] {
    return OnEvery([] {
      SceneObject* house = MapHouse();
      auto* renderer = house ? house->GetComponentInChildren<render::Renderer>(true) : nullptr;
      return std::string(house ? "standing " : "gone ") +
             (renderer && renderer->sharedMaterial() ? renderer->sharedMaterial()->name : "");
    });
  };
  const auto before = houses();
  // Without this check the test would also pass if the house had been missing from the start.
  ASSERT_EQ(before[0].rfind("standing", 0), 0u);
  // Once from the host and once from a client, since their requests take different ways to the
  // host.
  for (int p : {0, 1}) {
    SCOPED_TRACE(p);
    LookAtTheMapHouse(p);
    group->Run(p, [] {
      Menu().PaintLookingAt();
      Menu().DestroylookingAt();
    });
    group->Step(4);
    EXPECT_EQ(houses(), before);
  }
  EXPECT_EQ(Blocks(), (std::vector<size_t>{0, 0, 0}));
}

// Siege bakes whatever the setting says, here -1 and 0. The other modes bake with a setting of 1
// and not with 0 or -1.
TEST_F(BlocksTest, TheNavigationMeshIsBakedAfterLoadingOnlyWhereBotsNeedIt) {
  struct Case {
    Gamemode mode;
    int navmeshChoice;
    bool baked;
  };
  const std::vector<Case> cases = {
      {Gamemode::Siege, -1, true},    {Gamemode::Siege, 0, true},       {Gamemode::Demolition, 1, true},
      {Gamemode::Building, 1, true},  {Gamemode::Demolition, 0, false}, {Gamemode::Deathmatch, -1, false},
      {Gamemode::Building, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.mode) << " / " << c.navmeshChoice);
    // Mode and setting are given to the peer when it starts, so each case needs a new group.
    Start(1, c.mode, c.navmeshChoice);
    group->Run(0, [&] {
      // No navigation object yet: nothing to bake, and nothing goes wrong.
      Menu().LoadMapSave({});
      SceneObject* ground = SceneObject::Create("Ground");
      ground->AddComponent<physics::BoxCollider>(Vec3(20.f, 1.f, 20.f));
      SceneObject* navmesh = SceneObject::Create("Navmesh");
      auto* surface = navmesh->AddComponent<engine::nav::NavSurface>();
      // Starts as Children so that the switch to Volume, made when the menu bakes, can be seen.
      surface->collectObjects = engine::nav::CollectObjects::Children;
      surface->size = Vec3(30.f, 10.f, 30.f);
      Menu().LoadMapSave({});
      // Baking also narrows the surface to a volume and to the default layer. When nothing is
      // baked, the surface must keep its settings, including the mask of all layers.
      EXPECT_EQ(surface->baked(), c.baked);
      EXPECT_EQ(surface->collectObjects,
                c.baked ? engine::nav::CollectObjects::Volume : engine::nav::CollectObjects::Children);
      EXPECT_EQ(surface->layerMask, c.baked ? 1 << Layers::Default : ~0);
    });
  }
}

}  // namespace
