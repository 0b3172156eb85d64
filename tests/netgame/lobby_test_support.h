#pragma once
// Peers in the real main menu on the fake online services (one store) with
// the relay running on loopback, which vouches for every joiner's player id:
// the lobby room's and the server browser's suites share them.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "content/content.h"
#include "netgame/networking.h"
#include "netgame/relay_manager.h"
#include "netgame/server_lobby_ui.h"
#include "platform/core/text.h"
#include "platform/scene/runtime.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_object.h"
#include "platform/services/online_services.h"
#include "platform/services/relay_server.h"
#include "platform/testing/fake_services.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/peer_group.h"
#include "shell/main_menu.h"
#include "world/map_selection_screen.h"

namespace lobby_test {
using namespace engine;
using engine::services::LobbyStore;
using engine::services::OnlineServices;
using engine::services::RelayServer;
using engine::testing::FakeServices;
using Op = FakeServices::Op;

inline const char* const kNames[] = {"Host", "Ann", "Bob"};
inline constexpr int kMap = 900;
inline constexpr int kFramesPerSecond = 60;

inline ServerLobbyUi& Room() {
  return *ServerLobbyUi::instance;
}
inline FakeServices& Fake() {
  return static_cast<FakeServices&>(OnlineServices::Get());
}
inline net::NetworkManager& Multiplayer() {
  return *MainMenu::networkManager;
}
inline bool Shown(const Ref<SceneObject>& o) {
  return o && o->activeInHierarchy();
}

struct Options {
  int peers = 2;
  std::function<void(int)> beforeMenu;
};

// Peers in the main menu on one store, a map of their own to start on.
struct Lobby {
  std::shared_ptr<LobbyStore> store = std::make_shared<LobbyStore>();
  RelayServer relay{*store};
  std::vector<std::unique_ptr<engine::testing::LogCapture>> logs;
  std::unique_ptr<engine::testing::PeerGroup> group;

  explicit Lobby(Options o = {}) : logs(size_t(o.peers)) {
    EXPECT_TRUE(relay.Start({}));
    store->SetRelayServer("127.0.0.1", relay.port());
    group = std::make_unique<engine::testing::PeerGroup>(o.peers, [this, o](int peer) {
      logs[size_t(peer)] = std::make_unique<engine::testing::LogCapture>();
      OnlineServices::Install(std::make_unique<FakeServices>(store));
      if (o.beforeMenu) o.beforeMenu(peer);
      content::Install();
      SceneManager::Register(kMap, "LobbyTestMap", [] { SceneObject::Create("Ground"); });
      Runtime::Get().LoadSceneNow(0);
      MainMenu::SetNickname(kNames[peer]);
    });
    group->Step(5);
  }
  ~Lobby() {
    for (int peer = 0; peer < group->size(); ++peer) group->Run(peer, [&] { logs[size_t(peer)].reset(); });
    group.reset();
  }

  bool StepUntil(int peer, const std::function<bool()>& condition, int frames = 3000) {
    for (int i = 0; i < frames; ++i) {
      if (group->Call(peer, condition)) return true;
      group->Step(1);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
  }
  // Steps until the test (run here, not on a peer) holds.
  bool Until(const std::function<bool()>& test, int frames = 600) {
    for (int i = 0; i < frames && !test(); ++i) Frames(1);
    return test();
  }
  // Real frames with a little real time for the relay between them.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      group->Step(1);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  // The map screen of the mode with the test map selected, then "Host server" and the name.
  void OpenCreation(int peer, Gamemode mode) {
    group->Run(peer, [mode] {
      MainMenu::instance->OpenMapSelectionScreen(mode, false, false);
      MapSelectionScreen::instance->OnMapSelected(
          std::make_shared<Map>("LobbyTestMap", kMap, nullptr, false, false, 0));
      Room().StartCreatingLobby();
    });
  }
  void Create(std::string_view name, int peer = 0) {
    group->Run(peer, [name] {
      Room().lobbyNameField->SetText(name);
      Room().StartLobby();
    });
  }
  // A host with its lobby and central object.
  void Host(Gamemode mode = Gamemode::Demolition, bool isPrivate = false) {
    OpenCreation(0, mode);
    group->Run(0, [isPrivate] { Room().PrivateLobby->SetIsOn(isPrivate); });
    Create("Test room");
    ASSERT_TRUE(StepUntil(0, [] { return Networking::instance && Networking::isHost(); }));
  }
  std::string HostLobby() {
    return group->Call(0, [] { return RelayManager::LobbyId(); });
  }
  std::string PlayerId(int peer) {
    return group->Call(peer, [] { return OnlineServices::Get().PlayerId(); });
  }
  services::Lobby Stored() {
    auto l = store->Get(PlayerId(0), HostLobby());
    EXPECT_TRUE(l.ok()) << l.message;
    return l.value;
  }
  // The lobby joined as the server browser does it, then the lobby room.
  void Join(int peer, const std::string& idOrCode = {}, bool byCode = false) {
    const std::string id = idOrCode.empty() ? HostLobby() : idOrCode;
    auto task = group->Call(peer, [id, byCode] {
      Networking::SetRunningSingleplayer(false);
      return RelayManager::instance->JoinLobby(id, byCode);
    });
    ASSERT_TRUE(StepUntil(peer, [&] { return task.done(); }));
    ASSERT_TRUE(group->Call(peer, [&] { return task.ok() && task.value().first; }));
    group->Run(peer, [] { Room().Onlobbyjoined(); });
  }
  bool Connected(int peer) {
    return StepUntil(peer, [] { return Multiplayer().IsConnectedClient() && Networking::instance; });
  }
  void JoinAndConnect(int peer) {
    Join(peer);
    ASSERT_TRUE(Connected(peer));
    ASSERT_TRUE(StepUntil(0, [peer] { return Networking::instance->PlayersN.Count() > peer; }));
  }
  bool InMenu(int peer) {
    return StepUntil(peer, [] {
      return !Networking::instance && !Multiplayer().IsListening() && MainMenu::instance && ServerLobbyUi::instance &&
             !Shown(Room().LobbyView);
    });
  }
  std::string Notification(int peer) {
    return group->Call(peer, [] { return MainMenu::NotificationString(); });
  }
  std::string Notice(int peer) {
    return group->Call(peer, [] {
      return MainMenu::instance && Shown(MainMenu::instance->NotificationView)
                 ? MainMenu::instance->NotificationMessage->text
                 : std::string("<no notice>");
    });
  }
  // The menu shows the notice within a second (a reload of scene 0 included).
  bool Shows(int peer, const std::string& text) {
    for (int i = 0; i < kFramesPerSecond && Notice(peer) != text; ++i) Frames(1);
    return Notice(peer) == text;
  }
};

}  // namespace lobby_test
