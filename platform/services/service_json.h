#pragma once
// The JSON form of the service records, shared by the HTTP client and the
// daemon. Readers check every type and fail on anything else; bytes travel
// as lower-case hex.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/services.h"

namespace engine::services::json {

using Json = nlohmann::json;

// The protocol the daemon speaks; the health route names it.
constexpr int kProtocolVersion = 1;
constexpr const char* kProgram = "rubble-services";

Json ToJson(const DataMap& data);
Json ToJson(const LobbyPlayer& player);
Json ToJson(const Lobby& lobby);
Json ToJson(const Allocation& allocation);
Json ToJson(const JoinAllocation& allocation);

bool FromJson(const Json& j, DataMap& out);
bool FromJson(const Json& j, LobbyPlayer& out);
bool FromJson(const Json& j, Lobby& out);
bool FromJson(const Json& j, Allocation& out);
bool FromJson(const Json& j, JoinAllocation& out);

std::optional<std::vector<uint8_t>> FromHex(const std::string& text);
// Parses without exceptions; none when malformed.
std::optional<Json> Parse(const std::string& body);

}  // namespace engine::services::json
