/*
 * Runs the central object of a networked game: it admits players, keeps the list of their records,
 * removes them, and brings late joiners up to date. On the host a player passes Approval, then
 * ClientConnected, and finally ClientDisconnected; loadingPlayers holds the id between the first
 * two, and identities_ keeps what a later kick or ban needs. A late joiner gets the settings, the
 * environment and then a snapshot of the damaged structures, sent by a routine over many frames.
 * Clients run the receiving halves of the same remote calls, and there a disconnection leads
 * through OnKicked to StopNet.
 */
#include "netgame/networking.h"

#include <algorithm>
#include <memory>

#include "common/game_seams.h"
#include "common/gamemode.h"
#include "netgame/lobby_settings.h"
#include "netgame/match_setting_names.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/input/input.h"
#include "platform/scene/resources.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene_object.h"
#include "shell/language_manager.h"
#include "shell/loading_screen.h"
#include "shell/main_menu.h"
#include "world/destruction_manager.h"
#include "world/plate_snapshot.h"
#include "world/world_seams.h"

using engine::Log;
using engine::Ref;
using engine::Str;
using engine::net::ConnectionApprovalRequest;
using engine::net::ConnectionApprovalResponse;
using engine::net::NetworkManager;
using engine::net::NetworkObject;

constinit thread_local engine::Ref<Networking> Networking::instance;
constinit thread_local Networking::OnPlayerJoinedInProgress Networking::playerJoinedInProgress;

namespace {
// Kept outside the object because StartSingleplayer sets it before any Networking exists.
constinit thread_local bool tRunningSingleplayer = false;

// The platform code every peer of this build reports for itself.
constexpr int32_t kPlatform = 2;

void ChatLine(const std::string& text) {
  Seams().sendServerChatMessage(text);
}

bool GameStarted() {
  return Seams().gameStarted();
}

bool InSiege() {
  return CurrentGamemode == Gamemode::Siege;
}

// Does nothing outside Siege, so the kick and disconnect paths call it without checking the mode.
void CheckAlivePlayers() {
  if (InSiege()) Seams().checkAlivePlayers();
}

// The connection payload is the player's name in UTF-16 LE. It comes from
// the network: an odd trailing byte is dropped, unpaired surrogates and
// control characters (which could forge log lines) are replaced, and the
// name is cut, at a whole character, to what the player record holds.
std::string NameFromPayload(const std::vector<uint8_t>& payload) {
  std::string decoded = engine::Utf16ToUtf8(engine::Utf16FromLeBytes(payload.data(), payload.size()));
  std::string name;
  for (size_t pos = 0; pos < decoded.size();) {
    // DecodeUtf8 moves pos forward, which is why the loop has no step of its own.
    char32_t c = engine::DecodeUtf8(decoded, pos);
    // Covers the codes below 0x20, 0x7F, and 0x80 to 0x9F: a line feed, 0x0A, becomes U+FFFD, the
    // replacement character.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) c = 0xFFFD;
    engine::AppendUtf8(name, c);
  }
  // Passing the name through a record makes it equal to what the player list will hold, so later
  // comparisons by name agree.
  return PlayerData(name, 0).GetName();
}
}  // namespace

bool Networking::RunningSingleplayer() {
  return tRunningSingleplayer;
}

void Networking::SetRunningSingleplayer(bool value) {
  Log::Info(std::string("Setting singleplayer to ") + (value ? "True" : "False"));
  tRunningSingleplayer = value;
}

// ---- lifetime ----

void Networking::Awake() {
  instance = this;
}

void Networking::OnEnable() {
  // In single player no callbacks are set, so neither Approval nor ClientConnected runs through
  // this object.
  if (RunningSingleplayer()) return;
  Register();
}

void Networking::OnDestroy() {
  Unregister();
}

void Networking::OnNetworkSpawn() {
  Log::Info("Networking Spawned");
}

NetworkManager* Networking::Manager() const {
  NetworkManager* m = networkManager();
  // Falls back to the current manager while the object has none of its own.
  return m ? m : NetworkManager::current();
}

void Networking::Register() {
  // Drops an earlier registration first, so enabling the object again does not subscribe it twice.
  Unregister();
  NetworkManager* m = NetworkManager::current();
  if (!m) {
    Log::Error("Networking: no network manager to follow");
    return;
  }
  // Remembered because the current manager can change, and Unregister must clean up the one that
  // was used here.
  registeredOn_ = m;
  engine::Ref<Networking> self(this);
  auto alive = [self] { return bool(self); };
  // If the object has gone while its callback is still set, connections are refused, since nobody
  // could record the player.
  m->connectionApprovalCallback = [self](const ConnectionApprovalRequest& request,
                                         ConnectionApprovalResponse& response) {
    if (Networking* n = self.get()) {
      n->Approval(request, response);
    } else {
      response.approved = false;
    }
  };
  // The handlers use self without a test and rely on the alive check passed along with them.
  connectedHandle_ = m->onClientConnected.Subscribe(alive, [self](uint64_t id) { self->ClientConnected(id); });
  disconnectedHandle_ = m->onClientDisconnected.Subscribe(alive, [self](uint64_t id) { self->ClientDisconnected(id); });
}

void Networking::Unregister() {
  NetworkManager* m = registeredOn_.get();
  registeredOn_.Reset();
  if (!m) return;
  m->connectionApprovalCallback = nullptr;
  m->onClientConnected.Unsubscribe(connectedHandle_);
  m->onClientDisconnected.Unsubscribe(disconnectedHandle_);
  connectedHandle_ = disconnectedHandle_ = 0;
}

// ---- starting a game ----

bool Networking::isHost() {
  // Asks the current manager, so it can answer without a Networking object, unlike the component's
  // own IsHost.
  NetworkManager* m = NetworkManager::current();
  return m && m->IsHost();
}

// The single player flag picks the manager, so it must be set before this call.
bool Networking::StartServer() {
  NetworkManager* m =
      RunningSingleplayer() ? MainMenu::networkManagerSinglePlayer.get() : MainMenu::networkManager.get();
  if (!m) {
    Log::Error("StartServer: the network manager is gone");
    return false;
  }
  // Made current before the host starts, because Manager, isHost and Register look the manager up
  // there.
  NetworkManager::SetCurrent(m);
  return m->StartHost();
}

Networking* Networking::StartSingleplayer() {
  // Comes first: OnEnable and StartServer both read the flag.
  SetRunningSingleplayer(true);
  const engine::Template* t = engine::Resources::Load(kTemplatePath);
  if (!t) return nullptr;
  engine::SceneObject* object = engine::Instantiate(*t);
  engine::DontDestroyOnLoad(object);
  // Starting the host spawns the fresh object with every other unspawned one.
  if (!StartServer()) {
    engine::Destroy(object);
    return nullptr;
  }
  Networking* n = object->GetComponent<Networking>();
  // Approval does not run here in single player, so the host's own record is added by hand.
  n->PlayersN.Add(PlayerData(MainMenu::PlayerName(), n->Manager()->LocalClientId()));
  return n;
}

Networking* Networking::SpawnForHost() {
  const engine::Template* t = engine::Resources::Load(kTemplatePath);
  NetworkManager* m = NetworkManager::current();
  if (!t || !m || !m->IsHost()) {
    Log::Error("SpawnForHost: no running host");
    return nullptr;
  }
  engine::SceneObject* object = engine::Instantiate(*t);
  // The host is already running, so the object has to be spawned explicitly; in StartSingleplayer
  // the start of the host does it.
  object->GetComponent<NetworkObject>()->Spawn();
  Networking* n = object->GetComponent<Networking>();
  // The host connected before this object existed and so never passed its Approval; its record is
  // added here.
  n->PlayersN.Add(PlayerData(MainMenu::PlayerName(), m->LocalClientId()));
  return n;
}

// ---- connections (host) ----

void Networking::Approval(const ConnectionApprovalRequest& request, ConnectionApprovalResponse& response) {
  const std::string name = NameFromPayload(request.payload);
  Log::Info("new connection");
  // The prefixes keep identities and names apart in one set. A name ban counts just for a joiner
  // without an identity, so a player who has one is not refused for sharing a banned name.
  if (banned_.count("id:" + request.identity) || (request.identity.empty() && banned_.count("name:" + name))) {
    response.approved = false;
    response.reason = "Kicked by the owner";
    Log::Info(name + " Connection denied: reason " + response.reason);
    return;
  }
  if (GameStarted()) {
    // A missing setting gives -1, which is not the enabled option, so the joiner is refused.
    const bool joinInProgress = LobbySettings::GetSetting(MatchSettingNames::kConnectionInProgress) ==
                                MatchSettingChoices::kJoinInProgressEnabled;
    // Siege admits nobody once the game has started, whatever the setting says.
    if (!joinInProgress || InSiege()) {
      response.approved = false;
      response.reason = "Game already started";
      Log::Info(name + " Connection denied: reason " + response.reason);
      return;
    }
    Log::Info(name + " connecting in progress");
    // Whatever this host applies from now on reaches the joiner in order with its snapshot.
    if (DestructionManager* m = DestructionManager::instance.get()) m->HoldOutOfRelay(request.clientId);
  }
  Log::Info(Str("Client ", request.clientId, ": ", name, " approved"));
  response.approved = true;
  // The avatar comes from the manager's player template, when it has one.
  NetworkManager* m = Manager();
  response.createPlayerObject = m && m->playerTemplate;
  // From here until ClientConnected, or a disconnection, SyncSpawnForLoadingPlayers hides new
  // objects from this client.
  loadingPlayers.push_back(request.clientId);
  identities_[request.clientId] = ClientIdentity{request.identity, name};
  // Added before the connection completes, so that ClientConnected finds the name for its chat
  // line.
  PlayersN.Add(PlayerData(name, request.clientId));
}

void Networking::ClientConnected(uint64_t id) {
  // This and the next call come before the host test, because a client too must report its
  // platform and leave its waiting state.
  PlayerData_ServerRpc(kPlatform);
  Seams().lobbyRoomConnected();
  NetworkManager* m = Manager();
  if (!m || !m->IsHost()) return;

  if (auto record = GetPlayer(id)) {
    ChatLine(record->GetName() + " Joined");
  } else {
    Log::Error("Can't send chat message, ply has no value");
  }
  // In a running game the joiner needs the whole synchronisation; in the lobby the choices of the
  // settings are enough.
  if (GameStarted()) {
    Seams().syncLateJoiner(id);
  } else if (LobbySettings* settings = LobbySettings::instance.get()) {
    settings->newPlayer(id);
  }
  if (m->GetPlayerObject(id)) Seams().playerLoaded(id);
  // Erased before the objects are shown below, so that nothing spawned from now on is hidden from
  // this client again.
  std::erase(loadingPlayers, id);
  if (id != engine::net::kServerClientId)
    for (NetworkObject* o : m->SpawnedObjects())
      if (!o->IsNetworkVisibleTo(id)) o->NetworkShow(id);
  // Raised on the host for each connection, also before a game has started and for the host
  // itself.
  playerJoinedInProgress.Invoke(id);
}

void Networking::ClientDisconnected(uint64_t id) {
  NetworkManager* m = Manager();
  // On a peer that is not the host, the event is taken as the loss of its own connection.
  if (!m || !m->IsHost()) {
    OnKicked();
    return;
  }
  // The name is read while the record is still in the list; it is removed further down.
  if (auto record = GetPlayer(id)) ChatLine(record->GetName() + " Left");
  if (auto who = identities_.find(id); who != identities_.end())
    Seams().freeLobbySeat(who->second.identity, who->second.name);
  Seams().playerDisconnected(id);
  // The snapshot routine is stopped before its handle is erased, so it does not go on for a client
  // that left.
  if (auto sync = lateJoinSyncs_.find(id); sync != lateJoinSyncs_.end()) {
    sync->second.Stop();
    lateJoinSyncs_.erase(sync);
  }
  // The record of the client's avatar; a client that never got one skips this.
  if (m->IsConnectedClientId(id))
    if (NetworkObject* avatar = m->GetPlayerObject(id)) PlayersN.Remove(PlayerData({}, avatar->OwnerClientId()));
  // Works from the id alone, so it also covers a client that was approved but never got an avatar.
  RemovePlayer(id);
  // A client that leaves while still loading is no longer waited for.
  std::erase(loadingPlayers, id);
  // Comes last, when the player's record is already out of the list.
  CheckAlivePlayers();
}

// Call it on the host after spawning an object. If client 3 is still loading, the object is hidden
// from 3 now and shown to it by the loop in ClientConnected.
void Networking::SyncSpawnForLoadingPlayers(NetworkObject& networkObject) {
  Networking* n = instance.get();
  if (!n || !networkObject.IsSpawned() || !isHost()) return;
  for (uint64_t id : n->loadingPlayers)
    if (networkObject.IsNetworkVisibleTo(id)) networkObject.NetworkHide(id);
}

void Networking::KickPlayer(uint64_t id, const std::string& reason) {
  Networking* n = instance.get();
  if (!n || !n->IsHost()) return;
  // The chat line comes first, because disconnecting the client can remove the record that holds
  // its name.
  if (auto record = n->GetPlayer(id)) ChatLine("Kicking " + record->GetName());
  NetworkManager* m = n->Manager();
  // The host never disconnects itself, and an id that has already left is skipped.
  if (m && id != m->LocalClientId() && m->IsConnectedClientId(id)) m->DisconnectClient(id, reason);
  CheckAlivePlayers();
}

bool Networking::KickFromLobby(const std::string& identity, const std::string& name) {
  NetworkManager* m = Manager();
  if (!m || !m->IsHost()) return false;
  // The ban is stored even if no connected client matches, so a player who is still on the way in
  // is refused by Approval; the result is then false.
  if (!identity.empty()) banned_.insert("id:" + identity);
  for (const auto& [id, who] : identities_) {
    // Entries of identities_ outlive the connection, so players who have left must be passed over.
    if (id == m->LocalClientId() || !m->IsConnectedClientId(id)) continue;
    // A client with an identity is matched by it alone and its name is ignored. One without is
    // matched by name, and an empty name matches nobody.
    const bool match = who.identity.empty() ? !name.empty() && who.name == name : who.identity == identity;
    if (!match) continue;
    if (who.identity.empty()) banned_.insert("name:" + name);
    // No reason: the player is told "You were kicked by the room owner".
    KickPlayer(id, {});
    // At most one client is kicked per call, even when several share the name.
    return true;
  }
  return false;
}

// KickPlayer alone lets the player come back; this one first stores a ban on the identity, or on
// the name when there is none, which Approval then checks.
void Networking::KickForGood(uint64_t id, const std::string& reason) {
  NetworkManager* m = Manager();
  if (!m || !m->IsHost() || id == m->LocalClientId()) return;
  if (auto who = identities_.find(id); who != identities_.end())
    banned_.insert(who->second.identity.empty() ? "name:" + who->second.name : "id:" + who->second.identity);
  KickPlayer(id, reason);
}

// ---- leaving ----

void Networking::OnKicked() {
  Seams().lobbyRoomQuit();
  NetworkManager* m = Manager();
  // Read before StopNet shuts the manager down.
  const std::string reason = m ? m->disconnectReason() : std::string();
  const std::string text =
      LanguageManager::GetLocalizedString(reason.empty() ? "You were kicked by the room owner" : reason);
  engine::Scene* active = engine::SceneManager::GetActiveScene();
  // Outside scene 0 the text is stored first and scene 0 is then loaded; in scene 0 it is enough
  // to close the server window and set the text.
  if (!active || active->buildIndex() != 0) {
    MainMenu::NotificationString() = text;
    engine::SceneManager::LoadScene(0);
  } else {
    Seams().closeChosenServerWindow(false);
    MainMenu::NotificationString() = text;
  }
  // Last, since it destroys this object.
  StopNet();
}

void Networking::StopNet() {
  // A kick can lead here twice in one frame.
  if (stopped_) return;
  // Set before the work begins, so a call that comes back in during the kicks below returns at
  // once.
  stopped_ = true;
  SetRunningSingleplayer(true);
  NetworkManager* m = Manager();
  // The clients are disconnected one by one before the shutdown, so that each is given the reason.
  if (m && m->IsHost())
    for (uint64_t id : m->ConnectedClientsIds())
      if (id != m->LocalClientId()) KickPlayer(id, "Server closed");
  // Comes before Shutdown, so that disconnections raised by it no longer reach ClientDisconnected.
  Unregister();
  if (m) m->Shutdown();
  engine::Destroy(&gameObject());
}

// ---- the player list ----

std::optional<PlayerData> Networking::GetPlayer(uint64_t id) const {
  for (const PlayerData& p : PlayersN)
    if (p.Id == id) return p;
  return std::nullopt;
}

// Names need not be unique, as Approval admits duplicates: the first record in the list wins.
std::optional<PlayerData> Networking::GetPlayer(std::string_view name) const {
  for (const PlayerData& p : PlayersN)
    if (p.GetName() == name) return p;
  return std::nullopt;
}

// Equal records are returned once, in the order of their first appearance.
std::vector<PlayerData> Networking::GetPlayers() const {
  std::vector<PlayerData> out;
  for (const PlayerData& p : PlayersN)
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  return out;
}

// Replaces the whole record with the same Id; an Id that is not in the list is ignored, not added.
void Networking::UpdatePlayerData(const PlayerData& pd) {
  for (int i = 0; i < PlayersN.Count(); ++i)
    if (PlayersN[i].Id == pd.Id) {
      PlayersN.Set(i, pd);
      return;
    }
}

void Networking::RemovePlayer(uint64_t id) {
  if (!IsHost()) return;
  // The search record carries just the id; its name is left empty.
  PlayersN.Remove(PlayerData({}, id));
}

NetworkObject* Networking::GetNetworkPlayer(uint64_t id) const {
  NetworkManager* m = Manager();
  return m && m->IsConnectedClientId(id) ? m->GetPlayerObject(id) : nullptr;
}

// ---- remote calls ----

void Networking::SpawnClientItem(const engine::Vec3& position, int32_t index, const RpcContext& rpc) {
  // With 5 items, indexes 0 to 4 pass.
  if (index < 0 || index >= Seams().spawnableItemCount()) return;
  // Any client may ask: a position that is not finite would poison the physics world.
  if (!engine::IsFinite(position)) {
    Log::Warning(Str("item request from client ", rpc.senderClientId, " refused: its position is not finite"));
    return;
  }
  Seams().spawnItem(index, position, rpc.senderClientId);
}

void Networking::SetSenderPlatform(int32_t platform, const RpcContext& rpc) {
  // The record is found by the sender's id from the call itself, not by an id the client supplies.
  if (auto record = GetPlayer(rpc.senderClientId)) {
    record->SetPlatform(platform);
  } else {
    Log::Error("Cannot set platform, ply has no value");
  }
}

void Networking::StartLoadingScreen(bool customMap) {
  // The host starts its own loading in the startMapLoading seam.
  if (isHost()) return;
  LoadingScreen::StartLoading();
  Seams().mapLoadingStarted(customMap);
}

// ---- late joiners ----

void Networking::SyncLateJoiner(uint64_t clientId) {
  NetworkManager* m = Manager();
  if (!m || !m->IsHost() || clientId == m->LocalClientId()) return;
  const std::vector<uint64_t> target{clientId};
  // The list and its order come with the scenes, the same on every peer, so a position names a setting.
  if (const std::shared_ptr<LobbySettingList> settings = LobbySettings::settinsGlobal)
    for (size_t i = 0; i < settings->size(); ++i)
      UpdateSettingOnClients_ClientRpc.To(target, int32_t(i), (*settings)[i].Choice);
  // Sent after the settings, so the joiner has the choices before it updates its environment.
  UpdateEnvironmentOnClient_ClientRpc.To(target);
  // A repeated request replaces the running snapshot; otherwise two would be sent to the same
  // client.
  if (auto old = lateJoinSyncs_.find(clientId); old != lateJoinSyncs_.end()) old->second.Stop();
  lateJoinSyncs_[clientId] = StartRoutine(SendDestructionDataRoutine(clientId));
}

bool Networking::IsSyncing(uint64_t clientId) const {
  auto it = lateJoinSyncs_.find(clientId);
  // A finished routine stays in the map until the client leaves or is synchronised again, so being
  // found there is not enough.
  return it != lateJoinSyncs_.end() && it->second.IsRunning();
}

// Sends the damaged structures one at a time, then the end mark. With two entries it sends 0 and
// 1, and at i = 2 asks for the end. If a third entry has appeared by the time that capture runs,
// the answer is More, and the loop goes on with entry 2 before asking again.
engine::Routine Networking::SendDestructionDataRoutine(uint64_t clientId) {
  const std::vector<uint64_t> target{clientId};
  // Held as references that can be tested, because the manager and this object may go away while
  // the routine waits.
  const Ref<DestructionManager> manager = DestructionManager::instance;
  const Ref<Networking> self(this);
  auto connected = [self, clientId] {
    NetworkManager* m = self ? self->Manager() : nullptr;
    return m && m->IsConnectedClientId(clientId);
  };
  // The joiner names its blocks' structures by the host's Ids only once its
  // block replay has come: the snapshot, which names structures by them, follows it.
  while (connected() && WorldSeams::Get().awaitsBlockReplay(clientId)) co_await engine::WaitForNextFrame{};
  if (!connected()) co_return;
  if (!manager) {
    // The end mark is sent even with nothing to copy, because the joiner holds its own hits back
    // until it comes.
    DestructionDataEnd_ClientRpc.To(target);
    co_return;
  }
  enum class Step { Waiting, Sent, More, Ended };
  // Shared with the capture, which may run after the routine has stopped.
  std::shared_ptr<Step> step;
  size_t i = 0;
  bool past = false;
  for (;;) {
    DestructionManager* m = manager.get();
    if (!m || !connected()) co_return;
    // An entry is read again before each step: damage goes on while the snapshot is sent.
    past = i >= m->damagedStructures.size();
    if (!past) {
      const structureData* entry = m->damagedStructures[i];
      if (!entry) {
        ++i;
        continue;
      }
      if (!entry->structure) {
        // The structure no longer exists on the host, so its Id is all the joiner needs.
        DestroyStructure_ClientRpc.To(target, entry->Id);
        ++i;
        continue;
      }
      // Spreads the snapshot over time: each structure waits for a physics step and at least 10 ms
      // more.
      co_await engine::WaitForFixedUpdate{};
      co_await engine::WaitForSecondsRealtime{0.01f};
      // Fetched again, since the manager or the client may have gone during the waits.
      m = manager.get();
      if (!m || !connected()) co_return;
    }
    // The entry, or the end, is taken between two damage jobs: the snapshot
    // then holds exactly the hits sent before it.
    step = std::make_shared<Step>(Step::Waiting);
    // All captures are by value, so the callback stays valid if the routine ends first; its result
    // travels back through step.
    m->RequestCapture([self, manager, step, i, past, clientId] {
      Networking* n = self.get();
      DestructionManager* dm = manager.get();
      NetworkManager* net = n ? n->Manager() : nullptr;
      if (!dm || !net || !net->IsConnectedClientId(clientId)) {
        *step = Step::Ended;
        return;
      }
      const std::vector<uint64_t> to{clientId};
      // Counted anew, because entries may have been added since the request was made.
      const size_t count = dm->damagedStructures.size();
      if (past && i < count) {
        *step = Step::More;  // damage went on meanwhile: the new entries come first
        return;
      }
      if (i >= count) {
        // The client rejoins the relay in the same capture that sends the end mark, so no damage
        // job falls between the two.
        dm->ReleaseToRelay(clientId);
        n->DestructionDataEnd_ClientRpc.To(to);
        *step = Step::Ended;
        return;
      }
      *step = Step::Sent;
      const structureData* entry = dm->damagedStructures[i];
      engine::SceneObject* structure = entry ? entry->structure.get() : nullptr;
      // An empty entry sends nothing, but step already says Sent, so the loop moves on.
      if (!entry) return;
      if (!structure) {
        // Gone during the wait: the joiner's copy goes too.
        n->DestroyStructure_ClientRpc.To(to, entry->Id);
        return;
      }
      const engine::Bounds space = entry->combined.TakenSpace().value_or(engine::Bounds());
      // The two numbers are the entry's position and the last position, which the joiner shows as
      // progress.
      n->DestructionData_ClientRpc.To(to, entry->Id, PlateSnapshot::Capture(*structure), int32_t(i), int32_t(count - 1),
                                      space.center, space.extents);
    });
    // Polled, not awaited with a predicate: g++ 12 mishandles the lifetime of a
    // capturing lambda inside a co_await expression.
    while (*step == Step::Waiting && manager && manager->isActiveAndEnabled()) co_await engine::WaitForNextFrame{};
    if (*step == Step::Waiting) co_return;  // the manager went away
    if (*step == Step::Ended) co_return;
    // More leaves i alone, so the next round starts with the first new entry.
    if (*step == Step::Sent) ++i;
  }
}

void Networking::UpdateSettingOnClient(int32_t index, int32_t choice) {
  if (IsServer()) return;
  // Works on the list in force, not on a LobbySettings component, because in a running game the
  // menu scene may be gone.
  const std::shared_ptr<LobbySettingList> settings = LobbySettings::settinsGlobal;
  if (!settings) {
    Log::Warning("match setting from the host ignored: no list of settings is in force");
    return;
  }
  if (index < 0 || size_t(index) >= settings->size()) {
    Log::Warning(Str("match setting ", index, " from the host ignored: the list holds ", settings->size()));
    return;
  }
  LobbySetting& setting = (*settings)[size_t(index)];
  // A setting with two options takes 0 or 1; anything else is refused and the old choice stays.
  if (choice < 0 || size_t(choice) >= setting.Choices.size()) {
    Log::Warning(Str("match setting ", setting.SettingName, " from the host ignored: it has no choice ", choice));
    return;
  }
  // An unchanged choice raises no event, so its listeners do no needless work.
  if (setting.Choice == choice) return;
  setting.Choice = choice;
  Seams().matchSettingChanged(setting.SettingName);
}

void Networking::UpdateEnvironmentOnClient() {
  Seams().updateEnvironment();
  Seams().updateVehicleLimit();
  // The snapshot follows: this peer's own hits take their place in the host's stream until it ends.
  if (!IsServer())
    if (DestructionManager* m = DestructionManager::instance.get()) m->SetOwnHitsWaitForHost(true);
}

void Networking::DestroyStructure(int32_t id) {
  if (IsServer()) return;
  DestructionManager* m = DestructionManager::instance.get();
  if (!m) return;
  // Queued with the manager instead of done at once; the structure is looked up when the job runs,
  // as it may be gone by then.
  m->EnqueueBarrier([id] {
    structureData* record = DestructionManager::GetStructure(id);
    if (record && record->structure) engine::Destroy(record->structure.get());
  });
}

void Networking::DestructionData(int32_t id, const std::optional<std::vector<float>>& plates, int32_t from, int32_t to,
                                 const engine::Vec3& spaceCenter, const engine::Vec3& spaceExtents) {
  if (IsServer()) return;
  // An absent list is a structure without plates.
  std::vector<float> numbers = plates.value_or(std::vector<float>{});
  std::string fault = PlateSnapshot::Check(numbers);
  // Tested only if the plates passed, so the first fault is the one logged. An extent of zero is
  // accepted, a negative one is not.
  if (fault.empty() && (!engine::IsFinite(spaceCenter) || !engine::IsFinite(spaceExtents) ||
                        glm::any(glm::lessThan(spaceExtents, engine::Vec3(0.f)))))
    fault = "the space its plates took is not a box";
  if (!fault.empty()) {
    Log::Warning(Str("destruction data of structure ", id, " ignored: ", fault));
    return;
  }
  DestructionManager* m = DestructionManager::instance.get();
  if (!m) {
    Log::Info(Str("structure is null ", id));
    return;
  }
  // The numbers are moved into the job, which runs after this call has returned and so cannot
  // refer to its arguments.
  m->EnqueueBarrier(
      [manager = Ref<DestructionManager>(m), id, numbers = std::move(numbers), from, to, spaceCenter, spaceExtents] {
        if (!manager || !manager->ApplySnapshot(id, numbers, spaceCenter, spaceExtents)) {
          Log::Info(Str("structure is null ", id));
          return;
        }
        Seams().notify(Str("Loading destruction data ", from, "/", to), 2.f);
      });
}

void Networking::DestructionDataEnd() {
  if (IsServer()) return;
  // Ends the hold on this peer's own hits that UpdateEnvironmentOnClient began, then answers the
  // host.
  if (DestructionManager* m = DestructionManager::instance.get()) m->SetOwnHitsWaitForHost(false);
  DestructionDataEndReceived_ServerRpc();
}

void Networking::DestructionDataEndReceived(const RpcContext& rpc) {
  if (!IsServer()) return;
  // Last step of the late join: the joiner's answer shows that it has reached the end mark, and
  // the host closes the echo for that client alone.
  if (DestructionManager* m = DestructionManager::instance.get()) m->EndEcho(rpc.senderClientId);
}

// ---- debugging ----

void Networking::Update() {
  if (!engine::Input::GetKeyDown(engine::Key::H)) return;
  // Emptied first, so that pressing H again rebuilds the list instead of adding to it.
  playerTest.clear();
  for (const PlayerData& p : GetPlayers()) {
    playerTest.push_back(p.GetName());
    Log::Info("Adding " + playerTest.back());
  }
}
