// A client joining a running game, with the host and the other clients in one
// process over the loopback transport, each peer in the real main menu: the
// match settings, the environment and the destruction reach the joiner, in
// one ordered stream with the damage that goes on meanwhile, so that it ends
// with exactly the host's plates.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../world/world_test_support.h"
#include "common/game_seams.h"
#include "content/content.h"
#include "content/match_settings.h"
#include "netgame/lobby_settings.h"
#include "netgame/match_setting_names.h"
#include "netgame/networking.h"
#include "netgame/server_lobby_ui.h"
#include "platform/core/text.h"
#include "platform/net/enet_transport.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "shell/main_menu.h"
#include "world/building.h"
#include "world/plate_snapshot.h"
#include "world/player_build.h"

using namespace world_test;
using engine::net::EnetTransport;
using engine::net::LoopbackTransport;
using engine::net::NetworkManager;
using engine::net::NetworkObject;
using engine::net::NetworkSceneManager;

namespace {

constexpr int kTown = 901;  // a scene of its own, beside the built-in maps
constexpr int kHost = 0;
constexpr int kClient = 1;  // in the game from its start

// ---- the town: one structure of every kind a snapshot must carry exactly ----

struct PlateSpec {
  Vec3 position;
  Quat rotation;
  Vec3 scale;
};

SceneObject* Structure(const std::string& name, const Vec3& position, const Quat& rotation,
                       const std::vector<PlateSpec>& plates, std::shared_ptr<render::Material> material) {
  SceneObject* s = SceneObject::Create(name);
  s->SetTag(DestructionManager::kStructureTag);
  s->transform().SetPositionAndRotation(position, rotation);
  s->AddComponent<render::MeshRenderer>()->SetSharedMaterial(std::move(material));
  for (const PlateSpec& p : plates) {
    SceneObject* plate = SceneObject::Create("plate", s);
    plate->SetTag(DestructionManager::kPlateTag);
    plate->transform().SetLocalPositionAndRotation(p.position, p.rotation);
    plate->transform().SetLocalScale(p.scale);
  }
  return s;
}

SceneObject* Root(const std::string& name, const Vec3& position, const Quat& rotation, const Vec3& scale) {
  SceneObject* root = SceneObject::Create(name);
  root->transform().SetPositionAndRotation(position, rotation);
  root->transform().SetLocalScale(scale);
  return root;
}

void BuildTown() {
  SceneObject* m = SceneObject::Create("Destruction");
  m->AddComponent<NetworkObject>();
  m->AddComponent<DestructionManager>();
  auto concrete = TestMaterial("Concrete");
  Wall("plain", Vec3(0.f, 2.f, 10.f), 8, 8, 0.5f, concrete, Euler(0.f, 90.f, 0.f));
  Wall("turned", Vec3(0.f, 1.5f, 0.f), 6, 6, 0.5f, concrete)
      ->transform()
      .SetParent(&Root("Turned root", Vec3(14.f, 1.f, 10.f), Euler(20.f, 35.f, -15.f), Vec3(1.f))->transform(), false);
  Wall("scaled", Vec3(0.f, 1.f, 0.f), 6, 6, 0.5f, concrete)
      ->transform()
      .SetParent(&Root("Scaled root", Vec3(-14.f, 0.f, 10.f), kQuatIdentity, Vec3(1.f, 2.f, 0.5f))->transform(), false);
  // Plates whose local y and z differ: their quarters keep y or z whole.
  std::vector<PlateSpec> oblong;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 10; ++c) {
      const Vec3 scale = r % 2 == 0 ? Vec3(0.1f, 0.5f, 0.25f) : Vec3(0.1f, 0.3f, 0.1f);
      oblong.push_back({Vec3(0.f, 0.5f * float(r) - 1.25f, 0.25f * float(c) - 1.125f), kQuatIdentity, scale});
    }
  Structure("oblong", Vec3(0.f, 2.f, -10.f), Euler(0.f, 90.f, 0.f), oblong, concrete);
  // Plates of different rotations in the wall's plane.
  std::vector<PlateSpec> twisted;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c)
      twisted.push_back({Vec3(0.f, 0.5f * float(r) - 1.25f, 0.5f * float(c) - 1.25f),
                         Euler(float((r * 6 + c) * 13 % 90), 0.f, 0.f), Vec3(0.1f, 0.5f, 0.5f)});
  Structure("twisted", Vec3(14.f, 2.f, -10.f), Euler(0.f, 90.f, 0.f), twisted, concrete);
  Wall("shed", Vec3(-14.f, 1.f, -10.f), 2, 2, 0.5f, concrete, Euler(0.f, 90.f, 0.f));
  // Panels that lengthen the snapshot.
  for (int i = 0; i < 6; ++i)
    Wall(Str("panel", i), Vec3(-15.f + 6.f * float(i), 2.f, 25.f), 4, 4, 0.5f, concrete, Euler(0.f, 90.f, 0.f));
  // Plates whose quarters reach out of the wall at its ends: where they once
  // were counts for what later hits reach.
  std::vector<PlateSpec> edge;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c)
      edge.push_back(
          {Vec3(0.f, 0.5f * float(r) - 0.75f, 0.25f * float(c) - 0.875f), kQuatIdentity, Vec3(0.1f, 0.5f, 0.25f)});
  Structure("edge", Vec3(0.f, 2.f, 0.f), kQuatIdentity, edge, concrete);
  // A structure with a child that is not a plate.
  SceneObject* lamp = Wall("lamp", Vec3(0.f, 2.f, 40.f), 4, 4, 0.5f, concrete, Euler(0.f, 90.f, 0.f));
  SceneObject::Create("Lamp", lamp)->transform().SetLocalPosition(Vec3(0.3f, 0.f, 0.f));
}

// ---- shots ----

// The registered structure whose name starts with `prefix` (registration appends the Id).
SceneObject* StructureNamed(std::string_view prefix) {
  for (const auto& record : DestructionManager::structures().records())
    if (SceneObject* s = record->structure.get(); s && StartsWith(s->name, prefix)) return s;
  return nullptr;
}

int32_t IdOf(std::string_view prefix) {
  for (const auto& record : DestructionManager::structures().records())
    if (record->structure && StartsWith(record->structure->name, prefix)) return record->Id;
  return 0;
}

struct Shot {
  const char* structure;
  std::vector<Vec2> at;  // points in the structure's own y-z plane
  float grain, radius;
  float off = 0.f;  // off that plane, along the structure's x
};

Shot Rifle(const char* structure, float y, float z) {
  return {structure, {Vec2(y, z)}, 0.1f, 0.15f};
}
// Removes every plate in a wide reach at once.
Shot Demolish(const char* structure) {
  return {structure, {Vec2(0.f, 0.f)}, 0.5f, 1.5f};
}
Shot Explosive(const char* structure, float y, float z) {
  return {structure,
          {Vec2(y, z), Vec2(y + 0.3f, z + 0.2f), Vec2(y - 0.2f, z + 0.3f), Vec2(y + 0.1f, z - 0.3f),
           Vec2(y - 0.3f, z - 0.1f), Vec2(y + 0.2f, z - 0.2f)},
          0.25f,
          0.6f};
}

// Fires on this peer; false when the structure is gone here.
bool Fire(const Shot& s) {
  SceneObject* structure = StructureNamed(s.structure);
  if (!structure) return false;
  std::vector<HitInfo> hits;
  for (const Vec2& p : s.at) hits.push_back(HitInfo::At(structure->transform().TransformPoint(Vec3(s.off, p.x, p.y))));
  Manager().DoDamage(hits.front(), s.grain, s.radius, hits.size() > 1 ? &hits : nullptr);
  return true;
}

// The damage before anyone joins, first touching the structures in this order.
std::vector<Shot> EarlyDamage(bool demolishShed) {
  std::vector<Shot> shots = {
      Rifle("plain", 0.2f, 0.1f),        Explosive("turned", 0.3f, -0.4f),
      Rifle("scaled", 0.2f, 0.3f),       Explosive("oblong", 0.1f, 0.2f),
      Explosive("twisted", -0.5f, 0.4f), demolishShed ? Demolish("shed") : Rifle("shed", 0.f, 0.f),
  };
  for (int i = 0; i < 6; ++i) shots.push_back(Rifle(i % 2 ? "panel1" : "panel0", 0.3f * float(i) - 0.8f, 0.2f));
  for (const char* panel : {"panel2", "panel3", "panel4", "panel5"}) shots.push_back(Explosive(panel, 0.f, 0.f));
  shots.push_back(Explosive("plain", -1.f, 0.8f));
  shots.push_back(Rifle("oblong", -0.9f, -0.6f));
  return shots;
}

// What the seams were asked, on every peer, in order.
class Journal {
 public:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  std::vector<std::string> With(std::string_view prefix) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
      if (StartsWith(l, prefix)) out.push_back(l);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

NetworkManager& Multiplayer() {
  return *MainMenu::networkManager;
}

// A host and a client in a started Demolition game on the town; more peers
// join it later.
class LateJoinTest : public ::testing::Test {
 protected:
  ~LateJoinTest() override { Stop(); }

  // Over the loopback transport, or over UDP (ENet) on this machine.
  void Start(int peers, float frameTime = 0.02f, bool overUdp = false) {
    Stop();
    udp = overUdp;
    journal.Clear();
    address = UniqueAddress();
    logs.clear();
    logs.resize(size_t(peers));
    engine::testing::PeerGroupOptions options;
    options.frameTime = frameTime;
    group = std::make_unique<engine::testing::PeerGroup>(
        peers, [this](int peer) { SetUpPeer(peer); }, options);
    group->Run(kHost, [] {
      Networking::SetRunningSingleplayer(false);
      // The menu's RelayManager spawns the central object when the host starts.
      ASSERT_TRUE(Networking::StartServer());
    });
    Join(kClient);
    ASSERT_TRUE(Connected(kClient));
    group->Run(kHost,
               [] { ASSERT_EQ(Multiplayer().sceneManager().LoadScene(kTown), NetworkSceneManager::Status::Started); });
    ASSERT_TRUE(StepUntil(kClient, [] { return DestructionManager::instance && Manager().IsSpawned(); }));
    group->Run(kHost, [] {
      ServerLobbyUi::GameStarted = true;
      auto settings = std::make_shared<LobbySettingList>(content::MatchSettings());
      for (LobbySetting& s : *settings)
        if (s.SettingName == MatchSettingNames::kTime) s.Choice = MatchSettingChoices::kNight;
      LobbySettings::settinsGlobal = settings;
    });
    group->Step(2);
  }
  void Stop() {
    if (!group) return;
    for (int peer = 0; peer < group->size(); ++peer) group->Run(peer, [&] { logs[size_t(peer)].reset(); });
    group.reset();
  }

  void SetUpPeer(int peer) {
    logs[size_t(peer)] = std::make_unique<engine::testing::LogCapture>();
    content::Install();
    SceneManager::Register(kTown, "Town", BuildTown);
    Runtime::Get().LoadSceneNow(0);
    if (!udp) {
      Multiplayer().SetTransport(std::make_unique<LoopbackTransport>(address));
    } else if (peer == kHost) {
      Multiplayer().SetTransport(std::make_unique<EnetTransport>(EnetTransport::Config{"127.0.0.1", 0, "127.0.0.1"}));
    }
    MainMenu::PlayerName() = Str("Player", peer);
    GameSeams& s = Seams();
    // Recorded in place of the button panel's notification.
    s.notify.Uninstall();
    s.notify.Install([this, peer](const std::string& text, float seconds) {
      journal.Add(Str(peer, " notify ", text, " for ", seconds));
    });
    // The settings come first: the environment follows them.
    s.updateEnvironment.Install([this, peer] {
      journal.Add(Str(peer, " environment at time ", LobbySettings::GetSetting(MatchSettingNames::kTime)));
    });
    s.updateVehicleLimit.Install([this, peer] { journal.Add(Str(peer, " vehicle limit")); });
  }

  void Join(int peer) {
    const uint16_t port =
        udp ? group->Call(kHost, [] { return static_cast<EnetTransport*>(Multiplayer().transport())->boundPort(); })
            : uint16_t(0);
    group->Run(peer, [this, peer, port] {
      if (udp)
        Multiplayer().SetTransport(std::make_unique<EnetTransport>(EnetTransport::Config{"127.0.0.1", port, ""}));
      Networking::SetRunningSingleplayer(false);
      Multiplayer().connectionData = Utf16ToLeBytes(Utf8ToUtf16(Str("Player", peer)));
      ASSERT_TRUE(Multiplayer().StartClient());
    });
  }
  // One frame; over UDP the datagrams are given time to arrive.
  void Step() {
    group->Step(1);
    if (udp) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool StepUntil(int peer, const std::function<bool()>& condition) {
    for (int frame = 0; frame < 3000; ++frame) {
      if (group->Call(peer, condition)) return true;
      Step();
    }
    return false;
  }
  bool Connected(int peer) {
    return StepUntil(peer, [] { return Multiplayer().IsConnectedClient() && Networking::instance; });
  }
  // The joiner is in the game: connected and its copy of the town matched.
  bool InTown(int peer) {
    return group->Call(peer, [] {
      return Multiplayer().IsConnectedClient() && DestructionManager::instance && Manager().IsSpawned();
    });
  }

  void RunOn(int peer, const std::vector<Shot>& shots) {
    for (const Shot& s : shots) {
      group->Run(peer, [&s] { Fire(s); });
      Step();
    }
  }
  bool Quiet(int peer) {
    return group->Call(peer, [] {
      NetworkManager& net = Multiplayer();
      if (!net.IsListening()) return true;
      if (!DestructionManager::instance) return !net.IsConnectedClient();
      if (!Manager().Idle() || Manager().OwnHitsWaitForHost()) return false;
      if (!net.IsHost()) return true;
      for (uint64_t id : net.ConnectedClientsIds())
        if (Networking::instance && Networking::instance->IsSyncing(id)) return false;
      return true;
    });
  }
  // Steps until no peer runs a job, holds a hit or a step of the stream, or sends a snapshot, for a while.
  void Settle() {
    int quiet = 0;
    for (int frame = 0; frame < 5000 && quiet < 10; ++frame) {
      Step();
      bool all = true;
      for (int p = 0; p < group->size(); ++p) all = all && Quiet(p);
      quiet = all ? quiet + 1 : 0;
    }
    ASSERT_EQ(quiet, 10) << "the peers never settled";
  }
  PlateSet PlatesOn(int peer) {
    return group->Call(peer, [] { return PlatesOfAllStructures(); });
  }
  std::vector<std::string> Notices(int peer) {
    std::vector<std::string> out;
    for (const std::string& l : journal.With(Str(peer, " notify "))) out.push_back(l.substr(l.find("notify ") + 7));
    return out;
  }
  const engine::testing::LogCapture& LogOf(int peer) const { return *logs[size_t(peer)]; }

  // The early damage, then a third peer joins under fire: the host's own
  // hits in bursts while it is busy, the other client's, hits on structures
  // already sent and not yet sent, one that destroys a structure whole, and
  // the joiner's own while its snapshot is still coming. The plates of the
  // host, the client and the joiner once all is quiet.
  std::vector<PlateSet> JoinUnderFire() {
    RunOn(kHost, EarlyDamage(false));
    Settle();
    Join(2);
    struct Stage {
      size_t notices;  // the joiner has rebuilt this many structures
      std::vector<std::pair<int, Shot>> shots;
    };
    // Entries in the host's order: plain 0, turned 1, scaled 2, oblong 3, twisted 4, shed 5, panel0 to 5 6 to 11.
    const std::vector<Stage> stages = {
        {1,
         {{kHost, Rifle("plain", 0.5f, -0.5f)},
          {kHost, Explosive("panel5", 0.f, 0.5f)},
          {kClient, Rifle("oblong", 0.6f, 0.7f)},
          {2, Rifle("plain", -0.4f, 0.9f)}}},
        {2,
         {{kHost, Rifle("plain", 0.6f, -0.4f)},
          {kHost, Demolish("shed")},
          {2, Explosive("turned", -0.5f, 0.5f)},
          {kClient, Rifle("turned", 0.8f, 0.8f)}}},
        {4,
         {{kHost, Explosive("panel2", 0.5f, 0.5f)},
          {2, Rifle("panel0", -0.5f, -0.5f)},
          {kClient, Explosive("panel4", -0.5f, 0.f)}}},
        {8, {{kHost, Rifle("twisted", 0.2f, 0.9f)}, {2, Rifle("scaled", -0.6f, 0.4f)}}},  // maybe after its sync
    };
    size_t stage = 0;
    int waitingShots = 0;
    for (int frame = 0; frame < 2000; ++frame) {
      const bool inTown = InTown(2);
      const bool syncing = group->Call(kHost, [] { return Networking::instance->IsSyncing(2); });
      if (!inTown) {
        // While the joiner loads: a burst of the host's, and the client's now and then.
        if (frame % 3 == 0)
          group->Run(kHost, [frame] { Fire(Rifle("plain", -1.5f + 0.1f * float(frame % 30), 1.2f)); });
        if (frame % 7 == 0)
          group->Run(kClient, [frame] { Fire(Rifle("twisted", -1.f + 0.1f * float(frame % 20), -1.f)); });
      } else if (stage < stages.size() && Notices(2).size() >= stages[stage].notices) {
        for (const auto& [peer, shot] : stages[stage].shots) {
          if (peer == 2 && group->Call(2, [] { return Manager().OwnHitsWaitForHost(); })) ++waitingShots;
          group->Run(peer, [&shot = shot] { Fire(shot); });
        }
        ++stage;
      } else if (syncing && frame % 2 == 0) {
        // The host keeps firing while it is busy, one hit over many
        // structures, so that it is busy with the one it is about to send,
        // each at a point not hit before.
        // It spares those the client fires at: a client applies its own hits
        // at once, so its hits in the midst of others may end otherwise there.
        group->Run(kHost, [frame] {
          std::vector<HitInfo> hits;
          for (const char* name : {"plain", "shed", "panel0", "panel1", "panel2", "panel3", "panel5", "lamp"})
            if (SceneObject* s = StructureNamed(name))
              hits.push_back(HitInfo::At(s->transform().TransformPoint(
                  Vec3(0.f, -1.f + 0.05f * float(frame % 40), -0.9f + 0.15f * float(frame / 40 % 12)))));
          if (!hits.empty()) Manager().DoDamage(hits.front(), 0.1f, 0.15f, &hits);
        });
      }
      // The joiner fires every frame of its sync, up to the frame the end
      // leaves the host: its last hits reach the host after that.
      if (inTown && syncing)
        group->Run(2, [frame] {
          Fire(Rifle("lamp", -0.9f + 0.07f * float(frame % 26), -0.8f + 0.4f * float(frame / 26 % 5)));
        });
      group->Step(1);
      if (stage == stages.size() && inTown && !syncing) break;
    }
    EXPECT_EQ(stage, stages.size()) << "the joiner never rebuilt enough structures";
    EXPECT_GE(waitingShots, 2) << "too few of the joiner's own hits came during its sync";
    Settle();
    EXPECT_FALSE(group->Call(2, [] { return StructureNamed("shed") != nullptr; }));
    return {PlatesOn(kHost), PlatesOn(kClient), PlatesOn(2)};
  }

  std::string address;
  bool udp = false;
  Journal journal;
  std::vector<std::unique_ptr<engine::testing::LogCapture>> logs;
  std::unique_ptr<engine::testing::PeerGroup> group;
};

TEST_F(LateJoinTest, AJoinerEndsWithTheHostsPlatesOfEveryKindOfStructure) {
  for (bool overUdp : {false, true}) {
    SCOPED_TRACE(overUdp ? "over UDP" : "over loopback");
    Start(3, 0.02f, overUdp);
    const PlateSet pristine = PlatesOn(kHost);
    RunOn(kHost, EarlyDamage(true));
    RunOn(kClient, {Explosive("plain", 1.f, -1.f), Rifle("twisted", 0.9f, -0.2f)});
    Settle();
    const PlateSet host = PlatesOn(kHost);
    ASSERT_NE(host, pristine);
    ASSERT_EQ(PlatesOn(kClient), host);

    Join(2);
    ASSERT_TRUE(Connected(2));
    Settle();
    EXPECT_EQ(PlatesOn(2), host);
    // Every damaged structure that still stands was rebuilt, in the host's order.
    const size_t damaged = group->Call(kHost, [] { return Manager().damagedStructures.size(); });
    std::vector<std::string> expected;
    for (size_t i = 0; i < damaged; ++i)
      if (i != 5) expected.push_back(Str("Loading destruction data ", i, "/", damaged - 1, " for 2"));
    EXPECT_EQ(Notices(2), expected);
    // The shed, destroyed whole before the join, is gone there too.
    EXPECT_FALSE(group->Call(kHost, [] { return StructureNamed("shed") != nullptr; }));
    EXPECT_FALSE(group->Call(2, [] { return StructureNamed("shed") != nullptr; }));
    EXPECT_EQ(LogOf(2).Count(LogLevel::Warning), 0);
  }
}

TEST_F(LateJoinTest, DamageGoingOnWhileTheJoinerLoadsAndSyncsEndsAlikeOnEveryPeer) {
  for (float frameTime : {0.02f, 0.08f}) {  // one and four physics steps a frame
    Start(3, frameTime);
    const std::vector<PlateSet> sets = JoinUnderFire();
    EXPECT_EQ(sets[1], sets[0]) << frameTime;
    EXPECT_EQ(sets[2], sets[0]) << frameTime;
    // Alike by the stream, not by repairs.
    for (int peer : {kClient, 2}) EXPECT_EQ(group->Call(peer, [] { return Manager().RepairsApplied; }), 0) << peer;
  }
}

TEST_F(LateJoinTest, LaterHitsReachOnTheJoinerWhatTheyReachOnTheHost) {
  Start(3);
  auto fine = [](float x, float y, float z) { return Shot{"edge", {Vec2(y, z)}, 0.05f, 0.1f, x}; };
  // Quarters split out past the wall's end, and then removed: the host's
  // structure is still found where they were.
  RunOn(kHost, {fine(0.f, 0.435603142f, 1.05384636f), fine(0.f, 0.283195019f, 1.04709172f),
                fine(0.f, 0.438811541f, 1.07061255f), fine(0.f, 0.0739759207f, 1.02740121f)});
  Settle();
  Join(2);
  ASSERT_TRUE(Connected(2));
  Settle();
  ASSERT_EQ(PlatesOn(2), PlatesOn(kHost));
  RunOn(kHost, {fine(0.221210539f, -0.532719493f, 0.967003524f), fine(-0.172505334f, 0.465661287f, 1.18174291f),
                fine(0.277625263f, 0.00862932205f, 1.36231995f), fine(0.0964671969f, 0.851111889f, 1.16291988f)});
  Settle();
  EXPECT_EQ(PlatesOn(2), PlatesOn(kHost));
  EXPECT_EQ(PlatesOn(kClient), PlatesOn(kHost));
}

TEST_F(LateJoinTest, WithoutDamageOnlyTheSettingsAndTheEnvironmentReachTheJoiner) {
  Start(3);
  Join(2);
  ASSERT_TRUE(Connected(2));
  Settle();
  EXPECT_EQ(journal.With("2 environment"),
            (std::vector<std::string>{Str("2 environment at time ", MatchSettingChoices::kNight)}));
  EXPECT_EQ(journal.With("2 vehicle limit").size(), 1u);
  EXPECT_TRUE(Notices(2).empty());
  EXPECT_TRUE(journal.With("1 ").empty());  // the client in the game from its start is sent nothing
  EXPECT_TRUE(journal.With("0 ").empty());
  EXPECT_FALSE(group->Call(2, [] { return Manager().OwnHitsWaitForHost(); }));
}

TEST_F(LateJoinTest, AStructureDestroyedWholeIsDestroyedOnTheJoinerWithoutANotice) {
  Start(3);
  RunOn(kHost, {Demolish("shed")});
  Settle();
  ASSERT_FALSE(group->Call(kHost, [] { return StructureNamed("shed") != nullptr; }));
  Join(2);
  ASSERT_TRUE(Connected(2));
  Settle();
  EXPECT_FALSE(group->Call(2, [] { return StructureNamed("shed") != nullptr; }));
  EXPECT_TRUE(Notices(2).empty());
  EXPECT_EQ(PlatesOn(2), PlatesOn(kHost));
}

TEST_F(LateJoinTest, AWallPieceShotBeforeTheJoinReachesTheJoinerUnderTheHostsIdWithItsPlates) {
  Start(3);
  // A piece where a gone one stood: the gone one's Id stays taken, so the
  // host names this one otherwise than the joiner would from its position.
  const Vec3 at(6.f, 0.f, -20.f);
  group->Run(kHost, [&] {
    const Template* piece = Resources::Load(Building::kPieceTemplate);
    ASSERT_TRUE(piece);
    Destroy(PlayerBuild::Place(*piece, at, Vec3(0.f, 30.f, 0.f)));
  });
  Step();
  group->Run(kHost, [&] { PlayerBuild::Place(*Resources::Load(Building::kPieceTemplate), at, Vec3(0.f, 30.f, 0.f)); });
  Settle();
  group->Run(kHost, [&] {
    SceneObject* piece = StructureNamed("PlayerBuild");
    ASSERT_TRUE(piece);
    std::vector<HitInfo> hits;
    for (const Vec3& p : {Vec3(0.2f, 0.6f, 0.f), Vec3(-0.5f, 1.4f, 0.f)})
      hits.push_back(HitInfo::At(piece->transform().TransformPoint(p)));
    Manager().DoDamage(hits.front(), 0.125f, 0.35f, &hits);
  });
  Settle();
  const int32_t id = group->Call(kHost, [] { return IdOf("PlayerBuild"); });
  ASSERT_NE(id, 0);
  ASSERT_EQ(group->Call(kClient, [] { return IdOf("PlayerBuild"); }), id);
  Join(2);
  ASSERT_TRUE(Connected(2));
  Settle();
  EXPECT_EQ(group->Call(2, [] { return IdOf("PlayerBuild"); }), id);
  EXPECT_EQ(PlatesOn(2), PlatesOn(kHost));
  EXPECT_EQ(PlatesOn(kClient), PlatesOn(kHost));
}

TEST_F(LateJoinTest, ThreeDamagedStructuresLoadInTurnOnTheJoinerAlone) {
  Start(3);
  RunOn(kHost, {Rifle("plain", 0.25f, 0.25f), Rifle("turned", 0.25f, 0.25f), Rifle("scaled", 0.25f, 0.25f)});
  Settle();
  Join(2);
  ASSERT_TRUE(Connected(2));
  Settle();
  EXPECT_EQ(Notices(2),
            (std::vector<std::string>{"Loading destruction data 0/2 for 2", "Loading destruction data 1/2 for 2",
                                      "Loading destruction data 2/2 for 2"}));
  EXPECT_TRUE(Notices(kClient).empty());
  EXPECT_TRUE(Notices(kHost).empty());
  EXPECT_EQ(PlatesOn(2), PlatesOn(kHost));
}

TEST_F(LateJoinTest, AJoinerThatLeavesIsSentNothingMoreAndTheOthersRelayGoesOn) {
  Start(3);
  RunOn(kHost, {Rifle("plain", 0.25f, 0.25f), Rifle("turned", 0.25f, 0.25f), Rifle("scaled", 0.25f, 0.25f),
                Rifle("oblong", 0.25f, 0.25f), Rifle("twisted", 0.25f, 0.25f)});
  Settle();
  Join(2);
  ASSERT_TRUE(group->StepUntil(2, [this] { return !Notices(2).empty(); }));
  group->Run(2, [] { Networking::instance->StopNet(); });
  ASSERT_TRUE(group->StepUntil(kHost, [] { return !Multiplayer().IsConnectedClientId(2); }));
  EXPECT_FALSE(group->Call(kHost, [] { return Networking::instance->IsSyncing(2); }));
  EXPECT_EQ(Notices(2), (std::vector<std::string>{"Loading destruction data 0/4 for 2"}));

  // The client in the game is relayed to as before, its own hits and the host's.
  RunOn(kHost, {Explosive("plain", 1.f, 1.f), Rifle("panel0", 0.25f, 0.25f)});
  RunOn(kClient, {Rifle("oblong", 0.5f, 0.5f)});
  Settle();
  EXPECT_EQ(PlatesOn(kClient), PlatesOn(kHost));
  EXPECT_EQ(LogOf(kHost).Count(LogLevel::Error), 0);
  EXPECT_EQ(LogOf(kHost).Count(LogLevel::Warning), 0);
}

TEST_F(LateJoinTest, TheJoinerChecksWhatArrives) {
  Start(3);
  RunOn(kHost, {Rifle("plain", 0.f, 0.f), Rifle("lamp", 0.f, 0.f)});
  Settle();
  Join(2);
  ASSERT_TRUE(Connected(2));
  Settle();
  ASSERT_EQ(PlatesOn(2), PlatesOn(kHost));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> plain = group->Call(kHost, [] { return PlateSnapshot::Capture(*StructureNamed("plain")); });
  struct Case {
    const char* what;
    const char* structure;  // none: an id no structure has
    std::optional<std::vector<float>> numbers;
    bool rebuilt;
    LogLevel level;
    std::string log;
  };
  std::vector<float> notFinite = plain;
  notFinite[11] = nan;
  const Case cases[] = {
      {"an absent array: no plates", "shed", std::nullopt, true, LogLevel::Info, ""},
      {"a partial plate", "plain", std::vector<float>(plain.begin(), plain.begin() + 15), false, LogLevel::Warning,
       "15 numbers are not a whole number of plates"},
      {"numbers that are not finite", "turned", notFinite, false, LogLevel::Warning, "a number is not finite"},
      {"an unknown id", nullptr, plain, false, LogLevel::Info, "structure is null 12345"},
      {"a child that is not a plate", "lamp", std::vector<float>(plain.begin(), plain.begin() + 20), true,
       LogLevel::Info, ""},
  };
  for (const Case& c : cases) {
    const int32_t id = c.structure ? group->Call(kHost, [&] { return IdOf(c.structure); }) : 12345;
    auto platesThere = [&] {
      SceneObject* s = c.structure ? StructureNamed(c.structure) : nullptr;
      return s ? PlateSnapshot::Capture(*s) : std::vector<float>{};
    };
    const std::vector<float> before = group->Call(2, platesThere);
    const size_t notices = Notices(2).size();
    group->Run(2, [&] { logs[2]->Clear(); });
    group->Run(kHost, [&] {
      Networking::instance->DestructionData_ClientRpc.To({2}, id, c.numbers, 0, 0, Vec3(0.f), Vec3(4.f));
    });
    group->Step(3);
    EXPECT_EQ(group->Call(2, platesThere) != before, c.rebuilt) << c.what;
    EXPECT_EQ(Notices(2).size() - notices, c.rebuilt ? 1u : 0u) << c.what;
    if (!c.log.empty()) {
      EXPECT_TRUE(LogOf(2).Contains(c.level, c.log)) << c.what;
    }
  }
  group->Run(2, [] {
    EXPECT_EQ(StructureNamed("shed"), nullptr);  // re-meshed without plates
    SceneObject* lamp = StructureNamed("lamp");
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(Plates(lamp).size(), 2u);
    EXPECT_NE(lamp->transform().Find("Lamp"), nullptr);
  });

  // Settings: an index or a choice outside the list, and no list in force.
  const int32_t time = group->Call(kHost, [] {
    const LobbySettingList& list = *LobbySettings::settinsGlobal;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].SettingName == MatchSettingNames::kTime) return int32_t(i);
    return int32_t(-1);
  });
  ASSERT_GE(time, 0);
  group->Run(2, [&] { logs[2]->Clear(); });
  group->Run(kHost, [&] {
    Networking::instance->UpdateSettingOnClients_ClientRpc.To({2}, 999, 0);
    Networking::instance->UpdateSettingOnClients_ClientRpc.To({2}, time, 2);
    Networking::instance->UpdateSettingOnClients_ClientRpc.To({2}, time, -1);
  });
  group->Step(3);
  group->Run(2, [&] {
    EXPECT_EQ(LobbySettings::GetSetting(MatchSettingNames::kTime), MatchSettingChoices::kNight);
    EXPECT_TRUE(LogOf(2).Contains(LogLevel::Warning, "match setting 999 from the host ignored"));
    EXPECT_TRUE(LogOf(2).Contains(LogLevel::Warning, "match setting Time from the host ignored: it has no choice 2"));
    EXPECT_TRUE(LogOf(2).Contains(LogLevel::Warning, "it has no choice -1"));
    LobbySettings::settinsGlobal.reset();
  });
  group->Run(kHost, [&] { Networking::instance->UpdateSettingOnClients_ClientRpc.To({2}, time, 0); });
  group->Step(3);
  EXPECT_TRUE(LogOf(2).Contains(LogLevel::Warning, "no list of settings is in force"));
}

}  // namespace
