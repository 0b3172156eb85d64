#pragma once
// What the tests of players between peers share: a loopback address of the
// test's own, the game's central object and a peer's network manager.
#include <atomic>
#include <memory>
#include <string>

#include "content/actors/network_avatar.h"
#include "netgame/networking.h"
#include "platform/core/text.h"
#include "platform/net/loopback_transport.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/scene/resources.h"
#include "platform/scene/scene_object.h"

namespace peers_test {

// A loopback address no other group of peers in this program uses.
inline std::string UniqueAddress() {
  static std::atomic<int> counter{0};
  return "peers-" + std::to_string(counter++);
}

// The central object's template as the game registers it: a network object with `Networking`.
inline void RegisterCentralObject() {
  engine::Resources::Register(Networking::kTemplatePath, [](engine::SceneObject& root) {
    root.AddComponent<engine::net::NetworkObject>();
    root.AddComponent<Networking>();
  });
}

// This peer's current network manager on the loopback address, spawning the
// game's avatar for each player, and joining under `playerName` when given.
inline engine::net::NetworkManager* AddNetworkManager(const std::string& address, const char* playerName = nullptr) {
  auto* manager = engine::SceneObject::Create("NetworkManager")->AddComponent<engine::net::NetworkManager>();
  manager->SetTransport(std::make_unique<engine::net::LoopbackTransport>(address));
  manager->playerTemplate = engine::Resources::Load(content::kPlayerTemplatePath);
  if (playerName) manager->connectionData = engine::Utf16ToLeBytes(engine::Utf8ToUtf16(playerName));
  engine::net::NetworkManager::SetCurrent(manager);
  return manager;
}

}  // namespace peers_test
