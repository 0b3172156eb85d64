/*
 * Turns static scene calls into queries of, and requests to, the Runtime of the calling thread's
 * peer, which holds the builders, the scenes and the pending loads. No state is kept here, so the
 * same call made on another peer's thread reaches that peer's scenes. Scene pointers handed out
 * still belong to the Runtime.
 */
#include "platform/scene/scene.h"

#include "platform/scene/runtime.h"

namespace engine {

// Scans the peer's live objects, not just this scene's, so the cost grows with the other loaded
// scenes too; inactive roots are included.
std::vector<SceneObject*> Scene::GetRootGameObjects() const {
  std::vector<SceneObject*> out;
  Runtime::Get().ForEachObject([&](SceneObject* o) {
    if (o->scene() == this && !o->transform().parent()) out.push_back(o);
  });
  return out;
}

void SceneManager::Register(int buildIndex, std::string name, Builder builder) {
  Runtime::Get().RegisterScene(buildIndex, std::move(name), std::move(builder));
}
bool SceneManager::Exists(int buildIndex) {
  return Runtime::Get().SceneExists(buildIndex);
}
std::string SceneManager::NameOf(int buildIndex) {
  return Runtime::Get().SceneName(buildIndex);
}
int SceneManager::IndexOf(std::string_view name) {
  return Runtime::Get().SceneIndex(name);
}

void SceneManager::LoadScene(int buildIndex, LoadSceneMode mode) {
  Runtime::Get().RequestLoad(buildIndex, mode, 0);
}
void SceneManager::LoadScene(std::string_view name, LoadSceneMode mode) {
  int index = IndexOf(name);
  // A negative index marks an unknown name: no load is requested, so the current scenes stay.
  if (index < 0) {
    Log::Error(Str("scene \"", name, "\" is not registered"));
    return;
  }
  LoadScene(index, mode);
}
std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(int buildIndex, LoadSceneMode mode) {
  return Runtime::Get().RequestLoad(buildIndex, mode, 1);
}
std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(Scene* scene) {
  return Runtime::Get().RequestUnload(scene);
}
Scene* SceneManager::GetActiveScene() {
  return Runtime::Get().activeScene();
}
void SceneManager::SetActiveScene(Scene* scene) {
  Runtime::Get().SetActiveScene(scene);
}
int SceneManager::sceneCount() {
  return int(Runtime::Get().loadedScenes().size());
}
Scene* SceneManager::GetSceneAt(int index) {
  auto scenes = Runtime::Get().loadedScenes();
  return index >= 0 && size_t(index) < scenes.size() ? scenes[size_t(index)] : nullptr;
}
// If a build index is loaded more than once, the first match in the Runtime's list wins; one that
// is not loaded gives null.
Scene* SceneManager::GetSceneByBuildIndex(int buildIndex) {
  for (Scene* s : Runtime::Get().loadedScenes())
    if (s->buildIndex() == buildIndex) return s;
  return nullptr;
}
Event<Scene&, LoadSceneMode>& SceneManager::sceneLoaded() {
  return Runtime::Get().sceneLoaded;
}
Event<Scene&>& SceneManager::sceneUnloaded() {
  return Runtime::Get().sceneUnloaded;
}

}  // namespace engine
