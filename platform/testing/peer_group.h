#pragma once
// PeerGroup: several peers (a host and clients) in one process, each on its
// own thread with its own runtime and data folder, stepped in lockstep with a
// fixed frame time: one frame of peer 0, then one of peer 1, never two at once.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Runtime;
}

namespace engine::testing {

struct PeerGroupOptions {
  float frameTime = 1.f / 60.f;
  bool headless = true;
  // Labels for the log; default "host", "client 1", ...
  std::vector<std::string> labels;
};

class PeerGroup {
 public:
  // `setup` runs on each peer's thread after its runtime exists (register
  // content, load a scene, start networking).
  using Setup = std::function<void(int peer)>;
  PeerGroup(int peers, Setup setup = {}, PeerGroupOptions options = {});
  ~PeerGroup();
  PeerGroup(const PeerGroup&) = delete;
  PeerGroup& operator=(const PeerGroup&) = delete;

  int size() const { return int(peers_.size()); }
  // Runs `frames` frames on every peer in lockstep.
  void Step(int frames = 1);
  // Steps until `predicate` (run on `peer`) holds, at most `maxFrames` frames. Returns whether it held.
  bool StepUntil(int peer, const std::function<bool()>& predicate, int maxFrames = 600);
  // Runs `fn` on the peer's thread and waits for it; exceptions come back here.
  void Run(int peer, const std::function<void()>& fn);
  template <class F>
  auto Call(int peer, F&& fn) -> decltype(fn()) {
    using R = decltype(fn());
    if constexpr (std::is_void_v<R>) {
      Run(peer, fn);
    } else {
      R result{};
      Run(peer, [&] { result = fn(); });
      return result;
    }
  }
  const std::filesystem::path& dataDir(int peer) const;
  Runtime& runtime(int peer);

 private:
  struct Peer;
  std::vector<std::unique_ptr<Peer>> peers_;
  std::filesystem::path root_;
};

}  // namespace engine::testing
