#pragma once
// Runtime: one peer's engine state and its frame. One frame, in order:
//  1. network receive; continuations posted from other threads
//  2. input
//  3. physics steps (fixed step, at most 8 per frame): FixedUpdate hooks,
//     simulation with contact events, routines waiting for the step
//  4. subsystem per-frame work (navigation agents), Update hooks, routines
//     waiting for a frame, time or a predicate
//  5. animation, LateUpdate hooks
//  6. network send
//  7. render (skipped when headless)
//  8. end of frame: routines waiting for it, deferred destruction, subsystem
//     end-of-frame work (network shutdowns), completion of scene loads
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/scene/component.h"
#include "platform/scene/resources.h"
#include "platform/scene/routine.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"

namespace engine {

// Platform services that take part in the frame (network, physics, input,
// render, audio). Each lives once per peer.
class Subsystem {
 public:
  virtual ~Subsystem() = default;
  virtual void OnNetworkReceive() {}
  virtual void OnInput() {}
  virtual void OnPhysicsStep(float /*dt*/) {}
  // Once per frame, before the Update hooks.
  virtual void OnUpdate() {}
  virtual void OnAnimate() {}
  virtual void OnNetworkSend() {}
  virtual void OnRender() {}
  virtual void OnEndOfFrame() {}
  // Before the runtime destroys the remaining objects at shutdown.
  virtual void OnShutdown() {}
};

struct RuntimeOptions {
  bool headless = true;
  // Seconds per frame; 0 measures real time.
  float fixedFrameTime = 0.f;
  uint32_t seed = 1;
  std::filesystem::path dataDir;  // empty: resolved by storage
  std::string peerLabel;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The runtime of the calling thread's peer.
  static Runtime* Current();
  static Runtime& Get();

  const RuntimeOptions& options() const { return options_; }
  bool headless() const { return options_.headless; }
  void SetFixedFrameTime(float seconds) { options_.fixedFrameTime = seconds; }

  void Frame();
  void RunFrames(int count);
  void RequestQuit() { quit_ = true; }
  bool quitRequested() const { return quit_; }
  // The runtime is being torn down (the application ends).
  bool shuttingDown() const { return shuttingDown_; }

  // Loads a scene now (start-up and tests, outside a frame).
  void LoadSceneNow(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);

  // Thread-safe: runs `fn` on this peer in phase 1 of the next frame.
  void Post(std::function<void()> fn);

  // Gets or creates this peer's subsystem of type T. Lower order runs first
  // within a phase.
  template <class T>
  T& System(int order = 0) {
    auto it = systemIndex_.find(std::type_index(typeid(T)));
    if (it != systemIndex_.end()) return static_cast<T&>(*it->second);
    auto sys = std::make_unique<T>();
    T& ref = *sys;
    AddSystem(std::type_index(typeid(T)), std::move(sys), order);
    return ref;
  }
  template <class T>
  T* FindSystem() {
    auto it = systemIndex_.find(std::type_index(typeid(T)));
    return it == systemIndex_.end() ? nullptr : static_cast<T*>(it->second);
  }

  // Objects and components in creation order (live ones only).
  template <class F>
  void ForEachObject(F&& fn) {
    for (size_t i = 0; i < objects_.size(); ++i)
      if (SceneObject* o = objects_[i]; o && !o->destroyed_) fn(o);
  }
  template <class F>
  void ForEachComponent(F&& fn) {
    for (size_t i = 0; i < components_.size(); ++i)
      if (Component* c = components_[i]; c && !c->removed_) fn(c);
  }
  size_t objectCount() const { return liveObjects_; }

  // Two-phase building: objects created inside a build scope wake when the
  // outermost scope ends.
  void BeginBuild();
  void EndBuild();

  // Internal entry points used by SceneObject, Component and the free functions.
  SceneObject* CreateObject(std::string name, Transform* parent);
  void RegisterComponent(Component* c);
  void DestroyObject(SceneObject* o);
  void DestroyComponent(Component* c);
  void DestroyLater(SceneObject* o, float seconds);
  void OnActiveChanged(SceneObject* o);
  void OnComponentEnabledChanged(Component* c);
  void MakePersistent(SceneObject* o);
  RoutineHandle StartRoutine(Component* owner, Routine routine);
  void StopRoutinesOf(Component* owner);
  void StopRoutine(const std::shared_ptr<RoutineState>& s);
  // Resumes a routine now; used by starts and waits on routines.
  void Resume(const std::shared_ptr<RoutineState>& s);
  // The counter of the pass that resumes routines waiting in `kind`.
  uint64_t PassCounter(WaitKind kind) const;

  // Scenes.
  void RegisterScene(int buildIndex, std::string name, SceneManager::Builder builder);
  bool SceneExists(int buildIndex) const { return sceneBuilders_.count(buildIndex) > 0; }
  std::string SceneName(int buildIndex) const;
  int SceneIndex(std::string_view name) const;
  std::shared_ptr<AsyncOperation> RequestLoad(int buildIndex, LoadSceneMode mode, int delayFrames);
  std::shared_ptr<AsyncOperation> RequestUnload(Scene* scene);
  Scene* activeScene() const { return activeScene_; }
  void SetActiveScene(Scene* s) {
    if (s && s->isLoaded()) activeScene_ = s;
  }
  std::vector<Scene*> loadedScenes() const;
  Scene* persistentScene() const { return persistent_; }
  Event<Scene&, LoadSceneMode> sceneLoaded;
  Event<Scene&> sceneUnloaded;

  // Templates.
  const Template& RegisterTemplate(std::string path, std::function<void(SceneObject&)> build);
  const Template* FindTemplate(std::string_view path) const;
  const Template* FindTemplateByHash(uint32_t hash) const;
  std::vector<const Template*> AllTemplates() const;
  SceneObject* InstantiateTemplate(const Template& t, const Vec3* position, const Quat* rotation, Transform* parent);
  SceneObject* Clone(SceneObject& original, Transform* parent);

 private:
  void AddSystem(std::type_index type, std::unique_ptr<Subsystem> sys, int order);
  void Wake(Component* c);
  void Enable(Component* c);
  // Wakes the ones not yet awoken and enables the awoken ones not yet enabled.
  void WakeOrEnable(const std::vector<Component*>& components);
  void Disable(Component* c);
  void SetHierarchyActive(SceneObject* o, bool parentActive, std::vector<Component*>& toEnable,
                          std::vector<Component*>& toDisable);
  void MarkDestroyed(SceneObject* o);
  void MergePending();
  void RunStarts();
  void RunFixedUpdate();
  void RunUpdate();
  void RunLateUpdate();
  bool Callable(Component* c) const;
  void ResumeDue(WaitKind phase);
  void ProcessDestroyQueue();
  void ProcessLoads();
  void CompactLists();
  void BuildScene(int buildIndex, LoadSceneMode mode);
  void UnloadScene(Scene* s);
  Scene* NewScene(int buildIndex, std::string name);
  void ForEachSystem(const std::function<void(Subsystem&)>& fn);

  RuntimeOptions options_;
  Runtime* previous_ = nullptr;
  bool quit_ = false;
  double lastRealClock_ = -1;
  double fixedAccumulator_ = 0;

  std::vector<SceneObject*> objects_;
  size_t liveObjects_ = 0;
  size_t objectHoles_ = 0;
  std::vector<Component*> components_;  // creation order
  std::vector<Component*> ordered_;     // priority, then creation order
  std::vector<Component*> pending_;     // added since the last merge
  size_t componentHoles_ = 0;
  uint64_t nextSequence_ = 1;
  std::vector<SceneObject*> destroyQueue_;
  std::vector<std::unique_ptr<Component>> removedComponents_;
  struct DelayedDestroy {
    Ref<SceneObject> target;
    double at;
  };
  std::vector<DelayedDestroy> delayed_;

  std::vector<std::shared_ptr<RoutineState>> routines_;
  uint64_t routineSequence_ = 1;
  uint64_t updatePass_ = 0, fixedPass_ = 0, endPass_ = 0;

  struct SystemEntry {
    std::type_index type;
    int order;
    std::unique_ptr<Subsystem> system;
  };
  std::vector<SystemEntry> systems_;
  std::unordered_map<std::type_index, Subsystem*> systemIndex_;

  std::vector<std::unique_ptr<Scene>> scenes_;
  Scene* persistent_ = nullptr;
  Scene* activeScene_ = nullptr;
  Scene* buildingScene_ = nullptr;
  uint32_t buildingOrdinal_ = 0;
  uint32_t nextSceneHandle_ = 1;
  int buildDepth_ = 0;
  std::vector<Ref<SceneObject>> built_;
  struct SceneEntry {
    std::string name;
    SceneManager::Builder builder;
  };
  std::map<int, SceneEntry> sceneBuilders_;
  struct LoadRequest {
    int buildIndex;
    LoadSceneMode mode;
    uint32_t unload;  // handle of the scene to unload, 0 for a load; the scene may be gone by then
    std::shared_ptr<AsyncOperation> op;
    int delayFrames;
  };
  std::vector<LoadRequest> loads_;

  std::map<std::string, std::unique_ptr<Template>, std::less<>> templates_;
  std::unordered_map<uint32_t, Template*> templatesByHash_;

  std::mutex postMutex_;
  std::vector<std::function<void()>> posted_;
  bool shuttingDown_ = false;
};

template <class T>
T* FindObjectOfType(bool includeInactive) {
  T* found = nullptr;
  Runtime::Get().ForEachComponent([&](Component* c) {
    if (found) return;
    if (!includeInactive && !c->isActiveAndEnabled()) return;
    if (auto* t = dynamic_cast<T*>(c)) found = t;
  });
  return found;
}

template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive) {
  std::vector<T*> out;
  Runtime::Get().ForEachComponent([&](Component* c) {
    if (!includeInactive && !c->isActiveAndEnabled()) return;
    if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
  });
  return out;
}

// Application-wide queries of the current peer.
class Application {
 public:
  static void Quit();
  static bool isHeadless();
  // The game's version string (set by the content layer at start-up).
  static const std::string& version();
  static void SetVersion(std::string v);
  static int targetFrameRate();
  static void SetTargetFrameRate(int fps);
};

}  // namespace engine
