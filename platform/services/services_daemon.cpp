/*
 * Serves the lobby store over HTTP and runs the relay beside it. A request passes from a route
 * handler through Caller and Body, which turn the token into a player id and the text into JSON,
 * then into one store call whose Outcome becomes the reply. Helpers that fail have already written
 * the response, so a handler just returns. Handlers run on the HTTP server's pool threads and
 * share one store with each other and with the relay. Start binds both ports before it launches
 * the listening thread, and Stop ends HTTP before the relay.
 */
#include "platform/services/services_daemon.h"

#include <httplib.h>

#include <thread>

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/services/service_json.h"

namespace engine::services {
namespace {
using httplib::Request;
using httplib::Response;
using json::Json;

// The body is serialised in full here, so the Json passed in need not outlive the call.
void Reply(Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void Refuse(Response& res, int status, const std::string& message) {
  Reply(res, status, Json{{"message", message}});
}

// True means the refusal, with the store's own status and message, is already in the response and
// the handler must return without touching o.value.
template <class T>
bool Failed(Response& res, const Outcome<T>& o) {
  if (o.ok()) return false;
  Refuse(res, o.status, o.message);
  return true;
}

// Success with nothing to say: 204 carries no body.
void Done(Response& res) {
  res.status = 204;
}
}  // namespace

// Member order matters: store is built from options and relay keeps a reference to store, so both
// must come after what they use. Destruction runs the other way, which takes the relay down before
// the store.
struct ServicesDaemon::Impl {
  DaemonOptions options;
  LobbyStore store;
  RelayServer relay{store};
  httplib::Server server;
  std::thread thread;
  uint16_t port = 0;

  // Reads the clock and limits from the options member, since the parameter o has been moved from
  // by then.
  explicit Impl(DaemonOptions o) : options(std::move(o)), store(options.clock, options.limits) {}

  // The caller's player id, or a 401 already in the response.
  std::optional<std::string> Caller(const Request& req, Response& res) {
    const std::string header = req.get_header_value("Authorization");
    // 7 is the length of "Bearer " with its space. A missing header or another scheme gives an
    // empty token, and the store makes the decision on that as on any other.
    const std::string token = StartsWith(header, "Bearer ") ? header.substr(7) : std::string();
    Outcome<std::string> who = store.Authenticate(token);
    if (Failed(res, who)) return std::nullopt;
    return who.value;
  }

  std::optional<Json> Body(const Request& req, Response& res) {
    std::optional<Json> j = json::Parse(req.body);
    // Arrays and bare values are refused along with malformed text, so handlers can call find and
    // compare with end without checking the type again.
    if (!j || !j->is_object()) {
      Refuse(res, 400, "Malformed body");
      return std::nullopt;
    }
    return j;
  }

  // A player record from an optional "player" field (its id is always the caller's).
  bool PlayerFrom(const Json& body, const std::string& caller, LobbyPlayer& player, Response& res) {
    if (auto p = body.find("player"); p != body.end() && !json::FromJson(*p, player)) {
      Refuse(res, 400, "Malformed player");
      return false;
    }
    // Set after parsing, so an id sent in the body is overwritten and a client cannot act as
    // another player.
    player.id = caller;
    return true;
  }

  void Routes() {
    // Needs no token: Probe calls this before any sign-in and compares both values to tell this
    // daemon from another program.
    server.Get("/v1/health", [](const Request&, Response& res) {
      Reply(res, 200, Json{{"program", json::kProgram}, {"protocol", json::kProtocolVersion}});
    });

    // Does not go through Caller, since this is the call that hands out the token the other routes
    // ask for.
    server.Post("/v1/auth/anonymous", [this](const Request& req, Response& res) {
      auto body = Body(req, res);
      if (!body) return;
      auto credential = body->find("credential");
      if (credential == body->end() || !credential->is_string()) return Refuse(res, 400, "Malformed body");
      Outcome<Session> s = store.SignIn(credential->get<std::string>());
      if (Failed(res, s)) return;
      Reply(res, 200,
            Json{{"playerId", s.value.playerId}, {"idToken", s.value.token}, {"expiresIn", s.value.expiresIn}});
    });

    server.Post("/v1/lobbies", [this](const Request& req, Response& res) {
      auto caller = Caller(req, res);
      if (!caller) return;
      auto body = Body(req, res);
      if (!body) return;
      std::string name;
      int maxPlayers = 0;
      CreateLobbyOptions options;
      auto n = body->find("name");
      auto m = body->find("maxPlayers");
      if (n == body->end() || !n->is_string() || m == body->end() || !m->is_number_integer())
        return Refuse(res, 400, "Malformed body");
      name = n->get<std::string>();
      int64_t max = m->get<int64_t>();
      // Values outside the range become 0 and are left to the store to judge. Testing in 64 bits
      // matters: 4294967300 narrowed straight to int would pass as 4.
      maxPlayers = max < 0 || max > 1'000'000 ? 0 : int(max);
      if (auto p = body->find("isPrivate"); p != body->end()) {
        if (!p->is_boolean()) return Refuse(res, 400, "Malformed body");
        options.isPrivate = p->get<bool>();
      }
      // A missing data field is fine and leaves the map empty; one that is present must parse
      // completely, or nothing is created.
      if (auto d = body->find("data"); d != body->end() && !json::FromJson(*d, options.data))
        return Refuse(res, 400, "Malformed data");
      if (!PlayerFrom(*body, *caller, options.player, res)) return;
      Outcome<Lobby> l = store.Create(*caller, name, maxPlayers, options);
      if (Failed(res, l)) return;
      Reply(res, 201, json::ToJson(l.value));
    });

    server.Get("/v1/lobbies", [this](const Request& req, Response& res) {
      auto caller = Caller(req, res);
      if (!caller) return;
      Outcome<std::vector<Lobby>> q = store.Query(*caller);
      if (Failed(res, q)) return;
      // Made an array explicitly so that no matches gives [] and not null.
      Json results = Json::array();
      for (const Lobby& l : q.value) results.push_back(json::ToJson(l));
      Reply(res, 200, Json{{"results", results}});
    });

    server.Get("/v1/lobbies/joined", [this](const Request& req, Response& res) {
      auto caller = Caller(req, res);
      if (!caller) return;
      Outcome<std::vector<std::string>> ids = store.Joined(*caller);
      if (Failed(res, ids)) return;
      Reply(res, 200, Json{{"ids", ids.value}});
    });

    server.Post("/v1/lobbies/joinbycode", [this](const Request& req, Response& res) {
      auto caller = Caller(req, res);
      if (!caller) return;
      auto body = Body(req, res);
      if (!body) return;
      auto code = body->find("lobbyCode");
      if (code == body->end() || !code->is_string()) return Refuse(res, 400, "Malformed body");
      LobbyPlayer player;
      if (!PlayerFrom(*body, *caller, player, res)) return;
      Outcome<Lobby> l = store.JoinByCode(*caller, code->get<std::string>(), player);
      if (Failed(res, l)) return;
      Reply(res, 200, json::ToJson(l.value));
    });

    // One capture group, the lobby id, which handlers read as matches[1]. Ids are lower-case hex,
    // so "joined" and "joinbycode" cannot be mistaken for one: j is not a hex digit.
    const std::string lobby = R"(/v1/lobbies/([0-9a-f]{1,64}))";
    server.Get(lobby, [this](const Request& req, Response& res) {
      auto caller = Caller(req, res);
      if (!caller) return;
      Outcome<Lobby> l = store.Get(*caller, req.matches[1]);
      if (Failed(res, l)) return;
      Reply(res, 200, json::ToJson(l.value));
    });

    server.Post(lobby + "/join", [this](const Request& req, Response& res) {
      auto caller = Caller(req, res);
      if (!caller) return;
      auto body = Body(req, res);
      if (!body) return;
      LobbyPlayer player;
      if (!PlayerFrom(*body, *caller, player, res)) return;
      Outcome<Lobby> l = store.JoinById(*caller, req.matches[1], player);
      if (Failed(res, l)) return;
      Reply(res, 200, json::ToJson(l.value));
    });

    server.Patch(lobby, [this](const Request& req, Response& res) {
      auto caller = Caller(req, res);
      if (!caller) return;
      auto body = Body(req, res);
      if (!body) return;
      // Each field is set only when the body names it; an empty optional tells the store to leave
      // that setting as it is.
      UpdateLobbyOptions options;
      if (auto d = body->find("data"); d != body->end()) {
        DataMap data;
        if (!json::FromJson(*d, data)) return Refuse(res, 400, "Malformed data");
        options.data = std::move(data);
      }
      // Points at the two optional flags in turn so they share one check. A null is not a boolean
      // and is refused, not treated as absent.
      for (auto [key, field] : {std::pair{"isPrivate", &options.isPrivate}, std::pair{"isLocked", &options.isLocked}}) {
        auto f = body->find(key);
        if (f == body->end()) continue;
        if (!f->is_boolean()) return Refuse(res, 400, "Malformed body");
        *field = f->get<bool>();
      }
      Outcome<Lobby> l = store.Update(*caller, req.matches[1], options);
      if (Failed(res, l)) return;
      Reply(res, 200, json::ToJson(l.value));
    });

    server.Post(lobby + "/heartbeat", [this](const Request& req, Response& res) {
      auto caller = Caller(req, res);
      if (!caller) return;
      if (Failed(res, store.Heartbeat(*caller, req.matches[1]))) return;
      Done(res);
    });

    // The player pattern follows the lobby's, so its id is matches[2]. The store gets the caller
    // as well as the target, and whether one may remove the other is its decision.
    server.Delete(lobby + R"(/players/([0-9a-f]{1,64}))", [this](const Request& req, Response& res) {
      auto caller = Caller(req, res);
      if (!caller) return;
      if (Failed(res, store.RemovePlayer(*caller, req.matches[1], req.matches[2]))) return;
      Done(res);
    });

    server.Delete(lobby, [this](const Request& req, Response& res) {
      auto caller = Caller(req, res);
      if (!caller) return;
      if (Failed(res, store.Delete(*caller, req.matches[1]))) return;
      Done(res);
    });

    server.Post("/v1/allocations", [this](const Request& req, Response& res) {
      auto caller = Caller(req, res);
      if (!caller) return;
      auto body = Body(req, res);
      if (!body) return;
      auto m = body->find("maxConnections");
      if (m == body->end() || !m->is_number_integer()) return Refuse(res, 400, "Malformed body");
      int64_t max = m->get<int64_t>();
      // The same clamp as for maxPlayers: out-of-range counts reach the store as 0.
      Outcome<Allocation> a = store.CreateAllocation(*caller, max < 0 || max > 1'000'000 ? 0 : int(max));
      if (Failed(res, a)) return;
      Reply(res, 201, json::ToJson(a.value));
    });

    server.Post(R"(/v1/allocations/([0-9a-f]{1,64})/joincode)", [this](const Request& req, Response& res) {
      auto caller = Caller(req, res);
      if (!caller) return;
      Outcome<std::string> code = store.JoinCode(*caller, req.matches[1]);
      if (Failed(res, code)) return;
      Reply(res, 200, Json{{"joinCode", code.value}});
    });

    server.Post("/v1/joins", [this](const Request& req, Response& res) {
      auto caller = Caller(req, res);
      if (!caller) return;
      auto body = Body(req, res);
      if (!body) return;
      auto code = body->find("joinCode");
      if (code == body->end() || !code->is_string()) return Refuse(res, 400, "Malformed body");
      Outcome<JoinAllocation> a = store.JoinAllocationByCode(*caller, code->get<std::string>());
      if (Failed(res, a)) return;
      Reply(res, 200, json::ToJson(a.value));
    });

    // Unknown routes and refusals made by the server itself (too large, bad request) get a message too.
    server.set_error_handler([](const Request&, Response& res) {
      // The server runs this for handlers' own error replies too; the empty-body test keeps the
      // messages Refuse has already written.
      if (res.body.empty()) {
        const char* message = res.status == 404 ? "Not found" : res.status == 413 ? "Body too large" : "Bad request";
        Refuse(res, res.status, message);
      }
    });
    // An exception thrown in a handler ends as a plain 400, with none of its text sent to the
    // client.
    server.set_exception_handler(
        [](const Request&, Response& res, std::exception_ptr) { Refuse(res, 400, "Bad request"); });
  }
};

// Builds the store and relay but opens no port; that waits for Start.
ServicesDaemon::ServicesDaemon(DaemonOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

ServicesDaemon::~ServicesDaemon() {
  Stop();
}

bool ServicesDaemon::Start(std::string* error) {
  Impl& d = *impl_;
  // A second Start while running succeeds and changes nothing.
  if (d.thread.joinable()) return true;
  const size_t threads = d.options.threads;
  // The server creates its queue through this when it begins to listen, and deletes it itself,
  // hence the bare new. The count is captured by value because the function outlives this scope.
  d.server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  d.server.set_payload_max_length(d.options.maxBodyBytes);
  // An idle kept-alive connection holds a pool thread, so a short limit in seconds frees it for
  // other clients.
  d.server.set_keep_alive_timeout(2);
  d.server.set_tcp_nodelay(true);
  d.server.set_read_timeout(5);
  d.server.set_write_timeout(5);
  d.Routes();
  if (d.options.port == 0) {
    int port = d.server.bind_to_any_port(d.options.bindAddress);
    if (port <= 0) {
      if (error) *error = "cannot listen for the online services";
      return false;
    }
    d.port = uint16_t(port);
  } else {
    if (!d.server.bind_to_port(d.options.bindAddress, d.options.port)) {
      if (error) *error = Str("cannot listen on TCP port ", d.options.port);
      return false;
    }
    d.port = d.options.port;
  }
  RelayServer::Config relay = d.options.relay;
  // The address and port in the caller's relay options are replaced: the relay shares the HTTP
  // address and takes the next port, so 7000 puts it on 7001. With port 0 both pick free ones.
  relay.bindAddress = d.options.bindAddress;
  relay.port = d.options.port == 0 ? 0 : uint16_t(d.options.port + 1);
  if (!d.relay.Start(relay, error)) {
    d.server.stop();
    d.port = 0;
    return false;
  }
  // Must come after the relay has started, when its real port is known, and before the thread
  // below handles requests, so the store has the relay's address by the first allocation.
  d.store.SetRelayServer(d.options.bindAddress, d.relay.port());
  // The port is bound by now, so bind errors were returned by Start. The thread refers to Impl,
  // which must outlive it; the destructor sees to that by calling Stop, which joins.
  d.thread = std::thread([&d] { d.server.listen_after_bind(); });
  return true;
}

void ServicesDaemon::Stop() {
  Impl& d = *impl_;
  // Also reached from the destructor, after an earlier Stop or without a Start, so the thread is
  // joined only if there is one. The join lets HTTP finish before the relay goes down.
  if (d.thread.joinable()) {
    d.server.stop();
    d.thread.join();
  }
  d.relay.Stop();
  d.port = 0;
}

bool ServicesDaemon::running() const {
  // True from a successful Start until Stop joins the thread; it does not test whether the server
  // still accepts connections.
  return impl_->thread.joinable();
}

uint16_t ServicesDaemon::port() const {
  // The port actually bound, even when the options asked for 0; it is 0 before Start and after
  // Stop.
  return impl_->port;
}

uint16_t ServicesDaemon::relayPort() const {
  return impl_->relay.port();
}

const std::string& ServicesDaemon::bindAddress() const {
  return impl_->options.bindAddress;
}

LobbyStore& ServicesDaemon::store() {
  // The same store the HTTP handlers use, so changes made through it are seen by clients. The
  // reference is good for the daemon's lifetime.
  return impl_->store;
}

RelayServer& ServicesDaemon::relay() {
  return impl_->relay;
}

}  // namespace engine::services
