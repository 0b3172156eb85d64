#pragma once
// The two implementations of the online services behind one face, so one
// suite holds both to the same contract: the in-process fake on a shared
// store, and the HTTP client against a daemon on loopback (a free port). Both
// stores run on a clock the tests move.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/scene/runtime.h"
#include "platform/services/http_services.h"
#include "platform/services/lobby_store.h"
#include "platform/services/services_daemon.h"
#include "platform/testing/fake_services.h"

namespace servicestest {

using namespace engine;
using namespace engine::services;

// A clock the tests move forward; starts at real time.
struct TestClock {
  std::shared_ptr<std::atomic<double>> offset = std::make_shared<std::atomic<double>>(0.0);
  LobbyStore::Clock Function() const {
    return [o = offset] { return LobbyStore::SteadySeconds() + o->load(); };
  }
  void Advance(double seconds) { *offset = offset->load() + seconds; }
};

class Backend {
 public:
  virtual ~Backend() = default;
  // A new player's services, not signed in.
  virtual std::unique_ptr<Services> NewPlayer() = 0;
  // Its next requests carry this token.
  virtual void UseToken(Services& services, const std::string& token) = 0;
  virtual LobbyStore& store() = 0;
  TestClock clock;
};

class FakeBackend final : public Backend {
 public:
  FakeBackend() : store_(std::make_shared<LobbyStore>(clock.Function())) {}
  std::unique_ptr<Services> NewPlayer() override { return std::make_unique<engine::testing::FakeServices>(store_); }
  void UseToken(Services& s, const std::string& token) override {
    static_cast<engine::testing::FakeServices&>(s).UseToken(token);
  }
  LobbyStore& store() override { return *store_; }

 private:
  std::shared_ptr<LobbyStore> store_;
};

class DaemonBackend final : public Backend {
 public:
  DaemonBackend() {
    DaemonOptions o;
    o.port = 0;
    o.clock = clock.Function();
    daemon_ = std::make_unique<ServicesDaemon>(o);
    std::string error;
    EXPECT_TRUE(daemon_->Start(&error)) << error;
  }
  std::unique_ptr<Services> NewPlayer() override {
    DiscoveryOptions d;
    d.address = Str("127.0.0.1:", daemon_->port());
    return std::make_unique<HttpServices>(d);
  }
  void UseToken(Services& s, const std::string& token) override {
    static_cast<HttpServices&>(s).UseTokenForTesting(token);
  }
  LobbyStore& store() override { return daemon_->store(); }
  ServicesDaemon& daemon() { return *daemon_; }

 private:
  std::unique_ptr<ServicesDaemon> daemon_;
};

// One peer's runtime with a data folder of its own; replies come in its frames.
class ServicesPeer {
 public:
  ServicesPeer() {
    dir_ =
        std::filesystem::temp_directory_path() / Str("rubble-services-", ::getpid(), "-", counter_++, "-",
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    RuntimeOptions o;
    o.dataDir = dir_;
    runtime_ = std::make_unique<Runtime>(o);
  }
  ~ServicesPeer() {
    runtime_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& dataDir() const { return dir_; }
  Runtime& runtime() { return *runtime_; }

  // Frames until the task is done; the bound only ends a broken run.
  template <class T>
  Task<T> Await(Task<T> task) {
    for (int i = 0; i < 5000 && !task.done(); ++i) {
      runtime_->Frame();
      if (!task.done()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(task.done()) << "a service call never completed";
    return task;
  }

 private:
  static inline std::atomic<int> counter_{0};
  std::filesystem::path dir_;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace servicestest
