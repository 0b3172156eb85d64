/*
 * Fills the lobby list from the online service and carries one join from the player's choice to
 * the lobby room. A refresh clears the rows and sends a query; its reply adds a row and a Servers
 * entry for each lobby, and ReSort orders and filters them. Joining from a row and joining by code
 * both run JoinRoutine, which leaves the work to RelayManager and then reports the outcome on the
 * screens. Replies can arrive after the player has moved on, so refreshes_ and attempt_ tell a
 * wanted answer from a late one.
 */
#include "netgame/server_browser.h"

#include <algorithm>
#include <charconv>

#include "netgame/networking.h"
#include "netgame/relay_manager.h"
#include "netgame/screen_text.h"
#include "netgame/server_lobby_ui.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/core/time.h"
#include "platform/net/network_manager.h"
#include "platform/scene/resources.h"
#include "platform/services/analytics.h"
#include "platform/services/online_services.h"
#include "platform/ui/canvas.h"
#include "shell/language_manager.h"
#include "shell/main_menu.h"
#include "world/map_selection_screen.h"

using engine::Log;
using engine::net::NetworkManager;
using engine::services::OnlineServices;
using engine::services::Task;

constinit thread_local engine::Ref<ServerBrowser> ServerBrowser::instance;

using namespace screen_text;

namespace {

// A lobby reply is outside input: a missing key takes its default.
std::string ValueOr(const engine::services::DataMap& data, const std::string& key, const std::string& fallback = {}) {
  auto it = data.find(key);
  return it == data.end() ? fallback : it->second.value;
}

// Both ways of joining call this before their routine starts. Without a menu manager the current
// one stays as it was.
void MakeMultiplayerCurrent() {
  if (NetworkManager* m = MainMenu::networkManager.get()) NetworkManager::SetCurrent(m);
}

}  // namespace

// UTF-16 units and UTF-8 bytes do not sort alike: U+1F600 begins with the unit D83D and so comes
// before U+FF21, while its UTF-8 bytes come after. The last comparison decides only between names
// equal in lower case: "Bob" precedes "bob" because 0x42 is less than 0x62. Equal names give false
// both ways, as std::stable_sort requires.
bool ServerBrowser::NameBefore(const std::string& a, const std::string& b) {
  const std::u16string la = engine::Utf8ToUtf16(engine::ToLower(a)), lb = engine::Utf8ToUtf16(engine::ToLower(b));
  if (la != lb) return la < lb;
  return engine::Utf8ToUtf16(a) < engine::Utf8ToUtf16(b);
}

// Null when the object has no children, so callers test the result before they use it.
engine::SceneObject* ServerBrowser::Panel() const {
  const auto& children = transform().children();
  return children.empty() ? nullptr : &children.front()->gameObject();
}

void ServerBrowser::Awake() {
  instance = this;
  if (engine::SceneObject* panel = Panel()) panel->SetActive(false);
  SetActive(ServerInfo, false);
  SetActive(ConnectigScreen, false);
  SetActive(JoinByCodeWindow, false);
  SetActive(ServersUnavailableMsg, false);
}

void ServerBrowser::Update() {
  const float dt = engine::Time::deltaTime();
  // The countdown runs whether or not a join is pending and rests once it is below zero;
  // StartTimeOut is what makes its end count. A join sets 5 seconds, and the first frame that
  // finds the value negative cancels the attempt once.
  if (ConnectionTimeOut >= 0.f) ConnectionTimeOut -= dt;
  if (ConnectionTimeOut < 0.f && StartTimeOut) {
    CancelConnection();
    StartTimeOut = false;
  }
  if (refreshInterval > 0.f) refreshInterval -= dt;
}

// ---- the list ----

void ServerBrowser::ToggleView() {
  if (engine::SceneObject* panel = Panel()) panel->SetActive(!panel->activeSelf());
  RefreshList();
}

void ServerBrowser::CloseServerBrowser() {
  if (engine::SceneObject* panel = Panel()) panel->SetActive(false);
  if (MainMenu* menu = MainMenu::instance.get()) menu->ShowMenu();
}

// Only the button is held back by the interval; ToggleView asks for the list directly.
void ServerBrowser::RefreshButtonPressed() {
  if (refreshInterval > 0.f) return;
  refreshInterval = kRefreshInterval;
  RefreshList();
}

void ServerBrowser::DestroyRows() {
  if (ServerListParent) {
    // Walks a copy of the child list, so that destroying rows cannot disturb the loop.
    std::vector<engine::Transform*> rows = ServerListParent->transform().children();
    for (engine::Transform* row : rows) engine::Destroy(&row->gameObject());
  }
  // The entries refer to the rows just destroyed, so both go together.
  Servers.clear();
}

void ServerBrowser::RefreshList() {
  DestroyRows();
  SetActive(ServersUnavailableMsg, false);
  // Counted before the test below, so that a query already on its way finds itself outdated when
  // it returns.
  ++refreshes_;
  // One query at a time: the one on its way is answered for an older
  // refresh, and this refresh asks again once it is back.
  if (querying_) return;
  Query();
}

void ServerBrowser::Query() {
  querying_ = true;
  const uint64_t refresh = refreshes_;
  // The reply may come after this component is gone; the callback therefore holds a Ref and gives
  // up when it is empty.
  engine::Ref<ServerBrowser> self(this);
  OnlineServices::Get().QueryLobbies().Then([self, refresh](const Task<std::vector<engine::services::Lobby>>& t) {
    ServerBrowser* browser = self.get();
    if (!browser) return;
    // Cleared before any of the exits below; if it stayed set, RefreshList would never send a
    // query again.
    browser->querying_ = false;
    // Example: a query leaves with number 4 and two more refreshes raise the counter to 6. Its
    // reply is dropped and a single new query goes out for 6, so many refreshes during one wait
    // cost one extra query.
    if (refresh != browser->refreshes_) return browser->Query();
    if (!t.ok()) {
      Log::Error("Failed to list the lobbies: " + t.error());
      SetActive(browser->ServersUnavailableMsg, true);
      return;
    }
    size_t made = 0;
    for (const engine::services::Lobby& lobby : t.value()) {
      // The old value is compared, so 100 rows are made and the 101st lobby ends the loop.
      if (made++ == kMaxRows) break;
      // With 8 seats and 5 free, 3 players are shown. The lower bound keeps a reply with more free
      // slots than seats from giving a negative count.
      const int players = std::max(0, lobby.maxPlayers - lobby.availableSlots);
      browser->AddServerToUi(lobby.id, lobby.name, ValueOr(lobby.data, "owner"), lobby.lobbyCode,
                             ValueOr(lobby.data, "map"), std::to_string(players), lobby.isLocked ? "1" : "0", {},
                             ValueOr(lobby.data, "gamemode"), ValueOr(lobby.data, "version"),
                             ValueOr(lobby.data, "platform", "0"), ValueOr(lobby.data, "inprogress", "0"),
                             std::to_string(lobby.maxPlayers));
    }
  });
}

void ServerBrowser::AddServerToUi(const std::string& id, const std::string& name, const std::string& owner,
                                  const std::string& code, const std::string& map, const std::string& players,
                                  const std::string& locked, const std::string& /*port*/, const std::string& gamemode,
                                  const std::string& version, const std::string& platform,
                                  const std::string& inprogress, const std::string& maxPlayers) {
  const engine::Template* row = engine::Resources::Load(kRowTemplate);
  if (!row || !ServerListParent) return;
  engine::SceneObject* copy = engine::Instantiate(*row, &ServerListParent->transform());
  ServerUi* ui = copy->GetComponent<ServerUi>();
  if (!ui) return;
  const bool isLocked = locked == "1";
  engine::Ref<ServerBrowser> self(this);
  ui->onChosen = [self](ServerUi& chosen) {
    if (self) self->OnServerChosen(chosen);
  };
  ui->Setup(id, name, owner, code, map, players, isLocked, gamemode, version, platform, inprogress, maxPlayers);
  // A count that does not parse is 0.
  int32_t count = 0;
  // The whole text must be a number: "3" gives 3, while "3x", an empty text, "-1" and a value too
  // large for int32_t give 0.
  auto [end, error] = std::from_chars(players.data(), players.data() + players.size(), count);
  if (error != std::errc() || end != players.data() + players.size() || count < 0) count = 0;
  Servers.emplace_back(copy, name, owner, map, count, isLocked, gamemode, inprogress);
  // Sorting after each added row also puts the current search and lock filter on it at once.
  ReSort();
}

void ServerBrowser::ReSort() {
  // The stable sort keeps lobbies of the same name in the order in which they were added.
  std::stable_sort(Servers.begin(), Servers.end(),
                   [](const ::ServerInfo& a, const ::ServerInfo& b) { return NameBefore(a.Name, b.Name); });
  // The search ignores case and matches anywhere in the name: "arena" finds "My Arena 2". An empty
  // search lets every name through.
  const std::string search = SearchField ? engine::ToLower(SearchField->text()) : std::string();
  const bool hide = hideLocked && hideLocked->isOn();
  int index = 0;
  for (::ServerInfo& s : Servers) {
    engine::SceneObject* row = s.UiInstance.get();
    if (!row) continue;
    // Hidden rows take an index too, so the order on the screen follows Servers without gaps.
    row->transform().SetSiblingIndex(index++);
    bool shown = !(s.locked && hide);
    if (shown && !search.empty()) shown = engine::ToLower(s.Name).find(search) != std::string::npos;
    row->SetActive(shown);
  }
  engine::ui::Canvas::ForceUpdateCanvases();
}

// ---- one lobby ----

void ServerBrowser::OnServerChosen(ServerUi& server) {
  Networking::SetRunningSingleplayer(false);
  // Reset for the new choice, because OnDisconnected writes its message only while this is false.
  connectionEstabilished = false;
  SetText(DisconnectionMessage, "");
  // An earlier game still running ends first.
  if (Networking* central = Networking::instance.get()) central->StopNet();
  // Refers to the row itself, which the next refresh destroys; OnConnectToChosenServer checks for
  // that.
  chosenServer = &server;
  SetActive(ServerInfo, true);
  if (engine::SceneObject* panel = Panel()) panel->SetActive(false);
  SetText(LobbyName, ServerUi::Clip(server.lobbyName));
  SetText(Gamemode, Tr("Gamemode") + ": " + ServerUi::Clip(Tr(server.gamemode)));
  SetText(OwnerName, Tr("Owner") + ": " + ServerUi::Clip(server.ownerName));
  SetText(MapName, Tr("Map") + ": " + ServerUi::Clip(server.mapName));
  SetText(PlayerCount, Tr("Players") + ": " + server.players);
  SetActive(hasPasswordText, server.locked);
  // Copies the state of the row's own image instead of reading the lobby's value a second time.
  SetActive(InProgressBadge, server.InProgressIMG && server.InProgressIMG->activeSelf());
  if (MapIcon) MapIcon->sprite = MapSelectionScreen::GetMapIcon(server.mapName);
}

void ServerBrowser::CloseChosenServerWindow(bool openBrowser) {
  SetActive(ServerInfo, false);
  if (openBrowser)
    if (engine::SceneObject* panel = Panel()) panel->SetActive(true);
}

void ServerBrowser::OnConnectToChosenServer() {
  ServerUi* server = chosenServer.get();
  if (!server) return;
  MakeMultiplayerCurrent();
  // The countdown is armed before the routine starts, so that a join failing at once can still
  // disarm it through OnDisconnected.
  ConnectionTimeOut = kJoinTimeout;
  StartTimeOut = true;
  SetActive(ServerInfo, false);
  EnableConnectionScreen(Tr("Connecting..."), true);
  Networking::SetRunningSingleplayer(false);
  joiningByCode_ = false;
  // Raising the number makes an earlier attempt stale before the new one begins.
  StartRoutine(JoinRoutine(server->id, false, ++attempt_));
}

void ServerBrowser::OpenJoinByCodeWindow() {
  SetActive(JoinByCodeWindow, true);
  SetText(JoinByCodeError, "");
  if (engine::SceneObject* panel = Panel()) panel->SetActive(false);
}

void ServerBrowser::JoinByCodeCancel() {
  SetActive(JoinByCodeWindow, false);
  if (engine::SceneObject* panel = Panel()) panel->SetActive(true);
}

void ServerBrowser::JoinByCode() {
  Networking::SetRunningSingleplayer(false);
  MakeMultiplayerCurrent();
  EnableConnectionScreen(Tr("Connecting..."), true);
  SetActive(JoinByCodeWindow, false);
  SetText(JoinByCodeError, "");
  // Tells CancelConnection to lead back to the code window and not to the lobby's details.
  joiningByCode_ = true;
  StartRoutine(JoinRoutine(JoinCode ? JoinCode->text() : std::string(), true, ++attempt_));
}

// The text is taken by value because the routine goes on after its caller has returned. It waits
// for RelayManager's answer, checks that the attempt is still wanted, and only then touches the
// screens.
engine::Routine ServerBrowser::JoinRoutine(std::string idOrCode, bool byCode, uint64_t attempt) {
  RelayManager* relay = RelayManager::instance.get();
  if (!relay) {
    if (!byCode) co_return OnDisconnected("No online services");
    SetActive(JoinByCodeWindow, true);
    SetText(JoinByCodeError, Tr("Failed to join"));
    co_return DisableConnectionScreen();
  }
  engine::Ref<ServerBrowser> self(this);
  Task<std::pair<bool, std::string>> joined =
      relay->JoinLobby(idOrCode, byCode, [self, attempt] { return self && self->Current(attempt); });
  co_await joined.Wait();
  const bool ok = joined.ok() && joined.value().first;
  // If attempt 3 is cancelled, attempt_ becomes 4 and this test fails for 3. A late failure is
  // then dropped silently, while a late success has to be undone: the lobby is left and the client
  // shut down.
  if (!Current(attempt)) {
    // Given up while the client started in the same moment: nothing of it stays.
    if (ok) {
      if (RelayManager* r = RelayManager::instance.get()) r->LeaveLobby();
      if (NetworkManager* m = MainMenu::networkManager.get()) m->Shutdown();
    }
    co_return;
  }
  // There are two kinds of failure: the task itself may fail and carry an error, or it may finish
  // with false and a message.
  const std::string reason = joined.ok() ? joined.value().second : joined.error();
  if (!byCode) {
    if (ok)
      OnConnected();
    else
      OnDisconnected(reason);
    co_return;
  }
  SetActive(JoinByCodeWindow, true);
  if (ok) {
    DisableConnectionScreen();
    if (ServerLobbyUi* room = ServerLobbyUi::instance.get()) room->Onlobbyjoined();
    SetActive(JoinByCodeWindow, false);
    engine::services::Analytics::CustomEvent("Joined lobby by code");
  } else {
    SetText(JoinByCodeError, Tr("Failed to join"));
    DisableConnectionScreen();
  }
}

void ServerBrowser::OnConnected() {
  Networking::SetRunningSingleplayer(false);
  // Without this Update would cancel the completed join when the countdown runs out.
  StartTimeOut = false;
  connectionEstabilished = true;
  DisableConnectionScreen();
  SetActive(ServerInfo, false);
  if (ServerLobbyUi* room = ServerLobbyUi::instance.get()) room->Onlobbyjoined();
}

void ServerBrowser::OnDisconnected(const std::string& error) {
  Networking::SetRunningSingleplayer(true);
  StartTimeOut = false;
  NetworkManager* m = NetworkManager::current();
  // While the current manager is a host, the joiner's windows and message stay untouched.
  if (m && m->IsHost()) return;
  SetActive(ServerInfo, true);
  DisableConnectionScreen();
  if (!connectionEstabilished) SetText(DisconnectionMessage, Tr("Failed to connect") + ": " + Tr(error));
}

void ServerBrowser::CancelConnection() {
  // The attempt ends here: whatever it still brings is dropped.
  ++attempt_;
  // A join by code has no details window to return to, so it ends at the code entry with its own
  // error text.
  if (joiningByCode_) {
    joiningByCode_ = false;
    StartTimeOut = false;
    DisableConnectionScreen();
    SetActive(JoinByCodeWindow, true);
    SetText(JoinByCodeError, Tr("Failed to join"));
    return;
  }
  OnDisconnected("timeout");
}

// ---- the connection screen ----

void ServerBrowser::EnableConnectionScreen(const std::string& text, bool cancelButton) {
  engine::SceneObject* screen = ConnectigScreen.get();
  if (!screen) return;
  const std::vector<engine::Transform*> children = screen->transform().children();
  // Starts at the second child: the first is the cancel button, whose label would otherwise be
  // overwritten.
  for (size_t i = 1; i < children.size(); ++i)
    if (auto* t = children[i]->gameObject().GetComponentInChildren<engine::ui::Text>(true)) {
      t->text = text;
      break;
    }
  if (!children.empty()) children.front()->gameObject().SetActive(cancelButton);
  screen->SetActive(true);
}

void ServerBrowser::DisableConnectionScreen() {
  SetActive(ConnectigScreen, false);
}
