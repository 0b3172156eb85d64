#pragma once
// RelayServer: forwards packets between an allocation's host and its
// joiners over ENet. Each peer binds first with the connection data the
// services issued to it (LobbyStore::BindRelay checks it); a joiner's frames
// go to its host, the host's to the joiner it names. Runs on a thread of its own.
#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct _ENetHost;
struct _ENetPeer;

namespace engine::services {

class LobbyStore;

class RelayServer {
 public:
  struct Config {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 0;       // 0: a free one
    size_t maxPeers = 4000;  // ENet allows 4095
    // Real seconds a peer has to bind, and a joiner to see its host bind.
    double bindTimeout = 5.0;
    double hostWaitTimeout = 10.0;
    // ENet's time-outs for a peer that stops answering, in milliseconds.
    uint32_t timeoutMinimumMs = 3000;
    uint32_t timeoutMaximumMs = 6000;
  };
  struct Stats {
    uint64_t forwarded = 0;
    uint64_t refusedBinds = 0;
    uint64_t droppedFrames = 0;
  };

  explicit RelayServer(LobbyStore& store) : store_(store) {}
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  bool Start(Config config, std::string* error = nullptr);
  void Stop();
  uint16_t port() const { return port_; }
  Stats stats() const;

 private:
  struct Link {
    uint32_t id = 0;
    _ENetPeer* peer = nullptr;
    double linkedAt = 0;
    bool bound = false;
    bool host = false;
    bool acknowledged = false;  // a joiner is told once its host is there
    std::string allocationId;
    std::string playerId;
  };
  struct Room {
    uint32_t host = 0;
    std::set<uint32_t> joiners;
  };

  void Run();
  void OnConnect(_ENetPeer* peer, double now);
  void OnReceive(Link& link, uint8_t channel, const uint8_t* data, size_t size);
  void OnDisconnect(uint32_t id);
  void Bind(Link& link, const uint8_t* data, size_t size);
  void Acknowledge(Link& joiner, Link& host);
  void Refuse(Link& link, const std::string& reason);
  void SendTo(Link& link, uint8_t channel, const std::vector<uint8_t>& frame);
  Link* Find(uint32_t id);
  void Expire(double now);

  LobbyStore& store_;
  Config config_;
  _ENetHost* host_ = nullptr;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  uint32_t nextId_ = 1;
  std::unordered_map<uint32_t, Link> links_;
  std::map<std::string, Room> rooms_;
  std::atomic<uint64_t> forwarded_{0}, refusedBinds_{0}, droppedFrames_{0};
};

}  // namespace engine::services
