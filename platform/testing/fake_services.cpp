/*
 * Answers service calls inside the process from a LobbyStore, with replies that arrive frames
 * later as over a network. Calls that return a task go through Run, which records them, uses up a
 * planned failure or asks the store, and passes the reply to Deliver to be held or counted down.
 * Authorized adds a token check in front of the store. The store changes during the call itself;
 * only the reply is late, so a held join has already taken place.
 */
#include "platform/testing/fake_services.h"

#include "platform/scene/runtime.h"

namespace engine::testing {
using namespace engine::services;

namespace {
struct Countdown {
  int frames;
  std::function<void()> reply;
};

// Posted again frame after frame until its frames have passed.
void PostCountdown(Runtime* runtime, std::shared_ptr<Countdown> c) {
  // The countdown is shared so that each repost lowers the same number. With frames at 3 the
  // callback is posted three times and the third run replies.
  runtime->Post([runtime, c] {
    if (--c->frames <= 0)
      c->reply();
    else
      PostCountdown(runtime, c);
  });
}
}  // namespace

// Without a given credential a random one is made, so separate fakes do not sign in with the same
// one.
FakeServices::FakeServices(std::shared_ptr<LobbyStore> store, std::string credential)
    : store_(std::move(store)), credential_(std::move(credential)) {
  if (credential_.empty()) credential_ = Hex(SecureRandomBytes(32));
}

FakeServices::~FakeServices() = default;

// Replaces any failure still planned for this operation. With times at 2 the next two calls fail
// and the third reaches the store; zero or less still fails one call.
void FakeServices::FailNext(Op op, std::string message, int status, int times) {
  failures_[op] = Failure{std::move(message), status, times};
}

// Replies already counting down keep the number they started with.
void FakeServices::SetReplyFrames(int frames) {
  replyFrames_ = frames < 1 ? 1 : frames;
}

void FakeServices::Hold(Op op) {
  held_.insert(op);
}

// The hold is lifted first, or Deliver would put the replies straight back. The list is moved out
// because replies of other operations are added to waiting_ again during the loop. Released
// replies still wait their reply frames, in the order they were held.
void FakeServices::Release(Op op) {
  held_.erase(op);
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& [o, reply] : waiting) {
    if (o == op)
      Deliver(o, std::move(reply));
    else
      waiting_.emplace_back(o, std::move(reply));
  }
}

// Changes only the token, not the signed-in state or player id, so later calls can be made with
// one the store refuses.
void FakeServices::UseToken(std::string token) {
  token_ = std::move(token);
}

// Calls count from the moment they are made, including held and failed ones.
int FakeServices::CountCalls(Op op) const {
  int n = 0;
  for (const Call& c : calls_) n += c.op == op;
  return n;
}

// Holding is decided here, once: a Hold placed afterwards does not stop a reply already counting
// down. Needs a current Runtime on the calling thread.
void FakeServices::Deliver(Op op, std::function<void()> reply) {
  if (held_.count(op)) {
    waiting_.emplace_back(op, std::move(reply));
    return;
  }
  auto pending = std::make_shared<Countdown>(Countdown{replyFrames_, std::move(reply)});
  PostCountdown(Runtime::Current(), pending);
}

// A planned failure skips `fn` entirely, so the store is left unchanged, as if the request never
// arrived.
template <class T, class Fn>
Task<T> FakeServices::Run(Op op, std::string target, std::string detail, Fn fn) {
  calls_.push_back(Call{op, target, detail});
  Task<T> task;
  Outcome<T> outcome;
  if (auto f = failures_.find(op); f != failures_.end()) {
    outcome.status = f->second.status;
    outcome.message = f->second.message;
    if (--f->second.times <= 0) failures_.erase(f);
  } else {
    outcome = fn();
  }
  // The outcome is moved out when the reply runs, so a reply may run only once.
  Deliver(op, [task, outcome = std::move(outcome)]() mutable {
    if (outcome.ok())
      task.Succeed(std::move(outcome.value));
    else
      task.Fail(std::move(outcome.message), outcome.status);
  });
  return task;
}

// The token is checked inside the function given to Run, so a planned failure wins over a refused
// token. `fn` receives the player id the store found for the token, not playerId_.
template <class T, class Fn>
Task<T> FakeServices::Authorized(Op op, std::string target, std::string detail, Fn fn) {
  return Run<T>(op, std::move(target), std::move(detail), [this, fn = std::move(fn)]() -> Outcome<T> {
    Outcome<std::string> who = store_->Authenticate(token_);
    if (!who.ok()) {
      Outcome<T> refused;
      refused.status = who.status;
      refused.message = who.message;
      return refused;
    }
    return fn(who.value);
  });
}

// The flag is set during the call, before the task completes; a planned failure leaves it unset.
Task<Unit> FakeServices::Initialize(std::string) {
  return Run<Unit>(Op::Initialize, {}, {}, [this] {
    initialized_ = true;
    return Outcome<Unit>{};
  });
}

// Uses two tasks: the inner one carries the session, and the returned one completes after the
// session has been stored and the event raised.
Task<Unit> FakeServices::SignInAnonymously() {
  Task<Unit> done;
  // The reply can outlive this object, so its captured `this` must not be touched before this
  // check.
  std::weak_ptr<int> life = life_;
  Run<Session>(Op::SignIn, {}, {}, [this] {
    return store_->SignIn(credential_);
  }).Then([this, life, done](const Task<Session>& t) {
    if (life.expired()) return done.Fail("The online services are gone");
    if (!t.ok()) {
      signInFailed(t.error());
      return done.Fail(t.error(), t.status());
    }
    // Stored before signedIn is raised, so its listeners can already make authorized calls.
    token_ = t.value().token;
    playerId_ = t.value().playerId;
    signedIn_ = true;
    signedIn();
    done.Succeed({});
  });
  return done;
}

// Local only: the store is not told and no call is recorded. The state is cleared before the
// event, so listeners see it signed out.
void FakeServices::SignOut() {
  if (!signedIn_) return;
  signedIn_ = false;
  token_.clear();
  playerId_.clear();
  signedOut();
}

// The first text after the operation is what the call log keeps as its target, here the lobby's
// name.
Task<Lobby> FakeServices::CreateLobby(std::string name, int maxPlayers, CreateLobbyOptions options) {
  return Authorized<Lobby>(Op::CreateLobby, name, {}, [=, this](const std::string& who) {
    return store_->Create(who, name, maxPlayers, options);
  });
}

Task<std::vector<Lobby>> FakeServices::QueryLobbies() {
  return Authorized<std::vector<Lobby>>(Op::QueryLobbies, {}, {},
                                        [this](const std::string& who) { return store_->Query(who); });
}

Task<Lobby> FakeServices::GetLobby(std::string lobbyId) {
  return Authorized<Lobby>(Op::GetLobby, lobbyId, {},
                           [=, this](const std::string& who) { return store_->Get(who, lobbyId); });
}

Task<Lobby> FakeServices::JoinLobbyById(std::string lobbyId, LobbyPlayer player) {
  return Authorized<Lobby>(Op::JoinById, lobbyId, {},
                           [=, this](const std::string& who) { return store_->JoinById(who, lobbyId, player); });
}

Task<Lobby> FakeServices::JoinLobbyByCode(std::string lobbyCode, LobbyPlayer player) {
  return Authorized<Lobby>(Op::JoinByCode, lobbyCode, {},
                           [=, this](const std::string& who) { return store_->JoinByCode(who, lobbyCode, player); });
}

Task<Lobby> FakeServices::UpdateLobby(std::string lobbyId, UpdateLobbyOptions options) {
  return Authorized<Lobby>(Op::UpdateLobby, lobbyId, {},
                           [=, this](const std::string& who) { return store_->Update(who, lobbyId, options); });
}

Task<Unit> FakeServices::SendHeartbeatPing(std::string lobbyId) {
  return Authorized<Unit>(Op::Heartbeat, lobbyId, {},
                          [=, this](const std::string& who) { return store_->Heartbeat(who, lobbyId); });
}

// The removed player is logged as the detail, next to the lobby as target.
Task<Unit> FakeServices::RemovePlayer(std::string lobbyId, std::string playerId) {
  return Authorized<Unit>(Op::RemovePlayer, lobbyId, playerId,
                          [=, this](const std::string& who) { return store_->RemovePlayer(who, lobbyId, playerId); });
}

Task<Unit> FakeServices::DeleteLobby(std::string lobbyId) {
  return Authorized<Unit>(Op::DeleteLobby, lobbyId, {},
                          [=, this](const std::string& who) { return store_->Delete(who, lobbyId); });
}

Task<std::vector<std::string>> FakeServices::GetJoinedLobbies() {
  return Authorized<std::vector<std::string>>(Op::JoinedLobbies, {}, {},
                                              [this](const std::string& who) { return store_->Joined(who); });
}

Task<Allocation> FakeServices::CreateAllocation(int maxConnections) {
  return Authorized<Allocation>(Op::CreateAllocation, {}, {}, [=, this](const std::string& who) {
    return store_->CreateAllocation(who, maxConnections);
  });
}

Task<std::string> FakeServices::GetJoinCode(std::string allocationId) {
  return Authorized<std::string>(Op::GetJoinCode, allocationId, {},
                                 [=, this](const std::string& who) { return store_->JoinCode(who, allocationId); });
}

// The log's target here is the join code, not an allocation id.
Task<JoinAllocation> FakeServices::JoinAllocationByCode(std::string joinCode) {
  return Authorized<JoinAllocation>(Op::JoinAllocation, joinCode, {}, [=, this](const std::string& who) {
    return store_->JoinAllocationByCode(who, joinCode);
  });
}

}  // namespace engine::testing
