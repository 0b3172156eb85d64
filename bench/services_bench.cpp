// The online services under load, all on loopback: lobby queries with 10,000
// lobbies, 200 clients polling, the daemon's memory, the relay's added
// latency and throughput, how long a vanished host or client takes to be
// noticed, a flood of malformed and bad-token requests, and what an expired
// token costs. Every loop is bounded in count and time.
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <httplib.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/core/log.h"
#include "platform/net/enet_transport.h"
#include "platform/net/relay_transport.h"
#include "platform/services/lobby_store.h"
#include "platform/services/relay_server.h"
#include "platform/services/services_daemon.h"

using namespace engine;
using namespace engine::services;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

struct Spread {
  double median = 0, p99 = 0;
};
// Takes a copy because it sorts. For 500 samples the median is element 250 and p99 element 495; no
// samples give zeros.
Spread Percentiles(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

// Heap bytes in use: what the process resident size would not show while freed memory is reused.
size_t HeapBytesInUse() {
  return mallinfo2().uordblks;
}

// Port 0 takes a free port, so runs do not collide. The clock can be replaced, which
// ExpiredTokenCost uses to move time forward. A daemon that fails to start ends the program, as
// nothing could be measured.
std::unique_ptr<ServicesDaemon> StartDaemon(LobbyStore::Clock clock = LobbyStore::SteadySeconds) {
  DaemonOptions o;
  o.port = 0;
  o.clock = std::move(clock);
  auto d = std::make_unique<ServicesDaemon>(o);
  if (!d->Start()) std::abort();
  return d;
}

std::unique_ptr<httplib::Client> Client(const ServicesDaemon& d, bool keepAlive) {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", d.port());
  // Without this, Nagle's algorithm could hold back small writes and show up as latency.
  c->set_tcp_nodelay(true);
  // With keepAlive off each request opens its own connection, and that cost is part of the
  // measured time.
  c->set_keep_alive(keepAlive);
  return c;
}

httplib::Headers Bearer(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

// A lobby with the fields a game would set, numbered by n. The code alone among the lobby's data
// is limited to members.
CreateLobbyOptions GameLobby(int n) {
  CreateLobbyOptions o;
  o.player.data["Nickname"] = {Str("Player", n), Visibility::Member};
  for (const char* key : {"owner", "map", "gamemode", "version", "platform", "inprogress"})
    o.data[key] = {Str(key, n), Visibility::Public};
  o.data["code"] = {"ABCDEF", Visibility::Member};
  return o;
}

// 10,000 live lobbies from 1,000 players; the first player's token.
std::string Fill(LobbyStore& store, std::vector<std::string>* ids = nullptr) {
  std::string token;
  for (int p = 0; p < 1000; ++p) {
    // Adding p to 100000 makes each credential distinct and all of them equally long.
    Session s = store.SignIn(Str("player-credential-of-benchmark-", 100000 + p)).value;
    if (p == 0) token = s.token;
    for (int l = 0; l < 10; ++l) {
      auto lobby = store.Create(s.playerId, Str("Room ", p, "-", l), 10, GameLobby(p));
      // The ids are gathered only for callers that poll single lobbies.
      if (ids) ids->push_back(lobby.value.id);
    }
  }
  return token;
}

void QueryWith10000Lobbies(benchmark::State& state) {
  for (auto _ : state) {
    // The set-up runs inside the iteration, so the benchmark's own time includes it; the counters
    // hold the figures that matter.
    auto daemon = StartDaemon();
    const std::string token = Fill(daemon->store());
    auto client = Client(*daemon, false);  // as the game asks: a connection per request
    std::vector<double> us;
    size_t results = 0;
    for (int i = 0; i < 500; ++i) {
      auto start = Clock::now();
      auto res = client->Get("/v1/lobbies", Bearer(token));
      us.push_back(Micros(Clock::now() - start));
      // A failed query still leaves its time in the samples, but it marks the whole run as an
      // error.
      if (!res || res->status != 200)
        state.SkipWithError("a query failed");
      else
        results = Json::parse(res->body)["results"].size();
    }
    // lobbies_listed is the length of the last good reply, not the number of lobbies in the store.
    Spread s = Percentiles(us);
    state.counters["median_us"] = s.median;
    state.counters["p99_us"] = s.p99;
    state.counters["lobbies_listed"] = double(results);
  }
}
BENCHMARK(QueryWith10000Lobbies)->Iterations(1)->Unit(benchmark::kMillisecond);

void DaemonMemoryFor10000Lobbies(benchmark::State& state) {
  for (auto _ : state) {
    auto daemon = StartDaemon();
    // Read once the daemon is running, so its own start-up memory is left out.
    const size_t before = HeapBytesInUse();
    Fill(daemon->store());
    const size_t after = HeapBytesInUse();
    state.counters["MiB"] = double(after - before) / (1 << 20);
    // The difference includes the 1,000 players' sessions, so each lobby's share carries a tenth
    // of a player.
    state.counters["bytes_per_lobby"] = double(after - before) / 10000.0;
  }
}
BENCHMARK(DaemonMemoryFor10000Lobbies)->Iterations(1)->Unit(benchmark::kMillisecond);

void TwoHundredClientsPollingGetEachSecond(benchmark::State& state) {
  for (auto _ : state) {
    auto daemon = StartDaemon();
    std::vector<std::string> ids;
    const std::string token = Fill(daemon->store(), &ids);
    // 200 clients with 5 requests each make 1,000 samples. The last client starts 995 ms in, so a
    // run on schedule ends near 5 seconds, at about 200 requests a second.
    constexpr int kClients = 200, kSeconds = 5;
    // Each thread appends only to its own list, so no lock is needed; the outer vector is sized
    // beforehand and must not grow while they run.
    std::vector<std::vector<double>> latencies(kClients);
    std::atomic<int> failures{0};
    const auto begin = Clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
      clients.emplace_back([&, c] {
        auto client = Client(*daemon, false);
        // Spread over the second, as independent players would be.
        auto next = begin + std::chrono::milliseconds(c * 1000 / kClients);
        for (int i = 0; i < kSeconds; ++i) {
          // If the previous request ran past this time, the wait returns at once and the next
          // request follows directly.
          std::this_thread::sleep_until(next);
          auto start = Clock::now();
          // Steps of 37 spread the clients over the store: client 3 asks for lobby 111 and client
          // 199 for lobby 7363, so no two share one.
          auto res = client->Get("/v1/lobbies/" + ids[size_t(c) * 37 % ids.size()], Bearer(token));
          latencies[size_t(c)].push_back(Micros(Clock::now() - start));
          if (!res || res->status != 200) ++failures;
          // Counted from the planned time and not from the reply, so slow answers do not lower the
          // intended rate.
          next += std::chrono::seconds(1);
        }
      });
    // The lists may be read only after every thread has ended.
    for (auto& t : clients) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    Spread s = Percentiles(all);
    state.counters["requests_per_s"] = double(all.size()) / elapsed;
    state.counters["median_us"] = s.median;
    state.counters["p99_us"] = s.p99;
    state.counters["failures"] = failures.load();
  }
}
BENCHMARK(TwoHundredClientsPollingGetEachSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the relay ----

struct Timestamped {
  int64_t sentNs;
};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Polls every transport until `done` holds or the time is up; hosts echo what they get.
void Pump(std::vector<net::Transport*> hosts, std::vector<net::Transport*> clients, double seconds,
          const std::function<bool()>& done, std::vector<double>* rttUs = nullptr) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  net::TransportEvent e;
  while (Clock::now() < end && !done()) {
    for (net::Transport* h : hosts) {
      while (h->Poll(e))
        if (e.type == net::TransportEvent::Type::Data) h->Send(e.connection, e.channel, e.data);
      // Flushed after the queue is drained, so the echoes go out in this pass.
      h->Flush();
    }
    for (net::Transport* c : clients) {
      while (c->Poll(e))
        if (e.type == net::TransportEvent::Type::Data && rttUs && e.data.size() == sizeof(Timestamped)) {
          Timestamped t;
          // Copied out because the received bytes need not be aligned for an int64_t.
          std::memcpy(&t, e.data.data(), sizeof t);
          rttUs->push_back(double(NowNs() - t.sentNs) / 1000.0);
        }
      c->Flush();
    }
    // Keeps the loop from taking a whole core. The pause adds to the round trips, but to direct
    // and relayed ones alike.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

// Clients send 60 packets a second each for `seconds`, unreliably, as poses are sent.
void Stream(std::vector<net::Transport*> hosts, std::vector<net::Transport*> clients, double seconds,
            std::vector<double>& rttUs) {
  const auto begin = Clock::now();
  std::vector<Clock::time_point> next(clients.size(), begin);
  // Staggers the first sends over one interval: with 20 clients, the second starts 833
  // microseconds after the first.
  for (size_t i = 0; i < clients.size(); ++i) next[i] += std::chrono::microseconds(16667 * i / clients.size());
  Pump(
      hosts, clients, seconds,
      [&] {
        // Pump asks this before each pass, so it serves as the sending step as well as the stop
        // test; returning false keeps Pump going until the time is up.
        auto now = Clock::now();
        for (size_t i = 0; i < clients.size(); ++i)
          if (now >= next[i]) {
            Timestamped t{NowNs()};
            clients[i]->Send(net::kHostConnection, net::Channel::Unreliable,
                             std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&t), sizeof t));
            // Advances from the planned time, so a late pass is made up by sending one packet a
            // pass until the client is back on schedule.
            next[i] += std::chrono::microseconds(16667);
          }
        return false;
      },
      &rttUs);
}

// Owns the transports of one room. Pump and Stream take raw pointers to them, so the room must
// outlive those calls.
struct RelayRoom {
  std::unique_ptr<net::RelayTransport> host;
  std::vector<std::unique_ptr<net::RelayTransport>> clients;
};

// Signs in a host, allocates a room and gets its join code, then joins each client by that code.
// The host is started here but the clients are not: callers pump until the host is bound and then
// start them.
RelayRoom OpenRoom(LobbyStore& store, int clients, int tag) {
  RelayRoom room;
  // Each room in a store needs its own tag, or two rooms would sign in with the same credentials.
  Session h = store.SignIn(Str("relay-benchmark-host-credential-", 100000 + tag)).value;
  Allocation a = store.CreateAllocation(h.playerId, std::max(clients, 1)).value;
  std::string code = store.JoinCode(h.playerId, a.allocationId).value;
  room.host = std::make_unique<net::RelayTransport>(
      net::RelayServerData{a.address, a.port, a.allocationIdBytes, a.key, a.connectionData, {}, false});
  room.host->StartHost(clients);
  for (int c = 0; c < clients; ++c) {
    // Each tag has 100 numbers for its joiners: tag 2, client 5 gives 100205. More than 100
    // clients would run into the next tag's.
    Session j = store.SignIn(Str("relay-benchmark-joiner-credential-", 100000 + tag * 100 + c)).value;
    JoinAllocation ja = store.JoinAllocationByCode(j.playerId, code).value;
    room.clients.push_back(std::make_unique<net::RelayTransport>(net::RelayServerData{
        ja.address, ja.port, ja.allocationIdBytes, ja.key, ja.connectionData, ja.hostConnectionData, false}));
  }
  return room;
}

void RelayLatencyAndThroughput(benchmark::State& state) {
  const int rooms = int(state.range(0)), perRoom = int(state.range(1));
  for (auto _ : state) {
    // Direct UDP first: the same loop, no relay.
    std::vector<double> direct;
    {
      net::EnetTransport::Config hc;
      hc.bindAddress = "127.0.0.1";
      hc.port = 0;
      net::EnetTransport host(hc);
      host.StartHost(4);
      net::EnetTransport client(net::EnetTransport::Config{"127.0.0.1", host.boundPort(), ""});
      client.StartClient();
      bool linked = false;
      net::TransportEvent e;
      for (int i = 0; i < 2000 && !linked; ++i) {
        // Each pass gives the host 1 ms of polling and then drains the client, until the link is
        // up or 2000 passes are done.
        Pump({&host}, {}, 0.001, [] { return false; });
        while (client.Poll(e)) linked |= e.type == net::TransportEvent::Type::Connected;
      }
      Stream({&host}, {&client}, 2.0, direct);
    }

    LobbyStore store;
    // The relay is built on the store, so the store is declared first and destroyed after it.
    RelayServer relay(store);
    relay.Start({});
    // Must come before OpenRoom, because each allocation hands out the relay's address and port.
    store.SetRelayServer("127.0.0.1", relay.port());
    std::vector<RelayRoom> open;
    std::vector<net::Transport*> hosts, clients;
    for (int r = 0; r < rooms; ++r) {
      open.push_back(OpenRoom(store, perRoom, r));
      // The pointer stays good when the vector grows, since moving a room does not move the
      // transport it owns.
      hosts.push_back(open.back().host.get());
    }
    // Ends when every host is bound or after 3 seconds, whichever comes first.
    Pump(hosts, {}, 3.0, [&] {
      for (auto& room : open)
        if (!room.host->bound()) return false;
      return true;
    });
    // Clients start only after the wait for the hosts they will connect to.
    for (auto& room : open)
      for (auto& c : room.clients) {
        c->StartClient();
        clients.push_back(c.get());
      }
    Pump(hosts, clients, 5.0, [&] {
      for (auto& room : open)
        for (auto& c : room.clients)
          if (!c->bound()) return false;
      return true;
    });
    std::vector<double> relayed;
    // Read after binding, so that packets forwarded earlier are not counted in the rate.
    const uint64_t before = relay.stats().forwarded;
    const auto begin = Clock::now();
    Stream(hosts, clients, 3.0, relayed);
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    Spread d = Percentiles(direct), r = Percentiles(relayed);
    state.counters["direct_rtt_median_us"] = d.median;
    state.counters["relay_rtt_median_us"] = r.median;
    state.counters["relay_rtt_p99_us"] = r.p99;
    // Both medians come from the same polling loop, so its own delay largely cancels out and the
    // relay's part remains.
    state.counters["added_latency_us"] = r.median - d.median;
    state.counters["relayed_packets_per_s"] = double(relay.stats().forwarded - before) / elapsed;
    // Echoes received over packets due at 60 a second: 20 clients for 3 seconds should get 3,600.
    // Echoes still on their way at the end count as missing.
    state.counters["delivered_share"] = double(relayed.size()) / (elapsed * 60.0 * double(clients.size()));
    for (auto& room : open) {
      for (auto& c : room.clients) c->Shutdown();
      room.host->Shutdown();
    }
  }
}
// One room of 20 clients, then 50 rooms of one client each, so the second run has more clients and
// far more rooms.
BENCHMARK(RelayLatencyAndThroughput)->Args({1, 20})->Args({50, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

void VanishedHostAndClient(benchmark::State& state) {
  for (auto _ : state) {
    // A host that stops without a word: its lobby leaves the queries when its heartbeat runs out.
    auto daemon = StartDaemon();
    LobbyStore& store = daemon->store();
    Session host = store.SignIn(std::string(40, 'h')).value;
    Session viewer = store.SignIn(std::string(40, 'v')).value;
    Lobby lobby = store.Create(host.playerId, "Room", 4, GameLobby(0)).value;
    // The only heartbeat the host sends; the time is counted from just after it.
    store.Heartbeat(host.playerId, lobby.id);
    const auto killed = Clock::now();
    auto client = Client(*daemon, false);
    // Stays at -1 if the lobby is still listed after 45 seconds, so a missed expiry cannot look
    // like a fast one.
    double gone = -1;
    while (Clock::now() - killed < std::chrono::seconds(45)) {
      auto res = client->Get("/v1/lobbies", Bearer(viewer.token));
      // The store holds only this lobby, so an empty list means it has gone. A failed request
      // proves nothing and is tried again.
      if (res && res->status == 200 && Json::parse(res->body)["results"].empty()) {
        gone = std::chrono::duration<double>(Clock::now() - killed).count();
        break;
      }
      // The query interval sets the precision: the figure can be about 100 ms late.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    state.counters["lobby_gone_s"] = gone;

    // A joiner whose process dies: the relay tells its host once ENet gives up on it.
    RelayRoom room = OpenRoom(store, 1, 7);
    // The joiner is started only after this wait, and dropped only after the next one, so that the
    // host has a client to lose.
    Pump({room.host.get()}, {}, 3.0, [&] { return room.host->bound(); });
    room.clients[0]->StartClient();
    Pump({room.host.get()}, {room.clients[0].get()}, 3.0, [&] { return room.clients[0]->bound(); });
    // Dropping the client's ENet host sends nothing: as a killed process would.
    room.clients[0].reset();
    const auto vanished = Clock::now();
    double reported = -1;
    net::TransportEvent e;
    // The host must go on being polled to receive the news. As with the lobby, -1 means nothing
    // was reported in time.
    while (Clock::now() - vanished < std::chrono::seconds(40) && reported < 0) {
      while (room.host->Poll(e))
        if (e.type == net::TransportEvent::Type::Disconnected)
          reported = std::chrono::duration<double>(Clock::now() - vanished).count();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    state.counters["client_gone_s"] = reported;
  }
}
BENCHMARK(VanishedHostAndClient)->Iterations(1)->Unit(benchmark::kMillisecond);

void MalformedAndBadTokenFlood(benchmark::State& state) {
  for (auto _ : state) {
    auto daemon = StartDaemon();
    const std::string token = Fill(daemon->store());
    auto good = Client(*daemon, false);
    // Times well-formed requests, with a 2 ms pause after each so they stay a light load. It uses
    // one shared client, so only one thread may call it at a time.
    auto measure = [&](int count, std::vector<double>& out) {
      for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        auto res = good->Get("/v1/lobbies/joined", Bearer(token));
        out.push_back(Micros(Clock::now() - start));
        if (!res || res->status != 200) state.SkipWithError("a good request failed");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    };
    std::vector<double> before, during;
    // The baseline is taken on an idle daemon before the other threads start.
    measure(200, before);

    // Four threads of 25,000 make 100,000 requests.
    constexpr int kAttackers = 4, kEach = 25000;
    std::atomic<int> accepted{0}, sent{0};
    std::atomic<bool> flooding{true};
    std::vector<std::thread> attackers;
    const auto begin = Clock::now();
    for (int a = 0; a < kAttackers; ++a)
      attackers.emplace_back([&, a] {
        // Connections are kept open, so the threads spend their time on requests and not on
        // connecting.
        auto c = Client(*daemon, true);
        for (int i = 0; i < kEach; ++i) {
          httplib::Result res = [&] {
            // Adding the thread's number makes the threads start on different cases. In turn they
            // send cut-off JSON, a lobby for 1,000 players, a made-up token and no token at all.
            switch ((i + a) % 4) {
              case 0:
                return c->Post("/v1/lobbies", Bearer(token), "{\"name\":", "application/json");
              case 1:
                return c->Post("/v1/lobbies", Bearer(token), R"({"name":"R","maxPlayers":1000})", "application/json");
              case 2:
                return c->Get("/v1/lobbies", Bearer(std::string(64, 'f')));
              default:
                return c->Get("/v1/lobbies");
            }
          }();
          ++sent;
          // A request with no reply counts as sent but not as accepted.
          if (res && res->status < 400) ++accepted;
        }
      });
    // Samples one request at a time so it can stop soon after the flood does, with at most 5,000
    // samples.
    std::thread goodDuring([&] {
      while (flooding && during.size() < 5000) measure(1, during);
    });
    for (auto& t : attackers) t.join();
    // Taken before the sampling thread is joined, so its last request does not lower the rate.
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    flooding = false;
    // during belongs to that thread until this join; only then may it be read.
    goodDuring.join();
    Spread b = Percentiles(before), d = Percentiles(during);
    state.counters["bad_requests"] = sent.load();
    state.counters["bad_accepted"] = accepted.load();
    state.counters["bad_per_s"] = double(sent.load()) / elapsed;
    state.counters["good_before_median_us"] = b.median;
    state.counters["good_before_p99_us"] = b.p99;
    state.counters["good_during_median_us"] = d.median;
    state.counters["good_during_p99_us"] = d.p99;
  }
}
BENCHMARK(MalformedAndBadTokenFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

void ExpiredTokenCost(benchmark::State& state) {
  for (auto _ : state) {
    // Shared with the clock that the daemon keeps, and atomic because the daemon may read it from
    // other threads while the benchmark changes it.
    auto offset = std::make_shared<std::atomic<double>>(0.0);
    auto daemon = StartDaemon([offset] { return LobbyStore::SteadySeconds() + offset->load(); });
    LobbyStore& store = daemon->store();
    // Issued before the clock jumps one second past the token lifetime, so it expires without any
    // waiting.
    const std::string expired = store.SignIn(std::string(40, 'e')).value.token;
    *offset = store.limits().tokenLifetime + 1;
    // Issued after the jump, so its lifetime starts from the shifted time.
    const std::string valid = store.SignIn(std::string(40, 'g')).value.token;
    // One kept connection serves both runs, so their difference is not hidden by the cost of
    // connecting.
    auto client = Client(*daemon, true);
    // Times 2,000 identical requests and checks each status, so a token treated the wrong way
    // fails the run instead of giving a false figure.
    auto time = [&](const std::string& token, int status) {
      std::vector<double> us;
      for (int i = 0; i < 2000; ++i) {
        auto start = Clock::now();
        auto res = client->Get("/v1/lobbies/joined", Bearer(token));
        us.push_back(Micros(Clock::now() - start));
        if (!res || res->status != status) state.SkipWithError("an unexpected answer");
      }
      return Percentiles(us);
    };
    Spread e = time(expired, 401), v = time(valid, 200);
    state.counters["expired_median_us"] = e.median;
    state.counters["valid_median_us"] = v.median;
    state.counters["expired_p99_us"] = e.p99;
  }
}
BENCHMARK(ExpiredTokenCost)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
