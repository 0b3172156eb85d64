// The block registry and its replication: the registry's order and lookups;
// one block placed on a peer in each game mode; a host and two clients that
// place, paint and remove blocks and end with the same registry and the
// same block poses bit for bit, whatever clients send; a map's blocks saved
// into its file and rebuilt from it.
#include <cmath>
#include <limits>
#include <optional>

#include "block_test_peers.h"
#include "modes/gamemode_manager.h"
#include "netgame/match_setting_names.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "world/map_creator.h"
#include "world/world_seams.h"

using namespace world_test;
using namespace block_test;
using engine::net::NetworkManager;
using engine::net::NetworkObject;

namespace {

// ---- the registry on its own ----

class BlockRegistryTest : public ::testing::Test {
 protected:
  SceneObject* Block(const char* name) { return SceneObject::Create(name); }
  std::vector<std::string> Order() const {
    std::vector<std::string> out;
    // A key tests false once its object is destroyed, so the name is read from live blocks alone
    // and a dead entry still shows up in its place.
    registry.ForEach([&](const BlockRegistry::Entry& e) { out.push_back(e.key ? e.key->name : "(destroyed)"); });
    return out;
  }
  // Members are destroyed in reverse order, so the registry goes before the runtime whose objects
  // its entries refer to.
  Runtime runtime;
  BlockRegistry registry;
};

TEST_F(BlockRegistryTest, EntriesKeepInsertionOrderAndANewOneTakesTheLastFreedSlot) {
  SceneObject *a = Block("a"), *b = Block("b"), *c = Block("c");
  for (SceneObject* o : {a, b, c}) registry.Add(*o, MapBlockSave());
  EXPECT_EQ(Order(), (std::vector<std::string>{"a", "b", "c"}));
  // This frees the middle slot, so "d" lands between "a" and "c" rather than at the end.
  registry.Remove(Ref<SceneObject>(b));
  registry.Add(*Block("d"), MapBlockSave());
  EXPECT_EQ(Order(), (std::vector<std::string>{"a", "d", "c"}));
  // Slot 0 is freed first and slot 2 second. Reuse runs backwards: "e" goes to slot 2 and "f" to
  // slot 0, which gives f, d, e.
  registry.Remove(Ref<SceneObject>(a));
  registry.Remove(Ref<SceneObject>(c));
  registry.Add(*Block("e"), MapBlockSave());  // c's slot, freed last
  registry.Add(*Block("f"), MapBlockSave());  // then a's
  EXPECT_EQ(Order(), (std::vector<std::string>{"f", "d", "e"}));
  // Adding a registered block again replaces its record in place.
  registry.Add(*SceneObject::Find("d"), MapBlockSave(7, 1, Vec3(0.f), Vec3(0.f), Vec3(1.f)));
  EXPECT_EQ(Order(), (std::vector<std::string>{"f", "d", "e"}));
  // The record added at first was a default one, so id 7 proves that the second Add overwrote the
  // value and did not just ignore a known block.
  EXPECT_EQ(registry.Find(SceneObject::Find("d"))->id, 7);

  // A destroyed block stays registered until removed, by the reference it was kept under.
  const Ref<SceneObject> gone(SceneObject::Find("e"));
  // The reference is taken while "e" still lives, because it is the one handle left for Remove
  // afterwards. The entry must show as destroyed at once, with no frame stepped in between.
  Destroy(gone.get());
  EXPECT_EQ(Order(), (std::vector<std::string>{"f", "d", "(destroyed)"}));
  EXPECT_TRUE(registry.Remove(gone));
  EXPECT_EQ(registry.size(), 2u);
}

// Blocks are looked up by id and position together. The block with the other id is registered
// first at the same spot, so a lookup that ignored the id would return it and fail.
TEST_F(BlockRegistryTest, LookupsTakeTheFirstLiveMatchWithinTheTolerance) {
  const Vec3 at(5.f, 1.f, -3.f);
  SceneObject *first = Block("first"), *second = Block("second"), *other = Block("other");
  registry.Add(*other, MapBlockSave(2, 0, at, Vec3(0.f), Vec3(1.f)));  // another id at the same spot
  registry.Add(*first, MapBlockSave(1, 0, at, Vec3(0.f), Vec3(1.f)));
  registry.Add(*second, MapBlockSave(1, 0, at, Vec3(0.f), Vec3(1.f)));
  struct Case {
    Vec3 pos;
    bool found;
  };
  // Floats near 5 are about 4.8e-7 apart, so adding 1e-6 to x gives a different number that must
  // still match. An offset of 1e-4 must miss, and it is tried upwards on y and downwards on z so
  // that a check without an absolute value would show.
  for (const Case& c : std::vector<Case>{{at, true},
                                         {at + Vec3(1e-6f, 0.f, 0.f), true},
                                         {at + Vec3(0.f, 1e-4f, 0.f), false},
                                         {at + Vec3(0.f, 0.f, -1e-4f), false},
                                         {Vec3(0.f), false}}) {
    BlockRegistry::Entry* e = registry.FindLive(1, c.pos);
    EXPECT_EQ(e != nullptr, c.found) << c.pos.x << " " << c.pos.y << " " << c.pos.z;
    // EXPECT does not stop the test, so a missing entry has to be ruled out here before its key is
    // read.
    if (e && c.found) {
      EXPECT_EQ(e->key.get(), first);
    }
  }
  // A destroyed block is never found: the next live one is.
  Destroy(first);
  ASSERT_TRUE(registry.FindLive(1, at));
  EXPECT_EQ(registry.FindLive(1, at)->key.get(), second);
  Destroy(second);
  EXPECT_FALSE(registry.FindLive(1, at));
  // FindLive passes over destroyed blocks without unregistering them: all three entries are still
  // counted though two of their objects are gone.
  EXPECT_EQ(registry.size(), 3u);
}

// Each row starts a new pair of peers, places one block on the host, checks it there within the
// same run, and then checks what the client holds after a few frames.
TEST_F(BlocksTest, ABlockIsPlacedAsItsModeWants) {
  struct Case {
    const char* name;
    Gamemode mode;
    // For the house outside the Building mode, 1 and -1 both end with a cover wall and 0 ends with
    // none. In the Building mode no cover wall is expected even when the setting is 1.
    int navmesh;  // the match setting's choice
    Block block;
    // A zero component keeps the block's own scale on that axis. The house is (2, 3, 4), so (0,
    // 0.5, 0) gives (2, 0.5, 4) and (3, 0, 0) gives (3, 3, 4).
    Vec3 scl;
    Vec3 scale;  // expected local scale
    bool painted;
    std::string rootTag;
    int structures;  // registered by the block
    // Compared only when the block's root has a Rigidbody; for a block without one this value has
    // no effect.
    bool kinematic;
    int coverWalls;
  };
  const std::string structureTag(DestructionManager::kStructureTag);
  const std::vector<Case> cases = {
      {"wall while building", Gamemode::Building, 1, kWall, Vec3(0.f), Vec3(1.f), true, structureTag, 1, false, 0},
      {"house while building", Gamemode::Building, -1, kHouse, Vec3(0.f, 0.5f, 0.f), Vec3(2.f, 0.5f, 4.f), true,
       "Structure", 1, true, 0},
      {"house in Siege", Gamemode::Siege, -1, kHouse, Vec3(3.f, 0.f, 0.f), Vec3(3.f, 3.f, 4.f), true, "Untagged", 0,
       false, 1},
      {"house with navigation asked for", Gamemode::Demolition, 1, kHouse, Vec3(0.f), Vec3(2.f, 3.f, 4.f), true,
       "Untagged", 0, false, 1},
      {"house without", Gamemode::Demolition, 0, kHouse, Vec3(0.f), Vec3(2.f, 3.f, 4.f), true, "Untagged", 0, false, 0},
      {"crate keeps its material", Gamemode::Demolition, -1, kCrate, Vec3(0.f), Vec3(1.f), false, "Untagged", 0, false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(2, c.mode, c.navmesh);
    // Counted before placing, so that the check below measures what the block itself added and not
    // what the scene already holds.
    const size_t structuresBefore = group->Call(0, [] { return DestructionManager::structures().size(); });
    group->Run(0, [&] {
      SceneObject* b = Place(c.block, kWood, Vec3(1.f, 2.f, 3.f), Vec3(0.f, 45.f, 0.f), c.scl);
      ASSERT_TRUE(b);
      EXPECT_EQ(b->transform().localScale(), c.scale);
      auto* renderer = b->GetComponentInChildren<render::Renderer>(true);
      ASSERT_TRUE(renderer);
      // Both sides are booleans: for the crate the test demands that its material differs from the
      // wood it was placed with.
      EXPECT_EQ(renderer->sharedMaterial() == Menu().materials->Items[kWood].material, c.painted);
      EXPECT_EQ(b->tag(), c.rootTag);
      EXPECT_EQ(DestructionManager::structures().size() - structuresBefore, size_t(c.structures));
      if (auto* body = b->GetComponent<physics::Rigidbody>()) {
        EXPECT_EQ(body->isKinematic(), c.kinematic);
      }
      if (c.block == kCrate) {
        EXPECT_TRUE(b->GetComponent<NetworkObject>()->IsSpawned());
      }
    });
    // Gives the placement time to reach the client; until then the client's registry and journal
    // cannot be compared.
    group->Step(4);
    EXPECT_EQ(journals[0].coverWalls, c.coverWalls);
    EXPECT_EQ(journals[1].coverWalls, c.coverWalls);
    EXPECT_EQ(journals[0].launchersRemoved, c.mode == Gamemode::Building ? 1 : 0);
    EXPECT_EQ(journals[1].quietedProps, c.mode == Gamemode::Building ? 0 : 1);
    group->Run(1, [&] {
      ASSERT_EQ(Tool().mapBlocks.size(), 1u);
      const BlockRegistry::Entry* e = Tool().mapBlocks.Entries().front();
      // The record holds the final scale, not the one passed to Place, so zero components are
      // already filled in when it is read here.
      EXPECT_EQ(e->value.scale.GetVector3(), c.scale);
      if (c.block == kCrate) {
        // The client's own copy went; the host's spawned one stands in.
        EXPECT_FALSE(e->live());
        int crates = 0;
        // Counts by source template among the client's spawned objects, since the registry entry
        // no longer leads to the crate. Exactly one means that the client's own copy and the
        // host's do not exist side by side.
        for (NetworkObject* o : Net().SpawnedObjects())
          crates += o->gameObject().sourceTemplate() == Resources::Load("Test/CrateBlock") ? 1 : 0;
        EXPECT_EQ(crates, 1);
      } else {
        ASSERT_TRUE(e->live());
        EXPECT_EQ(e->key->tag(), c.rootTag);
      }
    });
    // The crate is left out because the client's entry for it is not live, as checked above.
    if (c.block != kCrate) ExpectAlike();
  }
}

TEST_F(BlocksTest, PlacingPaintingAndRemovingLeaveEveryPeerAlike) {
  Start(3);
  const uint64_t client1 = ClientId(1);
  group->Run(0, [&] {
    // Angles outside [0, 360) and of every sign: every peer builds from the same normalized triple.
    Place(kWall, kConcrete, Vec3(0.1f, 2.3f, 7.7f), Vec3(-30.5f, 400.25f, 12.3f));
    Place(kHouse, kBrick, Vec3(-4.f, 0.f, 3.3f), Vec3(17.1f, -721.f, -0.001f), Vec3(0.f, 0.37f, 0.f));
    // The last argument names the client whose undo list receives the block. The other placements
    // leave it out and end up in no undo list at all.
    Place(kSupplies, kWood, Vec3(3.f, 0.f, -2.f), Vec3(89.9f, 33.3f, 271.f), Vec3(1.3f, 0.f, 0.7f), int32_t(client1));
    Place(kOperatorSpawn, kConcrete, Vec3(8.f, 0.f, 1.f), Vec3(0.f, 181.f, 0.f));
  });
  group->Step(4);
  ExpectAlike();
  // The placement a client asked for is in its undo list alone.
  EXPECT_EQ(OnEvery([] { return Tool().UndoList.size(); }), (std::vector<size_t>{0, 1, 0}));
  group->Run(1, [] { EXPECT_EQ(Tool().mapBlocks.Find(Tool().UndoList.front().get())->id, kSupplies); });

  // A client paints, another removes, the host paints.
  group->Run(2, [] { Tool().PaintOnServer_ServerRpc(kHouse, Vec3(-4.f, 0.f, 3.3f), kWood); });
  // Requests name a block by id and position, not by reference, so the position must repeat the
  // one used for placing to within the lookup's tolerance.
  group->Run(1, [] { Tool().DestroyOnServer_ServerRpc(kSupplies, Vec3(3.f, 0.f, -2.f)); });
  group->Run(0, [] {
    SceneObject* wall = Tool().FindBlock(kWall, Vec3(0.1f, 2.3f, 7.7f));
    ASSERT_TRUE(wall);
    Menu().PaintBlock(*wall, kBrick);
  });
  group->Step(4);
  ExpectAlike();
  const std::vector<Row> rows = group->Call(0, [] { return Registry(); });
  // Four blocks less the supplies. These held the third slot, and listing skips the empty slot, so
  // the operator spawn placed fourth becomes rows[2].
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].materialId, kBrick);
  EXPECT_EQ(rows[0].material, "Brick");
  EXPECT_EQ(rows[1].materialId, kWood);
  EXPECT_EQ(rows[1].material, "Wood");
  EXPECT_EQ(rows[2].id, kOperatorSpawn);
  // The removed block is gone from the client's undo list's world too.
  group->Run(1, [] { EXPECT_FALSE(Tool().UndoList.front()); });

  // A request naming no block: the error on the host, nothing anywhere.
  std::unique_ptr<engine::testing::LogCapture> hostLog;
  group->Run(0, [&] { hostLog = std::make_unique<engine::testing::LogCapture>(); });
  // The wall stands at z = 7.7. A miss of 0.1 is far beyond the lookup's tolerance, so the request
  // reaches the host but matches no block.
  group->Run(1, [] { Tool().DestroyOnServer_ServerRpc(kWall, Vec3(0.1f, 2.3f, 7.8f)); });
  group->Step(4);
  group->Run(0, [&] {
    EXPECT_EQ(hostLog->Count("NO STRUCTURE FOUND"), 1);
    hostLog.reset();
  });
  ExpectAlike();
}

// Both blocks share id and position, so a request cannot tell them apart. Peers stay alike only if
// all of them pick the same one, the first in registry order; the differing yaw tells the test
// which block was hit.
TEST_F(BlocksTest, TwoBlocksAtOneSpotArePaintedAndRemovedFirstFirst) {
  Start(2);
  const Vec3 at(2.f, 0.f, 2.f);
  group->Run(0, [&] {
    Place(kSupplies, kConcrete, at, Vec3(0.f));
    Place(kSupplies, kConcrete, at, Vec3(0.f, 90.f, 0.f));
  });
  group->Step(2);
  // Must change the first block alone. Painting both, or a different one on each peer, would show
  // in the comparison or in the material checks below.
  group->Run(1, [&] { Tool().PaintOnServer_ServerRpc(kSupplies, at, kBrick); });
  group->Step(4);
  ExpectAlike();
  group->Run(0, [] {
    const auto entries = Tool().mapBlocks.Entries();
    EXPECT_EQ(entries[0]->value.materialId, kBrick);
    EXPECT_EQ(entries[1]->value.materialId, kConcrete);
  });
  group->Run(1, [&] { Tool().DestroyOnServer_ServerRpc(kSupplies, at); });
  group->Step(4);
  ExpectAlike();
  group->Run(0, [] {
    ASSERT_EQ(Tool().mapBlocks.size(), 1u);
    // A yaw of 90 belongs to the second block, so the first was the one removed.
    EXPECT_EQ(Tool().mapBlocks.Entries()[0]->value.rotation.y, 90.f);
  });
}

// A structure is drawn from its record in DestructionManager. Painting the renderer alone would
// look right until the next hit rebuilt the mesh with the old material, so both the record and the
// renderer after a hit are checked.
TEST_F(BlocksTest, PaintingAStructureBlockOutlastsItsNextRemesh) {
  Start(2);
  group->Run(0, [] { Place(kWall, kConcrete, Vec3(0.f, 2.f, 5.f), Vec3(0.f, 90.f, 0.f)); });
  group->Step(2);
  group->Run(1, [] { Tool().PaintOnServer_ServerRpc(kWall, Vec3(0.f, 2.f, 5.f), kWood); });
  group->Step(4);
  for (int p = 0; p < 2; ++p)
    group->Run(p, [] {
      SceneObject* wall = Tool().mapBlocks.Entries()[0]->key.get();
      ASSERT_TRUE(wall);
      const structureData* record = DestructionManager::structures().Find(wall);
      ASSERT_TRUE(record);
      EXPECT_EQ(record->mat, Menu().materials->Items[kWood].material);
    });
  // A hit re-meshes the wall from its record, on every peer.
  group->Run(0, [] { Hit(Vec3(0.f, 2.f, 5.f), 0.25f, 0.3f); });
  // More frames than elsewhere in this test, so that the hit can reach both peers and the mesh be
  // rebuilt before the renderer is read.
  group->Step(30);
  for (int p = 0; p < 2; ++p)
    group->Run(p, [] {
      SceneObject* wall = Tool().mapBlocks.Entries()[0]->key.get();
      EXPECT_EQ(DestructionManager::structures().Find(wall)->meshRenderer->sharedMaterial(),
                Menu().materials->Items[kWood].material);
    });
}

TEST_F(BlocksTest, HostileRequestsChangeNothingAnywhere) {
  Start(3);
  const Vec3 at(1.f, 0.f, 1.f);
  group->Run(0, [&] {
    Place(kSupplies, kConcrete, at, Vec3(0.f));
    Place(kCrate, kConcrete, Vec3(4.f, 0.f, 0.f), Vec3(0.f));
  });
  group->Step(4);
  // Taken once, after both blocks have settled on all three peers. Each refused request must leave
  // every registry equal to this snapshot.
  const auto before = Registries();
  // Ordered comparisons with NaN are false, so a check that merely rejects distances above a limit
  // would let such a position through. That is why it is tried as a case of its own.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Request {
    const char* what;
    std::function<void()> send;
  };
  const std::vector<Request> requests = {
      {"material past the catalogue", [&] { Tool().PaintOnServer_ServerRpc(kSupplies, at, 3); }},
      {"negative material", [&] { Tool().PaintOnServer_ServerRpc(kSupplies, at, -1); }},
      {"paint a block that keeps its material",
       [&] { Tool().PaintOnServer_ServerRpc(kCrate, Vec3(4.f, 0.f, 0.f), 1); }},
      {"position not a number", [&] { Tool().DestroyOnServer_ServerRpc(kSupplies, Vec3(nan, 0.f, 1.f)); }},
      {"position infinite", [&] { Tool().PaintOnServer_ServerRpc(kSupplies, Vec3(1.f, inf, 1.f), 1); }},
      {"block id past the catalogue", [&] { Tool().DestroyOnServer_ServerRpc(99, at); }},
      {"negative block id", [&] { Tool().PaintOnServer_ServerRpc(-5, at, 1); }},
      {"the replay again", [&] { Tool().requestStructures_ServerRpc(); }},
  };
  // Sent one at a time with frames in between, so a change in the registries is reported under the
  // name of the request that caused it.
  for (const Request& r : requests) {
    SCOPED_TRACE(r.what);
    group->Run(1, r.send);
    group->Step(4);
    EXPECT_EQ(Registries(), before);
  }
  // Outside the Building mode a client neither paints nor removes.
  group->Run(0, [] { GamemodeManager::CurrentGamemode = Gamemode::Demolition; });
  group->Run(1, [&] {
    Tool().PaintOnServer_ServerRpc(kSupplies, at, kBrick);
    Tool().DestroyOnServer_ServerRpc(kSupplies, at);
  });
  group->Step(4);
  EXPECT_EQ(Registries(), before);
  // Restored so that the mode cannot be what stops the calls below; they have to fail because a
  // client sends them.
  group->Run(0, [] { GamemodeManager::CurrentGamemode = Gamemode::Building; });

  // Clients cannot place, paint or remove on other peers themselves.
  group->Run(1, [&] {
    Tool().BuildOnClient_ClientRpc(kWall, 0, Vec3(0.f), Vec3(0.f), Vec3(0.f), -1);
    Tool().DestroyOnClient_ClientRpc(kSupplies, at);
    Menu().PaintOnClients_ClientRpc(kSupplies, at, kBrick);
  });
  group->Step(4);
  EXPECT_EQ(Registries(), before);
}

TEST_F(BlocksTest, AClientsRequestsAreCappedPerFrame) {
  Start(2);
  group->Run(0, [] {
    for (int i = 0; i < 40; ++i) Place(kSupplies, kConcrete, Vec3(float(i), 0.f, 0.f), Vec3(0.f));
    // Set on the host, which receives the requests and counts them.
    Tool().MaxRequestsPerFrame = 8;
  });
  group->Step(4);
  group->Run(1, [] {
    for (int i = 0; i < 40; ++i) Tool().DestroyOnServer_ServerRpc(kSupplies, Vec3(float(i), 0.f, 0.f));
  });
  group->Step(4);
  // All 40 requests go out in one frame and 8 are taken: 40 - 8 = 32. The rest are dropped, not
  // queued; a queue would have gone on removing blocks during the four frames stepped.
  EXPECT_EQ(OnEvery([] { return Tool().mapBlocks.size(); }), (std::vector<size_t>{32, 32}));
  ExpectAlike();
}

TEST_F(BlocksTest, BlocksOutsideTheCatalogueArePlacedNowhere) {
  Start(2);
  group->Run(0, [] {
    // Here the host itself sends the bad values, so the check under test is the one made where a
    // block is placed. The catalogue's size is the first index past its end.
    Tool().BuildOnClient_ClientRpc(int32_t(Menu().blocks->Items.size()), 0, Vec3(0.f), Vec3(0.f), Vec3(0.f), -1);
    Tool().BuildOnClient_ClientRpc(kWall, -1, Vec3(0.f), Vec3(0.f), Vec3(0.f), -1);
    Menu().PaintOnClients_ClientRpc(kWall, Vec3(0.f), 17);
  });
  group->Step(4);
  EXPECT_EQ(OnEvery([] { return Tool().mapBlocks.size(); }), (std::vector<size_t>{0, 0}));
}

// ---- the map file ----

TEST_F(BlocksTest, SavingFillsTheMapFileAndLoadingItGivesTheRegistryBack) {
  Start(2);
  group->Run(0, [] {
    MapCreator::CurrentSaveFile = std::make_shared<MapSaveFile>("Fort");
    MapCreator::CurrentSaveFile->sceneid = kScene;
    Place(kWall, kConcrete, Vec3(0.1f, 2.3f, 7.7f), Vec3(-30.5f, 400.25f, 12.3f));
    Place(kOperatorSpawn, kWood, Vec3(8.f, 0.f, 1.f), Vec3(0.f, 90.f, 0.f));
    Place(kSupplies, kBrick, Vec3(3.f, 0.f, -2.f), Vec3(0.f), Vec3(1.3f, 0.f, 0.7f));
    Place(kOperatorSpawn, kWood, Vec3(-8.f, 0.f, 1.f), Vec3(0.f));
    // A block destroyed by damage is still saved, but spawns nobody.
    SceneObject* gone = Place(kOperatorSpawn, kWood, Vec3(0.f, 0.f, 20.f), Vec3(0.f));
    // Destroyed without RemoveBlock, so its entry and record stay in the registry and only the
    // live object is gone.
    Destroy(gone);
    Tool().OnSave();
    const MapSaveFile& file = *MapCreator::CurrentSaveFile;
    std::vector<MapBlockSave> expected;
    Tool().mapBlocks.ForEach([&](const BlockRegistry::Entry& e) { expected.push_back(e.value); });
    // The expected list is collected in registry order and includes the destroyed block's record,
    // so both the order and the number of saved blocks are tested.
    EXPECT_EQ(file.blockSaves, expected);
    // Three operator spawns were placed; the destroyed one has no child left to give a position,
    // which leaves two points.
    ASSERT_EQ(file.spawnPoints.size(), 2u);
    // The first child's world position: (0, 1, 0.5) turned a quarter about y from (8, 0, 1).
    EXPECT_NEAR(file.spawnPoints[0].x, 8.5f, 1e-5f);
    EXPECT_NEAR(file.spawnPoints[0].y, 1.f, 1e-5f);
    EXPECT_NEAR(file.spawnPoints[0].z, 1.f, 1e-5f);
    // This block is not turned, so its child's offset (0, 1, 0.5) is simply added to (-8, 0, 1).
    // No rotation rounding is involved and the comparison can be exact.
    EXPECT_EQ(file.spawnPoints[1], Vector3D(Vec3(-8.f, 1.f, 1.5f)));
    EXPECT_TRUE(file.SupportsSiege);

    // Without its Siege supplies the map is not a Siege map any more.
    SceneObject* supplies = Tool().FindBlock(kSupplies, Vec3(3.f, 0.f, -2.f));
    ASSERT_TRUE(supplies);
    Tool().RemoveBlock(*supplies);
    // Saving again matters beyond this check: the file must hold the four remaining blocks, since
    // the reload below waits for exactly that many.
    Tool().OnSave();
    EXPECT_FALSE(MapCreator::CurrentSaveFile->SupportsSiege);
  });

  // Through the file's text and back into a fresh scene: the same registry, bit for bit.
  const std::vector<Row> saved = group->Call(0, [] { return Registry(); });
  group->Run(0, [] {
    const std::optional<MapSaveFile> read = MapSaveFile::FromJsonText(MapCreator::CurrentSaveFile->ToJsonText());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, *MapCreator::CurrentSaveFile);
    // Loading has to start from what was parsed, not from the object that was saved, or a loss in
    // the text would go unnoticed.
    MapCreator::CurrentSaveFile = std::make_shared<MapSaveFile>(*read);
  });
  group->Run(
      0, [] { ASSERT_EQ(Net().sceneManager().LoadScene(kScene), engine::net::NetworkSceneManager::Status::Started); });
  ASSERT_TRUE(
      group->StepUntil(1, [] { return Building::instance && Tool().IsSpawned() && Tool().mapBlocks.size() == 4; }));
  // Further frames let late messages arrive, so that a block replicated twice would show up in the
  // comparisons that follow.
  group->Step(10);
  std::vector<Row> loaded = group->Call(0, [] { return Registry(); });
  // The block destroyed before saving comes back whole.
  ASSERT_EQ(loaded.size(), saved.size());
  EXPECT_FALSE(saved.back().live);
  EXPECT_TRUE(loaded.back().live);
  // The last row is left out because its live flag differs, as just checked. Writing i + 1 <
  // size() also avoids the unsigned wrap that size() - 1 would have on an empty list.
  for (size_t i = 0; i + 1 < saved.size(); ++i) EXPECT_EQ(loaded[i], saved[i]) << i;
  // A client present when the map loads holds each block once.
  ExpectAlike();
  // Three operator spawns, counting the one restored from its saved record. Blocks built twice on
  // this client would give more tagged objects than that.
  group->Run(1, [] { EXPECT_EQ(SceneObject::FindGameObjectsWithTag(Building::kSpawnpointTag).size(), 3u); });
}

TEST_F(BlocksTest, AMapFileWithABlockPastTheCatalogueLoadsTheRest) {
  Start(1);
  group->Run(0, [] {
    auto log = std::make_unique<engine::testing::LogCapture>();
    const int32_t past = int32_t(Menu().blocks->Items.size());
    Menu().LoadMapSave({MapBlockSave(kWall, 0, Vec3(0.f), Vec3(0.f), Vec3(1.f)),
                        MapBlockSave(past, 0, Vec3(1.f), Vec3(0.f), Vec3(1.f)),
                        MapBlockSave(kSupplies, 99, Vec3(2.f), Vec3(0.f), Vec3(1.f)),
                        MapBlockSave(kSupplies, 1, Vec3(3.f), Vec3(0.f), Vec3(1.f))});
    // Bad entries are skipped one by one and do not end the load. Of the four, the unknown block
    // and the supplies with material 99 are dropped, which leaves the wall and the last supplies.
    EXPECT_EQ(log->Count(Str("No block with id ", past)), 1);
    EXPECT_EQ(Tool().mapBlocks.size(), 2u);
  });
}

}  // namespace
