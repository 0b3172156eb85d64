// The navigation debug view: the mesh drawn over each map and three test
// agents walking between the map's spawn points.
#include "content/nav_debug.h"

#include <vector>

#include "platform/core/random.h"
#include "platform/nav/nav_agent.h"
#include "platform/nav/nav_debug_view.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"

using namespace engine;

namespace content {

namespace {

constexpr int kTestAgents = 3;

// Walks to one spawn point after another, chosen at random.
class NavDebugWalker final : public Component {
 public:
  std::vector<Vec3> points;

  // Picks a new target when the agent has no path or has finished the current one; otherwise it
  // leaves the agent alone. The draw may repeat the point just reached, in which case another
  // follows.
  void Update() override {
    auto* agent = GetComponent<nav::NavAgent>();
    if (!agent || !agent->onMesh() || points.empty()) return;
    // Being near the target is not enough: the agent must also have almost stopped, so it settles
    // at each point before leaving.
    const bool arrived =
        agent->remainingDistance() <= agent->stoppingDistance + 0.2f && glm::length(agent->velocity()) < 0.05f;
    if (agent->hasPath() && !arrived) return;
    agent->SetDestination(points[size_t(Random::Range(0, int(points.size())))]);
  }
};

void AddToScene() {
  SceneObject::Create("NavDebugView")->AddComponent<nav::NavDebugView>();
  std::vector<Vec3> points;
  for (const char* tag : {"Spawnpoint", "SiegeSpawnpoint"})
    for (SceneObject* p : SceneObject::FindGameObjectsWithTag(tag)) points.push_back(p->transform().position());
  // Without spawn points the mesh view remains but no agents are made, which also keeps the modulo
  // below from dividing by zero.
  if (points.empty()) return;
  const Color colors[kTestAgents] = {Color(1.f, 0.3f, 0.2f), Color(1.f, 0.85f, 0.1f), Color(0.9f, 0.2f, 0.9f)};
  for (int i = 0; i < kTestAgents; ++i) {
    SceneObject* agent = SceneObject::Create("NavDebugAgent");
    // Wraps round when there are fewer points than agents: with two points, the agents start at
    // points 0, 1 and 0.
    agent->transform().SetPosition(points[size_t(i) % points.size()]);
    agent->AddComponent<nav::NavAgent>();
    agent->AddComponent<NavDebugWalker>()->points = points;
    // A body of the agent's size, standing on its feet.
    SceneObject* body = SceneObject::Create("Body", agent);
    body->transform().SetLocalPosition(Vec3(0.f, 0.9f, 0.f));
    body->transform().SetLocalScale(Vec3(0.6f, 1.8f, 0.6f));
    body->AddComponent<render::MeshFilter>()->mesh = render::Mesh::Cube();
    auto material = std::make_shared<render::Material>(render::ShaderType::Standard, "test agent");
    material->color = colors[i];
    body->AddComponent<render::MeshRenderer>()->SetSharedMaterial(material);
  }
}

// A map is recognised solely by an object named "Navmesh", so renaming that object would turn this
// view off.
bool IsMapScene() {
  return SceneObject::Find("Navmesh") != nullptr;
}

}  // namespace

// Call this once: each call adds another subscription, and every later map would then get a second
// view and set of agents.
void EnableNavDebug() {
  SceneManager::sceneLoaded() += [](Scene&, LoadSceneMode) {
    if (IsMapScene()) AddToScene();
  };
  // The subscription only catches later loads, so a map that is already open is handled here.
  if (IsMapScene()) AddToScene();
}

}  // namespace content
