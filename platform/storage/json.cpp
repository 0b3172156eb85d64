/*
 * Wraps nlohmann's throwing parse and dump so that callers get an empty optional or false, with
 * the reason in `error` when they pass one.
 */
#include "platform/storage/json.h"

#include "platform/storage/files.h"

namespace engine::storage {

std::optional<OrderedJson> ParseJson(const std::string& text, std::string* error) {
  try {
    return OrderedJson::parse(text);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

std::optional<OrderedJson> ReadJsonFile(const std::filesystem::path& path, std::string* error) {
  auto text = ReadTextFile(path);
  if (!text) {
    if (error) *error = "cannot read " + path.string();
    return std::nullopt;
  }
  return ParseJson(*text, error);
}

bool WriteJsonFile(const std::filesystem::path& path, const OrderedJson& value, int indent, std::string* error) {
  std::string text;
  // dump throws on text that is not valid UTF-8. It runs before the file is touched, so a failure
  // leaves the old file as it was.
  try {
    text = value.dump(indent);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  return WriteFileAtomic(path, text, error);
}

}  // namespace engine::storage
