// rubble-services: the online services (sign-in, lobbies, relay) for games on
// this machine. HTTP/JSON on loopback, the ENet relay on the next port; stops
// cleanly on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/log.h"
#include "platform/services/services_daemon.h"

namespace {

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: rubble-services [options]\n"
               "  --port N   HTTP port on 127.0.0.1 (default %d); the relay takes UDP port N + 1\n"
               "  --help     this text\n",
               int(engine::services::kDefaultServicesPort));
}

}  // namespace

int main(int argc, char** argv) {
  long port = engine::services::kDefaultServicesPort;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    }
    if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      errno = 0;
      port = std::strtol(argv[++i], &end, 10);
      if (errno == 0 && *end == '\0' && port >= 1 && port <= 65534) continue;
      std::fprintf(stderr, "rubble-services: --port takes a number from 1 to 65534\n");
    } else {
      std::fprintf(stderr, "rubble-services: unknown option %s\n", a.c_str());
    }
    Usage(stderr);
    return 2;
  }

  // The signals are taken below by sigwait, on this thread only.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  engine::services::DaemonOptions options;
  options.port = uint16_t(port);
  engine::services::ServicesDaemon daemon(options);
  std::string error;
  if (!daemon.Start(&error)) {
    std::fprintf(stderr, "rubble-services: %s\n", error.c_str());
    return 1;
  }
  engine::Log::Info(engine::Str("rubble-services: HTTP on ", daemon.bindAddress(), ":", daemon.port(),
                                ", relay on UDP ", daemon.bindAddress(), ":", daemon.relayPort()));
  int signal = 0;
  sigwait(&stopSignals, &signal);
  engine::Log::Info(engine::Str("rubble-services: stopping (", signal == SIGINT ? "SIGINT" : "SIGTERM", ")"));
  daemon.Stop();
  return 0;
}
