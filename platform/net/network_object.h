#pragma once
// NetworkObject: makes a scene object and its NetworkComponents exist on
// every peer. Only the host spawns, despawns, changes owners and visibility.
// Clients make their copy from the same template (named by its path hash),
// or, for objects placed by a scene, find their own copy by a stable key:
// the scene's build index and the object's order in the scene build.
// Destroying a spawned object on the host despawns it everywhere.
#include <cstdint>
#include <set>
#include <vector>

#include "platform/net/network_component.h"
#include "platform/scene/component.h"
#include "platform/scene/scene_object.h"

namespace engine::net {

class NetworkManager;

class NetworkObject final : public Component {
 public:
  NetworkObject() = default;
  NetworkObject(const NetworkObject&) = delete;
  NetworkObject& operator=(const NetworkObject&) = delete;

  // Host: when the owner leaves, the object returns to the host instead of going.
  bool dontDestroyWithOwner = false;

  uint64_t NetworkObjectId() const { return id_; }
  uint64_t OwnerClientId() const { return owner_; }
  bool IsSpawned() const;
  bool IsOwner() const;
  bool IsOwnedByServer() const { return owner_ == kServerClientId; }
  bool IsPlayerObject() const { return playerObject_; }
  bool IsLocalPlayer() const { return playerObject_ && IsOwner(); }
  // Placed by a scene builder (matched between peers by its key), not made from a template.
  bool IsSceneObject() const { return gameObject().sceneOrdinal() != 0; }
  // The manager that spawned it (none while unspawned).
  NetworkManager* networkManager() const;

  // Host only. Owned by the host.
  void Spawn();
  void SpawnWithOwnership(uint64_t clientId);
  void SpawnAsPlayerObject(uint64_t clientId);
  // Host only. The host keeps the object unless `destroy`; clients destroy
  // their copy, or, for a placed object kept here, keep it unspawned.
  void Despawn(bool destroy = true);
  void ChangeOwnership(uint64_t clientId);
  void RemoveOwnership() { ChangeOwnership(kServerClientId); }

  // Host only: per-client visibility. An object is visible to every client
  // unless hidden from it; the host always sees it.
  void NetworkShow(uint64_t clientId);
  void NetworkHide(uint64_t clientId);
  bool IsNetworkVisibleTo(uint64_t clientId) const;

  // The NetworkComponents of this object and its children (not those under a
  // nested network object), in a fixed order shared by every peer; none for
  // those destroyed since.
  const std::vector<Ref<NetworkComponent>>& networkComponents();
  NetworkComponent* networkComponentAt(uint32_t index);

  void Awake() override;
  void OnRemoved() override;

 private:
  friend class NetworkManager;
  void CollectComponents();
  // The key of a scene-placed object: (build index of its scene, order in it).
  int sceneBuildIndex() const;

  Ref<NetworkManager> manager_;
  uint64_t id_ = 0;
  uint64_t owner_ = kServerClientId;
  bool spawned_ = false;
  bool playerObject_ = false;
  bool collected_ = false;
  int sceneBuildIndex_ = -1;
  std::set<uint64_t> hiddenFrom_;  // host only
  std::vector<Ref<NetworkComponent>> components_;
};

}  // namespace engine::net
