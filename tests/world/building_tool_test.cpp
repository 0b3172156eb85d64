// The building tool: the 0.1 m grid, the snap tags and snap points; the
// ghost that follows the crosshair, its states, its snapping to a neighbour
// and its translation; the ghost made for a catalogue block; the hammer's
// build on a host and a client in the Building mode, whatever a client
// sends; the wall piece of the other modes on every peer and on a joiner
// under one structure Id; the rotation gizmo.
#include "content/building_tool.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "block_test_peers.h"
#include "common/layers.h"
#include "content/maps/map_scene.h"
#include "modes/gamemode_manager.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/physics/primitive_colliders.h"
#include "platform/render/camera.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "platform/ui/default_controls.h"
#include "platform/ui/input_field.h"
#include "world/building_handle.h"
#include "world/map_creator.h"
#include "world/player_build.h"
#include "world/world_seams.h"

using namespace world_test;
using namespace block_test;
using engine::net::NetworkManager;
using engine::net::NetworkObject;

namespace {

// Appended to the shared catalogue: a 1 m cube with snap points.
constexpr int32_t kSnapBlock = 5;
constexpr float kFrame = 0.02f;

bool SameRotation(const Quat& a, const Quat& b) {
  return std::abs(a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z) > 1.f - 1e-5f;
}

void ExpectNear(const Vec3& got, const Vec3& want, float tolerance = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

// Faces +x and -z carry face snap points, one corner a plain one.
void RegisterSnapBlock() {
  Resources::Register("Test/SnapBlock", [](SceneObject& root) {
    root.AddComponent<physics::BoxCollider>();
    root.AddComponent<render::MeshRenderer>()->SetSharedMaterial(TestMaterial("Snap"));
    auto point = [&](std::string_view tag, Vec3 at) {
      SceneObject* p = SceneObject::Create("SnapPoint", &root);
      p->SetTag(tag);
      p->transform().SetLocalPosition(at);
    };
    point(Building::kSnapPointFaceTag, Vec3(0.5f, 0.f, 0.f));
    point(Building::kSnapPointFaceTag, Vec3(0.f, 0.f, -0.5f));
    point(Building::kSnapPointTag, Vec3(0.5f, 0.5f, 0.5f));
  });
}

// The block scene, a ground whose top is y = 0, a main camera and the snap block in the catalogue.
void BuildToolScene() {
  BuildBlockScene();
  content::maps::BuildGround("Ground", 60.f, Color::Gray());
  SceneObject* camera = SceneObject::Create("Camera");
  camera->SetTag("MainCamera");
  camera->AddComponent<render::Camera>();
  auto* menu = SceneObject::Find("BuildMenu")->GetComponent<BuildMenu>();
  BuildItem& snap = menu->blocks->Items.emplace_back();
  snap.Name = "Snap";
  snap.Template = Resources::Load("Test/SnapBlock");
  menu->blocks->Items[kSupplies].Offset = Vec3(0.f, 0.5f, 0.f);
}

void Aim(const Vec3& from, const Vec3& euler) {
  render::Camera::main()->transform().SetPositionAndRotation(from, Euler(euler));
}

void Select(int32_t block, int32_t material) {
  BuildMenu& menu = Menu();
  menu.Selected = &menu.blocks->Items[size_t(block)];
  menu.SelectedMaterial = &menu.materials->Items[size_t(material)];
  Tool().SetBuildGhost(*menu.Selected);
}

SceneObject& Ghost() {
  return *Tool().BuildGhost;
}

// The ghost's block (Building mode).
Transform& Model() {
  return *Ghost().transform().children().front();
}

// What the tool asked of the panel and the rest of the game on one peer.
struct Peer {
  std::optional<std::string> hands = std::string(Building::kHammerName);
  std::optional<bool> translationButtons, structureButtons;
  int hiddenFromLoading = 0;
  int wallUpdates = 0;
  int vehiclesStripped = 0;
};

// ---- pure rules ----

TEST(BuildingGrid, CoordinatesGoToTheNearestTenthWithHalvesToEven) {
  struct Case {
    float in, out;
  };
  for (const Case& c : std::vector<Case>{
           {0.25f, 0.2f}, {0.75f, 0.8f}, {-0.25f, -0.2f}, {0.35f, 0.4f}, {1.04f, 1.f}, {-3.16f, -3.2f}, {0.f, 0.f}}) {
    const Vec3 snapped = Building::GridSnap(Vec3(c.in, c.in, c.in));
    EXPECT_FLOAT_EQ(snapped.x, c.out) << c.in;
    EXPECT_FLOAT_EQ(snapped.y, c.out) << c.in;
    EXPECT_FLOAT_EQ(snapped.z, c.out) << c.in;
  }
}

TEST(BuildingSnapTag, TheKeysChooseTheTagInTheBuildingModeOnly) {
  struct Case {
    bool shift, control, building;
    std::string_view tag;
  };
  for (const Case& c : std::vector<Case>{{true, false, true, Building::kSnapPointTag},
                                         {false, true, true, Building::kSnapPointFaceTag},
                                         {true, true, true, Building::kSnapPointFaceTag},
                                         {false, false, true, ""},
                                         {true, false, false, ""},
                                         {false, true, false, ""}})
    EXPECT_EQ(Building::SnapTag(c.shift, c.control, c.building), c.tag)
        << c.shift << " " << c.control << " " << c.building;
}

class SnapPointTest : public ::testing::Test {
 protected:
  SceneObject* Child(SceneObject& parent, std::string_view tag, Vec3 at) {
    SceneObject* o = SceneObject::Create(std::string(tag), &parent);
    o->SetTag(tag);
    o->transform().SetLocalPosition(at);
    return o;
  }
  Runtime runtime;
};

TEST_F(SnapPointTest, TheNearestDirectChildCarryingTheTagTheFirstOnATie) {
  SceneObject* structure = SceneObject::Create("Structure");
  structure->transform().SetPosition(Vec3(10.f, 0.f, 0.f));
  SceneObject* right = Child(*structure, Building::kSnapPointTag, Vec3(1.f, 0.f, 0.f));
  SceneObject* left = Child(*structure, Building::kSnapPointTag, Vec3(-1.f, 0.f, 0.f));
  SceneObject* face = Child(*structure, Building::kSnapPointFaceTag, Vec3(0.1f, 0.f, 0.f));
  SceneObject* plain = Child(*structure, "Untagged", Vec3(0.f));
  // Below a child: not a direct child, never taken.
  Child(*plain, Building::kSnapPointTag, Vec3(0.2f, 0.f, 0.f));
  SceneObject* empty = SceneObject::Create("Empty");
  struct Case {
    const char* what;
    SceneObject* structure;
    Vec3 point;
    std::string_view tag;
    SceneObject* expected;
  };
  for (const Case& c : std::vector<Case>{
           {"nearest", structure, Vec3(10.2f, 0.f, 0.f), Building::kSnapPointTag, right},
           {"nearest the other way", structure, Vec3(9.f, 3.f, 0.f), Building::kSnapPointTag, left},
           {"equal distances", structure, Vec3(10.f, 0.f, 5.f), Building::kSnapPointTag, right},
           {"the other tag", structure, Vec3(11.f, 0.f, 0.f), Building::kSnapPointFaceTag, face},
           {"a tag no child carries", structure, Vec3(10.f, 0.f, 0.f), "Spawnpoint", nullptr},
           {"no children", empty, Vec3(0.f), Building::kSnapPointTag, nullptr},
           {"no structure", nullptr, Vec3(0.f), Building::kSnapPointTag, nullptr},
       }) {
    Transform* got = Building::GetClosestSnapPoint(c.structure, c.point, c.tag);
    EXPECT_EQ(got ? &got->gameObject() : nullptr, c.expected) << c.what;
  }
}

TEST_F(SnapPointTest, TheGizmoTurnsForEachAxisAndIgnoresOthers) {
  SceneObject* gizmo = SceneObject::Create("Gizmo");
  auto* handle = gizmo->AddComponent<BuildingHandle>();
  SceneObject* ring = SceneObject::Create("RotateAround", gizmo);
  handle->RotateAround = ring;
  struct Case {
    int32_t axis;
    Vec3 euler;
  };
  for (const Case& c : std::vector<Case>{{0, Vec3(-90.f, 0.f, 0.f)}, {1, Vec3(0.f, 90.f, 180.f)}, {2, Vec3(0.f)}}) {
    handle->ChangeRotateAxis(1 - c.axis);  // from somewhere else
    handle->ChangeRotateAxis(c.axis);
    EXPECT_TRUE(SameRotation(ring->transform().localRotation(), Euler(c.euler))) << c.axis;
  }
  handle->ChangeRotateAxis(1);
  for (int32_t bad : {3, -1, 90}) {
    engine::testing::LogCapture log;
    handle->ChangeRotateAxis(bad);
    EXPECT_EQ(log.Count(Str("No rotation axis ", bad)), 1);
    EXPECT_TRUE(SameRotation(ring->transform().localRotation(), Euler(0.f, 90.f, 180.f))) << bad;
  }
}

// ---- peers ----

class ToolTest : public PeersTest {
 protected:
  // `peers` peers, the first `connected` of them connected (the host first).
  void Start(int peers, Gamemode mode, int connected = -1) {
    group.reset();
    state.assign(size_t(peers), Peer());
    address = UniqueAddress();
    engine::testing::PeerGroupOptions options;
    options.frameTime = kFrame;
    group = std::make_unique<engine::testing::PeerGroup>(
        peers,
        [this, mode](int peer) {
          GamemodeManager::CurrentGamemode = mode;
          MapCreator::CurrentSaveFile.reset();
          WorldSeams& world = WorldSeams::Get();
          Peer* p = &state[size_t(peer)];
          world.itemInHands.Install([p] { return p->hands; });
          world.toggleBuildingButtons.Install([p](bool shown) { p->translationButtons = shown; });
          world.toggleStructureButtons.Install([p](bool shown) { p->structureButtons = shown; });
          world.syncSpawnForLoadingPlayers.Install([p](NetworkObject&) { ++p->hiddenFromLoading; });
          world.stripVehicle.Install([p](SceneObject&) { ++p->vehiclesStripped; });
          world.updateWallsAtPoints += [p] { ++p->wallUpdates; };
          RegisterBlockTemplates();
          RegisterSnapBlock();
          content::InstallBuildingTool();
          SceneManager::Register(kScene, "Tool", BuildToolScene);
          Runtime::Get().LoadSceneNow(kScene);
          AddNetworkManager(address);
        },
        options);
    ASSERT_TRUE(group->Call(0, [] { return Net().StartHost(); }));
    for (int i = 1; i < (connected < 0 ? peers : connected); ++i) Connect(i);
    group->Step(4);
  }
  void Connect(int peer) {
    ASSERT_TRUE(group->Call(peer, [] { return Net().StartClient(); }));
    ASSERT_TRUE(group->StepUntil(peer, [] { return Net().IsConnectedClient(); }));
  }
  // Holds (or releases) keys on a peer for the frames that follow.
  void Keys(int peer, std::vector<Key> keys, bool down) {
    group->Run(peer, [&] {
      for (Key k : keys) Input::InjectKey(k, down);
    });
  }

  std::string address;
  std::vector<Peer> state;
};

TEST_F(ToolTest, TheGhostFollowsTheCrosshairOnTheGridWithTheMenusRotation) {
  Start(1, Gamemode::Building);
  struct Case {
    const char* what;
    bool snapping, rotateWithPlayer;
    Vec3 camera, cameraEuler;
    Vec3 position;  // of the ghost
    Vec3 euler;
  };
  const Vec3 rotation(10.f, 20.f, 30.f);
  // From 3 m up, 45 degrees down at a yaw of 30: the ray meets the ground 3 m ahead along that yaw.
  const Vec3 slanted(0.f, 3.f, 0.f);
  const Vec3 ahead(3.f * std::sin(glm::radians(30.f)), 0.f, 3.f * std::cos(glm::radians(30.f)));
  const std::vector<Case> cases = {
      // Halves are the pure rule's (above): a ray's hit lies a hair off them.
      {"on the grid", true, false, Vec3(0.23f, 4.f, -0.27f), Vec3(90.f, 0.f, 0.f), Vec3(0.2f, 0.5f, -0.3f), rotation},
      {"on the grid elsewhere", true, false, Vec3(0.76f, 4.f, 0.36f), Vec3(90.f, 0.f, 0.f), Vec3(0.8f, 0.5f, 0.4f),
       rotation},
      {"off the grid", false, false, Vec3(0.23f, 4.f, -0.27f), Vec3(90.f, 0.f, 0.f), Vec3(0.23f, 0.5f, -0.27f),
       rotation},
      {"yaw with the camera", false, true, slanted, Vec3(45.f, 30.f, 0.f), ahead + Vec3(0.f, 0.5f, 0.f),
       Vec3(10.f, 50.f, 30.f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    group->Run(0, [&] {
      Select(kSupplies, kWood);
      Menu().Snapping = c.snapping;
      Menu().RotateWithPlayer = c.rotateWithPlayer;
      Menu().Rotation = rotation;
      Aim(c.camera, c.cameraEuler);
    });
    group->Step(1);
    group->Run(0, [&] {
      ExpectNear(Ghost().transform().position(), c.position);
      EXPECT_TRUE(SameRotation(Ghost().transform().rotation(), Euler(c.euler)));
      EXPECT_TRUE(Tool().CanBuild());
      // The gizmo stands with the ghost.
      ExpectNear(Tool().BuildHandle->transform().position(), c.position);
      EXPECT_TRUE(Tool().BuildHandle->gameObject().activeSelf());
    });
  }
}

TEST_F(ToolTest, ShiftAndControlSnapTheGhostToTwiceANeighboursSnapPoint) {
  Start(1, Gamemode::Building);
  // A neighbour turned a quarter about y and stretched along its x: its +x face looks at the camera from z = 3.
  group->Run(0, [] {
    ASSERT_TRUE(Place(kSnapBlock, kConcrete, Vec3(0.f, 0.5f, 4.f), Vec3(0.f, 90.f, 0.f), Vec3(2.f, 0.f, 0.f)));
    Aim(Vec3(0.f, 0.5f, 0.f), Vec3(0.f));
  });
  struct Case {
    const char* what;
    std::vector<Key> keys;
    int32_t ghostBlock;
    Vec3 position;
    float yaw;
  };
  const std::vector<Case> cases = {
      // The face point (0.5, 0, 0) doubled, scaled by (2, 1, 1) and turned: 2 m towards the camera.
      {"control: faces", {Key::LeftControl}, kSnapBlock, Vec3(0.f, 0.5f, 2.f), 90.f},
      {"both: faces", {Key::LeftShift, Key::LeftControl}, kSnapBlock, Vec3(0.f, 0.5f, 2.f), 90.f},
      // The corner (0.5, 0.5, 0.5) doubled: (2, 1, 1) turned a quarter, from the neighbour.
      {"shift: points", {Key::LeftShift}, kSnapBlock, Vec3(1.f, 1.5f, 2.f), 90.f},
      {"no key: at the hit", {}, kSnapBlock, Vec3(0.f, 0.5f, 3.f), 0.f},
      // The ghost's own block has no snap point: no snapping.
      {"a ghost without snap points", {Key::LeftControl}, kSupplies, Vec3(0.f, 1.f, 3.f), 0.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    group->Run(0, [&] { Select(c.ghostBlock, kWood); });
    Keys(0, c.keys, true);
    group->Step(1);
    group->Run(0, [&] {
      ExpectNear(Ghost().transform().position(), c.position);
      EXPECT_TRUE(SameRotation(Ghost().transform().rotation(), Euler(0.f, c.yaw, 0.f)));
      ASSERT_TRUE(Tool().LookingAt);
      EXPECT_EQ(Tool().LookingAt->name, Tool().mapBlocks.Entries().front()->key->name);
    });
    EXPECT_EQ(state[0].structureButtons, std::optional<bool>(true));
    EXPECT_EQ(state[0].translationButtons, std::optional<bool>(true));
    Keys(0, c.keys, false);
    group->Step(1);
  }
  // On the bare ground nothing is looked at.
  group->Run(0, [] { Aim(Vec3(0.f, 2.f, 0.f), Vec3(90.f, 0.f, 0.f)); });
  group->Step(1);
  group->Run(0, [] { EXPECT_FALSE(Tool().LookingAt); });
  EXPECT_EQ(state[0].structureButtons, std::optional<bool>(false));
}

TEST_F(ToolTest, HeldTranslationKeysSpeedUpAndZResetsOffsetAndRotation) {
  Start(1, Gamemode::Building);
  group->Run(0, [] {
    Select(kSupplies, kWood);
    Aim(Vec3(0.f, 4.f, 0.f), Vec3(90.f, 0.f, 0.f));
    Menu().Rotation = Vec3(0.f, 45.f, 0.f);
  });
  // Each held frame moves speed × dt plus the step grown so far (acceleration × dt per frame).
  auto moved = [](int frames, int alreadyHeld = 0) {
    float d = 0.f;
    for (int n = alreadyHeld + 1; n <= alreadyHeld + frames; ++n) d += 0.1f * kFrame + float(n) * 0.05f * kFrame;
    return d;
  };
  Keys(0, {Key::Y}, true);
  group->Step(3);
  group->Run(0, [&] {
    EXPECT_NEAR(Tool().buildGhostOffset.y, moved(3), 1e-6f);
    EXPECT_GT(moved(3), 3.f * moved(1));
    EXPECT_NEAR(Tool().KeyY, 3.f * 0.05f * kFrame, 1e-7f);
    ExpectNear(Model().localPosition(), Tool().buildGhostOffset, 1e-6f);
  });
  // Released: the step starts again from nothing.
  Keys(0, {Key::Y}, false);
  group->Step(1);
  const float afterY = group->Call(0, [] { return Tool().buildGhostOffset.y; });
  group->Run(0, [] { EXPECT_EQ(Tool().KeyY, 0.f); });
  EXPECT_NEAR(afterY, moved(3), 1e-6f);
  Keys(0, {Key::Y}, true);
  group->Step(1);
  Keys(0, {Key::Y}, false);
  group->Run(0, [&] { EXPECT_NEAR(Tool().buildGhostOffset.y, afterY + moved(1), 1e-6f); });

  // The other keys, and an on-screen button, each on its axis and sign.
  struct Case {
    Key key;
    bool Building::*button;
    Vec3 direction;
  };
  const std::vector<Case> cases = {
      {Key::H, nullptr, Vec3(0.f, -1.f, 0.f)},           {Key::J, nullptr, Vec3(0.f, 0.f, 1.f)},
      {Key::G, nullptr, Vec3(0.f, 0.f, -1.f)},           {Key::U, nullptr, Vec3(1.f, 0.f, 0.f)},
      {Key::T, nullptr, Vec3(-1.f, 0.f, 0.f)},           {Key::None, &Building::tKeyU, Vec3(1.f, 0.f, 0.f)},
      {Key::None, &Building::tKeyJ, Vec3(0.f, 0.f, 1.f)}};
  for (const Case& c : cases) {
    const Vec3 before = group->Call(0, [] { return Tool().buildGhostOffset; });
    if (c.button)
      group->Run(0, [&] { Tool().*c.button = true; });
    else
      Keys(0, {c.key}, true);
    group->Step(2);
    if (c.button)
      group->Run(0, [&] { Tool().*c.button = false; });
    else
      Keys(0, {c.key}, false);
    group->Step(1);
    ExpectNear(group->Call(0, [] { return Tool().buildGhostOffset; }), before + moved(2) * c.direction, 1e-6f);
  }

  Keys(0, {Key::Z}, true);
  group->Step(1);
  Keys(0, {Key::Z}, false);
  group->Run(0, [] {
    EXPECT_EQ(Tool().buildGhostOffset, Vec3(0.f));
    EXPECT_EQ(Menu().Rotation, Vec3(0.f));
  });
}

TEST_F(ToolTest, KeysTypedIntoATextFieldLeaveTheGhostAlone) {
  Start(1, Gamemode::Building);
  group->Run(0, [] {
    Select(kSupplies, kWood);
    Aim(Vec3(0.f, 4.f, 0.f), Vec3(90.f, 0.f, 0.f));
    Menu().Rotation = Vec3(0.f, 45.f, 0.f);
    SceneObject* canvas = ui::DefaultControls::CreateCanvas("Canvas", 5, Vec2(1280.f, 720.f));
    ui::DefaultControls::CreateInputField(canvas, "MapName")->GetComponent<ui::InputField>()->ActivateInputField();
  });
  group->Step(2);
  Keys(0, {Key::Y, Key::J, Key::U, Key::Z}, true);
  group->Step(2);
  group->Run(0, [] {
    EXPECT_EQ(Tool().buildGhostOffset, Vec3(0.f));
    EXPECT_EQ(Tool().KeyY, 0.f);
    EXPECT_EQ(Menu().Rotation, Vec3(0.f, 45.f, 0.f));
  });
  // The on-screen buttons are no keyboard: they still move it.
  group->Run(0, [] { Tool().tKeyU = true; });
  group->Step(1);
  group->Run(0, [] {
    Tool().tKeyU = false;
    EXPECT_GT(Tool().buildGhostOffset.x, 0.f);
  });
  Keys(0, {Key::Y, Key::J, Key::U, Key::Z}, false);
  group->Run(0, [] { SceneObject::Find("MapName")->GetComponent<ui::InputField>()->DeactivateInputField(); });
  group->Step(1);
  Keys(0, {Key::Y}, true);
  group->Step(1);
  Keys(0, {Key::Y}, false);
  group->Run(0, [] { EXPECT_GT(Tool().buildGhostOffset.y, 0.f); });
}

TEST_F(ToolTest, TheGhostShowsOnlyWithTheHammerAndAHitWithinReach) {
  Start(1, Gamemode::Demolition);
  // Looking down 45 degrees from 2 m: the ground 2 m ahead; a box halfway along the ray.
  const Vec3 eye(0.f, 2.f, 0.f), down45(45.f, 0.f, 0.f), ground(0.f, 0.f, 2.f);
  group->Run(0, [] {
    SceneObject* box = SceneObject::Create("InTheWay");
    box->transform().SetPosition(Vec3(0.f, 1.f, 1.f));
    box->AddComponent<physics::BoxCollider>(Vec3(0.4f));
  });
  struct Case {
    const char* what;
    std::optional<std::string> hands;
    Vec3 eye, euler;
    int boxLayer;  // -1: the box is a trigger
    bool shown;
    std::optional<Vec3> at;
  };
  const std::string hammer(Building::kHammerName);
  const std::vector<Case> cases = {
      {"hammer, the box in the way", hammer, eye, down45, Layers::Default, true, Vec3(0.f, 1.2f, 0.8f)},
      {"hammer, through a trigger", hammer, eye, down45, -1, true, ground},
      {"hammer, through the local player", hammer, eye, down45, Layers::Player, true, ground},
      {"hammer, through the own avatar", hammer, eye, down45, Layers::LocalPlayer, true, ground},
      {"hammer, through the map's boundary", hammer, eye, down45, Layers::Boundaries, true, ground},
      {"hammer, at the sky", hammer, eye, Vec3(-60.f, 0.f, 0.f), Layers::Default, false, std::nullopt},
      {"hammer, the ground past reach", hammer, Vec3(0.f, 14.f, -3.f), Vec3(60.f, 180.f, 0.f), Layers::Default, false,
       std::nullopt},
      {"another weapon", std::string("Pistol"), eye, down45, Layers::Default, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state[0].hands = c.hands;
    group->Run(0, [&] {
      auto* box = SceneObject::Find("InTheWay");
      box->layer = c.boxLayer < 0 ? Layers::Default : c.boxLayer;
      box->GetComponent<physics::BoxCollider>()->SetTrigger(c.boxLayer < 0);
      Aim(c.eye, c.euler);
    });
    group->Step(1);
    group->Run(0, [&] {
      EXPECT_EQ(Ghost().activeSelf(), c.shown);
      EXPECT_EQ(Tool().CanBuild(), c.shown);
      if (c.at) {
        ExpectNear(Ghost().transform().position(), *c.at, 1e-2f);
      }
      // Outside the Building mode no gizmo and no structure is looked at.
      EXPECT_FALSE(Tool().BuildHandle->gameObject().activeSelf());
      EXPECT_FALSE(Tool().LookingAt);
    });
    EXPECT_EQ(state[0].structureButtons, std::optional<bool>(false));
  }
  // Shown, then no inventory or nothing in hands: the hammer may not build any more.
  state[0].hands = hammer;
  group->Run(0, [&] { Aim(eye, down45); });
  group->Step(1);
  EXPECT_TRUE(group->Call(0, [] { return Tool().CanBuild(); }));
  state[0].hands.reset();
  group->Step(1);
  EXPECT_FALSE(group->Call(0, [] { return Tool().CanBuild(); }));
  // The wall piece's ghost faces the camera's yaw, upright.
  state[0].hands = hammer;
  group->Run(0, [] { Aim(Vec3(0.f, 2.f, 0.f), Vec3(30.f, 135.f, 0.f)); });
  group->Step(1);
  group->Run(0, [] { EXPECT_TRUE(SameRotation(Ghost().transform().rotation(), Euler(0.f, 135.f, 0.f))); });
}

TEST_F(ToolTest, ABlocksGhostIsSeeThroughAndNothingOfTheBlock) {
  Start(1, Gamemode::Building);
  group->Run(0, [this] {
    const size_t structures = DestructionManager::structures().size();
    const size_t spawned = Net().SpawnedObjects().size();
    // The menu's first selection when it woke made a ghost already.
    const int stripped = state[0].vehiclesStripped;
    Menu().BlockThickness = 0.4f;
    for (int32_t block : {int32_t(kHouse), int32_t(kCrate), kSnapBlock, int32_t(kWall)}) {
      SCOPED_TRACE(Menu().blocks->Items[size_t(block)].Name);
      Select(block, kWood);
      SceneObject& ghost = Ghost();
      EXPECT_EQ(ghost.name, "BuildGhost");
      EXPECT_EQ(ghost.transform().childCount(), 1u);
      EXPECT_TRUE(ghost.GetComponentsInChildren<physics::Collider>(true).empty());
      EXPECT_TRUE(ghost.GetComponentsInChildren<NetworkObject>(true).empty());
      for (auto* body : ghost.GetComponentsInChildren<physics::Rigidbody>(true)) EXPECT_TRUE(body->isKinematic());
      for (auto* r : ghost.GetComponentsInChildren<render::Renderer>(true))
        EXPECT_EQ(r->sharedMaterial(), Tool().BuildAllow);
      std::vector<Transform*> below{&Model()};
      for (size_t i = 0; i < below.size(); ++i) {
        const std::string& tag = below[i]->gameObject().tag();
        EXPECT_TRUE(tag == "Untagged" || tag == Building::kSnapPointTag || tag == Building::kSnapPointFaceTag) << tag;
        for (Transform* child : below[i]->children()) below.push_back(child);
      }
      ExpectNear(Model().localScale(), Vec3(1.f, 0.4f, 1.f), 1e-6f);
    }
    // No structure was registered and nothing spawned for a ghost.
    EXPECT_EQ(DestructionManager::structures().size(), structures);
    EXPECT_EQ(Net().SpawnedObjects().size(), spawned);
    EXPECT_EQ(state[0].vehiclesStripped - stripped, 4);
    // A block that keeps its scale keeps it on the ghost too.
    Menu().blocks->Items[kHouse].DontApplyThickness = true;
    Select(kHouse, kWood);
    EXPECT_EQ(Model().localScale(), Vec3(2.f, 3.f, 4.f));
  });
}

// ---- the hammer's build between peers ----

TEST_F(ToolTest, BuildingModeTheHammerPlacesAtTheGhostAndAClientsZeroRotationStays) {
  Start(2, Gamemode::Building);
  // Each peer's ghost somewhere else, the host's turned.
  group->Run(0, [] {
    Select(kSupplies, kBrick);
    Menu().Rotation = Vec3(0.f, 45.f, 0.f);
    Menu().BlockThickness = 0.5f;
    Aim(Vec3(2.f, 4.f, 2.f), Vec3(90.f, 0.f, 0.f));
  });
  group->Run(1, [] {
    Select(kSupplies, kWood);
    Menu().Rotation = Vec3(0.f, 0.f, 10.f);
    Aim(Vec3(-3.f, 4.f, 5.f), Vec3(90.f, 0.f, 0.f));
  });
  group->Step(2);
  // The hammer's call: zero vectors stand for the ghost's pose.
  const auto ghosts = OnEvery([] { return std::pair(Model().position(), Model().rotation()); });
  group->Run(0, [] { Tool().Build(Vec3(0.f), Vec3(0.f)); });
  group->Run(1, [] { Tool().Build(Vec3(0.f), Vec3(0.f)); });
  group->Step(4);
  ExpectAlike();
  group->Run(0, [&] {
    const auto entries = Tool().mapBlocks.Entries();
    ASSERT_EQ(entries.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      ExpectNear(entries[i]->key->transform().position(), ghosts[i].first);
      EXPECT_TRUE(SameRotation(entries[i]->key->transform().rotation(), ghosts[i].second));
      EXPECT_EQ(entries[i]->value.materialId, i == 0 ? kBrick : kWood);
    }
    ExpectNear(entries[0]->value.position.GetVector3(), Vec3(2.f, 0.5f, 2.f));
    EXPECT_EQ(entries[0]->value.scale.GetVector3(), Vec3(1.f, 0.5f, 1.f));
  });
  // Each builder holds its own block for undo, the host none of the client's.
  EXPECT_EQ(OnEvery([] { return Tool().UndoList.size(); }), (std::vector<size_t>{1, 1}));
  group->Run(1, [] { EXPECT_EQ(Tool().UndoList.front().get(), Tool().mapBlocks.Entries()[1]->key.get()); });

  // A client's block at the menu's default rotation, and one at the origin: the values as sent, not the host's ghost.
  group->Run(1, [] {
    Tool().BuildOnServerBuildingMode_ServerRpc(kSupplies, kConcrete, Vec3(3.f, 0.f, 3.f), Vec3(0.f), Vec3(0.f));
    Tool().BuildOnServerBuildingMode_ServerRpc(kSupplies, kConcrete, Vec3(0.f), Vec3(0.f, 90.f, 0.f), Vec3(0.f));
  });
  group->Step(4);
  ExpectAlike();
  group->Run(0, [] {
    const auto entries = Tool().mapBlocks.Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[2]->value.position.GetVector3(), Vec3(3.f, 0.f, 3.f));
    EXPECT_EQ(entries[2]->value.rotation.GetVector3(), Vec3(0.f));
    EXPECT_TRUE(SameRotation(entries[2]->key->transform().rotation(), kQuatIdentity));
    EXPECT_EQ(entries[3]->value.position.GetVector3(), Vec3(0.f));
    EXPECT_EQ(entries[3]->key->transform().position(), Vec3(0.f));
  });
  EXPECT_EQ(OnEvery([] { return Tool().UndoList.size(); }), (std::vector<size_t>{1, 3}));
  EXPECT_EQ(state[0].wallUpdates, 4);
}

TEST_F(ToolTest, HostileBuildRequestsPlaceNothingAnywhere) {
  Start(3, Gamemode::Building);
  group->Run(0, [] { Place(kSupplies, kConcrete, Vec3(1.f, 0.f, 1.f), Vec3(0.f)); });
  group->Step(4);
  const auto before = Registries();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Vec3 at(2.f, 0.f, 2.f);
  auto place = [](int32_t block, int32_t material, Vec3 pos, Vec3 rot, Vec3 scl) {
    return [=] { Tool().BuildOnServerBuildingMode_ServerRpc(block, material, pos, rot, scl); };
  };
  struct Request {
    const char* what;
    std::function<void()> send;
  };
  const std::vector<Request> requests = {
      {"a wall piece in the Building mode", [&] { Tool().BuildOnServer_ServerRpc(at, Vec3(0.f)); }},
      {"position not a number", place(kSupplies, kWood, Vec3(nan, 0.f, 0.f), Vec3(0.f), Vec3(0.f))},
      {"position out of bounds", place(kSupplies, kWood, Vec3(0.f, 0.f, 1e7f), Vec3(0.f), Vec3(0.f))},
      {"rotation infinite", place(kSupplies, kWood, at, Vec3(0.f, inf, 0.f), Vec3(0.f))},
      {"rotation not a number", place(kSupplies, kWood, at, Vec3(nan), Vec3(0.f))},
      {"huge scale", place(kSupplies, kWood, at, Vec3(0.f), Vec3(1.f, 1e6f, 1.f))},
      {"negative scale", place(kSupplies, kWood, at, Vec3(0.f), Vec3(0.f, -1.f, 0.f))},
      {"scale not a number", place(kSupplies, kWood, at, Vec3(0.f), Vec3(0.f, nan, 0.f))},
      {"block past the catalogue", place(99, kWood, at, Vec3(0.f), Vec3(0.f))},
      {"negative block", place(-1, kWood, at, Vec3(0.f), Vec3(0.f))},
      {"material past the catalogue", place(kSupplies, 3, at, Vec3(0.f), Vec3(0.f))},
      {"negative material", place(kSupplies, -2, at, Vec3(0.f), Vec3(0.f))},
  };
  for (const Request& r : requests) {
    SCOPED_TRACE(r.what);
    group->Run(1, r.send);
    group->Step(4);
    EXPECT_EQ(Registries(), before);
  }
  EXPECT_TRUE(group->Call(0, [] { return FindObjectsOfType<PlayerBuild>(true).empty(); }));

  // Outside the Building mode the menu's blocks are not placed.
  group->Run(0, [] { GamemodeManager::CurrentGamemode = Gamemode::Demolition; });
  group->Run(1, place(kSupplies, kWood, at, Vec3(0.f), Vec3(0.f)));
  group->Step(4);
  EXPECT_EQ(Registries(), before);
  group->Run(0, [] { GamemodeManager::CurrentGamemode = Gamemode::Building; });

  // A flood: the host takes its cap in a frame and drops the rest.
  group->Run(0, [] { Tool().MaxRequestsPerFrame = 8; });
  group->Run(2, [] {
    for (int i = 0; i < 30; ++i)
      Tool().BuildOnServerBuildingMode_ServerRpc(kSupplies, kWood, Vec3(float(i), 0.f, 5.f), Vec3(0.f), Vec3(0.f));
  });
  group->Step(4);
  EXPECT_EQ(OnEvery([] { return Tool().mapBlocks.size(); }), (std::vector<size_t>{9, 9, 9}));
  ExpectAlike();
  EXPECT_EQ(OnEvery([] { return Tool().UndoList.size(); }), (std::vector<size_t>{0, 0, 8}));
}

// ---- the wall piece ----

struct PieceView {
  size_t pieces = 0;
  int32_t named = 0;  // the Id the host wrote
  int32_t registered = 0;
  Vec3 position{0.f};
  bool operator==(const PieceView&) const = default;
};

PieceView Pieces() {
  PieceView view;
  for (PlayerBuild* piece : FindObjectsOfType<PlayerBuild>(true)) {
    ++view.pieces;
    view.named = piece->StructureId;
    const structureData* record = DestructionManager::structures().Find(&piece->gameObject());
    view.registered = record ? record->Id : 0;
    view.position = piece->transform().position();
  }
  return view;
}

TEST_F(ToolTest, DemolitionAClientsWallPieceHasOneStructureIdOnEveryPeerAndAJoiner) {
  Start(3, Gamemode::Demolition, 2);
  group->Run(1, [] { Aim(Vec3(4.f, 2.f, 3.f), Vec3(45.f, 0.f, 0.f)); });
  group->Step(2);
  const Vec3 ghost = group->Call(1, [] { return Ghost().transform().position(); });
  ExpectNear(ghost, Vec3(4.f, 0.f, 5.f), 2e-3f);
  ASSERT_TRUE(group->Call(1, [] { return Tool().CanBuild(); }));
  group->Run(1, [] { Tool().Build(Vec3(0.f), Vec3(0.f)); });
  group->Step(4);
  const PieceView first = group->Call(0, [] { return Pieces(); });
  EXPECT_EQ(first.pieces, 1u);
  EXPECT_NE(first.named, 0);
  EXPECT_EQ(first.registered, first.named);
  EXPECT_EQ(first.position, ghost);
  EXPECT_EQ(group->Call(1, [] { return Pieces(); }), first);
  // Kept from clients still loading, and the cover walls told.
  EXPECT_EQ(state[0].hiddenFromLoading, 1);
  EXPECT_EQ(state[0].wallUpdates, 1);

  // Shot away and built again at the same spot: the gone piece's Id stays taken, so the host names the new one
  // otherwise than a joiner would from its position.
  group->Run(0, [] { Destroy(&FindObjectsOfType<PlayerBuild>(true).front()->gameObject()); });
  group->Step(4);
  EXPECT_EQ(group->Call(1, [] { return Pieces().pieces; }), 0u);
  group->Run(1, [] { Tool().Build(Vec3(0.f), Vec3(0.f)); });
  group->Step(4);
  const PieceView second = group->Call(0, [] { return Pieces(); });
  EXPECT_NE(second.named, first.named);
  EXPECT_EQ(second.registered, second.named);
  Connect(2);
  group->Step(10);
  EXPECT_EQ(OnEvery([] { return Pieces(); }), (std::vector<PieceView>{second, second, second}));

  // A barrage on it leaves the same plates, under the same Ids, everywhere.
  const PlateSet whole = group->Call(0, [] { return PlatesOfAllStructures(); });
  group->Run(0, [&] {
    MultiHit({ghost + Vec3(0.f, 0.6f, 0.f), ghost + Vec3(0.4f, 1.3f, 0.f), ghost + Vec3(-0.5f, 1.f, 0.f)}, 0.125f,
             0.35f);
  });
  group->Step(30);
  const auto plates = OnEvery([] { return PlatesOfAllStructures(); });
  EXPECT_NE(plates[0], whole);
  EXPECT_EQ(plates[1], plates[0]);
  EXPECT_EQ(plates[2], plates[0]);

  // A client still joining, its tool not spawned yet: the hammer builds nothing of its own.
  group->Run(2, [] { Net().Shutdown(); });
  group->Step(4);
  ASSERT_TRUE(group->Call(2, [] { return Net().StartClient(); }));
  group->Run(2, [] { Tool().Build(Vec3(0.f), Vec3(0.f)); });
  ASSERT_TRUE(group->StepUntil(2, [] { return Net().IsConnectedClient(); }));
  group->Step(10);
  EXPECT_EQ(OnEvery([] { return Pieces(); }), (std::vector<PieceView>{second, second, second}));

  // Hostile wall-piece requests place nothing anywhere; a flood only the cap.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  group->Run(2, [&] {
    Tool().BuildOnServer_ServerRpc(Vec3(nan, 0.f, 0.f), Vec3(0.f));
    Tool().BuildOnServer_ServerRpc(Vec3(0.f, 0.f, 1e7f), Vec3(0.f));
    Tool().BuildOnServer_ServerRpc(Vec3(1.f, 0.f, 1.f), Vec3(0.f, inf, 0.f));
  });
  group->Step(4);
  EXPECT_EQ(OnEvery([] { return Pieces().pieces; }), (std::vector<size_t>{1, 1, 1}));
  group->Run(0, [] { Tool().MaxRequestsPerFrame = 3; });
  group->Run(2, [] {
    for (int i = 0; i < 10; ++i) Tool().BuildOnServer_ServerRpc(Vec3(3.f * float(i) - 15.f, 0.f, -8.f), Vec3(0.f));
  });
  group->Step(4);
  EXPECT_EQ(OnEvery([] { return Pieces().pieces; }), (std::vector<size_t>{4, 4, 4}));
}

}  // namespace
