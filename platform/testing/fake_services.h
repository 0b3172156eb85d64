#pragma once
// FakeServices: the online services without a network, on a LobbyStore that
// several peers of one process share (so lobby suites run in one process).
// Its allocations name a loopback relay address. A request acts on the store
// when it is made; its reply comes on the caller's thread a frame later (or
// after the frames set), unless a failure is injected or the operation is held.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/services/lobby_store.h"
#include "platform/services/services.h"

namespace engine::testing {

class FakeServices final : public services::Services {
 public:
  enum class Op {
    Initialize,
    SignIn,
    CreateLobby,
    QueryLobbies,
    GetLobby,
    JoinById,
    JoinByCode,
    UpdateLobby,
    Heartbeat,
    RemovePlayer,
    DeleteLobby,
    JoinedLobbies,
    CreateAllocation,
    GetJoinCode,
    JoinAllocation,
  };
  struct Call {
    Op op;
    std::string target;  // the lobby, allocation or code the call was about
    std::string detail;  // a removed player's id
  };

  // Without a credential the fake makes one: a new player.
  explicit FakeServices(std::shared_ptr<services::LobbyStore> store, std::string credential = {});
  ~FakeServices() override;

  // The next `times` calls of `op` fail with the message (without touching the store).
  void FailNext(Op op, std::string message, int status = 500, int times = 1);
  // Replies wait this many frames (at least one).
  void SetReplyFrames(int frames);
  // Replies of `op` wait until released.
  void Hold(Op op);
  void Release(Op op);
  // The next requests carry this token (none when empty).
  void UseToken(std::string token);
  const std::string& token() const { return token_; }
  const std::vector<Call>& calls() const { return calls_; }
  int CountCalls(Op op) const;
  services::LobbyStore& store() { return *store_; }

  services::Task<services::Unit> Initialize(std::string environment) override;
  services::Task<services::Unit> SignInAnonymously() override;
  void SignOut() override;
  bool IsSignedIn() const override { return signedIn_; }
  const std::string& PlayerId() const override { return playerId_; }

  services::Task<services::Lobby> CreateLobby(std::string name, int maxPlayers,
                                              services::CreateLobbyOptions options) override;
  services::Task<std::vector<services::Lobby>> QueryLobbies() override;
  services::Task<services::Lobby> GetLobby(std::string lobbyId) override;
  services::Task<services::Lobby> JoinLobbyById(std::string lobbyId, services::LobbyPlayer player) override;
  services::Task<services::Lobby> JoinLobbyByCode(std::string lobbyCode, services::LobbyPlayer player) override;
  services::Task<services::Lobby> UpdateLobby(std::string lobbyId, services::UpdateLobbyOptions options) override;
  services::Task<services::Unit> SendHeartbeatPing(std::string lobbyId) override;
  services::Task<services::Unit> RemovePlayer(std::string lobbyId, std::string playerId) override;
  services::Task<services::Unit> DeleteLobby(std::string lobbyId) override;
  services::Task<std::vector<std::string>> GetJoinedLobbies() override;

  services::Task<services::Allocation> CreateAllocation(int maxConnections) override;
  services::Task<std::string> GetJoinCode(std::string allocationId) override;
  services::Task<services::JoinAllocation> JoinAllocationByCode(std::string joinCode) override;

 private:
  template <class T, class Fn>
  services::Task<T> Run(Op op, std::string target, std::string detail, Fn fn);
  template <class T, class Fn>
  services::Task<T> Authorized(Op op, std::string target, std::string detail, Fn fn);
  void Deliver(Op op, std::function<void()> reply);

  std::shared_ptr<services::LobbyStore> store_;
  std::string credential_;
  std::string token_;
  std::string playerId_;
  bool signedIn_ = false;
  bool initialized_ = false;
  int replyFrames_ = 1;
  struct Failure {
    std::string message;
    int status;
    int times;
  };
  std::map<Op, Failure> failures_;
  std::set<Op> held_;
  std::vector<std::pair<Op, std::function<void()>>> waiting_;
  std::vector<Call> calls_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace engine::testing
