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
#include "content/content.h"
#include "content/maps/maps.h"
#include "modes/ai_wall.h"
#include "platform/jobs/jobs.h"
#include "platform/nav/nav_agent.h"
#include "platform/nav/nav_link.h"
#include "platform/nav/nav_mesh.h"
#include "platform/render/renderer.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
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

    std::vector<HitInfo> hits;
    for (float y = 0.5f; y <= 2.01f; y += 0.25f)
      for (float z = -14.f; z <= -12.99f; z += 0.25f) hits.push_back(HitInfo::At(Vec3(-12.125f, y, z)));
    DestructionManager::instance->DoDamage(hits.front(), 0.25f, 0.5f, &hits);
    for (int frame = 0; frame < 300 && DestructionManager::DestructionThreadBusy; ++frame) runtime.Frame();
    runtime.RunFrames(5);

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

}  // namespace
