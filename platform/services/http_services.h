#pragma once
// HttpServices: the online services over HTTP/JSON, to a rubble-services
// daemon found by Initialize (see Discover). Requests go out in order on one
// worker thread; each result comes back on the peer thread that asked. The
// sign-in token stays on the worker thread; it is renewed
// with the player's credential shortly before it ends.
#include <memory>
#include <string>

#include "platform/services/service_discovery.h"
#include "platform/services/services.h"

namespace engine {
class Runtime;
}

namespace engine::services {

class HttpServices final : public Services {
 public:
  explicit HttpServices(DiscoveryOptions options = {});
  ~HttpServices() override;

  Task<Unit> Initialize(std::string environment) override;
  Task<Unit> SignInAnonymously() override;
  void SignOut() override;
  bool IsSignedIn() const override { return signedIn_; }
  const std::string& PlayerId() const override { return playerId_; }

  Task<Lobby> CreateLobby(std::string name, int maxPlayers, CreateLobbyOptions options) override;
  Task<std::vector<Lobby>> QueryLobbies() override;
  Task<Lobby> GetLobby(std::string lobbyId) override;
  Task<Lobby> JoinLobbyById(std::string lobbyId, LobbyPlayer player) override;
  Task<Lobby> JoinLobbyByCode(std::string lobbyCode, LobbyPlayer player) override;
  Task<Lobby> UpdateLobby(std::string lobbyId, UpdateLobbyOptions options) override;
  Task<Unit> SendHeartbeatPing(std::string lobbyId) override;
  Task<Unit> RemovePlayer(std::string lobbyId, std::string playerId) override;
  Task<Unit> DeleteLobby(std::string lobbyId) override;
  Task<std::vector<std::string>> GetJoinedLobbies() override;

  Task<Allocation> CreateAllocation(int maxConnections) override;
  Task<std::string> GetJoinCode(std::string allocationId) override;
  Task<JoinAllocation> JoinAllocationByCode(std::string joinCode) override;

  void Drain(double seconds) override;

  // Tests: the next requests carry this token (none when empty), never renewed.
  void UseTokenForTesting(std::string token);

  // The services started in-process by Initialize, if any.
  ServicesDaemon* embedded() const;

  struct Worker;

 private:
  template <class T, class Job>
  Task<T> Call(Job job);

  std::unique_ptr<Worker> worker_;
  // Continuations that reach this object check it still lives.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  bool signedIn_ = false;
  std::string playerId_;
};

}  // namespace engine::services
