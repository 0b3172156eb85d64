#pragma once
// ServicesDaemon: the online services on this machine, an HTTP/JSON server
// (routes under /v1) over a LobbyStore, with the ENet relay on the port
// beside the HTTP one. The rubble-services program runs one; the game starts
// one in-process when it finds none. Every route but the health check and
// sign-in needs "Authorization: Bearer <token>". Listens on loopback only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/services/lobby_store.h"
#include "platform/services/relay_server.h"

namespace engine::services {

// The game's default port for the services; the relay's is the next one.
constexpr uint16_t kDefaultServicesPort = 7790;

struct DaemonOptions {
  std::string bindAddress = "127.0.0.1";
  // 0: free ports for both.
  uint16_t port = kDefaultServicesPort;
  LobbyStore::Clock clock = LobbyStore::SteadySeconds;
  StoreLimits limits;
  size_t maxBodyBytes = 16 * 1024;
  size_t threads = 16;
  RelayServer::Config relay;
};

class ServicesDaemon {
 public:
  explicit ServicesDaemon(DaemonOptions options = {});
  ~ServicesDaemon();
  ServicesDaemon(const ServicesDaemon&) = delete;
  ServicesDaemon& operator=(const ServicesDaemon&) = delete;

  // Binds both ports and serves on threads of its own.
  bool Start(std::string* error = nullptr);
  void Stop();
  bool running() const;
  uint16_t port() const;
  uint16_t relayPort() const;
  const std::string& bindAddress() const;
  LobbyStore& store();
  RelayServer& relay();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::services
