#pragma once
// NetworkSceneManager: scene loads that every peer follows. The host loads
// a scene and tells its clients; each loads it, holding back the host's
// later messages until it has, then reports back. Dynamically spawned
// objects survive the load; the new scene's placed network objects are
// spawned by the host and matched by the clients.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "platform/core/event.h"
#include "platform/scene/scene.h"

namespace engine::net {

class NetworkManager;

enum class SceneEventType {
  Load,                // a peer begins loading (on clients: the host asked)
  LoadComplete,        // a peer finished (the host learns of each client's)
  LoadEventCompleted,  // host: it and every client finished
};

struct SceneEvent {
  SceneEventType type = SceneEventType::Load;
  int buildIndex = -1;
  std::string sceneName;
  LoadSceneMode mode = LoadSceneMode::Single;
  uint64_t clientId = 0;
};

class NetworkSceneManager {
 public:
  enum class Status { Started, NotHost, SceneNotFound, LoadInProgress };

  explicit NetworkSceneManager(NetworkManager& manager) : manager_(manager) {}
  NetworkSceneManager(const NetworkSceneManager&) = delete;
  NetworkSceneManager& operator=(const NetworkSceneManager&) = delete;

  // Host only. Completes at the end of the frame on the host.
  Status LoadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
  Status LoadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
  bool loadInProgress() const { return hostLoading_ || !waitingClients_.empty(); }

  Event<const SceneEvent&> onSceneEvent;

 private:
  friend class NetworkManager;
  void Raise(SceneEventType type, int buildIndex, LoadSceneMode mode, uint64_t clientId);
  void ClientReported(uint64_t clientId, uint32_t sequence);
  void ClientLeft(uint64_t clientId);
  void Reset();

  NetworkManager& manager_;
  uint32_t sequence_ = 0;
  bool hostLoading_ = false;
  int loadingIndex_ = -1;
  LoadSceneMode loadingMode_ = LoadSceneMode::Single;
  std::set<uint64_t> waitingClients_;
};

}  // namespace engine::net
