#pragma once
// Finding the online services: an address the player gave is used as it is;
// otherwise the default port on loopback is probed (the health route, a short
// time-out) and a daemon there is used; with nothing there the services start
// in-process on that port, and where another program answers, on a free one.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/services/services_daemon.h"

namespace engine::services {

struct DiscoveryOptions {
  // "HOST:PORT" from --services or $RUBBLE_SERVICES; never replaced by another.
  std::string address;
  uint16_t probePort = kDefaultServicesPort;
  double probeTimeout = 0.3;
};

// "HOST:PORT" with a port from 1 to 65535.
bool ParseServiceAddress(const std::string& text, std::string& host, uint16_t& port);

enum class ProbeResult { Nothing, Ours, Foreign };
ProbeResult Probe(const std::string& host, uint16_t port, double timeoutSeconds);

struct Discovered {
  std::string host;
  uint16_t port = 0;
  // Set when the services were started in-process.
  std::unique_ptr<ServicesDaemon> embedded;
  // What was done, for the log.
  std::string report;
  bool ok = false;
};

Discovered Discover(const DiscoveryOptions& options);

}  // namespace engine::services
