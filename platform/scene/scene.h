#pragma once
// Scenes by build index and name, built by registered builder functions in
// two phases (create every object and set its fields, then wake all), with
// single and additive loads and a persistent scene that survives loads.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/event.h"

namespace engine {

class SceneObject;

class Scene {
 public:
  int buildIndex() const { return buildIndex_; }
  const std::string& name() const { return name_; }
  bool isLoaded() const { return loaded_; }
  bool persistent() const { return persistent_; }
  uint32_t handle() const { return handle_; }
  std::vector<SceneObject*> GetRootGameObjects() const;

 private:
  friend class Runtime;
  int buildIndex_ = -1;
  std::string name_;
  bool loaded_ = false;
  bool persistent_ = false;
  uint32_t handle_ = 0;
};

enum class LoadSceneMode { Single, Additive };

class AsyncOperation {
 public:
  bool isDone() const { return done_; }
  float progress() const { return done_ ? 1.f : 0.f; }
  Event<> completed;

 private:
  friend class Runtime;
  bool done_ = false;
};

class SceneManager {
 public:
  using Builder = std::function<void()>;
  // Registers a scene builder under a build index and a name.
  static void Register(int buildIndex, std::string name, Builder builder);
  static bool Exists(int buildIndex);
  static std::string NameOf(int buildIndex);
  static int IndexOf(std::string_view name);

  // Loads complete at the end of the frame in which they are asked for; an
  // asynchronous load completes at the end of the next frame, so one frame
  // (a loading screen) is shown in between.
  static void LoadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
  static void LoadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
  static std::shared_ptr<AsyncOperation> UnloadSceneAsync(Scene* scene);

  static Scene* GetActiveScene();
  static void SetActiveScene(Scene* scene);
  static int sceneCount();
  static Scene* GetSceneAt(int index);
  static Scene* GetSceneByBuildIndex(int buildIndex);

  static Event<Scene&, LoadSceneMode>& sceneLoaded();
  static Event<Scene&>& sceneUnloaded();
};

}  // namespace engine
