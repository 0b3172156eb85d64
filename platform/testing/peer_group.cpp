/*
 * Gives each peer a worker thread with its own task queue; the calling thread posts one task at a
 * time and waits for it, so peers take turns. Each runtime is created, stepped and destroyed
 * through its queue, and so stays on one thread for its whole life.
 */
#include "platform/testing/peer_group.h"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "platform/core/log.h"
#include "platform/scene/runtime.h"

namespace engine::testing {
namespace fs = std::filesystem;

struct PeerGroup::Peer {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::packaged_task<void()>> tasks;
  bool stop = false;
  std::unique_ptr<Runtime> runtime;
  fs::path dataDir;

  void Loop() {
    for (;;) {
      std::packaged_task<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return stop || !tasks.empty(); });
        // Returning only on an empty queue lets tasks queued before `stop` still run.
        if (tasks.empty()) return;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      // Runs with the mutex released. An exception goes into the task's future instead of ending
      // the thread.
      task();
    }
  }

  // Must not be called from the peer's own thread, which would then wait for a task only it can
  // run.
  void Run(const std::function<void()>& fn) {
    std::packaged_task<void()> task(fn);
    auto done = task.get_future();
    {
      std::lock_guard<std::mutex> lock(mutex);
      tasks.push_back(std::move(task));
    }
    cv.notify_one();
    done.get();
  }
};

PeerGroup::PeerGroup(int peers, Setup setup, PeerGroupOptions options) {
  char pattern[] = "/tmp/rubble-peers-XXXXXX";
  const char* made = mkdtemp(pattern);
  root_ = made ? fs::path(made) : fs::temp_directory_path() / "rubble-peers";
  for (int i = 0; i < peers; ++i) {
    auto p = std::make_unique<Peer>();
    p->dataDir = root_ / ("peer" + std::to_string(i));
    fs::create_directories(p->dataDir);
    p->thread = std::thread([raw = p.get()] { raw->Loop(); });
    RuntimeOptions ro;
    ro.headless = options.headless;
    ro.fixedFrameTime = options.frameTime;
    // Seeds differ between peers but repeat between runs: peer 0 gets 1, peer 2 gets 3.
    ro.seed = uint32_t(i + 1);
    ro.dataDir = p->dataDir;
    ro.peerLabel = size_t(i) < options.labels.size() ? options.labels[size_t(i)]
                                                     : (i == 0 ? std::string("host") : "client " + std::to_string(i));
    Peer* raw = p.get();
    peers_.push_back(std::move(p));
    // Waiting here keeps `setup`, captured by reference, valid, and finishes this peer before the
    // next one is made.
    raw->Run([raw, ro, i, &setup] {
      raw->runtime = std::make_unique<Runtime>(ro);
      if (setup) setup(i);
    });
  }
}

PeerGroup::~PeerGroup() {
  // Peers shut down in reverse order (clients before the host).
  for (auto it = peers_.rbegin(); it != peers_.rend(); ++it) {
    Peer* p = it->get();
    // The runtime goes on its own thread, so this must come before the loop is told to stop.
    p->Run([p] { p->runtime.reset(); });
    {
      std::lock_guard<std::mutex> lock(p->mutex);
      p->stop = true;
    }
    p->cv.notify_one();
    p->thread.join();
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void PeerGroup::Step(int frames) {
  for (int f = 0; f < frames; ++f)
    for (auto& p : peers_) {
      Peer* raw = p.get();
      raw->Run([raw] { raw->runtime->Frame(); });
    }
}

bool PeerGroup::StepUntil(int peer, const std::function<bool()>& predicate, int maxFrames) {
  for (int f = 0; f < maxFrames; ++f) {
    bool ok = false;
    Run(peer, [&] { ok = predicate(); });
    if (ok) return true;
    Step(1);
  }
  // The predicate is tested before each step and once after the last, so a `maxFrames` of 0 still
  // tests once.
  bool ok = false;
  Run(peer, [&] { ok = predicate(); });
  return ok;
}

void PeerGroup::Run(int peer, const std::function<void()>& fn) {
  peers_.at(size_t(peer))->Run(fn);
}

const fs::path& PeerGroup::dataDir(int peer) const {
  return peers_.at(size_t(peer))->dataDir;
}
Runtime& PeerGroup::runtime(int peer) {
  return *peers_.at(size_t(peer))->runtime;
}

}  // namespace engine::testing
