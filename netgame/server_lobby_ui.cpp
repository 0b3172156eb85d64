/*
 * Runs the lobby room for host and joiner, from creating or entering a lobby to starting the match
 * or leaving. A host passes through StartCreatingLobby, StartLobby and CreateLobbyRoutine and
 * later calls StartServer; a joiner enters at Onlobbyjoined. Meanwhile a poll fetches the lobby,
 * rebuilds the player rows and notices when the player's seat is gone. Kicks, timeouts and lost
 * connections end in OnLobbyQuit, which must stop the timer, the subscription and the poll before
 * the network goes down. RelayManager's InLobby and IsLobbyOwner are shared with this code and
 * steer both the poll and the owner's controls.
 */
#include "netgame/server_lobby_ui.h"

#include <algorithm>

#include "common/game_seams.h"
#include "common/gamemode.h"
#include "netgame/lobby_player.h"
#include "netgame/lobby_settings.h"
#include "netgame/match_setting_names.h"
#include "netgame/networking.h"
#include "netgame/relay_manager.h"
#include "netgame/screen_text.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/core/time.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene.h"
#include "platform/services/analytics.h"
#include "platform/services/online_services.h"
#include "shell/language_manager.h"
#include "shell/main_menu.h"
#include "world/map_selection_screen.h"

using engine::Log;
using engine::net::NetworkManager;
using engine::services::Analytics;
using engine::services::Lobby;
using engine::services::OnlineServices;
using engine::services::Task;

constinit thread_local engine::Ref<ServerLobbyUi> ServerLobbyUi::instance;
// True ends the poll, so StartLobby and Onlobbyjoined clear it before the poll has to run.
constinit thread_local bool ServerLobbyUi::GameStarted = false;

using namespace screen_text;

namespace {

// Points into the map and is valid only as long as the map is. Null means a missing key, which
// callers can tell from an empty value.
const std::string* Value(const engine::services::DataMap& data, const std::string& key) {
  auto it = data.find(key);
  return it == data.end() ? nullptr : &it->second.value;
}

// The name must match exactly. A mode left out of this list is unknown to a joiner, and
// Onlobbyjoined then leaves the lobby.
std::optional<Gamemode> GamemodeNamed(std::string_view name) {
  for (Gamemode mode : {Gamemode::Demolition, Gamemode::Siege, Gamemode::Building, Gamemode::Deathmatch})
    if (GamemodeName(mode) == name) return mode;
  return std::nullopt;
}

NetworkManager* Multiplayer() {
  return MainMenu::networkManager.get();
}

void MakeMultiplayerCurrent() {
  Networking::SetRunningSingleplayer(false);
  if (NetworkManager* m = Multiplayer()) NetworkManager::SetCurrent(m);
}

// A line in the lobby view's chat box.
void WriteToBox(const std::string& text) {
  Seams().writeToChatBox(text);
}

bool LoadingStarted() {
  MapSelectionScreen* screen = MapSelectionScreen::instance.get();
  return screen && screen->LoadingStarted;
}

}  // namespace

// ---- lifetime ----

void ServerLobbyUi::Awake() {
  instance = this;
  SetActive(LobbyView, false);
  SetActive(LobbyCreationMenu, false);
  DestroyRows();
}

void ServerLobbyUi::OnDestroy() {
  // Ends the loop condition of the poll; the flag is static and stays set until the next lobby is
  // created or joined.
  GameStarted = true;
  UnfollowManager();
}

void ServerLobbyUi::DestroyRows() {
  if (!LobbyPlayerList) return;
  std::vector<engine::Transform*> rows = LobbyPlayerList->transform().children();
  for (engine::Transform* row : rows) engine::Destroy(&row->gameObject());
}

bool ServerLobbyUi::ConnectionCompleted() {
  NetworkManager* m = Multiplayer();
  return m && m->IsConnectedClient();
}

// Cuts the folder and the extension off a scene path: in "Scenes/Dust.unity" the slash is at 6 and
// the dot at 11, so four characters from 7 remain, "Dust". A dot before the last slash is no
// extension: "v1.2/Dust" also gives "Dust".
std::string ServerLobbyUi::NameFromIndex(int32_t BuildIndex) {
  const std::string path = engine::SceneManager::NameOf(BuildIndex);
  const size_t slash = path.rfind('/');
  const size_t from = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  const size_t to = dot == std::string::npos || dot < from ? path.size() : dot;
  return path.substr(from, to - from);
}

// ---- the loading image and the connection screen ----

void ServerLobbyUi::EnableLoadingImage() {
  ShowLoadingImage(Networking::isHost());
}

void ServerLobbyUi::ShowLoadingImage(bool asHost) {
  if (!LoadingImage) return;
  LoadingImage->SetActive(true);
  const std::vector<engine::Transform*> children = LoadingImage->transform().children();
  // Children 1 to 3 are for a joiner only. The first child is left as it is, and an image with
  // fewer children is accepted.
  for (size_t i = 1; i <= 3 && i < children.size(); ++i) children[i]->gameObject().SetActive(!asHost);
  if (asHost) return;
  auto textOf = [&](size_t i) -> engine::ui::Text* {
    return i < children.size() ? children[i]->gameObject().GetComponentInChildren<engine::ui::Text>(true) : nullptr;
  };
  if (engine::ui::Text* t = textOf(2)) t->text = Tr("Connecting to host...");
  if (engine::ui::Text* t = textOf(3))
    t->text =
        Tr("Connection might take a long time (or not connect at all) if the room owner or you has poor internet "
           "connection or slow performance");
}

void ServerLobbyUi::HideLoadingImage() {
  SetActive(LoadingImage, false);
}

// Uses the installed screen if there is one and otherwise falls back to the loading image in its
// host form, without the text or the button.
void ServerLobbyUi::EnableConnectionScreen(const std::string& text, bool cancelButton) {
  if (Seams().enableConnectionScreen.installed())
    Seams().enableConnectionScreen(text, cancelButton);
  else
    ShowLoadingImage(true);
}

void ServerLobbyUi::DisableConnectionScreen() {
  if (Seams().disableConnectionScreen.installed())
    Seams().disableConnectionScreen();
  else
    HideLoadingImage();
}

// ---- creating a lobby ----

void ServerLobbyUi::StartCreatingLobby() {
  MakeMultiplayerCurrent();
  MapSelectionScreen* screen = MapSelectionScreen::instance.get();
  // The name is needed later as the lobby's owner and as the connection data, so an empty one
  // stops here, before the creation menu opens.
  if (MainMenu::PlayerName().empty()) {
    if (MainMenu* menu = MainMenu::instance.get()) menu->Notify("Please enter your name in the settings tab first");
    if (screen) screen->CloseMapScreen();
    return;
  }
  if (std::shared_ptr<Map> map = MapSelectionScreen::SelectedMap()) {
    if (mapicon) mapicon->sprite = map->MapIcon;
    SetText(selectedMap, Tr("Map") + ": " + map->MapName);
  }
  SetText(selectedGamemode, Tr("Gamemode") + ": " + Tr(GamemodeName(CurrentGamemode)));
  if (screen) screen->CloseMapScreen();
  SetActive(LobbyCreationMenu, true);
  SetText(ErrorMsg, "");
}

void ServerLobbyUi::LobbyCreationError(const std::string& msg) {
  SetText(ErrorMsg, msg);
}

void ServerLobbyUi::StartLobby() {
  // One creation at a time: a second press would make a second lobby.
  if (creating_) return;
  Analytics::CustomEvent("Created lobby");
  // This peer is about to host: the joiner's texts of the loading image stay hidden.
  ShowLoadingImage(true);
  GameStarted = false;
  MakeMultiplayerCurrent();
  // Takes back the loading image shown above. Each refusal happens before creating_ is set, so the
  // player can correct the entry and press again.
  auto refuse = [this](const std::string& text) {
    SetText(ErrorMsg, text);
    HideLoadingImage();
  };
  if (MainMenu::PlayerName().empty()) return refuse("Please enter your name in the settings tab");
  const std::string name = lobbyNameField ? lobbyNameField->text() : std::string();
  // Length is counted in UTF-16 units, not in bytes: a precomposed "é" counts as 1 and an emoji
  // outside the basic plane as 2.
  const size_t n = engine::Utf16Length(name);
  if (n < kMinLobbyName) return refuse(Tr("The name is too short!"));
  if (n > kMaxLobbyName) return refuse(Tr("The name is too long!"));
  // CreateLobbyRoutine uses both without a test of its own, so they must exist before it starts.
  if (!RelayManager::instance || !MapSelectionScreen::SelectedMap()) return refuse("Failed to create lobby");
  // The lobby and its relay allocation take their size from the room's "Max Players".
  if (LobbySettings* settings = gameObject().GetComponent<LobbySettings>())
    LobbySettings::settinsGlobal = settings->Settings;
  SetActive(LobbyCreationMenu, false);
  EnableConnectionScreen(Tr("Creating lobby..."), false);
  // Set before the routine starts, because the routine is what clears it.
  creating_ = true;
  StartRoutine(CreateLobbyRoutine(name));
}

engine::Routine ServerLobbyUi::CreateLobbyRoutine(std::string name) {
  LobbyName = name;
  // Read once before the wait; the toggle may change meanwhile, and the title below must match the
  // lobby that was really created.
  const bool isPrivate = PrivateLobby && PrivateLobby->isOn();
  Task<bool> created =
      RelayManager::instance->CreateLobby(name, MainMenu::PlayerName(), MapSelectionScreen::SelectedMap()->MapName,
                                          std::string(GamemodeName(CurrentGamemode)), isPrivate);
  co_await created.Wait();
  // Cleared right after the wait, on success and failure alike; otherwise StartLobby would ignore
  // further presses.
  creating_ = false;
  DisableConnectionScreen();
  auto fail = [this] {
    SetActive(LobbyCreationMenu, true);
    SetText(ErrorMsg, "Failed to create lobby");
    HideLoadingImage();
  };
  // The request itself can fail, or it can finish with false; both lead back to the creation menu.
  if (!created.ok() || !created.value()) co_return fail();
  SetActive(StartServerButton, true);
  SetText(LobbyNameText, Tr(isPrivate ? "Private Lobby" : "Public Lobby") + ": " + LobbyName);
  SetActive(LobbyView, true);
  SetActive(LobbyCreationMenu, false);
  serverStarted_ = false;
  // Ids kicked from an earlier lobby must not hide players of this one.
  kickedIds_.clear();
  StartPoll();
  NetworkManager* m = Multiplayer();
  // The player's name as UTF-16 little-endian bytes: "Al" becomes 41 00 6C 00. It has to be in
  // place before the host starts.
  if (m) m->connectionData = engine::Utf16ToLeBytes(engine::Utf8ToUtf16(MainMenu::PlayerName()));
  Log::Info("starting host");
  if (!m || !Networking::StartServer()) {
    // A lobby nobody can reach is taken down again.
    Log::Error("The host could not start");
    StopPoll();
    if (RelayManager* relay = RelayManager::instance.get()) relay->LeaveLobby();
    SetActive(LobbyView, false);
    fail();
  }
}

// ---- joining ----

void ServerLobbyUi::Onlobbyjoined() {
  Analytics::CustomEvent("Joined lobby");
  // The countdown goes on until StopTimeoutTimer is called; if nobody calls it, Update leaves the
  // lobby.
  StartTimeoutTimer();
  EnableLoadingImage();
  GameStarted = false;
  serverStarted_ = false;
  kickedIds_.clear();
  RelayManager* relay = RelayManager::instance.get();
  const bool testing = relay && relay->Testing;
  // A testing join goes to the host without a lobby, so there is nothing to poll and no lobby data
  // to show below.
  if (!testing) StartPoll();
  const bool host = Networking::isHost();
  // Only a joiner listens for the end of the connection, and it does so before the lobby's data is
  // judged.
  if (!host) FollowManager();
  if (!host && !testing && relay) {
    const Lobby& lobby = relay->LobbyIn;
    const std::string* map = Value(lobby.data, "map");
    const std::string* mode = Value(lobby.data, "gamemode");
    // Another version or a forged lobby: no mode of this build would be played.
    std::optional<Gamemode> gamemode = mode ? GamemodeNamed(*mode) : std::nullopt;
    if (!gamemode) {
      Log::Error("Unknown gamemode in the joined lobby: " + (mode ? *mode : std::string("(none)")));
      LeaveWithNotice(Tr("Please update your game"));
      return;
    }
    const std::string mapName = map ? *map : std::string();
    if (mapicon) mapicon->sprite = MapSelectionScreen::GetMapIcon(mapName);
    SetText(selectedMap, Tr("Map") + ": " + mapName);
    SetText(selectedGamemode, Tr("Gamemode") + ": " + Tr(*mode));
    // The joiner takes over the mode named by the lobby, whatever was selected here before.
    CurrentGamemode = *gamemode;
    SetText(LobbyNameText, Tr(lobby.isPrivate ? "Private Lobby" : "Public Lobby") + ": " + lobby.name);
  }
  SetActive(StartServerButton, false);
  if (MainMenu* menu = MainMenu::instance.get()) menu->HideMenu();
  SetActive(LobbyView, true);
  SetActive(LobbyCreationMenu, false);
}

void ServerLobbyUi::StartTimeoutTimer() {
  timeOutelapsed = 0.f;
  timeoutTimerStarted = true;
}

void ServerLobbyUi::StopTimeoutTimer() {
  timeoutTimerStarted = false;
  timeOutelapsed = 0.f;
}

void ServerLobbyUi::Update() {
  if (!timeoutTimerStarted) return;
  if (timeOutelapsed >= timeoutTimer) {
    // Stopped before leaving, so the notice is given once and not again on the next frame.
    StopTimeoutTimer();
    LeaveWithNotice(Tr("Unable to connect, host is not responding. Maybe your game version differs with host"));
    return;
  }
  timeOutelapsed += engine::Time::deltaTime();
}

void ServerLobbyUi::FollowManager() {
  // Dropping the old subscription first keeps it to one, even when the player joins several times.
  UnfollowManager();
  NetworkManager* m = Multiplayer();
  if (!m) return;
  // Remembers the manager subscribed to, so that UnfollowManager unsubscribes from that one even
  // if the menu has another by then.
  followed_ = engine::Ref<NetworkManager>(m);
  engine::Ref<ServerLobbyUi> self(this);
  disconnectHandle_ = m->onClientDisconnected.Subscribe([self] { return bool(self); },
                                                        [self](uint64_t) { self->OnClientConnectionEnded(); });
}

// May be called repeatedly: after the first call followed_ is empty and nothing is left to
// unsubscribe.
void ServerLobbyUi::UnfollowManager() {
  if (NetworkManager* m = followed_.get()) m->onClientDisconnected.Unsubscribe(disconnectHandle_);
  followed_.Reset();
  disconnectHandle_ = 0;
}

void ServerLobbyUi::OnClientConnectionEnded() {
  // Once the central object is here it tells of the end itself (OnKicked).
  if (Networking::instance) return;
  NetworkManager* m = followed_.get();
  // An end without a stated reason is shown to the player as a kick.
  const std::string reason = m ? m->disconnectReason() : std::string();
  LeaveWithNotice(Tr(reason.empty() ? "You were kicked by the room owner" : reason));
}

void ServerLobbyUi::LeaveWithNotice(const std::string& text) {
  // Kept for the menu's next opening too: leaving may reload scene 0.
  MainMenu::NotificationString() = text;
  OnLobbyQuit();
  // Looked up only after leaving, since OnLobbyQuit may load scene 0.
  if (MainMenu* menu = MainMenu::instance.get()) menu->Notify(text);
}

// ---- the lobby poll ----

void ServerLobbyUi::StartPoll() {
  // Ends the previous poll, so that two never run side by side.
  StopPoll();
  poll_ = StartRoutine(UpdateLobby());
}

void ServerLobbyUi::StopPoll() {
  // The poll ends by itself when it is what called.
  if (insidePoll_) {
    // Reached when a reply makes the player leave: TakeReply calls OnLobbyQuit, which calls
    // StopPoll. Stopping the routine there would end it under its own call, so the flag lets the
    // loop finish by itself.
    pollEnding_ = true;
    return;
  }
  poll_.Stop();
}

engine::Routine ServerLobbyUi::UpdateLobby() {
  Log::Info("Staring update lobby coroutine");
  // A request to end may be left over from the previous poll.
  pollEnding_ = false;
  while (RelayManager::InLobby && !GameStarted && !pollEnding_) {
    Task<Lobby> reply = OnlineServices::Get().GetLobby(RelayManager::LobbyId());
    co_await reply.Wait();
    // What the reply asks for runs outside this routine's frame: leaving may
    // destroy this component, and with it the routine.
    insidePoll_ = true;
    const bool more = TakeReply(reply);
    insidePoll_ = false;
    if (!more) co_return;
    // The pause begins after the reply is handled, so requests never overlap: a reply that takes
    // 0.4 seconds gives about 1.4 seconds between requests.
    co_await engine::WaitForSeconds{1.f};
  }
}

// Returns whether the poll should go on. A failed reply always ends it, but the player leaves only
// if neither the connection nor the loading of the map has got through.
bool ServerLobbyUi::TakeReply(const Task<Lobby>& reply) {
  if (reply.failed()) {
    // A completed connection tells this peer when the host goes; the
    // lobby service has no say over it (a lobby deleted at the match start, a failed request).
    if (!ConnectionCompleted() && !LoadingStarted()) {
      Log::Info(std::string("Loading started: ") + (LoadingStarted() ? "True" : "False"));
      Log::Error("Updating lobby failed " + reply.error());
      LeaveWithNotice("Lobby closed");
    }
    return false;
  }
  lobbyData = reply.value();
  lobbyPlayers = reply.value().players;
  // A player missing from the list has lost the seat. Once loading has started the list no longer
  // decides, and the poll simply goes on.
  if (reply.value().HasPlayer(OnlineServices::Get().PlayerId()) || LoadingStarted()) {
    PlayersUpdated();
    return true;
  }
  OnLobbyQuit();
  MainMenu::NotificationString() = Tr("You were kicked by the room owner");
  return false;
}

void ServerLobbyUi::PlayersUpdated() {
  // The rows are made anew for each reply, so nothing stored in a row outlasts the next poll.
  DestroyRows();
  for (const engine::services::LobbyPlayer& p : lobbyPlayers) {
    if (Value(p.data, "Nickname"))
      AddPlayer(p);
    else
      Log::Error("Player has no nickname");
  }
}

void ServerLobbyUi::AddPlayer(const engine::services::LobbyPlayer& p) {
  if (!lobbyData) {
    Log::Error("Lobby data is null");
    return;
  }
  // A kicked player's seat may still be in a reply sent before the kick.
  if (kickedIds_.count(p.id)) return;
  Networking* central = Networking::instance.get();
  const std::string* name = Value(p.data, "Nickname");
  // With the central object present, only players it knows by name get a row; a seat whose player
  // it cannot find is left out until a later reply.
  if (central && (!name || !central->GetPlayer(std::string_view(*name)))) return;
  const engine::Template* row = engine::Resources::Load(kRowTemplate);
  if (!row || !LobbyPlayerList) return;
  engine::SceneObject* copy = engine::Instantiate(*row, &LobbyPlayerList->transform());
  LobbyPlayer* player = copy->GetComponent<LobbyPlayer>();
  if (!player) return;
  // The second argument says whether this player is the lobby's host, the third whether the local
  // player owns the lobby.
  player->Setup(p, lobbyData->hostId == p.id, RelayManager::IsLobbyOwner);
  // The room is looked up when the kick happens, so the row keeps no pointer to it.
  player->onKick = [](const engine::services::LobbyPlayer& kicked) {
    if (ServerLobbyUi* room = ServerLobbyUi::instance.get()) room->KickPlayer(kicked);
  };
  if (central) player->SetPlatform();
}

// ---- the owner's controls ----

void ServerLobbyUi::KickPlayer(const engine::services::LobbyPlayer& pd) {
  if (!RelayManager::IsLobbyOwner) return;
  // Noted before the request and before the connection is cut, so that a FreeSeat for the same
  // player does not ask for the removal twice.
  kickedIds_.insert(pd.id);
  OnlineServices::Get().RemovePlayer(RelayManager::LobbyId(), pd.id).Then([](const Task<engine::services::Unit>& t) {
    if (t.ok())
      Log::Info("Kicking player");
    else
      Log::Info(t.error());
  });
  // The seat alone would not do: the connection ends now, polling or not.
  const std::string* name = Value(pd.data, "Nickname");
  if (Networking* central = Networking::instance.get()) central->KickFromLobby(pd.id, name ? *name : std::string());
}

// Removes a player's seat from the lobby on the owner's side. The identity is used if there is
// one; otherwise the first player with the given nickname in the last reply is taken, so of two
// equal names the earlier one loses its seat.
void ServerLobbyUi::FreeSeat(const std::string& identity, const std::string& name) {
  if (!RelayManager::IsLobbyOwner || !RelayManager::InLobby) return;
  std::string id = identity;
  if (id.empty())
    if (ServerLobbyUi* room = instance.get())
      for (const auto& p : room->lobbyPlayers)
        if (const std::string* nickname = Value(p.data, "Nickname"); nickname && *nickname == name) {
          id = p.id;
          break;
        }
  // Nothing is removed when no player matches, and the owner never removes itself.
  if (id.empty() || id == OnlineServices::Get().PlayerId()) return;
  // A kicked player's seat went with the kick.
  if (ServerLobbyUi* room = instance.get(); room && room->kickedIds_.count(id)) return;
  OnlineServices::Get().RemovePlayer(RelayManager::LobbyId(), id);
}

void ServerLobbyUi::OpenLobbySettings() {
  if (LobbySettings* settings = gameObject().GetComponent<LobbySettings>()) settings->OpenSettings();
  SetActive(MapInfo, false);
}

void ServerLobbyUi::StartServer() {
  // One start: a second press would load the map twice.
  if (serverStarted_ || !Networking::isHost()) return;
  Analytics::CustomEvent("Started multiplayer game");
  Networking* central = Networking::instance.get();
  // A count of 1 is the host alone, so at least one other player is needed.
  if (!central || central->PlayersN.Count() <= 1) {
    WriteToBox(Tr("Can't start server with only one player"));
    return;
  }
  std::shared_ptr<Map> map = MapSelectionScreen::SelectedMap();
  MapSelectionScreen* screen = MapSelectionScreen::instance.get();
  if (!map || !screen) {
    Log::Error("No map is selected to start");
    return;
  }
  // Set only after the checks, so that a start refused for lack of players or a map can be tried
  // again.
  serverStarted_ = true;
  if (LobbySettings* settings = gameObject().GetComponent<LobbySettings>())
    LobbySettings::settinsGlobal = settings->Settings;
  // True when nobody may join a running match: the setting is anything but enabled, or the mode is
  // Siege, whatever the setting says. The lobby is then stopped; otherwise it stays and is marked
  // as in progress.
  const bool refused = LobbySettings::GetSetting(MatchSettingNames::kConnectionInProgress) !=
                           MatchSettingChoices::kJoinInProgressEnabled ||
                       CurrentGamemode == Gamemode::Siege;
  // The host's poll ends here in every mode: what the lobby service says now
  // (deleted, marked, failing) must not break up the match.
  StopPoll();
  MapSelectionScreen::PlayingOnCustomMap = map->Custom;
  StartRoutine(screen->StartLoadingNetworkScene(NameFromIndex(map->MapSceneId)));
  RelayManager* relay = RelayManager::instance.get();
  if (!relay) return;
  if (refused) {
    relay->StopLobby();
  } else {
    relay->SetLobbyInProgress().Then([](const Task<bool>& t) {
      // A failure is only logged, because the map is already loading and the match does not wait
      // for the mark.
      if (t.failed()) Log::Error("Failed to mark the lobby started: " + t.error());
    });
  }
}

// ---- leaving ----

void ServerLobbyUi::OnLobbyQuit() {
  StopTimeoutTimer();
  // Must come before the shutdown below; otherwise the player's own disconnection could arrive as
  // a kick and start leaving again.
  UnfollowManager();
  lobbyData.reset();
  const bool wasInLobby = RelayManager::InLobby;
  // Cleared while the poll is stopped, so that its loop condition fails as well. In another scene
  // the work ends here and it stays false; in scene 0 the old value returns for LeaveLobby.
  RelayManager::InLobby = false;
  StopPoll();
  engine::Scene* active = engine::SceneManager::GetActiveScene();
  if (!active || active->buildIndex() != 0) return;
  // A member gives its seat back (LeaveLobby frees it only while in the lobby).
  RelayManager::InLobby = wasInLobby;
  if (RelayManager* relay = RelayManager::instance.get())
    relay->LeaveLobby();
  else
    RelayManager::InLobby = false;
  SetActive(LobbyView, false);
  SetActive(LobbyCreationMenu, false);
  HideLoadingImage();
  NetworkManager* current = NetworkManager::current();
  // Asked while the manager is still running: a host goes back to choosing a map, a joiner to the
  // main menu.
  if (current && current->IsHost()) {
    if (MapSelectionScreen* screen = MapSelectionScreen::instance.get()) screen->OpenMapSelecteionScreen(false, false);
  } else if (MainMenu* menu = MainMenu::instance.get()) {
    menu->ShowMenu();
  }
  if (Networking* central = Networking::instance.get()) {
    // With a central object the game is stopped through it and scene 0 is loaded afresh; without
    // one, shutting the manager down is enough.
    central->StopNet();
    engine::SceneManager::LoadScene(0);
  } else if (current) {
    current->Shutdown();
  }
  DestroyRows();
  // Lets StartServer work again in the next lobby.
  serverStarted_ = false;
}
