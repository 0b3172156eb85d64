/*
 * Checks how scene loads and unloads take effect: which objects go, which stay, and in which
 * frame. The fixture registers three small scenes by build index and loads the first, so each test
 * begins with menu-object present. Requests made through SceneManager are carried out by
 * runtime.Frame(), while LoadSceneNow does not wait for a frame. Looking up objects by name then
 * tells which scenes are there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/scene/runtime.h"

using namespace engine;

namespace {

// Counts through a pointer, so the result can be read after the component is gone; null means
// nobody is counting.
struct Marker : Component {
  int* destroyed = nullptr;
  void OnDestroy() override {
    if (destroyed) ++*destroyed;
  }
};

class SceneLoadTest : public ::testing::Test {
 protected:
  SceneLoadTest() {
    SceneManager::Register(0, "Menu", [] { SceneObject::Create("menu-object"); });
    SceneManager::Register(1, "Map", [] {
      SceneObject::Create("map-object");
      SceneObject::Create("second");
    });
    SceneManager::Register(2, "Overlay", [] { SceneObject::Create("overlay-object"); });
    runtime.LoadSceneNow(0);
  }
  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.fixedFrameTime = 1.f / 60.f;
    return o;
  }
  Runtime runtime{Options()};
};

TEST_F(SceneLoadTest, SingleLoadReplacesScenesButKeepsPersistentObjects) {
  SceneObject* keeper = SceneObject::Create("keeper");
  // Needed for keeper to outlive the single load below.
  DontDestroyOnLoad(keeper);
  int destroyed = 0;
  SceneObject::Find("menu-object")->AddComponent<Marker>()->destroyed = &destroyed;
  std::vector<std::string> loaded;
  // Collects names in order, so a second event for the same load would show as an extra entry.
  SceneManager::sceneLoaded().Subscribe([&](Scene& s, LoadSceneMode) { loaded.push_back(s.name()); });

  SceneManager::LoadScene(1);
  EXPECT_NE(SceneObject::Find("menu-object"), nullptr);  // completes at the end of the frame
  runtime.Frame();
  EXPECT_EQ(SceneObject::Find("menu-object"), nullptr);
  EXPECT_EQ(destroyed, 1);
  EXPECT_NE(SceneObject::Find("map-object"), nullptr);
  EXPECT_EQ(SceneObject::Find("keeper"), keeper);
  EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Map");
  EXPECT_EQ(loaded, (std::vector<std::string>{"Map"}));
  // Scene-placed objects carry their order in the scene.
  EXPECT_EQ(SceneObject::Find("map-object")->sceneOrdinal(), 1u);
  EXPECT_EQ(SceneObject::Find("second")->sceneOrdinal(), 2u);
  // Made outside a scene builder, so it has ordinal 0; the placed objects count from 1.
  EXPECT_EQ(keeper->sceneOrdinal(), 0u);
}

// The first frame leaves the operation pending and the second completes it. The added scene does
// not become the active one.
TEST_F(SceneLoadTest, AsyncLoadCompletesOneFrameLaterAndAdditiveKeepsOthers) {
  auto op = SceneManager::LoadSceneAsync(2, LoadSceneMode::Additive);
  bool completed = false;
  op->completed.Subscribe([&] { completed = true; });
  runtime.Frame();
  EXPECT_FALSE(op->isDone());
  runtime.Frame();
  EXPECT_TRUE(op->isDone());
  EXPECT_TRUE(completed);
  EXPECT_NE(SceneObject::Find("overlay-object"), nullptr);
  EXPECT_NE(SceneObject::Find("menu-object"), nullptr);
  EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Menu");
  EXPECT_EQ(SceneManager::sceneCount(), 2);
  // This just asks for the unload; the objects are checked after the next frame.
  SceneManager::UnloadSceneAsync(SceneManager::GetSceneByBuildIndex(2));
  runtime.Frame();
  EXPECT_EQ(SceneObject::Find("overlay-object"), nullptr);
}

// Hooks that run during an unload may create objects. These must not slip into the next scene or
// stay behind in one that no longer exists.
TEST_F(SceneLoadTest, ObjectsMadeWhileASceneUnloadsGoWithIt) {
  struct Spawner : Component {
    void OnDisable() override { SceneObject::Create("made-in-disable"); }
    void OnDestroy() override { SceneObject::Create("made-in-destroy"); }
  };
  SceneObject::Find("menu-object")->AddComponent<Spawner>();
  SceneManager::LoadScene(1);
  runtime.Frame();
  EXPECT_EQ(SceneObject::Find("made-in-disable"), nullptr);
  EXPECT_EQ(SceneObject::Find("made-in-destroy"), nullptr);
  // Beyond the two names, each remaining object must belong to a loaded scene or to the persistent
  // one, which would expose an orphan under another name.
  std::vector<Scene*> scenes = runtime.loadedScenes();
  scenes.push_back(runtime.persistentScene());
  runtime.ForEachObject(
      [&](SceneObject* o) { EXPECT_NE(std::find(scenes.begin(), scenes.end(), o->scene()), scenes.end()) << o->name; });
}

TEST_F(SceneLoadTest, AnUnloadOfASceneThatIsAlreadyGoneIsHarmless) {
  // The unload under test follows a request that already removes the overlay. left names the
  // object that must remain: Menu stays after a double unload, while the single load puts Map in
  // its place.
  struct Case {
    const char* name;
    std::function<void(Scene*)> before;  // asked for in the same frame, ahead of the unload
    const char* left;
  };
  const Case cases[] = {
      {"unloaded twice", [](Scene* s) { SceneManager::UnloadSceneAsync(s); }, "menu-object"},
      {"single load first", [](Scene*) { SceneManager::LoadScene(1); }, "map-object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings each case back to the same two scenes, whatever the case before left loaded.
    runtime.LoadSceneNow(0);
    runtime.LoadSceneNow(2, LoadSceneMode::Additive);
    Scene* overlay = SceneManager::GetSceneByBuildIndex(2);
    c.before(overlay);
    auto op = SceneManager::UnloadSceneAsync(overlay);
    runtime.Frame();
    // The operation must finish although its scene went with the earlier request, or a caller
    // waiting for it would be stuck.
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(SceneObject::Find("overlay-object"), nullptr);
    EXPECT_NE(SceneObject::Find(c.left), nullptr);
    EXPECT_EQ(SceneManager::sceneCount(), 1);
  }
}

// Index 42 is not registered. The operation comes back already done, without a frame, and the
// current scene stays loaded.
TEST_F(SceneLoadTest, UnknownSceneIsAnErrorNotACrash) {
  auto op = SceneManager::LoadSceneAsync(42);
  EXPECT_TRUE(op->isDone());
  runtime.Frame();
  EXPECT_NE(SceneObject::Find("menu-object"), nullptr);
}

}  // namespace
