/*
 * Toggles the first child's active flag, and publishes the most recently awakened component
 * through a per-thread reference.
 */
#include "world/workshop_ui.h"

#include "platform/scene/scene_object.h"
#include "platform/scene/transform.h"

constinit thread_local engine::Ref<WorkshopUi> WorkshopUi::instance;

void WorkshopUi::ToggleUi() {
  const auto& children = transform().children();
  // front() on an empty list is undefined, so without a child the call does nothing.
  if (children.empty()) return;
  engine::SceneObject& panel = children.front()->gameObject();
  panel.SetActive(!panel.activeSelf());
}

void WorkshopUi::Awake() {
  // Sets only the calling thread's copy; a later Awake there replaces it.
  instance = this;
}
