#include "modes/ai_wall.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/nav/nav_agent.h"
#include "platform/nav/nav_link.h"
#include "platform/nav/nav_mesh.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"
#include "world/structure_data.h"

using namespace engine;

constinit thread_local std::vector<Ref<AiWall>> AiWall::AllWalls;

namespace {

constexpr std::string_view kBreakablePropTag = "PropBreakable";
// The capsule keeps this far from the floor and from the sample's top.
constexpr float kCapsuleMargin = 0.25f;
constexpr double kEndTolerance = 1e-4;

bool Finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Bots and operators only navigate where the mesh is built.
bool Navigating() {
  return nav::NavMesh::Get().active();
}

}  // namespace

std::vector<Vec3> AiWall::SamplePoints(const Vec3& from, const Vec3& to, float spacing) {
  std::vector<Vec3> out;
  if (!(spacing > 0.f) || !std::isfinite(spacing) || !Finite(from) || !Finite(to)) {
    Log::Error(Str("Cover wall: no samples for spacing ", spacing, " between (", from.x, ", ", from.y, ", ", from.z,
                   ") and (", to.x, ", ", to.y, ", ", to.z, ")"));
    return out;
  }
  const double length = glm::distance(glm::dvec3(from), glm::dvec3(to));
  if (length <= 0.0) return out;
  const glm::dvec3 step = (glm::dvec3(to) - glm::dvec3(from)) / length;
  // By index and short of the end by a tenth of a millimetre, so that a wall
  // of a whole number of spacings never gains a sample at its far end from
  // the rounding of its ends' poses.
  for (int64_t k = 0; double(k) * double(spacing) < length - kEndTolerance; ++k)
    out.push_back(Vec3(glm::dvec3(from) + step * (double(k) * double(spacing))));
  return out;
}

std::vector<Vec3> AiWall::Samples() const {
  const SceneObject* one = EndOne.get();
  const SceneObject* two = EndTwo.get();
  if (!one || !two) {
    Log::Error(Str("Cover wall \"", gameObject().name, "\" has no ends"));
    return {};
  }
  return SamplePoints(one->transform().position(), two->transform().position(), SegmentSpacing);
}

bool AiWall::IsBlocked(const Vec3& sample) const {
  const float radius = SegmentWidth * 0.5f;
  const Vec3 low = sample + kVecUp * (radius + kCapsuleMargin);
  const Vec3 high = sample + kVecUp * (SegmentHeight - kCapsuleMargin);
  for (physics::Collider* c : physics::Physics::OverlapCapsule(low, high, radius)) {
    const SceneObject& object = c->gameObject();
    if (object.CompareTag(structureData::kStructureTag) || object.CompareTag(kBreakablePropTag)) return true;
  }
  return false;
}

Vec3 AiWall::CrossingAxis() const {
  const Transform& t = transform();
  if (!IsModelAiWall) return t.forward();
  // A model wall's links turn with its yaw only; so does the way across.
  return Euler(0.f, t.eulerAngles().y, 0.f) * kVecRight;
}

void AiWall::UpdateWallsAtPoints() {
  // A wall made by a re-test's caller joins the list; copy so that it is not skipped or walked twice.
  const std::vector<Ref<AiWall>> walls = AllWalls;
  for (const Ref<AiWall>& ref : walls)
    if (AiWall* wall = ref.get()) wall->UpdateWall();
}

void AiWall::UpdateWall() {
  if (gameObject().destroyed() || !isActiveAndEnabled() || !Navigating()) return;
  // One test covers every request made before the next physics step.
  if (pending_) return;
  pending_ = true;
  StartRoutine(Retest());
}

Routine AiWall::Retest() {
  co_await WaitForFixedUpdate{};
  Test();
}

void AiWall::Test() {
  pending_ = false;
  const std::vector<Vec3> samples = Samples();
  std::vector<Vec3> blocked;
  std::set<Vec3, PositionLess> current;
  for (const Vec3& sample : samples) {
    current.insert(sample);
    auto hole = WallHoles.find(sample);
    if (IsBlocked(sample)) {
      blocked.push_back(sample);
      if (hole != WallHoles.end()) {
        Destroy(hole->second.get());
        WallHoles.erase(hole);
      }
    } else if (hole == WallHoles.end() || !hole->second) {
      PlaceLink(sample);
    }
  }
  // A wall that moved has new samples: links at the old ones lead nowhere.
  for (auto it = WallHoles.begin(); it != WallHoles.end();) {
    if (current.count(it->first)) {
      ++it;
      continue;
    }
    Destroy(it->second.get());
    it = WallHoles.erase(it);
  }
  BlockedPositions = std::move(blocked);
}

void AiWall::PlaceLink(const Vec3& sample) {
  const Template* linkTemplate = Resources::Load(kLinkTemplatePath);
  if (!linkTemplate) return;
  const Quat rotation = IsModelAiWall ? Euler(0.f, transform().eulerAngles().y, 0.f) : transform().rotation();
  // Without a parent, so that no wall's scale stretches it.
  SceneObject* object = Instantiate(*linkTemplate, sample, rotation);
  auto* link = object->AddComponent<nav::NavLink>();
  link->width = SegmentWidth;
  link->bidirectional = true;
  if (IsModelAiWall) {
    link->startPoint = Vec3(-kLinkHalfLength, 0.f, 0.f);
    link->endPoint = Vec3(kLinkHalfLength, 0.f, 0.f);
  } else {
    link->startPoint = Vec3(0.f, 0.f, -kLinkHalfLength);
    link->endPoint = Vec3(0.f, 0.f, kLinkHalfLength);
  }
  link->UpdateLink();
  WallHoles[sample] = object;
}

Vec3 AiWall::StandPoint(const Vec3& blocked, const Vec3& across, const Vec3& from) {
  const Vec3 near = blocked - across, far = blocked + across;
  return glm::distance(near, from) < glm::distance(blocked + 1.5f * across, from) ? near : far;
}

std::pair<std::optional<Vec3>, Vec3> AiWall::GetBreachingPointFromOutside(const Vec3& pos, const Vec3& goal,
                                                                          nav::NavAgent* nma) {
  if (!nma) {
    Log::Info("Breaching point search without a navigation agent");
    return {std::nullopt, Vec3(0.f)};
  }
  struct Stand {
    Vec3 stand;
    Vec3 charge;
  };
  std::vector<Stand> stands;
  for (const Ref<AiWall>& ref : AllWalls) {
    AiWall* wall = ref.get();
    if (!wall) continue;
    std::vector<Vec3>& points = wall->BlockedPositions;
    std::stable_sort(points.begin(), points.end(),
                     [&](const Vec3& a, const Vec3& b) { return glm::distance(a, pos) < glm::distance(b, pos); });
    const Vec3 f = wall->CrossingAxis();
    for (const Vec3& b : points) stands.push_back({StandPoint(b, f, pos), b + kVecUp});
  }
  // Nearest the goal first: only the first complete paths can be drawn, so the
  // search stops at as many as the draw takes.
  std::stable_sort(stands.begin(), stands.end(), [&](const Stand& a, const Stand& b) {
    return glm::distance(a.stand, goal) < glm::distance(b.stand, goal);
  });
  std::vector<const Stand*> candidates;
  if (nma->onMesh()) {
    nma->ResetPath();
    nav::NavPath path;
    for (const Stand& s : stands) {
      if (int(candidates.size()) >= kBreachChoices) break;
      if (nma->FindPath(s.stand, path) && path.status == nav::NavPathStatus::Complete) candidates.push_back(&s);
    }
  }
  if (candidates.empty()) {
    Log::Info("Not found breaching point!");
    return {std::nullopt, Vec3(0.f)};
  }
  const Stand& chosen = *candidates[size_t(Random::Range(0, int(candidates.size())))];
  return {chosen.stand, chosen.charge};
}

void AiWall::Awake() {
  std::erase_if(AllWalls, [](const Ref<AiWall>& w) { return !w; });
  AllWalls.emplace_back(this);
}

void AiWall::Start() {
  UpdateWall();
}

void AiWall::OnDisable() {
  // Disabling stops the waiting test; the next request starts a new one.
  pending_ = false;
}

void AiWall::OnDestroy() {
  // Links left behind would lead bots through whatever is built there later.
  for (auto& [sample, link] : WallHoles)
    if (SceneObject* object = link.get()) Destroy(object);
  WallHoles.clear();
}
