// Two games as two processes on one machine and one data folder: this test
// launches its own executable twice, as a host and as a joiner. The host
// finds no services on the port and starts them in-process; the joiner finds
// and uses them, lists the lobby, joins it through the relay, and both end
// with two records in the player list.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "content/content.h"
#include "netgame/networking.h"
#include "netgame/relay_manager.h"
#include "platform/core/log.h"
#include "platform/scene/runtime.h"
#include "platform/services/http_services.h"
#include "platform/services/online_services.h"
#include "shell/main_menu.h"

extern char** environ;

using namespace engine;
using namespace engine::services;

namespace {
namespace fs = std::filesystem;

constexpr const char* kRole = "RUBBLE_TWO_PROCESS_ROLE";
constexpr const char* kPort = "RUBBLE_TWO_PROCESS_PORT";
constexpr const char* kDir = "RUBBLE_TWO_PROCESS_DIR";

// Frames with a short pause (the services answer in real time); false when `done` never held.
bool RunUntil(Runtime& runtime, const std::function<bool()>& done, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    runtime.Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

int PlayerCount() {
  return Networking::instance ? Networking::instance->PlayersN.Count() : 0;
}

// One game: returns what the parent checks (0 when it held two records).
int RunGame(const std::string& role, uint16_t port, const fs::path& dir) {
  RuntimeOptions ro;
  ro.dataDir = dir / "data";
  ro.fixedFrameTime = 1.f / 60.f;
  Runtime runtime(ro);
  DiscoveryOptions discovery;
  discovery.probePort = port;
  OnlineServices::Install(std::make_unique<HttpServices>(discovery));
  content::Install();
  runtime.LoadSceneNow(0);
  const bool host = role == "host";
  MainMenu::PlayerName() = host ? "Host" : "Joiner";
  if (!RunUntil(
          runtime, [] { return OnlineServices::Get().IsSignedIn(); }, 20))
    return 10;
  std::printf("%s signed in as %s\n", role.c_str(), OnlineServices::Get().PlayerId().c_str());
  Networking::SetRunningSingleplayer(false);
  if (host) {
    Task<bool> created = RelayManager::instance->CreateLobby("Two", "Host", "Big House", "Demolition", false);
    if (!RunUntil(
            runtime, [&] { return created.done(); }, 20) ||
        !created.ok() || !created.value())
      return 11;
    if (!Networking::StartServer()) return 12;
    std::ofstream(dir / "ready") << "ready\n";
  } else {
    std::vector<Lobby> found;
    for (int attempt = 0; attempt < 100 && found.empty(); ++attempt) {
      Task<std::vector<Lobby>> query = OnlineServices::Get().QueryLobbies();
      if (!RunUntil(
              runtime, [&] { return query.done(); }, 10))
        return 13;
      if (query.ok()) found = query.value();
    }
    if (found.size() != 1) return 14;
    Task<std::pair<bool, std::string>> joined = RelayManager::instance->JoinLobby(found[0].id, false);
    if (!RunUntil(
            runtime, [&] { return joined.done(); }, 20) ||
        !joined.value().first)
      return 15;
  }
  if (!RunUntil(
          runtime, [] { return PlayerCount() == 2; }, 30))
    return 16;
  std::printf("%s holds %d records\n", role.c_str(), PlayerCount());
  // The joiner leaves first; the host waits for that, so neither loses the other early.
  if (host) {
    RunUntil(
        runtime, [] { return PlayerCount() == 1; }, 20);
  } else {
    RunUntil(
        runtime, [] { return false; }, 0.5);
  }
  return 0;
}

pid_t Launch(const std::string& role, uint16_t port, const fs::path& dir) {
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(Str(kRole, "=", role));
  env.push_back(Str(kPort, "=", port));
  env.push_back(Str(kDir, "=", dir.string()));
  env.push_back("RUBBLE_LOG_QUIET=1");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=TwoProcesses.DISABLED_OneGame";
  std::string also = "--gtest_also_run_disabled_tests";
  char* argv[] = {const_cast<char*>(exe.c_str()), filter.data(), also.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

// The exit code, or -1 when it had to be killed after the time.
int WaitFor(pid_t pid, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// A TCP port free now whose next UDP port is free as well (the relay's).
uint16_t FreePortPair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(tcp, reinterpret_cast<sockaddr*>(&a), &len);
    uint16_t port = ntohs(a.sin_port);
    int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in b = a;
    b.sin_port = htons(uint16_t(port + 1));
    bool ok = port < 65000 && ::bind(udp, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0;
    ::close(udp);
    ::close(tcp);
    if (ok) return port;
  }
  return 0;
}
}  // namespace

// Run only as a child of the test below.
TEST(TwoProcesses, DISABLED_OneGame) {
  const char* role = std::getenv(kRole);
  const char* port = std::getenv(kPort);
  const char* dir = std::getenv(kDir);
  ASSERT_TRUE(role && port && dir);
  int result = RunGame(role, uint16_t(std::atoi(port)), dir);
  std::fflush(stdout);
  // The code tells the parent where a failing game stopped.
  std::_Exit(result);
}

TEST(TwoProcesses, AHostAndAJoinerOnOneMachineMeetThroughServicesTheFirstStarted) {
  const uint16_t port = FreePortPair();
  const fs::path dir = fs::temp_directory_path() / Str("rubble-two-", ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir / "data");
  pid_t host = Launch("host", port, dir);
  ASSERT_GT(host, 0);
  bool ready = false;
  for (int i = 0; i < 1500 && !ready; ++i) {
    ready = fs::exists(dir / "ready");
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_t joiner = ready ? Launch("joiner", port, dir) : -1;
  const int joinerResult = joiner > 0 ? WaitFor(joiner, 90) : -2;
  const int hostResult = WaitFor(host, 30);
  EXPECT_TRUE(ready) << "the host never made its lobby";
  EXPECT_EQ(joinerResult, 0);
  EXPECT_EQ(hostResult, 0);
  // Two players on one data folder: two credential slots.
  EXPECT_TRUE(fs::exists(dir / "data/services/credential-0"));
  EXPECT_TRUE(fs::exists(dir / "data/services/credential-1"));
  std::error_code ec;
  fs::remove_all(dir, ec);
}
