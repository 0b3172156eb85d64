/*
 * Keeps sessions, lobbies and relay allocations in memory behind one mutex and answers requests
 * with an Outcome. A typical call reads the clock, takes the lock, lets PurgeLocked drop what has
 * run out, then checks and changes the maps. Lobbies and allocations have indexes beside their
 * records, so a record goes only through its Erase function, which clears them together. An
 * allocation passes through CreateAllocation, JoinCode and JoinAllocationByCode, then BindRelay as
 * its peers connect. Functions ending in Locked expect the caller to hold the mutex and must not
 * take it again, as it is not recursive.
 */
#include "platform/services/lobby_store.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "platform/core/sha256.h"
#include "platform/core/text.h"
#include "platform/net/relay_protocol.h"

namespace engine::services {
namespace {
constexpr const char* kNotFound = "Lobby not found";
constexpr const char* kFull = "Lobby is full";
constexpr const char* kLocked = "Lobby is locked";
constexpr const char* kNotHost = "Only the host may do that";
// No I or O: codes are read out and typed in.
constexpr std::string_view kCodeLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr size_t kCodeLength = 6;

// The value of a refusal stays default-constructed, so callers test ok() before they use it.
template <class T>
Outcome<T> Refuse(int status, std::string message) {
  Outcome<T> out;
  out.status = status;
  out.message = std::move(message);
  return out;
}

template <class T>
Outcome<T> Ok(T value) {
  Outcome<T> out;
  out.value = std::move(value);
  return out;
}

// 12 bytes make 24 hex digits. The id is not looked up for a clash: 96 random bits make a repeat
// negligible, unlike the short codes of NewCodeLocked.
std::string NewId() {
  return Hex(SecureRandomBytes(12));
}
}  // namespace

std::vector<uint8_t> SecureRandomBytes(size_t count) {
  // rubble:shared-static the system's secure random source, guarded by its mutex
  static std::random_device device;
  // rubble:shared-static guards the device above
  static std::mutex mutex;
  std::vector<uint8_t> out(count);
  std::lock_guard<std::mutex> lock(mutex);
  // Each draw gives 32 bits, spread over four bytes from the lowest up. The inner bound cuts the
  // last draw short: a count of 6 takes two draws and uses two bytes of the second.
  for (size_t i = 0; i < count; i += 4) {
    uint32_t v = device();
    for (size_t j = 0; j < 4 && i + j < count; ++j) out[i + j] = uint8_t(v >> (8 * j));
  }
  return out;
}

// Two lower-case digits per byte, high half first, with leading zeros kept: 0x0a gives "0a". Ids
// are compared as text, so the case and width must stay the same.
std::string Hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// A steady clock is not moved by changes of the wall clock, so no lobby or token ends early
// through one. A reading means something only against other readings of the same clock.
double LobbyStore::SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

LobbyStore::LobbyStore(Clock clock, StoreLimits limits) : clock_(std::move(clock)), limits_(limits) {}

// Allocations handed out earlier carry a copy of the old address; only later CreateAllocation and
// JoinAllocationByCode calls give the new one.
void LobbyStore::SetRelayServer(std::string address, uint16_t port) {
  std::lock_guard<std::mutex> lock(mutex_);
  relayAddress_ = std::move(address);
  relayPort_ = port;
}

// Returns a copy, since a reference could be read while SetRelayServer replaces the text.
std::string LobbyStore::relayAddress() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return relayAddress_;
}

uint16_t LobbyStore::relayPort() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return relayPort_;
}

// Does not purge, so lobbies past their deadline still count until the next call that does.
size_t LobbyStore::lobbyCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lobbies_.size();
}

size_t LobbyStore::allocationCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return allocations_.size();
}

// ---- sessions ----

bool LobbyStore::ValidCredential(const std::string& credential) {
  if (credential.size() < 32 || credential.size() > 128) return false;
  // The cast matters: isalnum is undefined for a negative char, which bytes above 127 can be.
  return std::all_of(credential.begin(), credential.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; });
}

// The id is derived, not stored, which is what keeps it the same across restarts. The prefix and
// the cut to 12 bytes (24 hex digits) are part of that: changing either gives every player a new
// id.
std::string LobbyStore::PlayerIdFor(const std::string& credential) {
  Digest d = Sha256("rubble-player\n" + credential);
  return Hex(std::span<const uint8_t>(d.data(), 12));
}

Outcome<Session> LobbyStore::SignIn(const std::string& credential) {
  if (!ValidCredential(credential)) return Refuse<Session>(400, "Invalid credential");
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  PurgeLocked(now);
  std::string player = PlayerIdFor(credential);
  // The player's old session goes before the limit is checked, so someone signing in again frees a
  // place first and is not turned away by a full store. The old entry in sessionExpiry_ stays
  // behind; PurgeLocked copes with entries whose token is gone.
  if (auto it = tokenOf_.find(player); it != tokenOf_.end()) {
    sessions_.erase(it->second);
    tokenOf_.erase(it);
  }
  if (sessions_.size() >= limits_.maxSessions) return Refuse<Session>(503, "Too many sessions");
  std::string token = Hex(SecureRandomBytes(32));
  const double expiry = now + limits_.tokenLifetime;
  // Three maps describe one session: token to player, player to token, and expiry to token. The
  // same expiry value goes into the first and the last, as PurgeLocked compares them for equality.
  sessions_[token] = {player, expiry};
  tokenOf_[player] = token;
  sessionExpiry_.emplace(expiry, token);
  return Ok(Session{player, token, limits_.tokenLifetime});
}

// Does not purge, and checks the expiry itself, so a token is refused from the very second it ends
// even while its record is still kept. A token replaced by a later SignIn has no record and is
// "Invalid token".
Outcome<std::string> LobbyStore::Authenticate(const std::string& token) {
  if (token.empty()) return Refuse<std::string>(401, "Missing token");
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(token);
  if (it == sessions_.end()) return Refuse<std::string>(401, "Invalid token");
  if (it->second.second <= now) return Refuse<std::string>(401, "Token expired");
  return Ok(it->second.first);
}

// ---- housekeeping ----

void LobbyStore::PurgeLocked(double now) {
  while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
    // A copy is needed: EraseLobbyLocked erases this very entry of deadlines_ and goes on using
    // the id. It also moves the loop forward, since the entry is gone afterwards.
    std::string id = deadlines_.begin()->second;
    EraseLobbyLocked(id);
  }
  // Tokens expire for the caller at once; their records go an hour later, so
  // an expired token is told from a forged one for that long.
  while (!sessionExpiry_.empty() && sessionExpiry_.begin()->first + limits_.tokenLifetime <= now) {
    auto first = sessionExpiry_.begin();
    auto s = sessions_.find(first->second);
    if (s != sessions_.end() && s->second.second == first->first) {
      auto t = tokenOf_.find(s->second.first);
      // The player may hold a newer token by now, so the link from player to token goes only if it
      // still names this one.
      if (t != tokenOf_.end() && t->second == first->second) tokenOf_.erase(t);
      sessions_.erase(s);
    }
    sessionExpiry_.erase(first);
  }
  for (auto it = allocations_.begin(); it != allocations_.end();) {
    // Only an allocation whose host has not bound ends by age. Once bound, it lives until
    // RelayHostLeft.
    if (!it->second.hostBound && it->second.created + limits_.allocationUnbound <= now) {
      // The iterator steps on before the erase, which would otherwise leave it pointing at a
      // removed element.
      std::string id = (it++)->first;
      EraseAllocationLocked(id);
    } else {
      ++it;
    }
  }
}

void LobbyStore::SetDeadlineLocked(LobbyRecord& record, double deadline) {
  // The old deadline is part of the key in the set, so the entry must be erased before
  // record.deadline changes. Afterwards it could no longer be found, and the lobby would still end
  // at the old time.
  deadlines_.erase({record.deadline, record.lobby.id});
  record.deadline = deadline;
  deadlines_.insert({deadline, record.lobby.id});
}

// Takes a lobby out of every index, then drops the record last, because r refers into it. An
// unknown id does nothing. The id passed in must not live in deadlines_ or in the record, as both
// are erased here.
void LobbyStore::EraseLobbyLocked(const std::string& lobbyId) {
  auto it = lobbies_.find(lobbyId);
  if (it == lobbies_.end()) return;
  LobbyRecord& r = it->second;
  deadlines_.erase({r.deadline, lobbyId});
  bySequence_.erase(r.sequence);
  byCode_.erase(r.lobby.lobbyCode);
  for (const auto& p : r.lobby.players) {
    auto m = memberOf_.find(p.id);
    if (m == memberOf_.end()) continue;
    m->second.erase(lobbyId);
    // Empty sets are removed, so memberOf_ holds only players who are in some lobby.
    if (m->second.empty()) memberOf_.erase(m);
  }
  lobbies_.erase(it);
}

void LobbyStore::EraseAllocationLocked(const std::string& allocationId) {
  auto it = allocations_.find(allocationId);
  if (it == allocations_.end()) return;
  allocationByBytes_.erase(it->second.idBytes);
  // The code is made on the first JoinCode call, so an allocation may have none to remove.
  if (!it->second.joinCode.empty()) allocationByCode_.erase(it->second.joinCode);
  allocations_.erase(it);
}

// Draws codes until one is free. Six letters of 24 give about 191 million codes, so with the
// default limit of 100,000 lobbies a second draw is rare. The caller says what taken means,
// because lobbies and allocations keep separate sets of codes.
std::string LobbyStore::NewCodeLocked(const std::function<bool(const std::string&)>& taken) {
  for (;;) {
    std::vector<uint8_t> bytes = SecureRandomBytes(kCodeLength);
    std::string code;
    // The remainder picks the letter: byte 30 gives 30 % 24 = 6, which is G.
    for (uint8_t b : bytes) code.push_back(kCodeLetters[b % kCodeLetters.size()]);
    if (!taken(code)) return code;
  }
}

// Reads only limits_, which is not changed after construction, so it may run without the lock.
// Create and the joins use it that way, before they lock.
std::string LobbyStore::CheckData(const DataMap& data) const {
  if (data.size() > limits_.maxKeys) return "Too many data keys";
  for (const auto& [key, value] : data) {
    if (key.empty() || key.size() > limits_.maxKeyLength) return "Bad data key";
    if (value.value.size() > limits_.maxValueLength) return "Data value too long";
  }
  return {};
}

// Builds the copy of a lobby that a given viewer may see; every lobby handed out passes through
// here. Outsiders get public lobby data and the player ids. Members also get member data, the
// players' data and the code, and the host gets private lobby data too.
Lobby LobbyStore::ViewLocked(const LobbyRecord& record, const std::string& viewer) const {
  const Lobby& all = record.lobby;
  Lobby v;
  v.id = all.id;
  v.name = all.name;
  v.hostId = all.hostId;
  v.maxPlayers = all.maxPlayers;
  // Counted from the full record: 4 places with 3 players leave 1.
  v.availableSlots = all.maxPlayers - int(all.players.size());
  v.isPrivate = all.isPrivate;
  v.isLocked = all.isLocked;
  const bool member = all.HasPlayer(viewer);
  const bool host = viewer == all.hostId;
  for (const auto& [key, value] : all.data) {
    const bool shown = value.visibility == Visibility::Public || (member && value.visibility == Visibility::Member) ||
                       (host && value.visibility == Visibility::Private);
    if (shown) v.data[key] = value;
  }
  // Private data of a player is shown to that player alone; even the host does not see it.
  for (const auto& p : all.players) {
    LobbyPlayer seen{p.id, {}};
    if (member)
      for (const auto& [key, value] : p.data)
        if (value.visibility != Visibility::Private || p.id == viewer) seen.data[key] = value;
    v.players.push_back(std::move(seen));
  }
  if (member) v.lobbyCode = all.lobbyCode;
  return v;
}

// ---- lobbies ----

Outcome<Lobby> LobbyStore::Create(const std::string& caller, const std::string& name, int maxPlayers,
                                  const CreateLobbyOptions& options) {
  if (name.empty() || Utf16Length(name) > limits_.maxNameLength) return Refuse<Lobby>(400, "Bad lobby name");
  if (maxPlayers < 1 || maxPlayers > limits_.maxPlayers) return Refuse<Lobby>(400, "Bad maximum of players");
  if (std::string why = CheckData(options.data); !why.empty()) return Refuse<Lobby>(400, why);
  if (std::string why = CheckData(options.player.data); !why.empty()) return Refuse<Lobby>(400, why);
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  PurgeLocked(now);
  // Lobbies hosted and lobbies joined count together, since memberOf_ holds both.
  if (auto m = memberOf_.find(caller); m != memberOf_.end() && int(m->second.size()) >= limits_.maxLobbiesPerPlayer)
    return Refuse<Lobby>(429, "Too many lobbies");
  if (lobbies_.size() >= limits_.maxLobbies) return Refuse<Lobby>(503, "Too many lobbies");
  LobbyRecord r;
  r.lobby.id = NewId();
  r.lobby.name = name;
  r.lobby.hostId = caller;
  r.lobby.maxPlayers = maxPlayers;
  r.lobby.isPrivate = options.isPrivate;
  r.lobby.data = options.data;
  r.lobby.players.push_back({caller, options.player.data});
  r.lobby.lobbyCode = NewCodeLocked([this](const std::string& c) { return byCode_.count(c) > 0; });
  r.sequence = nextSequence_++;
  // Copied before the move below, which leaves r without its text.
  const std::string id = r.lobby.id;
  auto& stored = lobbies_[id] = std::move(r);
  byCode_[stored.lobby.lobbyCode] = id;
  bySequence_[stored.sequence] = id;
  memberOf_[caller].insert(id);
  stored.deadline = now + limits_.lobbyExpiry;
  // Inserted directly rather than through SetDeadlineLocked, as a new lobby has no earlier entry
  // to remove. The host must send a heartbeat within lobbyExpiry to keep it.
  deadlines_.insert({stored.deadline, id});
  return Ok(ViewLocked(stored, caller));
}

Outcome<std::vector<Lobby>> LobbyStore::Query(const std::string& caller) {
  (void)caller;
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  PurgeLocked(now);
  std::vector<Lobby> out;
  // Sequence numbers only grow, so walking backwards lists the newest first. The limit counts
  // lobbies that pass the filter, not those skipped.
  for (auto it = bySequence_.rbegin(); it != bySequence_.rend() && out.size() < limits_.queryLimit; ++it) {
    const LobbyRecord& r = lobbies_.at(it->second);
    if (r.lobby.isPrivate || r.lobby.isLocked || int(r.lobby.players.size()) >= r.lobby.maxPlayers) continue;
    // The view is made for nobody in particular, so it holds public data only. The players are
    // cleared after it is built, so availableSlots still tells how many places are free.
    Lobby v = ViewLocked(r, std::string());
    v.players.clear();
    out.push_back(std::move(v));
  }
  return Ok(std::move(out));
}

Outcome<Lobby> LobbyStore::Get(const std::string& caller, const std::string& lobbyId) {
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  PurgeLocked(now);
  auto it = lobbies_.find(lobbyId);
  if (it == lobbies_.end()) return Refuse<Lobby>(404, kNotFound);
  return Ok(ViewLocked(it->second, caller));
}

// The shared end of both joins; the caller has purged and checked the player data.
Outcome<Lobby> LobbyStore::JoinLocked(const std::string& caller, LobbyRecord& r, const LobbyPlayer& player) {
  // Comes before the other checks, so joining twice is harmless: a member gets the lobby back even
  // when it is locked or full. The data passed this second time is ignored.
  if (r.lobby.HasPlayer(caller)) return Ok(ViewLocked(r, caller));
  if (r.lobby.isLocked) return Refuse<Lobby>(409, kLocked);
  if (int(r.lobby.players.size()) >= r.lobby.maxPlayers) return Refuse<Lobby>(409, kFull);
  if (auto m = memberOf_.find(caller); m != memberOf_.end() && int(m->second.size()) >= limits_.maxLobbiesPerPlayer)
    return Refuse<Lobby>(429, "Too many lobbies");
  r.lobby.players.push_back({caller, player.data});
  memberOf_[caller].insert(r.lobby.id);
  return Ok(ViewLocked(r, caller));
}

Outcome<Lobby> LobbyStore::JoinById(const std::string& caller, const std::string& lobbyId, const LobbyPlayer& player) {
  if (std::string why = CheckData(player.data); !why.empty()) return Refuse<Lobby>(400, why);
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  PurgeLocked(now);
  auto it = lobbies_.find(lobbyId);
  // A private lobby is reached by its code alone.
  if (it == lobbies_.end() || (it->second.lobby.isPrivate && !it->second.lobby.HasPlayer(caller)))
    return Refuse<Lobby>(404, kNotFound);
  return JoinLocked(caller, it->second, player);
}

Outcome<Lobby> LobbyStore::JoinByCode(const std::string& caller, const std::string& code, const LobbyPlayer& player) {
  if (std::string why = CheckData(player.data); !why.empty()) return Refuse<Lobby>(400, why);
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  PurgeLocked(now);
  // Typed codes are forgiven spaces at the ends and lower case: " abcdef " finds ABCDEF. A private
  // lobby is accepted here, as knowing the code is the permission.
  auto c = byCode_.find(ToUpper(Trim(code)));
  if (c == byCode_.end()) return Refuse<Lobby>(404, kNotFound);
  // The at() relies on EraseLobbyLocked removing the code together with the lobby.
  return JoinLocked(caller, lobbies_.at(c->second), player);
}

Outcome<Lobby> LobbyStore::Update(const std::string& caller, const std::string& lobbyId,
                                  const UpdateLobbyOptions& options) {
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  PurgeLocked(now);
  auto it = lobbies_.find(lobbyId);
  if (it == lobbies_.end()) return Refuse<Lobby>(404, kNotFound);
  Lobby& l = it->second.lobby;
  if (l.hostId != caller) return Refuse<Lobby>(403, kNotHost);
  if (options.data) {
    // Merged in a copy, so a refusal leaves the lobby as it was. The limit applies to the result:
    // 15 keys plus 8 given, 3 of them already there, make 20 and pass the default. Keys not named
    // keep their values.
    DataMap merged = l.data;
    for (const auto& [key, value] : *options.data) merged[key] = value;
    if (std::string why = CheckData(merged); !why.empty()) return Refuse<Lobby>(400, why);
    l.data = std::move(merged);
  }
  // Flags change only after the data was accepted, so an update is applied whole or not at all.
  // Flags left unset stay as they are.
  if (options.isPrivate) l.isPrivate = *options.isPrivate;
  if (options.isLocked) l.isLocked = *options.isLocked;
  return Ok(ViewLocked(it->second, caller));
}

Outcome<Unit> LobbyStore::Heartbeat(const std::string& caller, const std::string& lobbyId) {
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  PurgeLocked(now);
  auto it = lobbies_.find(lobbyId);
  if (it == lobbies_.end()) return Refuse<Unit>(404, kNotFound);
  if (it->second.lobby.hostId != caller) return Refuse<Unit>(403, kNotHost);
  // Counts from now, not from the old deadline: with the default of 30, a heartbeat at 100 moves
  // the end to 130. The purge above runs first, so a late heartbeat cannot bring a lobby back.
  SetDeadlineLocked(it->second, now + limits_.lobbyExpiry);
  return Ok(Unit{});
}

Outcome<Unit> LobbyStore::RemovePlayer(const std::string& caller, const std::string& lobbyId,
                                       const std::string& playerId) {
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  PurgeLocked(now);
  auto it = lobbies_.find(lobbyId);
  if (it == lobbies_.end()) return Refuse<Unit>(404, kNotFound);
  Lobby& l = it->second.lobby;
  // Players may remove themselves; removing someone else takes the host.
  if (caller != playerId && caller != l.hostId) return Refuse<Unit>(403, kNotHost);
  auto p = std::find_if(l.players.begin(), l.players.end(), [&](const LobbyPlayer& x) { return x.id == playerId; });
  if (p == l.players.end()) return Refuse<Unit>(404, "Player not found");
  // Without its host a lobby cannot be kept alive or started: it ends.
  if (playerId == l.hostId) {
    EraseLobbyLocked(lobbyId);
    return Ok(Unit{});
  }
  l.players.erase(p);
  if (auto m = memberOf_.find(playerId); m != memberOf_.end()) {
    m->second.erase(lobbyId);
    if (m->second.empty()) memberOf_.erase(m);
  }
  return Ok(Unit{});
}

Outcome<Unit> LobbyStore::Delete(const std::string& caller, const std::string& lobbyId) {
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  PurgeLocked(now);
  auto it = lobbies_.find(lobbyId);
  if (it == lobbies_.end()) return Refuse<Unit>(404, kNotFound);
  if (it->second.lobby.hostId != caller) return Refuse<Unit>(403, kNotHost);
  EraseLobbyLocked(lobbyId);
  return Ok(Unit{});
}

// The ids come out sorted, not in the order of joining, because they are kept in a set.
Outcome<std::vector<std::string>> LobbyStore::Joined(const std::string& caller) {
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  PurgeLocked(now);
  std::vector<std::string> out;
  if (auto m = memberOf_.find(caller); m != memberOf_.end()) out.assign(m->second.begin(), m->second.end());
  return Ok(std::move(out));
}

// ---- relay allocations ----

Outcome<Allocation> LobbyStore::CreateAllocation(const std::string& caller, int maxConnections) {
  if (maxConnections < 1 || maxConnections > limits_.maxRelayConnections)
    return Refuse<Allocation>(400, "Bad number of connections");
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  PurgeLocked(now);
  int owned = 0;
  // There is no index by host, so every allocation is looked at; each match adds 1.
  for (const auto& [id, a] : allocations_) owned += a.hostId == caller;
  if (owned >= limits_.maxAllocationsPerPlayer) return Refuse<Allocation>(429, "Too many allocations");
  AllocationRecord a;
  a.idBytes = SecureRandomBytes(net::relay::kAllocationIdSize);
  a.id = Hex(a.idBytes);
  a.hostId = caller;
  a.maxConnections = maxConnections;
  // Host and joiners prove themselves with different keys, so a joiner cannot bind in the host's
  // place even though it is told the host's connection data.
  a.key = SecureRandomBytes(32);
  a.joinerKey = SecureRandomBytes(32);
  a.hostData = SecureRandomBytes(16);
  a.created = now;
  a.issued[a.hostData] = Issued{caller, true, false};
  Allocation out;
  out.allocationId = a.id;
  out.allocationIdBytes = a.idBytes;
  out.address = relayAddress_;
  out.port = relayPort_;
  out.key = a.key;
  out.connectionData = a.hostData;
  // The index is written before the record is moved away on the next line.
  allocationByBytes_[a.idBytes] = a.id;
  allocations_[a.id] = std::move(a);
  return Ok(std::move(out));
}

Outcome<std::string> LobbyStore::JoinCode(const std::string& caller, const std::string& allocationId) {
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  PurgeLocked(now);
  auto it = allocations_.find(allocationId);
  if (it == allocations_.end()) return Refuse<std::string>(404, "Allocation not found");
  AllocationRecord& a = it->second;
  if (a.hostId != caller) return Refuse<std::string>(403, kNotHost);
  // The code is made once and returned again on later calls, so a code already passed on keeps
  // working while the allocation lives.
  if (a.joinCode.empty()) {
    a.joinCode = NewCodeLocked([this](const std::string& c) { return allocationByCode_.count(c) > 0; });
    allocationByCode_[a.joinCode] = a.id;
  }
  return Ok(a.joinCode);
}

Outcome<JoinAllocation> LobbyStore::JoinAllocationByCode(const std::string& caller, const std::string& joinCode) {
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  PurgeLocked(now);
  auto c = allocationByCode_.find(ToUpper(Trim(joinCode)));
  if (c == allocationByCode_.end()) return Refuse<JoinAllocation>(404, "Join code not found");
  AllocationRecord& a = allocations_.at(c->second);
  // Each join is issued data of its own; unused data of the same player is dropped first.
  for (auto it = a.issued.begin(); it != a.issued.end();)
    it = !it->second.host && !it->second.used && it->second.playerId == caller ? a.issued.erase(it) : std::next(it);
  // Used data stays (to refuse it again) but holds no seat.
  const auto unused = std::count_if(a.issued.begin(), a.issued.end(), [](const auto& i) { return !i.second.used; });
  // Room for more unused entries than seats, as a joiner may never connect: with 3 connections, 20
  // unused are still accepted and 21 are not. The host's own entry counts until it binds. The real
  // seat limit is enforced in BindRelay.
  if (unused > 4 * a.maxConnections + 8) return Refuse<JoinAllocation>(409, "Allocation is full");
  JoinAllocation out;
  out.connectionData = SecureRandomBytes(16);
  a.issued[out.connectionData] = Issued{caller, false, false};
  out.allocationId = a.id;
  out.allocationIdBytes = a.idBytes;
  out.address = relayAddress_;
  out.port = relayPort_;
  out.key = a.joinerKey;
  out.hostConnectionData = a.hostData;
  return Ok(std::move(out));
}

// Checks run from the allocation to the issued data and its role, then the proof, then the free
// seats. Nothing changes until all have passed, so a refused bind does not use up its data: a
// joiner that found the allocation full can try again with it.
Outcome<RelayBinding> LobbyStore::BindRelay(std::span<const uint8_t> allocationIdBytes,
                                            std::span<const uint8_t> connectionData, std::span<const uint8_t> proof,
                                            bool asHost) {
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  PurgeLocked(now);
  auto b = allocationByBytes_.find(std::vector<uint8_t>(allocationIdBytes.begin(), allocationIdBytes.end()));
  if (b == allocationByBytes_.end()) return Refuse<RelayBinding>(404, "Allocation not found");
  AllocationRecord& a = allocations_.at(b->second);
  auto issued = a.issued.find(std::vector<uint8_t>(connectionData.begin(), connectionData.end()));
  if (issued == a.issued.end() || issued->second.host != asHost)
    return Refuse<RelayBinding>(403, "Connection data not issued");
  if (issued->second.used) return Refuse<RelayBinding>(403, "Connection data already used");
  Digest expected = net::relay::Proof(asHost ? a.key : a.joinerKey, a.idBytes, connectionData);
  if (!EqualInConstantTime(expected, proof)) return Refuse<RelayBinding>(403, "Wrong key");
  if (asHost) {
    if (a.hostBound) return Refuse<RelayBinding>(409, "Host already bound");
    // From here on PurgeLocked no longer ends the allocation by age.
    a.hostBound = true;
  } else {
    if (a.boundJoiners >= a.maxConnections) return Refuse<RelayBinding>(409, "Allocation is full");
    ++a.boundJoiners;
  }
  issued->second.used = true;
  return Ok(RelayBinding{a.id, issued->second.playerId, asHost, a.maxConnections});
}

// Gives the seat back, but the data that was used stays used, so the player needs a new
// JoinAllocationByCode to return. The allocation may already be gone, which is fine.
void LobbyStore::RelayJoinerLeft(const std::string& allocationId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = allocations_.find(allocationId);
  if (it != allocations_.end() && it->second.boundJoiners > 0) --it->second.boundJoiners;
}

void LobbyStore::RelayHostLeft(const std::string& allocationId) {
  std::lock_guard<std::mutex> lock(mutex_);
  EraseAllocationLocked(allocationId);
}

}  // namespace engine::services
