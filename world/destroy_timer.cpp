/*
 * Adds up frame time until the limit is reached, then destroys or hides the object.
 */
#include "world/destroy_timer.h"

#include "platform/core/time.h"
#include "platform/net/network_manager.h"
#include "platform/scene/scene_object.h"

void DestroyTimer::Awake() {
  no = GetComponent<engine::net::NetworkObject>();
  // Remembered separately because the Ref can go null later; Update then stops instead of treating
  // the object as a local one.
  hadNetworkObject_ = bool(no);
}

void DestroyTimer::Update() {
  if (hadNetworkObject_) {
    engine::net::NetworkObject* object = no.get();
    if (!object || !object->IsSpawned()) return;
    engine::net::NetworkManager* m = engine::net::NetworkManager::current();
    if (!m || !m->IsHost()) return;
  }
  if (seconds == -1.f) {
    engine::Destroy(this);
    return;
  }
  // The frame that crosses the limit only counts; the action comes on a later one.
  if (seconds > elapsed) {
    elapsed += engine::Time::deltaTime();
    return;
  }
  if (paused) return;
  if (Disable) {
    gameObject().SetActive(false);
    elapsed = 0.f;
  } else {
    engine::Destroy(&gameObject());
  }
}
