/*
 * Connects the seam tables, through which other modules call the networked game, to the chat, the
 * lobby room, the server browser, the central object and the match settings. The handlers that
 * need a scene object look up its current instance on each call, because these objects come and go
 * with scenes and games while the handlers stay. When the object is absent, most of them do
 * nothing, and those that return a value give an empty one.
 */
#include "netgame/netgame_install.h"

#include "common/game_seams.h"
#include "common/player_data.h"
#include "netgame/chat.h"
#include "netgame/lobby_settings.h"
#include "netgame/networking.h"
#include "netgame/server_browser.h"
#include "netgame/server_lobby_ui.h"
#include "platform/core/log.h"
#include "platform/net/network_object.h"
#include "shell/loading_screen.h"
#include "world/world_seams.h"

void InstallNetgameSeams() {
  // Write-backs reach the host's list only while a central object lives.
  Seams().writePlayerData.Install([](const PlayerData& changed) {
    // A change made while no central object lives is dropped here, not kept for later.
    if (Networking* central = Networking::instance.get()) central->UpdatePlayerData(changed);
  });

  // The chat: the host's system lines for every peer, and this peer's own box.
  Seams().sendServerChatMessage.Install([](const std::string& text) { Chat::SendServerChatMessage(text); });
  // Without a chat box the line goes to the log, so it is not lost.
  Seams().writeToChatBox.Install([](const std::string& text) {
    if (Chat* chat = Chat::instance.get())
      chat->WriteToBox(text);
    else
      engine::Log::Info("chat: " + text);
  });

  // A client joined a started game: settings, environment, then the destruction snapshot.
  Seams().syncLateJoiner += [](uint64_t clientId) {
    if (Networking* central = Networking::instance.get()) central->SyncLateJoiner(clientId);
  };

  // The lobby room: whether a game has started, and what the central object tells it.
  Seams().gameStarted.Install([] { return ServerLobbyUi::GameStarted; });
  Seams().freeLobbySeat.Install(
      [](const std::string& identity, const std::string& name) { ServerLobbyUi::FreeSeat(identity, name); });
  // Raised by LobbySettings::CloseSettings; shows the map information again.
  Seams().lobbySettingsClosed += [] {
    if (ServerLobbyUi* room = ServerLobbyUi::instance.get())
      if (room->MapInfo) room->MapInfo->SetActive(true);
  };
  // Raised on each peer that handles a connection, host or client: the wait is over, so the timer
  // stops and the loading image goes.
  Seams().lobbyRoomConnected += [] {
    if (ServerLobbyUi* room = ServerLobbyUi::instance.get()) {
      room->StopTimeoutTimer();
      if (room->LoadingImage) room->LoadingImage->SetActive(false);
    }
  };
  Seams().lobbyRoomQuit += [] {
    if (ServerLobbyUi* room = ServerLobbyUi::instance.get()) room->OnLobbyQuit();
  };
  // The ids are copied out, so the caller keeps no reference into the room; without a room the
  // list is empty.
  Seams().lobbyRoomPlayerIds.Install([] {
    std::vector<std::string> ids;
    if (ServerLobbyUi* room = ServerLobbyUi::instance.get())
      for (const auto& p : room->lobbyPlayers) ids.push_back(p.id);
    return ids;
  });

  // The server browser: the menu's "Multiplayer", the details window, and its connection screen for the lobby room.
  Seams().toggleServerBrowser.Install([] {
    if (ServerBrowser* browser = ServerBrowser::instance.get()) browser->ToggleView();
  });
  Seams().closeChosenServerWindow.Install([](bool reopenList) {
    if (ServerBrowser* browser = ServerBrowser::instance.get()) browser->CloseChosenServerWindow(reopenList);
  });
  Seams().enableConnectionScreen.Install([](const std::string& text, bool cancelButton) {
    if (ServerBrowser* browser = ServerBrowser::instance.get()) browser->EnableConnectionScreen(text, cancelButton);
  });
  Seams().disableConnectionScreen.Install([] {
    if (ServerBrowser* browser = ServerBrowser::instance.get()) browser->DisableConnectionScreen();
  });

  WorldSeams& world = WorldSeams::Get();
  world.runningSingleplayer.Install([] { return Networking::RunningSingleplayer(); });
  world.getNetworkPlayer.Install([](uint64_t clientId) -> engine::net::NetworkObject* {
    Networking* central = Networking::instance.get();
    // Null has two causes: no central object, or a client that is not connected.
    return central ? central->GetNetworkPlayer(clientId) : nullptr;
  });
  world.startMapLoading.Install([](bool customMap) {
    // The clients are told first, then this peer starts its own loading below. The remote call's
    // handler returns at once on a host, so the host depends on that second call.
    if (Networking* central = Networking::instance.get()) central->StartLoadingScreen_ClientRpc(customMap);
    LoadingScreen::StartLoading();
  });
  world.reloadSinglePlayerSettings.Install([] {
    if (LobbySettings* settings = LobbySettings::instance.get()) settings->ReloadAllSettings(true);
  });
  world.putMatchSettingsInForce.Install([] {
    // Shares the pointer instead of copying the list, so the list outlives the menu's component
    // and a later change to a row still reaches it.
    if (LobbySettings* settings = LobbySettings::instance.get()) LobbySettings::settinsGlobal = settings->Settings;
  });
  world.getSetting.Install([](std::string_view name) { return LobbySettings::GetSetting(name); });
  // Can be called for a spawn on any peer: the function itself returns unless this one is the
  // host.
  world.syncSpawnForLoadingPlayers.Install(
      [](engine::net::NetworkObject& object) { Networking::SyncSpawnForLoadingPlayers(object); });
}
