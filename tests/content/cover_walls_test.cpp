// The built-in maps' cover walls: the converted buildings' doors become links
// through their walls and their windows do not, and a hole knocked through a
// hut wall becomes the bots' way in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "common/damage_data.h"
#include "content/bots.h"
#include "content/content.h"
#include "content/maps/maps.h"
#include "modes/ai_base.h"
#include "modes/ai_wall.h"
#include "modes/gamemode_manager.h"
#include "modes/pvp_bot_ai.h"
#include "netgame/lobby_settings.h"
#include "netgame/match_setting_names.h"
#include "platform/jobs/jobs.h"
#include "platform/nav/nav_agent.h"
#include "platform/nav/nav_link.h"
#include "platform/nav/nav_mesh.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/render/renderer.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "world/building.h"
#include "world/destruction_manager.h"
#include "world/model_to_structure.h"

using namespace engine;

namespace {

RuntimeOptions OneStepPerFrame() {
  RuntimeOptions o;
  o.fixedFrameTime = 0.02f;
  return o;
}

// The tested capsule of a sample: its radius and its heights above the sample.
constexpr float kRadius = 0.225f, kLow = 0.25f, kHigh = 1.665f;

// The converters' cutting boxes.
std::vector<Bounds> Openings() {
  std::vector<Bounds> out;
  for (ModelToStructure* model : FindObjectsOfType<ModelToStructure>(false))
    for (Transform* child : model->transform().children()) {
      std::string name = child->gameObject().name;
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      if (name.find("bool") == std::string::npos) continue;
      if (auto* r = child->gameObject().GetComponent<render::MeshRenderer>()) out.push_back(r->bounds());
    }
  return out;
}

struct Along {
  float lo, hi;  // the opening's extent along the wall
  bool onWall;   // the opening crosses this wall's line
};

// An opening's extent along a wall's line through `origin` in direction `dir`.
Along Project(const Bounds& b, const Vec3& origin, const Vec3& dir) {
  const Vec3 across(-dir.z, 0.f, dir.x);
  const Vec3 c = b.center - origin;
  const float half = std::fabs(b.extents.x * across.x) + std::fabs(b.extents.z * across.z);
  const float t = glm::dot(Vec3(c.x, 0.f, c.z), dir);
  const float reach = std::fabs(b.extents.x * dir.x) + std::fabs(b.extents.z * dir.z);
  return {t - reach, t + reach, std::fabs(glm::dot(Vec3(c.x, 0.f, c.z), across)) <= half};
}

class MapCoverWalls : public ::testing::TestWithParam<int> {
 protected:
  MapCoverWalls() {
    jobs::SetInlineMode(true);
    content::Install();
  }
  ~MapCoverWalls() override { jobs::SetInlineMode(false); }
  Runtime runtime{OneStepPerFrame()};
};

TEST_P(MapCoverWalls, DoorsBecomeLinksAndWindowsDoNot) {
  runtime.LoadSceneNow(GetParam());
  runtime.RunFrames(60);
  const std::vector<Bounds> openings = Openings();
  ASSERT_FALSE(openings.empty());
  int walls = 0, doorLinks = 0, windowsBlocked = 0;
  for (const Ref<AiWall>& ref : AiWall::AllWalls) {
    AiWall* wall = ref.get();
    if (!wall) continue;
    ++walls;
    EXPECT_TRUE(wall->IsModelAiWall);
    const std::vector<Vec3> samples = wall->Samples();
    if (samples.size() < 2) continue;
    Vec3 dir = samples.back() - samples.front();
    dir.y = 0.f;
    dir = glm::normalize(dir);
    for (const Vec3& s : samples) {
      const float t = glm::dot(s - samples.front(), dir);
      bool door = false, nearDoor = false, window = false;
      for (const Bounds& b : openings) {
        const Along a = Project(b, samples.front(), dir);
        if (!a.onWall || b.max().y < s.y + kLow || b.min().y > s.y + kHigh) continue;
        const bool toFloor = b.min().y <= s.y + kLow && b.max().y >= s.y + kHigh;
        const bool inside = t - kRadius >= a.lo && t + kRadius <= a.hi;
        const bool touches = t + kRadius > a.lo && t - kRadius < a.hi;
        door |= toFloor && inside;
        nearDoor |= toFloor && touches;
        window |= !toFloor && b.min().y > s.y + kLow && touches;
      }
      const bool linked = wall->WallHoles.count(s) && wall->WallHoles.at(s);
      if (door) {
        EXPECT_TRUE(linked) << wall->gameObject().name << " at (" << s.x << ", " << s.y << ", " << s.z << ")";
        doorLinks += linked;
      } else if (window && !nearDoor) {
        EXPECT_FALSE(linked) << "window of " << wall->gameObject().name << " at (" << s.x << ", " << s.y << ", " << s.z
                             << ")";
        windowsBlocked += !linked;
      }
    }
    // Every link crosses to ground on both sides.
    for (const auto& [sample, object] : wall->WallHoles) {
      auto* link = object->GetComponent<nav::NavLink>();
      ASSERT_NE(link, nullptr);
      nav::NavPath path;
      EXPECT_EQ(nav::NavMesh::FindPath(link->worldStart(), link->worldEnd(), path), nav::NavPathStatus::Complete)
          << "link at (" << sample.x << ", " << sample.y << ", " << sample.z << ")";
    }
  }
  EXPECT_GT(walls, 4);
  EXPECT_GT(doorLinks, 0);
  EXPECT_GT(windowsBlocked, 0);
}

INSTANTIATE_TEST_SUITE_P(BuiltInMaps, MapCoverWalls,
                         ::testing::Values(content::kBigHouseScene, content::kPvpArenaScene));

// A hole through the south-west hut's east wall (x -12.125), z -14 to -13, and
// the frames until its walls have re-tested.
void KnockHutHole(Runtime& runtime) {
  std::vector<HitInfo> hits;
  for (float y = 0.5f; y <= 2.01f; y += 0.25f)
    for (float z = -14.f; z <= -12.99f; z += 0.25f) hits.push_back(HitInfo::At(Vec3(-12.125f, y, z)));
  DestructionManager::instance->DoDamage(hits.front(), 0.25f, 0.5f, &hits);
  for (int frame = 0; frame < 300 && DestructionManager::DestructionThreadBusy; ++frame) runtime.Frame();
  runtime.RunFrames(5);
}

TEST(ArenaHutHole, AHoleKnockedThroughAHutWallIsTheWayInInsteadOfTheDoor) {
  jobs::SetInlineMode(true);
  {
    Runtime runtime(OneStepPerFrame());
    content::Install();
    runtime.LoadSceneNow(content::kPvpArenaScene);
    runtime.RunFrames(60);
    // The south-west hut stands at (-15, -15) unturned: its door faces south
    // at x -15.5 to -14.5, its east wall stands at x -12.125, solid at z -14 to -13.
    const Vec3 inside(-13.f, 0.125f, -13.5f), outside(-11.f, 0.f, -13.5f);
    nav::NavPath path;
    ASSERT_EQ(nav::NavMesh::FindPath(inside, outside, path), nav::NavPathStatus::Complete);
    auto length = [](const nav::NavPath& p) {
      float l = 0.f;
      for (size_t i = 1; i < p.corners.size(); ++i) l += glm::distance(p.corners[i - 1], p.corners[i]);
      return l;
    };
    EXPECT_GT(length(path), 8.f) << "round by the door";

    KnockHutHole(runtime);

    ASSERT_EQ(nav::NavMesh::FindPath(inside, outside, path), nav::NavPathStatus::Complete);
    EXPECT_LT(length(path), 4.f) << "through the hole";

    SceneObject* o = SceneObject::Create("chaser");
    o->transform().SetPosition(inside);
    auto* agent = o->AddComponent<nav::NavAgent>();
    runtime.Frame();
    ASSERT_TRUE(agent->SetDestination(outside));
    float southmost = inside.z;
    for (int i = 0; i < 600 && glm::distance(Vec2(o->transform().position().x, o->transform().position().z),
                                             Vec2(outside.x, outside.z)) > 0.2f;
         ++i) {
      runtime.Frame();
      southmost = std::min(southmost, o->transform().position().z);
    }
    EXPECT_LT(glm::distance(Vec2(o->transform().position().x, o->transform().position().z), Vec2(outside.x, outside.z)),
              0.2f);
    EXPECT_GT(southmost, -15.f) << "never by the door";
  }
  jobs::SetInlineMode(false);
}

// The samples of the hut's cover walls in the hole, z -14 to -13, and whether each has its link.
std::vector<bool> HoleLinks() {
  std::vector<bool> out;
  for (const Ref<AiWall>& wall : AiWall::AllWalls)
    if (wall)
      for (const Vec3& s : wall->Samples())
        if (std::fabs(s.x + 12.125f) < 0.2f && s.z > -14.f && s.z < -13.f)
          out.push_back(wall->WallHoles.count(s) && wall->WallHoles.at(s));
  return out;
}

TEST(ArenaHutHole, AWallPieceBuiltOverTheHoleTakesItsLinksAway) {
  jobs::SetInlineMode(true);
  GamemodeManager::CurrentGamemode = Gamemode::Deathmatch;
  {
    Runtime runtime(OneStepPerFrame());
    content::Install();
    runtime.LoadSceneNow(content::kPvpArenaScene);
    runtime.RunFrames(60);
    KnockHutHole(runtime);
    ASSERT_EQ(HoleLinks(), std::vector<bool>(2, true));
    ASSERT_NE(Building::instance.get(), nullptr);
    // Built far off, the piece leaves the hole's links; built along the wall, just outside it, it takes them.
    Building::instance->Build(Vec3(30.f, 0.f, 0.f), Vec3(0.f, 90.f, 0.f));
    runtime.RunFrames(3);
    EXPECT_EQ(HoleLinks(), std::vector<bool>(2, true));
    Building::instance->Build(Vec3(-11.9f, 0.f, -13.5f), Vec3(0.f, 90.f, 0.f));
    runtime.RunFrames(3);
    EXPECT_EQ(HoleLinks(), std::vector<bool>(2, false));
  }
  GamemodeManager::CurrentGamemode = Gamemode::Demolition;
  jobs::SetInlineMode(false);
}

// In Deathmatch on the Arena, a bot inside the south-west hut chases someone
// it last saw east of the hut: through a hole in the east wall when there is
// one, else round by the door.
TEST(ArenaHutHole, AChasingDeathmatchBotComesThroughTheHoleInsteadOfRoundByTheDoor) {
  struct Case {
    const char* name;
    bool hole;
  };
  for (const Case c : {Case{"hole", true}, Case{"no hole", false}}) {
    SCOPED_TRACE(c.name);
    jobs::SetInlineMode(true);
    GamemodeManager::CurrentGamemode = Gamemode::Deathmatch;
    // No bots of the match's own: only the chaser.
    LobbySetting none;
    none.SettingName = std::string(MatchSettingNames::kBots);
    none.Choice = 1;
    LobbySettings::settinsGlobal = std::make_shared<LobbySettingList>(LobbySettingList{none});
    {
      Runtime runtime(OneStepPerFrame());
      content::Install();
      runtime.LoadSceneNow(content::kPvpArenaScene);
      SceneObject* network = SceneObject::Create("NetworkManager");
      DontDestroyOnLoad(network);
      auto* manager = network->AddComponent<net::NetworkManager>();
      net::NetworkManager::SetCurrent(manager);
      ASSERT_TRUE(manager->StartHost());
      runtime.RunFrames(60);
      nav::NavMesh::Get().Flush();
      if (c.hole) KnockHutHole(runtime);
      const Vec3 inside(-13.f, 0.125f, -13.5f), seen(-6.f, 0.f, -13.5f);
      SceneObject* o = Instantiate(*Resources::Load(content::kPvpBotTemplatePath), inside, Euler(0.f, 90.f, 0.f));
      o->GetComponent<net::NetworkObject>()->Spawn();
      PvPBotAi* bot = o->GetComponent<PvPBotAi>();
      ASSERT_NE(bot, nullptr);
      for (int i = 0; i < 200 && !bot->ai->nma->onMesh(); ++i) runtime.Frame();
      ASSERT_TRUE(bot->ai->nma->onMesh());
      bot->LastSeenPos = seen;
      float southmost = inside.z;
      bool out = false;
      for (int i = 0; i < 1500 && !out; ++i) {
        runtime.Frame();
        const Vec3 at = o->transform().position();
        southmost = std::min(southmost, at.z);
        out = at.x > -11.5f;
      }
      EXPECT_TRUE(out) << "the bot left the hut eastwards";
      EXPECT_EQ(bot->DebugText, "Going to last seen pos");
      if (c.hole) {
        EXPECT_GT(southmost, -14.5f) << "never by the door";
      } else {
        EXPECT_LT(southmost, -17.f) << "round by the door";
      }
    }
    LobbySettings::settinsGlobal = nullptr;
    GamemodeManager::CurrentGamemode = Gamemode::Demolition;
    jobs::SetInlineMode(false);
  }
}

}  // namespace
