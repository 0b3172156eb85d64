/*
 * Toggles the loading overlay, the first child of a persistent object: StartLoading shows it and
 * the scene-loaded event hides it. The active flag of that child is the only loading state, so
 * IsLoading reads it directly.
 */
#include "shell/loading_screen.h"

#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"

constinit thread_local engine::Ref<LoadingScreen> LoadingScreen::instance;

void LoadingScreen::StartLoading() {
  if (LoadingScreen* screen = instance.get())
    if (engine::SceneObject* overlay = screen->Overlay()) overlay->SetActive(true);
}

bool LoadingScreen::IsLoading() {
  LoadingScreen* screen = instance.get();
  engine::SceneObject* overlay = screen ? screen->Overlay() : nullptr;
  return overlay && overlay->activeSelf();
}

void LoadingScreen::OnSceneLoaded(engine::Scene&, engine::LoadSceneMode) {
  if (engine::SceneObject* overlay = Overlay()) overlay->SetActive(false);
}

void LoadingScreen::Awake() {
  if (instance && instance.get() != this) {
    // The whole object goes, since the overlay is its child; returning before the subscription
    // keeps a leaving copy from reacting to scene loads.
    engine::Destroy(&gameObject());
    return;
  }
  instance = this;
  engine::Ref<LoadingScreen> self(this);
  // Dropped once this overlay is gone.
  engine::SceneManager::sceneLoaded().Subscribe(
      [self] { return bool(self); },
      [self](engine::Scene& scene, engine::LoadSceneMode mode) { self->OnSceneLoaded(scene, mode); });
  engine::DontDestroyOnLoad(&gameObject());
}

engine::SceneObject* LoadingScreen::Overlay() const {
  const auto& children = transform().children();
  return children.empty() ? nullptr : &children.front()->gameObject();
}
