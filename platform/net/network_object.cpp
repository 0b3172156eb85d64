/*
 * Gives a scene object its network identity and passes requests about it to the manager. Spawn
 * requests go to the current manager, since an unspawned object has none of its own. Later
 * requests go through HostManager, which demands a spawned object and a running host. The
 * component list is gathered from the object tree, and each component's place in it becomes its
 * index, so peers must build the tree alike. Removing the object while it is spawned tells the
 * manager, which then unspawns it.
 */
#include "platform/net/network_object.h"

#include "platform/core/log.h"
#include "platform/net/network_manager.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"

namespace engine::net {
namespace {
// Adds an object's own components before its children's, depth first. A child with its own
// NetworkObject is skipped with everything below it. The root has one too, hence the flag.
void Collect(SceneObject& o, bool root, std::vector<Ref<NetworkComponent>>& out) {
  if (!root && o.GetComponent<NetworkObject>()) return;
  for (Component* c : o.components())
    if (auto* nc = dynamic_cast<NetworkComponent*>(c)) out.emplace_back(nc);
  for (Transform* t : o.transform().children()) Collect(t->gameObject(), false, out);
}

// Host-only operations on a spawned object: the manager, or none with an error.
NetworkManager* HostManager(const NetworkObject& o, const char* what) {
  NetworkManager* m = o.networkManager();
  // m is already null for an unspawned object, so both cases end in the same error.
  if (!o.IsSpawned() || !m) {
    Log::Error(Str(what, ": \"", o.gameObject().name, "\" is not spawned"));
    return nullptr;
  }
  if (!m->IsServer()) {
    Log::Error(Str(what, ": only the host may do this"));
    return nullptr;
  }
  return m;
}
}  // namespace

bool NetworkObject::IsSpawned() const {
  return spawned_ && manager_;
}

bool NetworkObject::IsOwner() const {
  NetworkManager* m = manager_.get();
  // owner_ keeps its last value after a despawn, so spawned_ has to be tested as well.
  return spawned_ && m && m->LocalClientId() == owner_;
}

NetworkManager* NetworkObject::networkManager() const {
  return spawned_ ? manager_.get() : nullptr;
}

void NetworkObject::Awake() {
  // Recorded early, so the key still names the original scene if the object is later in another.
  if (IsSceneObject() && gameObject().scene()) sceneBuildIndex_ = gameObject().scene()->buildIndex();
}

int NetworkObject::sceneBuildIndex() const {
  // Covers a call before Awake has recorded an index. With no scene either, the result is -1.
  if (sceneBuildIndex_ < 0 && gameObject().scene()) return gameObject().scene()->buildIndex();
  return sceneBuildIndex_;
}

void NetworkObject::OnRemoved() {
  if (spawned_ && manager_) manager_->ObjectRemoved(*this);
}

void NetworkObject::CollectComponents() {
  components_.clear();
  Collect(gameObject(), true, components_);
  for (uint32_t i = 0; i < components_.size(); ++i) {
    // Indexes are renumbered from 0 on each collection, so an index kept from an earlier one may
    // name another component.
    components_[i]->index_ = i;
    components_[i]->object_ = Ref<NetworkObject>(this);
  }
  collected_ = true;
}

const std::vector<Ref<NetworkComponent>>& NetworkObject::networkComponents() {
  // Gathered once and then kept: a component added later is missing until the next spawn collects
  // again.
  if (!collected_) CollectComponents();
  return components_;
}

NetworkComponent* NetworkObject::networkComponentAt(uint32_t index) {
  const auto& list = networkComponents();
  // Null for an index past the end and also for a component destroyed since.
  return index < list.size() ? list[index].get() : nullptr;
}

void NetworkObject::Spawn() {
  SpawnWithOwnership(kServerClientId);
}

void NetworkObject::SpawnWithOwnership(uint64_t clientId) {
  NetworkManager* m = NetworkManager::current();
  if (!m || !m->IsServer()) {
    Log::Error(Str("\"", gameObject().name, "\" not spawned: only a running host spawns"));
    return;
  }
  m->SpawnObject(*this, clientId, false);
}

void NetworkObject::SpawnAsPlayerObject(uint64_t clientId) {
  NetworkManager* m = NetworkManager::current();
  if (!m || !m->IsServer()) {
    Log::Error(Str("\"", gameObject().name, "\" not spawned: only a running host spawns"));
    return;
  }
  m->SpawnObject(*this, clientId, true);
}

void NetworkObject::Despawn(bool destroy) {
  if (NetworkManager* m = HostManager(*this, "Despawn")) m->DespawnObject(*this, destroy);
}

void NetworkObject::ChangeOwnership(uint64_t clientId) {
  if (NetworkManager* m = HostManager(*this, "ChangeOwnership")) m->ChangeOwnership(*this, clientId);
}

void NetworkObject::NetworkShow(uint64_t clientId) {
  if (NetworkManager* m = HostManager(*this, "NetworkShow")) m->ShowObject(*this, clientId);
}

void NetworkObject::NetworkHide(uint64_t clientId) {
  if (NetworkManager* m = HostManager(*this, "NetworkHide")) m->HideObject(*this, clientId);
}

bool NetworkObject::IsNetworkVisibleTo(uint64_t clientId) const {
  NetworkManager* m = networkManager();
  return m && m->IsVisibleTo(*this, clientId);
}

}  // namespace engine::net
