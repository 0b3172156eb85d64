#pragma once
// Every path built from outside input (map names, file names from a peer or a
// file) goes through ConfinedPath: it refuses empty names, "." and "..",
// absolute paths, NUL bytes and symbolic links on the way, and keeps the
// result inside its base folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class ConfinedPath {
 public:
  // One path component (a file or folder name): no separators at all.
  static std::optional<std::filesystem::path> Name(const std::filesystem::path& base, std::string_view name,
                                                   std::string* error = nullptr);
  // A relative path of one or more components ("maps/Big/Big.kzt").
  static std::optional<std::filesystem::path> Relative(const std::filesystem::path& base, std::string_view relative,
                                                       std::string* error = nullptr);
  // Whether `name` would be accepted as a single component.
  static bool IsSafeName(std::string_view name);
};

}  // namespace engine
