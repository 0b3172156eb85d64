/*
 * Turns each service call into a job for one worker thread, which sends a JSON request over HTTP
 * and posts the outcome back to the runtime of the calling thread, where the task completes. The
 * worker keeps the client, the token and the credential slot, and runs its jobs one at a time in
 * the order they were queued. Initialize has to come first, since it finds the daemon and creates
 * the client; signing in then fetches the token that later requests carry.
 */
#include "platform/services/http_services.h"

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/core/log.h"
#include "platform/scene/runtime.h"
#include "platform/services/credential_slot.h"
#include "platform/services/lobby_store.h"
#include "platform/services/service_json.h"
#include "platform/storage/data_folder.h"

namespace engine::services {
namespace {
using json::Json;

enum class Method { Get, Post, Patch, Delete };

constexpr const char* kNotStarted = "The online services are not started";

// Status 0 is used for failures that have no HTTP answer behind them, such as an unreachable
// daemon or services not yet started.
template <class T>
Outcome<T> Refusal(int status, std::string message) {
  Outcome<T> o;
  o.status = status;
  o.message = std::move(message);
  return o;
}

// For replies that did arrive but lack the expected shape; 502 keeps them apart from the status 0
// of no reply.
template <class T>
Outcome<T> Malformed() {
  return Refusal<T>(502, "The online services sent a malformed reply");
}
}  // namespace

// Everything below runs on the worker thread but the queue itself.
struct HttpServices::Worker {
  DiscoveryOptions options;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake, idle;
  std::deque<std::function<void()>> jobs;
  // True while a job runs outside the lock. An empty queue alone does not mean the work is
  // finished, so Drain tests both.
  bool busy = false;
  bool stopping = false;

  std::mutex clientMutex;  // the client may be stopped from another thread
  std::unique_ptr<httplib::Client> client;
  std::unique_ptr<ServicesDaemon> embedded;
  std::unique_ptr<CredentialSlot> slot;
  std::string token;
  // On the clock of LobbyStore::SteadySeconds(), 60 seconds before the token ends.
  double renewAt = 0;
  bool started = false;

  explicit Worker(DiscoveryOptions o) : options(std::move(o)) {
    thread = std::thread([this] { Run(); });
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || !jobs.empty(); });
      // The wait ends with an empty queue only when stopping is set, so this is the way out of the
      // thread.
      if (jobs.empty()) break;
      auto job = std::move(jobs.front());
      jobs.pop_front();
      busy = true;
      // Released while the job runs, so that a slow request does not block callers in Push.
      lock.unlock();
      job();
      lock.lock();
      busy = false;
      if (jobs.empty()) idle.notify_all();
    }
  }

  void Push(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      jobs.push_back(std::move(job));
    }
    wake.notify_one();
  }

  // Returns when the worker is idle or the time is up, without telling which.
  void Drain(double seconds) {
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return jobs.empty() && !busy; });
  }

  // The order matters: the flag and the emptied queue keep the worker from taking another job,
  // stopping the client cuts short the request in flight, and only then is the join sure not to
  // wait for a whole timeout.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
      jobs.clear();
    }
    wake.notify_all();
    {
      // A request still in flight gives up now.
      std::lock_guard<std::mutex> lock(clientMutex);
      if (client) client->stop();
    }
    if (thread.joinable()) thread.join();
  }

  // Returns a report in both cases; whether it worked is read from started. Once started, a
  // further call does nothing and returns an empty text.
  std::string Start() {
    if (started) return {};
    Discovered d = Discover(options);
    if (!d.ok) return d.report;
    auto c = std::make_unique<httplib::Client>(d.host, d.port);
    c->set_connection_timeout(std::chrono::seconds(1));
    c->set_read_timeout(std::chrono::seconds(5));
    c->set_write_timeout(std::chrono::seconds(5));
    // A connection per request: an idle game holds none of the daemon's threads between polls.
    c->set_keep_alive(false);
    c->set_tcp_nodelay(true);
    {
      // Stop reads this pointer from another thread, so it is replaced under the lock.
      std::lock_guard<std::mutex> lock(clientMutex);
      client = std::move(c);
    }
    embedded = std::move(d.embedded);
    started = true;
    return d.report;
  }

  Outcome<Session> SignIn(const std::filesystem::path& dataDir) {
    if (!started) return Refusal<Session>(0, kNotStarted);
    // The slot is taken once and kept, so signing in again presents the same credential.
    if (!slot) {
      std::string error;
      slot = CredentialSlot::Take(dataDir, &error);
      if (!slot) return Refusal<Session>(0, "Cannot keep a sign-in credential: " + error);
    }
    Outcome<Json> r = Send(Method::Post, "/v1/auth/anonymous", Json{{"credential", slot->credential()}}, false);
    if (!r.ok()) return Refusal<Session>(r.status, r.message);
    Session s;
    if (!r.value.is_object() || !r.value.contains("playerId") || !r.value["playerId"].is_string() ||
        !r.value.contains("idToken") || !r.value["idToken"].is_string())
      return Malformed<Session>();
    s.playerId = r.value["playerId"].get<std::string>();
    token = r.value["idToken"].get<std::string>();
    // With the clock at 1000 and expiresIn 3600, renewal is due after 4540. Without expiresIn the
    // time is already past, so the next authorized request renews first.
    renewAt = LobbyStore::SteadySeconds() + r.value.value("expiresIn", 0.0) - 60.0;
    return {200, {}, s};
  }

  Outcome<Json> Send(Method method, const std::string& path, const std::optional<Json>& body, bool authorized) {
    if (!started) return Refusal<Json>(0, kNotStarted);
    // Without a token the daemon itself refuses (401).
    httplib::Headers headers;
    if (authorized && !token.empty()) headers.emplace("Authorization", "Bearer " + token);
    const std::string text = body ? body->dump() : std::string();
    httplib::Result res = [&] {
      switch (method) {
        case Method::Get:
          return client->Get(path, headers);
        case Method::Post:
          return client->Post(path, headers, text, "application/json");
        case Method::Patch:
          return client->Patch(path, headers, text, "application/json");
        case Method::Delete:
          break;
      }
      // Delete is sent here, after the switch, so that the lambda returns a result on every path.
      // Like Get, it sends no body.
      return client->Delete(path, headers);
    }();
    if (!res) return Refusal<Json>(0, "Cannot reach the online services");
    // An empty body counts as an empty object, so a success without content is not taken for a
    // malformed reply.
    std::optional<Json> reply = res->body.empty() ? std::optional<Json>(Json::object()) : json::Parse(res->body);
    // Tested before the parse result, so a refusal with an unreadable body keeps its status: a 404
    // without a JSON message becomes "The online services refused the request (404)".
    if (res->status >= 300) {
      std::string message = reply && reply->is_object() && reply->contains("message") && (*reply)["message"].is_string()
                                ? (*reply)["message"].get<std::string>()
                                : Str("The online services refused the request (", res->status, ")");
      return Refusal<Json>(res->status, message);
    }
    if (!reply) return Malformed<Json>();
    return {200, {}, std::move(*reply)};
  }

  // A token near its end is renewed with the credential before it is used.
  Outcome<Json> Authorized(Method method, const std::string& path, const std::optional<Json>& body = std::nullopt) {
    // An empty token, as after SignOut, is not renewed. If the renewal fails, the old token stays
    // and the request goes out with it, leaving the answer to the daemon.
    if (!token.empty() && slot && LobbyStore::SteadySeconds() > renewAt) {
      Outcome<Json> again = Send(Method::Post, "/v1/auth/anonymous", Json{{"credential", slot->credential()}}, false);
      if (again.ok() && again.value.is_object() && again.value.contains("idToken") &&
          again.value["idToken"].is_string()) {
        token = again.value["idToken"].get<std::string>();
        renewAt = LobbyStore::SteadySeconds() + again.value.value("expiresIn", 0.0) - 60.0;
      }
    }
    return Send(method, path, body, true);
  }
};

namespace {
// Passes a refusal on with its status and message; a reply that does not convert to T becomes a
// malformed one.
template <class T>
Outcome<T> ReadReply(const Outcome<Json>& r) {
  if (!r.ok()) return Refusal<T>(r.status, r.message);
  Outcome<T> out;
  if (!json::FromJson(r.value, out.value)) return Malformed<T>();
  return out;
}

// For requests where only success counts: the content of the reply is ignored.
Outcome<Unit> ReadUnit(const Outcome<Json>& r) {
  if (!r.ok()) return Refusal<Unit>(r.status, r.message);
  return {};
}

Json PlayerBody(const LobbyPlayer& player) {
  return Json{{"data", json::ToJson(player.data)}};
}
}  // namespace

HttpServices::HttpServices(DiscoveryOptions options) : worker_(std::make_unique<Worker>(std::move(options))) {}

HttpServices::~HttpServices() {
  // Gives requests already queued up to a second to go out before Stop drops the rest.
  Drain(1.0);
  worker_->Stop();
}

void HttpServices::Drain(double seconds) {
  worker_->Drain(seconds);
}

ServicesDaemon* HttpServices::embedded() const {
  return worker_->embedded.get();
}

// Runs `job` on the worker; its outcome completes the task on this peer's thread.
template <class T, class Job>
Task<T> HttpServices::Call(Job job) {
  Task<T> task;
  // Read here, on the calling thread, because the job itself runs on the worker and must know
  // where to post its outcome.
  Runtime* runtime = Runtime::Current();
  if (!runtime) {
    task.Fail("no peer to answer", 0);
    return task;
  }
  Worker* w = worker_.get();
  // The worker pointer stays valid for the job because the destructor joins the thread before the
  // Worker is freed. The runtime is held as a plain pointer too, so it must still exist when the
  // job ends.
  w->Push([w, runtime, task, job = std::move(job)]() mutable {
    Outcome<T> o = job(*w);
    runtime->Post([task, o = std::move(o)]() mutable {
      if (o.ok())
        task.Succeed(std::move(o.value));
      else
        task.Fail(std::move(o.message), o.status);
    });
  });
  return task;
}

Task<Unit> HttpServices::Initialize(std::string environment) {
  (void)environment;  // one environment on a local daemon
  Task<Unit> done;
  Call<std::string>([](Worker& w) -> Outcome<std::string> {
    // Noted before Start, so that only the call that really started the services has a report to
    // log.
    bool already = w.started;
    std::string report = w.Start();
    if (!w.started) return Refusal<std::string>(0, report);
    return {200, {}, already ? std::string() : report};
  }).Then([done](const Task<std::string>& t) {
    if (!t.ok()) {
      done.Fail(t.error(), t.status());
      return;
    }
    if (!t.value().empty()) Log::Info(t.value());
    done.Succeed({});
  });
  return done;
}

Task<Unit> HttpServices::SignInAnonymously() {
  Task<Unit> done;
  const std::filesystem::path dataDir = storage::DataFolder::Path();
  // The continuation runs later and uses this object, which may be gone by then; the weak pointer
  // lets it find out before touching a member.
  std::weak_ptr<int> life = life_;
  Call<Session>([dataDir](Worker& w) { return w.SignIn(dataDir); }).Then([this, life, done](const Task<Session>& t) {
    if (life.expired()) return done.Fail("The online services are gone", 0);
    if (!t.ok()) {
      signInFailed(t.error());
      done.Fail(t.error(), t.status());
      return;
    }
    // The id and the flag are set before signedIn() is raised, so its listeners already see the
    // new state.
    playerId_ = t.value().playerId;
    signedIn_ = true;
    signedIn();
    done.Succeed({});
  });
  return done;
}

void HttpServices::UseTokenForTesting(std::string token) {
  // Queued like a request, so requests made earlier still carry the former token. The far-off
  // renewal time keeps Authorized from replacing this one.
  worker_->Push([w = worker_.get(), token = std::move(token)] {
    w->token = token;
    w->renewAt = 1e300;
  });
}

void HttpServices::SignOut() {
  if (!signedIn_) return;
  signedIn_ = false;
  playerId_.clear();
  // The flag and id change at once, but the token is cleared in queue order: requests made before
  // signing out still go out with it. The credential slot is kept.
  worker_->Push([w = worker_.get()] { w->token.clear(); });
  signedOut();
}

Task<Lobby> HttpServices::CreateLobby(std::string name, int maxPlayers, CreateLobbyOptions options) {
  // Built on the calling thread and copied into the job, so the worker shares nothing with the
  // caller's arguments.
  Json body{{"name", name},
            {"maxPlayers", maxPlayers},
            {"isPrivate", options.isPrivate},
            {"player", PlayerBody(options.player)},
            {"data", json::ToJson(options.data)}};
  return Call<Lobby>([body](Worker& w) { return ReadReply<Lobby>(w.Authorized(Method::Post, "/v1/lobbies", body)); });
}

Task<std::vector<Lobby>> HttpServices::QueryLobbies() {
  return Call<std::vector<Lobby>>([](Worker& w) -> Outcome<std::vector<Lobby>> {
    Outcome<Json> r = w.Authorized(Method::Get, "/v1/lobbies");
    if (!r.ok()) return Refusal<std::vector<Lobby>>(r.status, r.message);
    if (!r.value.is_object() || !r.value.contains("results") || !r.value["results"].is_array())
      return Malformed<std::vector<Lobby>>();
    Outcome<std::vector<Lobby>> out;
    for (const Json& j : r.value["results"]) {
      Lobby l;
      // One entry that cannot be read fails the whole query; no partial list is returned.
      if (!json::FromJson(j, l)) return Malformed<std::vector<Lobby>>();
      out.value.push_back(std::move(l));
    }
    return out;
  });
}

namespace {
// Ids and codes go into paths: only what an id can hold passes.
bool SafeId(const std::string& id) {
  // At most 64 lowercase hex digits, so an id cannot add a slash, a dot or a query to the path.
  // Empty is refused as well, since it would address the collection instead of one item.
  return !id.empty() && id.size() <= 64 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}
}  // namespace

Task<Lobby> HttpServices::GetLobby(std::string lobbyId) {
  // An id of the wrong form fails at once with the status of an unknown lobby, and no request is
  // sent.
  if (!SafeId(lobbyId)) return Task<Lobby>::Failed("Lobby not found", 404);
  return Call<Lobby>(
      [lobbyId](Worker& w) { return ReadReply<Lobby>(w.Authorized(Method::Get, "/v1/lobbies/" + lobbyId)); });
}

Task<Lobby> HttpServices::JoinLobbyById(std::string lobbyId, LobbyPlayer player) {
  if (!SafeId(lobbyId)) return Task<Lobby>::Failed("Lobby not found", 404);
  Json body{{"player", PlayerBody(player)}};
  return Call<Lobby>([lobbyId, body](Worker& w) {
    return ReadReply<Lobby>(w.Authorized(Method::Post, "/v1/lobbies/" + lobbyId + "/join", body));
  });
}

Task<Lobby> HttpServices::JoinLobbyByCode(std::string lobbyCode, LobbyPlayer player) {
  // The code travels in the JSON body, not in the path, so it needs no SafeId check.
  Json body{{"lobbyCode", lobbyCode}, {"player", PlayerBody(player)}};
  return Call<Lobby>(
      [body](Worker& w) { return ReadReply<Lobby>(w.Authorized(Method::Post, "/v1/lobbies/joinbycode", body)); });
}

Task<Lobby> HttpServices::UpdateLobby(std::string lobbyId, UpdateLobbyOptions options) {
  if (!SafeId(lobbyId)) return Task<Lobby>::Failed("Lobby not found", 404);
  // Holds only the options that are set: locking alone sends {"isLocked":true}, and the other
  // fields are left out instead of being sent as empty.
  Json body = Json::object();
  if (options.data) body["data"] = json::ToJson(*options.data);
  if (options.isPrivate) body["isPrivate"] = *options.isPrivate;
  if (options.isLocked) body["isLocked"] = *options.isLocked;
  return Call<Lobby>([lobbyId, body](Worker& w) {
    return ReadReply<Lobby>(w.Authorized(Method::Patch, "/v1/lobbies/" + lobbyId, body));
  });
}

Task<Unit> HttpServices::SendHeartbeatPing(std::string lobbyId) {
  if (!SafeId(lobbyId)) return Task<Unit>::Failed("Lobby not found", 404);
  return Call<Unit>([lobbyId](Worker& w) {
    return ReadUnit(w.Authorized(Method::Post, "/v1/lobbies/" + lobbyId + "/heartbeat", Json::object()));
  });
}

Task<Unit> HttpServices::RemovePlayer(std::string lobbyId, std::string playerId) {
  // Both ids become parts of the path, so either one being malformed stops the call.
  if (!SafeId(lobbyId) || !SafeId(playerId)) return Task<Unit>::Failed("Lobby not found", 404);
  return Call<Unit>([lobbyId, playerId](Worker& w) {
    return ReadUnit(w.Authorized(Method::Delete, "/v1/lobbies/" + lobbyId + "/players/" + playerId));
  });
}

Task<Unit> HttpServices::DeleteLobby(std::string lobbyId) {
  if (!SafeId(lobbyId)) return Task<Unit>::Failed("Lobby not found", 404);
  return Call<Unit>([lobbyId](Worker& w) { return ReadUnit(w.Authorized(Method::Delete, "/v1/lobbies/" + lobbyId)); });
}

Task<std::vector<std::string>> HttpServices::GetJoinedLobbies() {
  return Call<std::vector<std::string>>([](Worker& w) -> Outcome<std::vector<std::string>> {
    Outcome<Json> r = w.Authorized(Method::Get, "/v1/lobbies/joined");
    if (!r.ok()) return Refusal<std::vector<std::string>>(r.status, r.message);
    // The ids come wrapped in an object under "ids", not as a bare array.
    if (!r.value.is_object() || !r.value.contains("ids") || !r.value["ids"].is_array())
      return Malformed<std::vector<std::string>>();
    Outcome<std::vector<std::string>> out;
    for (const Json& id : r.value["ids"]) {
      // As in QueryLobbies, one bad element rejects the whole reply.
      if (!id.is_string()) return Malformed<std::vector<std::string>>();
      out.value.push_back(id.get<std::string>());
    }
    return out;
  });
}

Task<Allocation> HttpServices::CreateAllocation(int maxConnections) {
  Json body{{"maxConnections", maxConnections}};
  return Call<Allocation>(
      [body](Worker& w) { return ReadReply<Allocation>(w.Authorized(Method::Post, "/v1/allocations", body)); });
}

Task<std::string> HttpServices::GetJoinCode(std::string allocationId) {
  // The same check as for lobby ids, as the allocation id is part of the path.
  if (!SafeId(allocationId)) return Task<std::string>::Failed("Allocation not found", 404);
  return Call<std::string>([allocationId](Worker& w) -> Outcome<std::string> {
    Outcome<Json> r = w.Authorized(Method::Post, "/v1/allocations/" + allocationId + "/joincode", Json::object());
    if (!r.ok()) return Refusal<std::string>(r.status, r.message);
    // The code is taken out of its field by hand, because the result is a plain string and not a
    // type read from the whole reply.
    if (!r.value.is_object() || !r.value.contains("joinCode") || !r.value["joinCode"].is_string())
      return Malformed<std::string>();
    return {200, {}, r.value["joinCode"].get<std::string>()};
  });
}

Task<JoinAllocation> HttpServices::JoinAllocationByCode(std::string joinCode) {
  // Sent in the body like a lobby code, so its form is left for the daemon to judge.
  Json body{{"joinCode", joinCode}};
  return Call<JoinAllocation>(
      [body](Worker& w) { return ReadReply<JoinAllocation>(w.Authorized(Method::Post, "/v1/joins", body)); });
}

}  // namespace engine::services
