/*
 * Starts a scene load on the host, queues the same load for each live client and tracks which of
 * them still have to finish. LoadScene fills waitingClients_; ClientReported and ClientLeft drain
 * it, and the one that empties it raises LoadEventCompleted if hostLoading_ is already false. The
 * sequence number ties a client's report to the load it answers.
 */
#include "platform/net/network_scene_manager.h"

#include "platform/core/log.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_manager_internal.h"
#include "platform/net/protocol.h"

namespace engine::net {

NetworkSceneManager::Status NetworkSceneManager::LoadScene(int buildIndex, LoadSceneMode mode) {
  if (!manager_.IsServer()) {
    Log::Error("a network scene load is the host's");
    return Status::NotHost;
  }
  if (!engine::SceneManager::Exists(buildIndex)) {
    Log::Error(Str("network scene load: no scene with build index ", buildIndex));
    return Status::SceneNotFound;
  }
  if (hostLoading_) {
    Log::Warning("network scene load: another load is under way");
    return Status::LoadInProgress;
  }
  // A new load may start while clients are still busy with the last one, as only hostLoading_
  // blocks it. If load 5 replaces load 4, a late report of 4 no longer matches and is dropped.
  ++sequence_;
  hostLoading_ = true;
  loadingIndex_ = buildIndex;
  loadingMode_ = mode;
  waitingClients_.clear();
  if (mode == LoadSceneMode::Single) manager_.PersistDynamicObjects();
  std::vector<uint8_t> m = MessageOf(MessageType::LoadScene);
  WireWriter w(m);
  w.Write(int32_t(buildIndex));
  w.WriteByte(uint8_t(mode));
  w.Write(sequence_);
  for (auto& [id, r] : manager_.remotes_)
    if (manager_.Live(r)) {
      manager_.Queue(r, m);
      waitingClients_.insert(id);
    }
  engine::SceneManager::LoadScene(buildIndex, mode);
  Raise(SceneEventType::Load, buildIndex, mode, kServerClientId);
  return Status::Started;
}

NetworkSceneManager::Status NetworkSceneManager::LoadScene(std::string_view name, LoadSceneMode mode) {
  int index = engine::SceneManager::IndexOf(name);
  if (index < 0) {
    Log::Error(Str("network scene load: no scene named \"", name, "\""));
    return Status::SceneNotFound;
  }
  return LoadScene(index, mode);
}

void NetworkSceneManager::Raise(SceneEventType type, int buildIndex, LoadSceneMode mode, uint64_t clientId) {
  SceneEvent e;
  e.type = type;
  e.buildIndex = buildIndex;
  e.sceneName = engine::SceneManager::NameOf(buildIndex);
  e.mode = mode;
  e.clientId = clientId;
  onSceneEvent.Invoke(e);
}

void NetworkSceneManager::ClientReported(uint64_t clientId, uint32_t sequence) {
  // erase() yields 0 for a client that is not awaited, so a repeated report raises nothing.
  if (sequence != sequence_ || !waitingClients_.erase(clientId)) return;
  Raise(SceneEventType::LoadComplete, loadingIndex_, loadingMode_, clientId);
  if (waitingClients_.empty() && !hostLoading_)
    Raise(SceneEventType::LoadEventCompleted, loadingIndex_, loadingMode_, kServerClientId);
}

void NetworkSceneManager::ClientLeft(uint64_t clientId) {
  // The client that leaves may be the last one awaited, so the load completes here; one that had
  // already reported is no longer in the set and changes nothing.
  if (waitingClients_.erase(clientId) && waitingClients_.empty() && !hostLoading_)
    Raise(SceneEventType::LoadEventCompleted, loadingIndex_, loadingMode_, kServerClientId);
}

// sequence_ is left counting, so numbers from before the reset do not match the next load.
void NetworkSceneManager::Reset() {
  hostLoading_ = false;
  loadingIndex_ = -1;
  waitingClients_.clear();
}

}  // namespace engine::net
