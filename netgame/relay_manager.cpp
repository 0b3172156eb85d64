/*
 * Connects a game to the online services: it signs the player in, creates or joins a lobby, and
 * points the network manager's transport at the relay behind that lobby. A host gets an allocation
 * and join code first and publishes the code in the lobby data; a joiner takes a lobby seat, reads
 * the code there, and uses it to reach the same relay. Requests run as routines that wait on
 * service tasks and report through a task returned at once. InLobby, IsLobbyOwner and the lobby id
 * are static, so they outlast the object, and they steer the heartbeat and the leaving paths.
 */
#include "netgame/relay_manager.h"

#include "common/game_seams.h"
#include "netgame/lobby_settings.h"
#include "netgame/match_setting_names.h"
#include "netgame/networking.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/net/enet_transport.h"
#include "platform/net/relay_transport.h"
#include "platform/scene/runtime.h"
#include "platform/services/online_services.h"
#include "platform/storage/prefs.h"
#include "shell/loading_screen.h"
#include "shell/main_menu.h"

using engine::Log;
using engine::Str;
using engine::net::NetworkManager;
using engine::net::RelayServerData;
using engine::net::RelayTransport;
using namespace engine::services;

constinit thread_local engine::Ref<RelayManager> RelayManager::instance;
constinit thread_local bool RelayManager::IsLobbyOwner = false;
constinit thread_local bool RelayManager::InLobby = false;

// The id stays set after a lobby is stopped or left, so InLobby, not an empty id, tells whether
// the player is in one. CleanUp relies on this to find a lobby left from before.
std::string& RelayManager::LobbyId() {
  thread_local std::string id;
  return id;
}

namespace {
Services& Online() {
  return OnlineServices::Get();
}

// The current manager's relay transport, given one when it has another kind.
RelayTransport* CurrentRelay() {
  // A manager whose transport is of another kind, such as the one EditorMultiplayerStart installs,
  // has it replaced here, so the returned pointer belongs to the manager. Null only when there is
  // no current manager.
  NetworkManager* m = NetworkManager::current();
  if (!m) return nullptr;
  auto* relay = dynamic_cast<RelayTransport*>(m->transport());
  if (!relay) {
    m->SetTransport(std::make_unique<RelayTransport>());
    relay = static_cast<RelayTransport*>(m->transport());
  }
  return relay;
}

// The player's name as little-endian UTF-16, two bytes per code unit, so "Bob" becomes six bytes.
// It travels as the client's connection data and must be set before StartClient.
std::vector<uint8_t> NamePayload() {
  return engine::Utf16ToLeBytes(engine::Utf8ToUtf16(MainMenu::PlayerName()));
}
}  // namespace

// Turns the position of the chosen setting into a player count: 0 gives 2, 8 gives 10, then the
// steps widen, 9 giving 15 and 10 giving 20. A negative or larger position falls back to 10.
int32_t RelayManager::MaxConenctions() {
  const int32_t i = LobbySettings::GetSetting(MatchSettingNames::kMaxPlayers);
  if (i < 0) return 10;
  if (i <= 8) return i + 2;
  if (i == 9) return 15;
  if (i == 10) return 20;
  return 10;
}

NetworkManager* RelayManager::OwnManager() const {
  return gameObject().GetComponent<NetworkManager>();
}

// The first object to wake keeps the static instance; a later one doesn't replace it. The
// server-started handler spawns the central game object whenever this object's manager starts as a
// host, and its handle is kept for OnDestroy.
void RelayManager::Awake() {
  Testing = false;
  environment = "production";
  if (!instance) instance = this;
  if (NetworkManager* m = OwnManager()) {
    manager_ = engine::Ref<NetworkManager>(m);
    if (!m->transport()) m->SetTransport(std::make_unique<RelayTransport>());
    hostStartedHandle_ = m->onServerStarted += [] { Networking::SpawnForHost(); };
  }
}

void RelayManager::Start() {
  StartRoutine(StartUp());
}

// Initialization must finish before the events are subscribed and the sign-in begins; if it fails,
// the routine ends there. A failed sign-in is only logged, and CleanUp still runs.
engine::Routine RelayManager::StartUp() {
  if (!OnlineServices::Installed()) {
    Log::Info("online services: off");
    co_return;
  }
  Services& s = Online();
  Task<Unit> init = s.Initialize(environment);
  co_await init.Wait();
  if (!init.ok()) {
    Log::Error("online services: " + init.error());
    co_return;
  }
  engine::Ref<RelayManager> self(this);
  // The subscriptions are tied to this object through the reference, so they lapse once it is
  // gone.
  auto alive = [self] { return bool(self); };
  // The player id alone: the sign-in token is never logged.
  s.signedIn.Subscribe(alive, [] { Log::Info("Player ID:" + Online().PlayerId()); });
  s.signInFailed.Subscribe(alive, [](std::string message) { Log::Info("Sign in failed: " + message); });
  s.signedOut.Subscribe(alive, [] { Log::Info("Signed out"); });
  if (!s.IsSignedIn()) {
    Task<Unit> signIn = s.SignInAnonymously();
    co_await signIn.Wait();
    if (signIn.ok())
      Log::Info("authenticated");
    else
      Log::Error(signIn.error());
  }
  CleanUp();
}

// Clears up after an earlier lobby in two independent requests: deleting the last known one, then
// giving up this player's seat in every lobby the service still lists for it. Neither is waited
// for.
void RelayManager::CleanUp() {
  if (!LobbyId().empty()) {
    const std::string id = LobbyId();
    Online().DeleteLobby(id).Then([](const Task<Unit>& t) {
      // Refused for a member: the joined-lobby removal below frees its seat.
      if (t.failed() && t.status() != 403 && t.status() != 404) Log::Error("Failed to delete the lobby: " + t.error());
    });
    InLobby = false;
  }
  Online().GetJoinedLobbies().Then([](const Task<std::vector<std::string>>& t) {
    if (!t.ok()) {
      Log::Error("Failed to list the joined lobbies: " + t.error());
      return;
    }
    const std::string me = Online().PlayerId();
    for (const std::string& id : t.value()) Online().RemovePlayer(id, me);
  });
}

LobbyPlayer RelayManager::LocalPlayer() const {
  LobbyPlayer p;
  p.id = Online().PlayerId();
  p.data["Nickname"] = {MainMenu::PlayerName(), Visibility::Member};
  if (engine::storage::Prefs::GetInt("estr", 0) == 1) p.data["c"] = {"1", Visibility::Member};
  return p;
}

Task<bool> RelayManager::CreateLobby(std::string lobbyname, std::string Owner, std::string map, std::string gamemode,
                                     bool privateLobby) {
  // The routine gets a copy of the task that shares its state, so the caller can wait on the
  // returned one while Create completes the other.
  Task<bool> result;
  StartRoutine(
      Create(std::move(lobbyname), std::move(Owner), std::move(map), std::move(gamemode), privateLobby, result));
  return result;
}

engine::Routine RelayManager::Create(std::string lobbyname, std::string Owner, std::string map, std::string gamemode,
                                     bool privateLobby, Task<bool> result) {
  // A failure completes the task with false instead of failing it, so callers check the value.
  auto fail = [&](const std::string& message) {
    Log::Error("Failed to create lobby: " + message);
    InLobby = false;
    IsLobbyOwner = false;
    result.Succeed(false);
  };
  const int32_t size = MaxConenctions();
  // Without a reachable allocation no lobby is made: it would list a game nobody can join.
  Task<Allocation> allocation = Online().CreateAllocation(size);
  co_await allocation.Wait();
  if (!allocation.ok()) co_return fail(allocation.error());
  const Allocation& a = allocation.value();
  relayHostData = RelayData{{}, a.address, a.port, a.allocationId, a.allocationIdBytes, {}, a.connectionData, a.key};
  Task<std::string> joinCode = Online().GetJoinCode(a.allocationId);
  co_await joinCode.Wait();
  if (!joinCode.ok()) co_return fail(joinCode.error());
  relayHostData.JoinCode = joinCode.value();

  lobbyPlayer = LocalPlayer();
  CreateLobbyOptions options;
  options.isPrivate = privateLobby;
  options.player = lobbyPlayer;
  // Join looks up "code" under this exact key once it has a seat, so the two must change together.
  options.data = {{"owner", {Owner, Visibility::Public}},
                  {"map", {map, Visibility::Public}},
                  {"gamemode", {gamemode, Visibility::Public}},
                  {"code", {relayHostData.JoinCode, Visibility::Member}},
                  {"version", {engine::Application::version(), Visibility::Public}},
                  {"platform", {"2", Visibility::Public}},
                  {"inprogress", {"0", Visibility::Public}}};
  Task<Lobby> lobby = Online().CreateLobby(lobbyname, size, options);
  co_await lobby.Wait();
  if (!lobby.ok()) co_return fail(lobby.error());
  LobbyIn = lobby.value();
  // The id and InLobby must be set before the heartbeat starts, because its loop tests both before
  // the first ping.
  LobbyId() = LobbyIn.id;
  Log::Info("Created lobby " + LobbyIn.id);
  IsLobbyOwner = true;
  InLobby = true;
  StartRoutine(HeartBeatLobbyCoroutine(LobbyIn.id, kHeartbeatSeconds));
  if (RelayTransport* relay = CurrentRelay())
    relay->SetRelayServerData(RelayServerData{relayHostData.IpAdress,
                                              relayHostData.port,
                                              relayHostData.AllocationIDBytes,
                                              relayHostData.Key,
                                              relayHostData.ConnectionData,
                                              {},
                                              false});
  result.Succeed(true);
}

// Pings at once, then every `duration` seconds of real time, so a paused or slowed game doesn't
// stop it. After the lobby ends, the routine notices at its next wake-up.
engine::Routine RelayManager::HeartBeatLobbyCoroutine(std::string id, float duration) {
  // A lobby created since, or none at all, ends this one's heartbeat.
  while (InLobby && LobbyId() == id) {
    Log::Info("Heartbeat");
    Online().SendHeartbeatPing(id);
    co_await engine::WaitForSecondsRealtime{duration};
  }
}

Task<std::pair<bool, std::string>> RelayManager::JoinLobby(std::string id, bool byCode,
                                                           std::function<bool()> stillWanted) {
  Task<std::pair<bool, std::string>> result;
  StartRoutine(Join(std::move(id), byCode, std::move(stillWanted), result));
  return result;
}

engine::Routine RelayManager::Join(std::string id, bool byCode, std::function<bool()> stillWanted,
                                   Task<std::pair<bool, std::string>> result) {
  // Stays empty until the service grants a seat, so giving it back does nothing for an attempt
  // that failed earlier.
  std::string joinedId;
  auto giveBackSeat = [&] {
    // A seat taken in the lobby is given back: nobody would ever sit in it.
    if (!joinedId.empty()) Online().RemovePlayer(joinedId, Online().PlayerId());
  };
  auto fail = [&](const std::string& message) {
    Log::Error("Cannot join lobby: " + message);
    giveBackSeat();
    IsLobbyOwner = false;
    InLobby = false;
    // Failure and cancellation also succeed the task: the pair's first part is the outcome, the
    // second the message to show.
    result.Succeed({false, message});
  };
  // An attempt given up meanwhile (cancelled, timed out, replaced) leaves the
  // lobby state of any newer one alone and starts no client.
  auto abandoned = [&] {
    if (!stillWanted || stillWanted()) return false;
    Log::Info("Join abandoned");
    giveBackSeat();
    result.Succeed({false, "The join was cancelled"});
    return true;
  };
  lobbyPlayer = LocalPlayer();
  Task<Lobby> lobby = byCode ? Online().JoinLobbyByCode(id, lobbyPlayer) : Online().JoinLobbyById(id, lobbyPlayer);
  co_await lobby.Wait();
  // Recorded before the abandoned check, so that an attempt cancelled during the wait still
  // returns its seat.
  if (lobby.ok()) joinedId = lobby.value().id;
  // Tested before the error, since fail() resets the static lobby flags, which may already belong
  // to a newer attempt. The same order is repeated after the allocation wait.
  if (abandoned()) co_return;
  if (!lobby.ok()) co_return fail(lobby.error());
  LobbyIn = lobby.value();
  LobbyId() = LobbyIn.id;
  auto code = LobbyIn.data.find("code");
  if (code == LobbyIn.data.end()) co_return fail("The lobby has no join code");
  const std::string joinCode = code->second.value;
  Task<JoinAllocation> allocation = Online().JoinAllocationByCode(joinCode);
  co_await allocation.Wait();
  if (abandoned()) co_return;
  if (!allocation.ok()) co_return fail(allocation.error());
  const JoinAllocation& a = allocation.value();
  relayJoinData = RelayData{
      joinCode, a.address, a.port, a.allocationId, a.allocationIdBytes, a.hostConnectionData, a.connectionData, a.key};
  NetworkManager* m = NetworkManager::current();
  RelayTransport* relay = CurrentRelay();
  if (!m || !relay) co_return fail("No network manager");
  // Unlike the host, a joiner also passes the host's connection data. This has to be in place
  // before the client starts.
  relay->SetRelayServerData(
      RelayServerData{a.address, a.port, a.allocationIdBytes, a.key, a.connectionData, a.hostConnectionData, false});
  m->connectionData = NamePayload();
  if (!m->StartClient()) co_return fail("The client could not start");
  // Subscribed once per object; without the flag each further join would add another handler and
  // start the loading screen several times per load.
  if (!watchingScenes_) {
    watchingScenes_ = true;
    engine::Ref<RelayManager> self(this);
    m->sceneManager().onSceneEvent.Subscribe([self] { return bool(self); },
                                             [](const engine::net::SceneEvent& e) {
                                               if (e.type == engine::net::SceneEventType::Load)
                                                 LoadingScreen::StartLoading();
                                             });
  }
  Log::Info("Lobby Joined");
  IsLobbyOwner = false;
  InLobby = true;
  result.Succeed({true, std::string()});
}

// Unlike creating and joining, a refused update fails the task with the service's error and
// status. The local lobby copy is refreshed only if this object still exists when the answer
// comes.
Task<bool> RelayManager::SetLobbyInProgress() {
  Task<bool> result;
  UpdateLobbyOptions update;
  update.data = DataMap{{"inprogress", {"1", Visibility::Public}}};
  engine::Ref<RelayManager> self(this);
  Online().UpdateLobby(LobbyIn.id, update).Then([self, result](const Task<Lobby>& t) {
    if (!t.ok()) return result.Fail(t.error(), t.status());
    if (self) self->LobbyIn = t.value();
    result.Succeed(true);
  });
  return result;
}

// Clearing InLobby also ends the heartbeat; the deletion is sent without waiting for its answer.
void RelayManager::StopLobby() {
  if (!LobbyId().empty()) Online().DeleteLobby(LobbyId());
  InLobby = false;
}

// An owner removes the players in the lobby room and then deletes the lobby; a member removes only
// itself. The flags are reset last because they choose the branch.
void RelayManager::LeaveLobby() {
  if (!LobbyId().empty()) {
    const std::string me = Online().PlayerId();
    if (IsLobbyOwner) {
      for (const std::string& player : Seams().lobbyRoomPlayerIds()) Online().RemovePlayer(LobbyId(), player);
      StopLobby();
    } else if (InLobby) {
      Online().RemovePlayer(LobbyId(), me);
    }
  }
  IsLobbyOwner = false;
  InLobby = false;
}

// Starts a client over a direct transport, without lobby or relay; the name payload is the same as
// in Join.
void RelayManager::EditorMultiplayerStart() {
  Networking::SetRunningSingleplayer(false);
  NetworkManager* m = NetworkManager::current();
  if (!m) return;
  m->SetTransport(std::make_unique<engine::net::EnetTransport>());
  m->connectionData = NamePayload();
  m->StartClient();
}

void RelayManager::OnDestroy() {
  if (NetworkManager* m = manager_.get(); m && hostStartedHandle_) m->onServerStarted.Unsubscribe(hostStartedHandle_);
  hostStartedHandle_ = 0;
  if (engine::Runtime::Get().shuttingDown()) {
    // The application ends: an owner deletes its lobby, a member gives back
    // its seat (a member's delete would be refused and leave it taken).
    if (InLobby) {
      if (IsLobbyOwner)
        StopLobby();
      else
        LeaveLobby();
    }
    return;
  }
  // When a lobby id is known, CleanUp clears InLobby, so for a member LeaveLobby sends no second
  // removal and only resets the flags.
  CleanUp();
  LeaveLobby();
}
