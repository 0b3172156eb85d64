/*
 * Hands callers the installed Services, or a substitute that fails everything when there is none,
 * so they need no null check. Both live in the OnlineServices subsystem of the current Runtime,
 * and Get chooses between them on each call.
 */
#include "platform/services/online_services.h"

namespace engine::services {
namespace {
constexpr const char* kOff = "The online services are off";

// Keeps no state and fails each task at once with the same message. SignOut does nothing, as
// nobody can be signed in.
class OfflineServices final : public Services {
 public:
  Task<Unit> Initialize(std::string) override { return Task<Unit>::Failed(kOff); }
  Task<Unit> SignInAnonymously() override {
    // The failure is told both ways, through signInFailed and through the returned task, so code
    // watching either one learns of it.
    signInFailed(kOff);
    return Task<Unit>::Failed(kOff);
  }
  void SignOut() override {}
  bool IsSignedIn() const override { return false; }
  const std::string& PlayerId() const override { return none_; }
  Task<Lobby> CreateLobby(std::string, int, CreateLobbyOptions) override { return Task<Lobby>::Failed(kOff); }
  Task<std::vector<Lobby>> QueryLobbies() override { return Task<std::vector<Lobby>>::Failed(kOff); }
  Task<Lobby> GetLobby(std::string) override { return Task<Lobby>::Failed(kOff); }
  Task<Lobby> JoinLobbyById(std::string, LobbyPlayer) override { return Task<Lobby>::Failed(kOff); }
  Task<Lobby> JoinLobbyByCode(std::string, LobbyPlayer) override { return Task<Lobby>::Failed(kOff); }
  Task<Lobby> UpdateLobby(std::string, UpdateLobbyOptions) override { return Task<Lobby>::Failed(kOff); }
  Task<Unit> SendHeartbeatPing(std::string) override { return Task<Unit>::Failed(kOff); }
  Task<Unit> RemovePlayer(std::string, std::string) override { return Task<Unit>::Failed(kOff); }
  Task<Unit> DeleteLobby(std::string) override { return Task<Unit>::Failed(kOff); }
  Task<std::vector<std::string>> GetJoinedLobbies() override { return Task<std::vector<std::string>>::Failed(kOff); }
  Task<Allocation> CreateAllocation(int) override { return Task<Allocation>::Failed(kOff); }
  Task<std::string> GetJoinCode(std::string) override { return Task<std::string>::Failed(kOff); }
  Task<JoinAllocation> JoinAllocationByCode(std::string) override { return Task<JoinAllocation>::Failed(kOff); }

 private:
  // PlayerId returns a reference, so the empty id must live as long as this object; a temporary
  // would dangle.
  std::string none_;
};
}  // namespace

// An implementation gives what was asked at quit (leaving a lobby) its moment to go out.
OnlineServices::~OnlineServices() = default;

Services& OnlineServices::Get() {
  OnlineServices& self = Runtime::Get().System<OnlineServices>();
  if (self.services_) return *self.services_;
  // Made on first need and kept after a later Install, so references to it stay valid.
  if (!self.offline_) self.offline_ = std::make_unique<OfflineServices>();
  return *self.offline_;
}

// Replaces and destroys the previous implementation, so a reference taken from Get before this
// call must not be used after it. Installing null brings the offline one back.
void OnlineServices::Install(std::unique_ptr<Services> services) {
  Runtime::Get().System<OnlineServices>().services_ = std::move(services);
}

bool OnlineServices::Installed() {
  return bool(Runtime::Get().System<OnlineServices>().services_);
}

}  // namespace engine::services
