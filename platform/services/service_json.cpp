/*
 * Converts the service records to JSON and back for both ends of the HTTP protocol. The small Read
 * helpers each check one field's presence and type and leave their output alone on failure; the
 * FromJson overloads chain them and stop at the first that fails. A FromJson that returns false
 * may have filled part of its output, so callers must discard the record. Byte fields go out
 * through Hex and come back through FromHex.
 */
#include "platform/services/service_json.h"

#include "platform/services/lobby_store.h"

namespace engine::services::json {
namespace {
const char* VisibilityName(Visibility v) {
  switch (v) {
    case Visibility::Member:
      return "member";
    case Visibility::Private:
      return "private";
    case Visibility::Public:
      break;
  }
  return "public";
}

// An unknown name fails instead of falling back to public, so a misspelt visibility cannot expose
// a value.
bool ReadVisibility(const Json& j, Visibility& out) {
  if (!j.is_string()) return false;
  const std::string& s = j.get_ref<const std::string&>();
  if (s == "public")
    out = Visibility::Public;
  else if (s == "member")
    out = Visibility::Member;
  else if (s == "private")
    out = Visibility::Private;
  else
    return false;
  return true;
}

bool ReadString(const Json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Reads through 64 bits so the range can be tested before narrowing: 2147483648 fails instead of
// wrapping to a negative int. A number written as 4.0 is a float to the parser and fails too.
bool ReadInt(const Json& j, const char* key, int& out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return false;
  int64_t v = it->get<int64_t>();
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = int(v);
  return true;
}

bool ReadBool(const Json& j, const char* key, bool& out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

bool ReadBytes(const Json& j, const char* key, std::vector<uint8_t>& out) {
  std::string text;
  if (!ReadString(j, key, text)) return false;
  auto bytes = FromHex(text);
  if (!bytes) return false;
  out = std::move(*bytes);
  return true;
}
}  // namespace

// Two digits make a byte, high half first: "1f" gives 1 << 4 | 15 = 31. Odd lengths and upper-case
// digits fail, while empty text is valid and gives an empty vector, so callers must test the
// optional and not the size.
std::optional<std::vector<uint8_t>> FromHex(const std::string& text) {
  if (text.size() % 2) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<uint8_t> out(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = uint8_t(hi << 4 | lo);
  }
  return out;
}

std::optional<Json> Parse(const std::string& body) {
  // The last argument turns exceptions off; malformed text then comes back as a discarded value,
  // which must be caught before use.
  Json j = Json::parse(body, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Built field by field: initializer lists copy every nested value again.
Json ToJson(const DataMap& data) {
  Json j = Json::object();
  for (const auto& [key, value] : data) {
    Json& entry = j[key];
    entry["value"] = value.value;
    entry["visibility"] = VisibilityName(value.visibility);
  }
  return j;
}

Json ToJson(const LobbyPlayer& player) {
  Json j = Json::object();
  j["id"] = player.id;
  j["data"] = ToJson(player.data);
  return j;
}

Json ToJson(const Lobby& lobby) {
  Json j = Json::object();
  j["id"] = lobby.id;
  j["name"] = lobby.name;
  j["lobbyCode"] = lobby.lobbyCode;
  j["hostId"] = lobby.hostId;
  j["maxPlayers"] = lobby.maxPlayers;
  j["availableSlots"] = lobby.availableSlots;
  j["isPrivate"] = lobby.isPrivate;
  j["isLocked"] = lobby.isLocked;
  // Set to an array up front so that a lobby without players is written as [] and not null, which
  // the reader would refuse.
  Json& players = j["players"] = Json::array();
  for (const auto& p : lobby.players) players.push_back(ToJson(p));
  j["data"] = ToJson(lobby.data);
  return j;
}

Json ToJson(const Allocation& a) {
  return {{"allocationId", a.allocationId},
          {"allocationIdBytes", Hex(a.allocationIdBytes)},
          {"address", a.address},
          {"port", a.port},
          {"key", Hex(a.key)},
          {"connectionData", Hex(a.connectionData)}};
}

Json ToJson(const JoinAllocation& a) {
  // The cast selects the Allocation overload; without it this function would call itself without
  // end.
  Json j = ToJson(static_cast<const Allocation&>(a));
  j["hostConnectionData"] = Hex(a.hostConnectionData);
  return j;
}

bool FromJson(const Json& j, DataMap& out) {
  if (!j.is_object()) return false;
  out.clear();
  for (const auto& [key, entry] : j.items()) {
    if (!entry.is_object()) return false;
    DataValue v;
    if (!ReadString(entry, "value", v.value)) return false;
    // A missing visibility keeps DataValue's default, Public; one that is present must be a known
    // name.
    if (auto vis = entry.find("visibility"); vis != entry.end() && !ReadVisibility(*vis, v.visibility)) return false;
    out[key] = std::move(v);
  }
  return true;
}

bool FromJson(const Json& j, LobbyPlayer& out) {
  if (!j.is_object()) return false;
  // Clears what the caller's record held, since id and data are both optional here and would
  // otherwise keep old values.
  out = {};
  if (auto id = j.find("id"); id != j.end()) {
    if (!id->is_string()) return false;
    out.id = id->get<std::string>();
  }
  if (auto data = j.find("data"); data != j.end() && !FromJson(*data, out.data)) return false;
  return true;
}

bool FromJson(const Json& j, Lobby& out) {
  if (!j.is_object()) return false;
  out = {};
  // Unlike a player's fields, a lobby's are all required, including players and data below, which
  // may be empty but not absent.
  if (!ReadString(j, "id", out.id) || !ReadString(j, "name", out.name) || !ReadString(j, "lobbyCode", out.lobbyCode) ||
      !ReadString(j, "hostId", out.hostId) || !ReadInt(j, "maxPlayers", out.maxPlayers) ||
      !ReadInt(j, "availableSlots", out.availableSlots) || !ReadBool(j, "isPrivate", out.isPrivate) ||
      !ReadBool(j, "isLocked", out.isLocked))
    return false;
  auto players = j.find("players");
  if (players == j.end() || !players->is_array()) return false;
  for (const auto& p : *players) {
    LobbyPlayer player;
    if (!FromJson(p, player)) return false;
    out.players.push_back(std::move(player));
  }
  auto data = j.find("data");
  return data != j.end() && FromJson(*data, out.data);
}

bool FromJson(const Json& j, Allocation& out) {
  if (!j.is_object()) return false;
  // Read as an int so the range test comes before narrowing: 70000 would otherwise turn into port
  // 4464.
  int port = 0;
  if (!ReadString(j, "allocationId", out.allocationId) || !ReadBytes(j, "allocationIdBytes", out.allocationIdBytes) ||
      !ReadString(j, "address", out.address) || !ReadInt(j, "port", port) || port < 0 || port > 65535 ||
      !ReadBytes(j, "key", out.key) || !ReadBytes(j, "connectionData", out.connectionData))
    return false;
  out.port = uint16_t(port);
  return true;
}

bool FromJson(const Json& j, JoinAllocation& out) {
  return FromJson(j, static_cast<Allocation&>(out)) && ReadBytes(j, "hostConnectionData", out.hostConnectionData);
}

}  // namespace engine::services::json
