#pragma once
// What the tests of players between peers share: a loopback address of the
// test's own, and the game's central object.
#include <atomic>
#include <string>

#include "netgame/networking.h"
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

}  // namespace peers_test
