// The daemon as any HTTP client sees it, the credential slots, and finding
// the services (each test probes a port of its own, on loopback).
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/services/credential_slot.h"
#include "platform/services/service_discovery.h"
#include "platform/services/service_json.h"
#include "platform/testing/log_capture.h"
#include "services_test_support.h"

using namespace servicestest;
using Json = nlohmann::json;

namespace {

// A TCP port nobody listens on now (with the UDP port after it free as well, most likely).
uint16_t FreePort() {
  // The loop asks the system for a port, notes its number and gives it back at once. Nothing
  // reserves the port after the return, so it should be used soon.
  for (;;) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then reads the choice back into the same struct,
    // in network byte order.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    uint16_t port = ntohs(a.sin_port);
    // The bound leaves room for the port after it: port + 1 still fits a uint16_t, which the
    // discovery test needs when it compares the relay's port. A higher choice is dropped and the
    // loop asks again.
    if (port < 65000) return port;
  }
}

class DaemonHttp : public ::testing::Test {
 protected:
  // A failed ASSERT here ends the set-up and keeps the test body from running, so tests may use
  // the daemon and client without checking them.
  void SetUp() override {
    DaemonOptions o;
    // With port 0 the daemon picks its own port, so the real number has to be read from
    // daemon->port() once Start has succeeded.
    o.port = 0;
    daemon = std::make_unique<ServicesDaemon>(o);
    ASSERT_TRUE(daemon->Start());
    client = std::make_unique<httplib::Client>("127.0.0.1", daemon->port());
    // Small requests go out at once instead of waiting for earlier data to be acknowledged, which
    // would slow tests that send dozens in a row.
    client->set_tcp_nodelay(true);
    token = SignIn(std::string(40, 'c'));
  }

  // Gives the token for a credential, or an empty text when there is no reply or the reply has no
  // idToken. It uses EXPECT because ASSERT needs a function that returns void; a failure is
  // recorded and the caller goes on.
  std::string SignIn(const std::string& credential) {
    auto res = client->Post("/v1/auth/anonymous", Json{{"credential", credential}}.dump(), "application/json");
    EXPECT_TRUE(res && res->status == 200);
    return res ? Json::parse(res->body).value("idToken", "") : "";
  }

  httplib::Headers Auth(const std::string& t) const { return {{"Authorization", "Bearer " + t}}; }

  // Lets the table-driven tests name a method as text. GET and DELETE drop the body, and a name
  // other than the three tested here is sent as POST.
  httplib::Result Request(const std::string& method, const std::string& path, const std::string& body,
                          const httplib::Headers& headers) {
    if (method == "GET") return client->Get(path, headers);
    if (method == "PATCH") return client->Patch(path, headers, body, "application/json");
    if (method == "DELETE") return client->Delete(path, headers);
    return client->Post(path, headers, body, "application/json");
  }

  // The lobby belongs to the player behind the fixture's token. Creation answers 201, unlike
  // sign-in, which answers 200.
  std::string CreateLobby() {
    auto res = client->Post("/v1/lobbies", Auth(token), R"({"name":"Room","maxPlayers":4})", "application/json");
    EXPECT_TRUE(res && res->status == 201);
    return res ? Json::parse(res->body).value("id", "") : "";
  }

  // Declared before the client so that it is destroyed after it: the client's connection goes away
  // while the daemon still exists.
  std::unique_ptr<ServicesDaemon> daemon;
  std::unique_ptr<httplib::Client> client;
  std::string token;
};

// Asked without an Authorization header, as a program looking for the services has no token yet.
TEST_F(DaemonHttp, TheHealthRouteNamesTheProgramAndProtocol) {
  auto res = client->Get("/v1/health");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  Json j = Json::parse(res->body);
  EXPECT_EQ(j["program"], "rubble-services");
  EXPECT_EQ(j["protocol"], json::kProtocolVersion);
}

// Sends 13 routes with 3 kinds of bad header, 39 requests, and wants 401 for each. The routes are
// listed by hand, so a new one that needs a token has to be added here to be covered.
TEST_F(DaemonHttp, EveryRouteButHealthAndSignInWantsAValidToken) {
  const std::string lobby = CreateLobby();
  // The paths carry the id of a real lobby, so a route that skipped the token check would find
  // something to act on; a DELETE let through would show in the last GET as well.
  const std::pair<const char*, std::string> routes[] = {{"POST", "/v1/lobbies"},
                                                        {"GET", "/v1/lobbies"},
                                                        {"GET", "/v1/lobbies/joined"},
                                                        {"POST", "/v1/lobbies/joinbycode"},
                                                        {"GET", "/v1/lobbies/" + lobby},
                                                        {"POST", "/v1/lobbies/" + lobby + "/join"},
                                                        {"PATCH", "/v1/lobbies/" + lobby},
                                                        {"POST", "/v1/lobbies/" + lobby + "/heartbeat"},
                                                        {"DELETE", "/v1/lobbies/" + lobby + "/players/abcdef"},
                                                        {"DELETE", "/v1/lobbies/" + lobby},
                                                        {"POST", "/v1/allocations"},
                                                        {"POST", "/v1/allocations/abcdef/joincode"},
                                                        {"POST", "/v1/joins"}};
  // The last entry holds the valid token without the "Bearer " prefix: a right token in the wrong
  // form must fail just as a forged one does.
  const std::pair<const char*, httplib::Headers> tokens[] = {
      {"none", {}}, {"forged", Auth(std::string(64, 'f'))}, {"not bearer", {{"Authorization", token}}}};
  for (const auto& [method, path] : routes)
    for (const auto& [what, headers] : tokens) {
      auto res = Request(method, path, "{}", headers);
      ASSERT_TRUE(res) << path;
      EXPECT_EQ(res->status, 401) << method << " " << path << " with " << what;
    }
  // The lobby is untouched.
  auto res = client->Get("/v1/lobbies/" + lobby, Auth(token));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// The requests carry a valid token, so a refusal comes from the request itself and not from a 401.
// One lobby exists beforehand, and the count at the end must still be one.
TEST_F(DaemonHttp, MalformedRequestsAreRefusedWithA4xxAndServingGoesOn) {
  const std::string lobby = CreateLobby();
  // Builds 30 well-formed entries, k0 to k29, with a comma before each but the first. The JSON is
  // valid and the body small, so the 400 has to come from the number of keys.
  std::string manyKeys = R"({"name":"Room","maxPlayers":4,"data":{)";
  for (int i = 0; i < 30; ++i) manyKeys += Str(i ? "," : "", "\"k", i, "\":{\"value\":\"v\"}");
  manyKeys += "}}";
  // Also well-formed, but with a value of 40000 characters; it must be answered with 413, which
  // tells a caller that size and not syntax was the trouble.
  const std::string huge =
      R"({"name":"Room","maxPlayers":4,"data":{"map":{"value":")" + std::string(40000, 'x') + "\"}}}";
  // One bad request and the exact status it must get; the first field is there to name the case in
  // a failure message.
  struct Case {
    const char* what;
    const char* method;
    std::string path;
    std::string body;
    int status;
  } cases[] = {
      {"bad JSON", "POST", "/v1/lobbies", "{\"name\":", 400},
      {"not an object", "POST", "/v1/lobbies", "[1,2,3]", 400},
      {"name of a wrong type", "POST", "/v1/lobbies", R"({"name":5,"maxPlayers":4})", 400},
      {"count as text", "POST", "/v1/lobbies", R"({"name":"Room","maxPlayers":"4"})", 400},
      {"count as a float", "POST", "/v1/lobbies", R"({"name":"Room","maxPlayers":4.5})", 400},
      {"huge count", "POST", "/v1/lobbies", R"({"name":"Room","maxPlayers":1e30})", 400},
      {"no players", "POST", "/v1/lobbies", R"({"name":"Room","maxPlayers":0})", 400},
      {"a thousand players", "POST", "/v1/lobbies", R"({"name":"Room","maxPlayers":1000})", 400},
      {"flag as text", "POST", "/v1/lobbies", R"({"name":"Room","maxPlayers":4,"isPrivate":"yes"})", 400},
      {"value not a text", "POST", "/v1/lobbies", R"({"name":"Room","maxPlayers":4,"data":{"k":{"value":1}}})", 400},
      {"bare value", "POST", "/v1/lobbies", R"({"name":"Room","maxPlayers":4,"data":{"k":"v"}})", 400},
      {"unknown visibility", "POST", "/v1/lobbies",
       R"({"name":"Room","maxPlayers":4,"data":{"k":{"value":"v","visibility":"all"}}})", 400},
      {"player not an object", "POST", "/v1/lobbies", R"({"name":"Room","maxPlayers":4,"player":[]})", 400},
      {"too many keys", "POST", "/v1/lobbies", manyKeys, 400},
      {"oversized body", "POST", "/v1/lobbies", huge, 413},
      {"code of a wrong type", "POST", "/v1/lobbies/joinbycode", R"({"lobbyCode":7})", 400},
      {"lock as text", "PATCH", "/v1/lobbies/" + lobby, R"({"isLocked":"true"})", 400},
      {"negative connections", "POST", "/v1/allocations", R"({"maxConnections":-1})", 400},
      {"short credential", "POST", "/v1/auth/anonymous", R"({"credential":"abc"})", 400},
      {"credential of a wrong type", "POST", "/v1/auth/anonymous", R"({"credential":12})", 400},
      {"unknown route", "GET", "/v1/nothing", "", 404},
      {"a path that climbs", "GET", "/v1/lobbies/../health", "", 404},
      {"an id that is no id", "GET", "/v1/lobbies/ZZZ", "", 404},
  };
  for (const Case& c : cases) {
    auto res = Request(c.method, c.path, c.body, Auth(token));
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    // Guards the table as much as the daemon: a row that expected a 200 or a 500 would pass the
    // check above but fail here.
    EXPECT_TRUE(res->status >= 400 && res->status < 500) << c.what;
    // The refusals, the 404s among them, must have a JSON body with a message, so a client can
    // parse an error the same way whatever route it called.
    auto reply = json::Parse(res->body);
    EXPECT_TRUE(reply && reply->contains("message")) << c.what;
  }
  // The store is read directly to show that none of the refused requests created a lobby; the GET
  // after it shows that the server still answers over HTTP.
  EXPECT_EQ(daemon->store().lobbyCount(), 1u);
  auto res = client->Get("/v1/lobbies", Auth(token));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(Json::parse(res->body)["results"].size(), 1u);
}

// A slot is held as long as its object lives. While the first holds number 0 the second gets
// number 1, so two games on one machine sign in as different players.
TEST(CredentialSlot, TwoHoldersAreTwoPlayersEachTheSameOnTheNextRun) {
  ServicesPeer peer;
  // Copied out of the slots because the holders end with the inner block, which stands for the end
  // of the first run.
  std::string first, second;
  {
    auto a = CredentialSlot::Take(peer.dataDir());
    auto b = CredentialSlot::Take(peer.dataDir());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->number(), 0);
    EXPECT_EQ(b->number(), 1);
    EXPECT_NE(a->credential(), b->credential());
    // Checked by the store's own rule, so a slot's credential is one that sign-in accepts.
    EXPECT_TRUE(LobbyStore::ValidCredential(a->credential()));
    first = a->credential();
    second = b->credential();
    struct stat st {};
    ASSERT_EQ(::stat((peer.dataDir() / "services/credential-0").c_str(), &st), 0);
    // The mask drops the file type bits. 0600 leaves reading and writing to the owner, since
    // whoever reads the credential can sign in as that player.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // Released: the next run takes the same slots back, in order.
  auto again = CredentialSlot::Take(peer.dataDir());
  // The first slot is still held at this point; were it released before, this call would find slot
  // 0 free again and return the first credential.
  auto next = CredentialSlot::Take(peer.dataDir());
  ASSERT_TRUE(again && next);
  EXPECT_EQ(again->credential(), first);
  EXPECT_EQ(next->credential(), second);
}

// A port must be 1 to 65535 with nothing after it. 70000 is a telling case: cut to 16 bits it
// would become 4464 and look valid.
TEST(ServiceAddress, OnlyHostColonPortIsTaken) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
  } cases[] = {{"127.0.0.1:7790", true, "127.0.0.1", 7790},
               {"localhost:1", true, "localhost", 1},
               {"127.0.0.1", false, "", 0},
               {":7790", false, "", 0},
               {"127.0.0.1:", false, "", 0},
               {"127.0.0.1:0", false, "", 0},
               {"127.0.0.1:70000", false, "", 0},
               {"127.0.0.1:77a", false, "", 0}};
  for (const Case& c : cases) {
    std::string host;
    uint16_t port = 0;
    EXPECT_EQ(ParseServiceAddress(c.text, host, port), c.ok) << c.text;
    // After a refusal the test asks nothing of host and port, so callers should read them after a
    // true result.
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

// The two calls depend on their order: the first finds nothing and starts the services, and its
// result must stay alive so that the second finds them running.
TEST(Discovery, AnEmptyPortGetsServicesInProcessAndADaemonThereIsUsed) {
  const uint16_t port = FreePort();
  DiscoveryOptions options;
  options.probePort = port;
  Discovered first = Discover(options);
  ASSERT_TRUE(first.ok) << first.report;
  ASSERT_TRUE(first.embedded);
  EXPECT_EQ(first.port, port);
  // The relay takes the port right after the HTTP one, so a probe port of 7790 would give 7791.
  EXPECT_EQ(first.embedded->relayPort(), port + 1);
  EXPECT_NE(first.report.find("started the services in-process on 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << first.report;
  Discovered second = Discover(options);
  ASSERT_TRUE(second.ok);
  EXPECT_FALSE(second.embedded);
  EXPECT_EQ(second.port, port);
  EXPECT_NE(second.report.find("using the services running on 127.0.0.1:" + std::to_string(port)), std::string::npos)
      << second.report;
}

TEST(Discovery, AnotherProgramOnThePortLeadsToAFreePort) {
  httplib::Server foreign;
  foreign.Get("/v1/health", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"program\":\"something else\"}", "application/json");
  });
  // Bound before the thread starts, so the number is known here and the discovery below has a port
  // to probe.
  const int port = foreign.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { foreign.listen_after_bind(); });
  DiscoveryOptions options;
  options.probePort = uint16_t(port);
  Discovered d = Discover(options);
  // The thread is stopped and joined before the first ASSERT: a failing ASSERT returns from the
  // test, and destroying a thread that is still joinable ends the whole process.
  foreign.stop();
  serving.join();
  ASSERT_TRUE(d.ok) << d.report;
  ASSERT_TRUE(d.embedded);
  EXPECT_NE(d.port, port);
  EXPECT_NE(d.report.find("taken by another program"), std::string::npos) << d.report;
}

TEST(Discovery, AGivenAddressIsNeverReplacedAndCallsToADeadOneFail) {
  ServicesPeer peer;
  engine::testing::LogCapture log;
  DiscoveryOptions options;
  // Two separate free ports: the address leads to nothing, and the probe port is empty too, which
  // is where services would have been started had the address been ignored.
  options.address = Str("127.0.0.1:", FreePort());
  options.probePort = FreePort();
  HttpServices services(options);
  // Initialising succeeds although nothing listens at the address; the failure surfaces with the
  // first real call, the sign-in below.
  EXPECT_TRUE(peer.Await(services.Initialize("production")).ok());
  EXPECT_FALSE(services.embedded());
  EXPECT_TRUE(log.Contains("online services: using " + options.address + " as given"));
  const auto& signIn = peer.Await(services.SignInAnonymously());
  EXPECT_TRUE(signIn.failed());
  EXPECT_EQ(signIn.error(), "Cannot reach the online services");
  EXPECT_FALSE(services.IsSignedIn());
  // Nothing was started on the default port either.
  EXPECT_EQ(Probe("127.0.0.1", options.probePort, 0.2), ProbeResult::Nothing);
}

}  // namespace
