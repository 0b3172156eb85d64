/*
 * Settles on a host and port for the online services, starting a daemon inside this process when
 * none of ours answers on loopback. Discover takes a given address through ParseServiceAddress;
 * otherwise the result of Probe picks between a running daemon, a new one on the probed port and a
 * new one on a free port. The returned Discovered owns an embedded daemon, which stops when
 * destroyed, so the caller must keep it while the services are in use.
 */
#include "platform/services/service_discovery.h"

#include <httplib.h>

#include "platform/core/log.h"
#include "platform/services/service_json.h"

namespace engine::services {
namespace {
constexpr const char* kLoopback = "127.0.0.1";

std::unique_ptr<ServicesDaemon> Embed(uint16_t port, std::string* error) {
  DaemonOptions o;
  o.bindAddress = kLoopback;
  o.port = port;
  auto daemon = std::make_unique<ServicesDaemon>(o);
  if (!daemon->Start(error)) return nullptr;
  return daemon;
}
}  // namespace

bool ParseServiceAddress(const std::string& text, std::string& host, uint16_t& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
  std::string digits = text.substr(colon + 1);
  // Five digits at most keep stol from overflowing, and signs and spaces are refused; "99999" gets
  // past here and fails the range test. host and port are written only on success.
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  long p = std::stol(digits);
  if (p < 1 || p > 65535) return false;
  host = text.substr(0, colon);
  port = uint16_t(p);
  return true;
}

ProbeResult Probe(const std::string& host, uint16_t port, double timeoutSeconds) {
  httplib::Client client(host, port);
  // 0.3 becomes 300000 microseconds. The limit holds for connecting, reading and writing
  // separately, so a probe can last longer than timeoutSeconds in all.
  const auto timeout = std::chrono::microseconds(int64_t(timeoutSeconds * 1e6));
  client.set_connection_timeout(timeout);
  client.set_read_timeout(timeout);
  client.set_write_timeout(timeout);
  auto res = client.Get("/v1/health");
  // A peer that accepts the connection but sends no usable answer is Foreign, so Discover does not
  // try to bind its port.
  if (!res) return res.error() == httplib::Error::Connection ? ProbeResult::Nothing : ProbeResult::Foreign;
  auto body = json::Parse(res->body);
  if (res->status == 200 && body && body->is_object() && body->value("program", "") == json::kProgram &&
      body->value("protocol", -1) == json::kProtocolVersion)
    return ProbeResult::Ours;
  return ProbeResult::Foreign;
}

Discovered Discover(const DiscoveryOptions& options) {
  Discovered d;
  // A malformed address ends here with ok false; there is no fall back to probing.
  if (!options.address.empty()) {
    d.ok = ParseServiceAddress(options.address, d.host, d.port);
    d.report = d.ok ? Str("online services: using ", d.host, ":", d.port, " as given")
                    : Str("online services: \"", options.address, "\" is not HOST:PORT");
    return d;
  }
  d.host = kLoopback;
  ProbeResult probe = Probe(kLoopback, options.probePort, options.probeTimeout);
  if (probe == ProbeResult::Ours) {
    d.port = options.probePort;
    d.ok = true;
    d.report = Str("online services: using the services running on ", d.host, ":", d.port);
    return d;
  }
  std::string error;
  if (probe == ProbeResult::Nothing) {
    d.embedded = Embed(options.probePort, &error);
    // Another game may have taken the port a moment ago.
    if (!d.embedded && Probe(kLoopback, options.probePort, options.probeTimeout) == ProbeResult::Ours) {
      d.port = options.probePort;
      d.ok = true;
      d.report = Str("online services: using the services running on ", d.host, ":", d.port);
      return d;
    }
  }
  // Stays empty when the probed port was bound, so the report gives a reason only for a free port.
  std::string why;
  if (!d.embedded) {
    why = Str("port ", options.probePort, " is taken by another program; ");
    d.embedded = Embed(0, &error);
  }
  if (!d.embedded) {
    d.report = "online services: cannot start them in-process: " + error;
    return d;
  }
  d.port = d.embedded->port();
  d.ok = true;
  d.report = Str("online services: ", why, "started the services in-process on ", d.host, ":", d.port);
  return d;
}

}  // namespace engine::services
