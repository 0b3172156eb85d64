#pragma once
// The loading overlay: shown while a scene loads, hidden by every completed
// scene load. One copy persists across loads; copies that come with a
// reloaded menu scene leave at once.
#include "platform/scene/component.h"
#include "platform/scene/object.h"
#include "platform/scene/scene.h"

class LoadingScreen : public engine::Component {
 public:
  static constinit thread_local engine::Ref<LoadingScreen> instance;

  // Shows the overlay (the object's first child); nothing without an overlay.
  static void StartLoading();
  // The overlay is showing.
  static bool IsLoading();

  void OnSceneLoaded(engine::Scene& scene, engine::LoadSceneMode mode);

  void Awake() override;

 private:
  engine::SceneObject* Overlay() const;
};
