#pragma once
// JSON by nlohmann; ordered_json wherever key order is part of a file format.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace engine::storage {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Parses without exceptions; none (with the reason) on malformed text.
std::optional<OrderedJson> ParseJson(const std::string& text, std::string* error = nullptr);
std::optional<OrderedJson> ReadJsonFile(const std::filesystem::path& path, std::string* error = nullptr);
bool WriteJsonFile(const std::filesystem::path& path, const OrderedJson& value, int indent = 2,
                   std::string* error = nullptr);

}  // namespace engine::storage
