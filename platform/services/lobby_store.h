#pragma once
// LobbyStore: the state behind the online services, shared by the daemon
// (behind HTTP) and the in-process fake, so both keep the same rules:
// anonymous sessions with expiring tokens, lobbies with codes, visibilities
// and a heartbeat expiry, and relay allocations with the connection data the
// relay server checks. Thread-safe; the clock is injectable for tests.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/services/services.h"

namespace engine::services {

struct StoreLimits {
  size_t maxNameLength = 64;    // lobby names, in characters
  size_t maxKeys = 20;          // data keys of a lobby or a player
  size_t maxKeyLength = 32;     // in bytes
  size_t maxValueLength = 256;  // in bytes
  int maxPlayers = 100;         // the largest lobby
  int maxLobbiesPerPlayer = 10;
  size_t maxLobbies = 100'000;
  size_t maxSessions = 200'000;
  int maxAllocationsPerPlayer = 10;
  int maxRelayConnections = 100;
  double tokenLifetime = 3600;     // seconds
  double lobbyExpiry = 30;         // seconds after the last heartbeat
  double allocationUnbound = 120;  // seconds an allocation waits for its host
  size_t queryLimit = 100;
};

// What a call gives back: a status (200 ok, else an HTTP-like refusal) with a message.
template <class T>
struct Outcome {
  int status = 200;
  std::string message;
  T value{};
  bool ok() const { return status >= 200 && status < 300; }
};

struct Session {
  std::string playerId;
  std::string token;
  double expiresIn = 0;
};

// What the relay server learns when a peer binds to an allocation.
struct RelayBinding {
  std::string allocationId;
  std::string playerId;
  bool host = false;
  int maxConnections = 0;
};

class LobbyStore {
 public:
  using Clock = std::function<double()>;
  // Seconds of a steady clock.
  static double SteadySeconds();

  explicit LobbyStore(Clock clock = SteadySeconds, StoreLimits limits = {});

  const StoreLimits& limits() const { return limits_; }
  // Where allocations send their peers.
  void SetRelayServer(std::string address, uint16_t port);
  std::string relayAddress() const;
  uint16_t relayPort() const;

  // A player is whoever holds a credential: the same credential is the same
  // player id across runs and restarts. The previous token of that player ends.
  Outcome<Session> SignIn(const std::string& credential);
  // The player id behind a token, or 401 ("Missing token", "Invalid token", "Token expired").
  Outcome<std::string> Authenticate(const std::string& token);
  static bool ValidCredential(const std::string& credential);
  static std::string PlayerIdFor(const std::string& credential);

  Outcome<Lobby> Create(const std::string& caller, const std::string& name, int maxPlayers,
                        const CreateLobbyOptions& options);
  Outcome<std::vector<Lobby>> Query(const std::string& caller);
  Outcome<Lobby> Get(const std::string& caller, const std::string& lobbyId);
  Outcome<Lobby> JoinById(const std::string& caller, const std::string& lobbyId, const LobbyPlayer& player);
  Outcome<Lobby> JoinByCode(const std::string& caller, const std::string& code, const LobbyPlayer& player);
  Outcome<Lobby> Update(const std::string& caller, const std::string& lobbyId, const UpdateLobbyOptions& options);
  Outcome<Unit> Heartbeat(const std::string& caller, const std::string& lobbyId);
  Outcome<Unit> RemovePlayer(const std::string& caller, const std::string& lobbyId, const std::string& playerId);
  Outcome<Unit> Delete(const std::string& caller, const std::string& lobbyId);
  Outcome<std::vector<std::string>> Joined(const std::string& caller);

  Outcome<Allocation> CreateAllocation(const std::string& caller, int maxConnections);
  Outcome<std::string> JoinCode(const std::string& caller, const std::string& allocationId);
  Outcome<JoinAllocation> JoinAllocationByCode(const std::string& caller, const std::string& joinCode);

  // The relay server's side. Connection data is good once, for the role it was issued to.
  Outcome<RelayBinding> BindRelay(std::span<const uint8_t> allocationIdBytes, std::span<const uint8_t> connectionData,
                                  std::span<const uint8_t> proof, bool asHost);
  void RelayJoinerLeft(const std::string& allocationId);
  // The host's link is gone: the allocation ends.
  void RelayHostLeft(const std::string& allocationId);

  size_t lobbyCount() const;
  size_t allocationCount() const;

 private:
  struct LobbyRecord {
    Lobby lobby;  // everything, unfiltered
    uint64_t sequence = 0;
    double deadline = 0;
  };
  struct Issued {
    std::string playerId;
    bool host = false;
    bool used = false;
  };
  struct AllocationRecord {
    std::string id;
    std::vector<uint8_t> idBytes;
    std::string hostId;
    int maxConnections = 0;
    std::vector<uint8_t> key;        // the host's
    std::vector<uint8_t> joinerKey;  // the joiners': the host's data shown to them binds nothing without the host's
    std::vector<uint8_t> hostData;
    std::string joinCode;
    double created = 0;
    bool hostBound = false;
    int boundJoiners = 0;
    std::map<std::vector<uint8_t>, Issued> issued;
  };

  void PurgeLocked(double now);
  void SetDeadlineLocked(LobbyRecord& record, double deadline);
  void EraseLobbyLocked(const std::string& lobbyId);
  void EraseAllocationLocked(const std::string& allocationId);
  Lobby ViewLocked(const LobbyRecord& record, const std::string& viewer) const;
  Outcome<Lobby> JoinLocked(const std::string& caller, LobbyRecord& record, const LobbyPlayer& player);
  // An empty text when the data is acceptable, else why not.
  std::string CheckData(const DataMap& data) const;
  std::string NewCodeLocked(const std::function<bool(const std::string&)>& taken);

  Clock clock_;
  StoreLimits limits_;
  mutable std::mutex mutex_;
  std::string relayAddress_ = "127.0.0.1";
  uint16_t relayPort_ = 0;
  uint64_t nextSequence_ = 1;

  std::unordered_map<std::string, std::pair<std::string, double>> sessions_;  // token -> player, expiry
  std::unordered_map<std::string, std::string> tokenOf_;                      // player -> token
  std::multimap<double, std::string> sessionExpiry_;                          // expiry -> token

  std::unordered_map<std::string, LobbyRecord> lobbies_;
  std::map<uint64_t, std::string> bySequence_;
  std::unordered_map<std::string, std::string> byCode_;
  std::set<std::pair<double, std::string>> deadlines_;
  std::unordered_map<std::string, std::set<std::string>> memberOf_;

  std::unordered_map<std::string, AllocationRecord> allocations_;
  std::map<std::vector<uint8_t>, std::string> allocationByBytes_;
  std::unordered_map<std::string, std::string> allocationByCode_;
};

// Random bytes from the system's secure source.
std::vector<uint8_t> SecureRandomBytes(size_t count);
std::string Hex(std::span<const uint8_t> bytes);

}  // namespace engine::services
