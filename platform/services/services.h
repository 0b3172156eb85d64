#pragma once
// The online services the game reaches: anonymous sign-in, lobbies and relay
// allocations. Two implementations: HttpServices talks to a rubble-services
// daemon, FakeServices (platform/testing) works on an in-process store. Every
// call completes on the calling peer's thread (see Task).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/event.h"
#include "platform/services/task.h"

namespace engine::services {

// Who may read a data value. Lobby data: public to anyone, member to the
// lobby's players, private to its host. Player data: public and member to
// the lobby's players, private to that player alone.
enum class Visibility { Public, Member, Private };

struct DataValue {
  std::string value;
  Visibility visibility = Visibility::Public;
  bool operator==(const DataValue&) const = default;
};
using DataMap = std::map<std::string, DataValue>;

struct LobbyPlayer {
  std::string id;
  DataMap data;
};

struct Lobby {
  std::string id;
  std::string name;
  // Six letters; shown to members only.
  std::string lobbyCode;
  std::string hostId;
  int maxPlayers = 0;
  int availableSlots = 0;
  bool isPrivate = false;
  bool isLocked = false;
  std::vector<LobbyPlayer> players;
  DataMap data;

  bool HasPlayer(const std::string& playerId) const {
    for (const auto& p : players)
      if (p.id == playerId) return true;
    return false;
  }
};

struct CreateLobbyOptions {
  bool isPrivate = false;
  LobbyPlayer player;
  DataMap data;
};

// Absent fields stay as they are; data keys are merged.
struct UpdateLobbyOptions {
  std::optional<DataMap> data;
  std::optional<bool> isPrivate;
  std::optional<bool> isLocked;
};

// A relay allocation as its host gets it.
struct Allocation {
  std::string allocationId;
  std::vector<uint8_t> allocationIdBytes;
  std::string address;  // the relay server's IPv4 address
  uint16_t port = 0;
  std::vector<uint8_t> key;
  std::vector<uint8_t> connectionData;
};

// The same allocation as a joiner gets it: its own connection data, and the host's.
struct JoinAllocation : Allocation {
  std::vector<uint8_t> hostConnectionData;
};

class Services {
 public:
  virtual ~Services() = default;

  // Starts the services under an environment name ("production").
  virtual Task<Unit> Initialize(std::string environment) = 0;
  virtual Task<Unit> SignInAnonymously() = 0;
  virtual void SignOut() = 0;
  virtual bool IsSignedIn() const = 0;
  // Empty until signed in.
  virtual const std::string& PlayerId() const = 0;
  Event<> signedIn;
  Event<std::string> signInFailed;
  Event<> signedOut;

  // Lobbies.
  virtual Task<Lobby> CreateLobby(std::string name, int maxPlayers, CreateLobbyOptions options) = 0;
  // Public lobbies with a free slot, newest first, public data only.
  virtual Task<std::vector<Lobby>> QueryLobbies() = 0;
  virtual Task<Lobby> GetLobby(std::string lobbyId) = 0;
  virtual Task<Lobby> JoinLobbyById(std::string lobbyId, LobbyPlayer player) = 0;
  virtual Task<Lobby> JoinLobbyByCode(std::string lobbyCode, LobbyPlayer player) = 0;
  virtual Task<Lobby> UpdateLobby(std::string lobbyId, UpdateLobbyOptions options) = 0;
  virtual Task<Unit> SendHeartbeatPing(std::string lobbyId) = 0;
  virtual Task<Unit> RemovePlayer(std::string lobbyId, std::string playerId) = 0;
  virtual Task<Unit> DeleteLobby(std::string lobbyId) = 0;
  virtual Task<std::vector<std::string>> GetJoinedLobbies() = 0;

  // Relay.
  virtual Task<Allocation> CreateAllocation(int maxConnections) = 0;
  virtual Task<std::string> GetJoinCode(std::string allocationId) = 0;
  virtual Task<JoinAllocation> JoinAllocationByCode(std::string joinCode) = 0;

  // At quit: gives the requests made so far at most `seconds` to go out.
  virtual void Drain(double /*seconds*/) {}
};

}  // namespace engine::services
